#include "FastCGIEng.hpp"

#include <fcgiapp.h>

#include <mutex>

#include "../../engine/FormFields.hpp"
#include "../../engine/RequestContext.hpp"
#include "../../frontends/GenEng.hpp"
#include "../../frontends/cgi/CgiSEng.hpp"
#include "../../platform/Environment.hpp"
#include "../../platform/Files.hpp"
#include "FastCGIServer.hpp"

// Referenced by the library's link options, so that linking the static library always brings
// this file in, and with it the registration below.
extern "C" {
int OrvantaFastCGIFrontEnd = 0;
}

namespace Orvanta {

namespace {

// Connections the kernel queues before the program accepts them. A Unix socket refuses a
// connection at once when its queue is full, which a busy server reports as a failed request;
// the kernel lowers this to its own limit.
constexpr int ListenBacklog = 4096;

// What the engine keeps of one FastCGI request: libfcgi's request (its parameters and
// streams), the form data, and whether the client is still there.
class TFastCGIRequest : public TFormRequest {
 public:
  explicit TFastCGIRequest(FCGX_Request* ARequest) : Request(ARequest) {}
  FCGX_Request* Request;
  bool ClientGone = false;  // a write failed: the server or the visitor went away
};

TFastCGIRequest& FastCGIRequest() {
  auto* Part = dynamic_cast<TFastCGIRequest*>(CurrentRequest().FrontEnd.get());
  if (Part == nullptr) throw Exception("TFastCGIEngine: no FastCGI request on this thread");
  return *Part;
}

// "127.0.0.1:9000", ":9000" (loopback) or a socket path, as libfcgi opens it. A port alone
// would listen on every interface: it is bound to loopback instead.
std::string ListenAddress(const std::string& Address) {
  if (!Address.empty() && Address[0] == ':') return "127.0.0.1" + Address;
  return Address;
}

// The Unix socket file FastCGIListeningSocket made; empty when it made none.
std::mutex SocketFileLock;
std::string SocketFileMade;

// The address this program was told to listen on, from its first argument or environment.
std::string RequestedAddress() {
  const auto& Arguments = Platform::ProgramArguments();
  const std::string Flag = "--fastcgi=";
  if (Arguments.size() > 1 && Arguments[1].compare(0, Flag.size(), Flag) == 0)
    return Arguments[1].substr(Flag.size());
  return GetEnvVar("ORVANTA_FASTCGI_LISTEN");
}

// Chosen by the standard CGI engine's CreateEngine when this library is linked in.
bool LaunchFastCGI(TComponent* Owner, const TEngineSettings& Settings) {
  const int Socket = FastCGIListeningSocket();
  if (Socket < 0) return false;
  TFastCGIEngine* Engine = TFastCGIEngine::CreateEngine(Owner, Settings);
  Engine->Threads = FastCGIThreadsSetting(Engine->Threads);
  SetCurrentHttpEngine(Engine);
  Engine->Serve(Socket);
  return true;
}

bool IsFastCGIEngine(const THttpEngine* Engine) {
  return dynamic_cast<const TFastCGIEngine*>(Engine) != nullptr;
}

const struct Registration {
  Registration() {
    RegisterFrontEndLauncher(LaunchFastCGI);
    RegisterEngineInterface(THttpInterface::FastCgi, IsFastCGIEngine);
  }
} RegisterWithTheCgiEngine;

}  // namespace

int FastCGIListeningSocket() {
  if (FCGX_Init() != 0) throw Exception("TFastCGIEngine: libfcgi could not start");
  const std::string Address = RequestedAddress();
  if (!Address.empty()) {
    const int Socket = FCGX_OpenSocket(ListenAddress(Address).c_str(), ListenBacklog);
    if (Socket < 0) throw Exception("TFastCGIEngine: cannot listen on " + Address);
    // libfcgi takes an address with a colon for host and port, anything else for a path.
    if (Address.find(':') == std::string::npos) {
      std::lock_guard<std::mutex> Guard(SocketFileLock);
      SocketFileMade = Address;
    }
    return Socket;
  }
  // Started by a web server that passed its listening socket as descriptor 0.
  return FCGX_IsCGI() ? -1 : 0;
}

void RemoveFastCGISocketFile() {
  std::lock_guard<std::mutex> Guard(SocketFileLock);
  if (!SocketFileMade.empty()) Platform::DeleteFile(SocketFileMade);
  SocketFileMade.clear();
}

TFastCGIEngine::TFastCGIEngine(TComponent* AOwner) : THttpEngine(AOwner) {}

TFastCGIEngine* TFastCGIEngine::CreateEngine(TComponent* AOwner, const TEngineSettings& Settings) {
  auto* Engine = new TFastCGIEngine(AOwner);
  ApplyEngineSettings(*Engine, Settings);
  return Engine;
}

void TFastCGIEngine::Serve(int ListeningSocket) {
  ServeFastCGIRequests(ListeningSocket, Threads, [this](FCGX_Request& Request) {
    SetCurrentHttpEngine(this);
    ExecuteRequest(std::make_unique<TFastCGIRequest>(&Request));
  });
  if (OnLastExecRequest) OnLastExecRequest(this);
}

void TFastCGIEngine::InitRequest() {
  FastCGIRequest().FormData = ReadRequestFormData();
  if (OnFirstExecRequest && !FFirstRequestDone.exchange(true)) OnFirstExecRequest(this);
  if (OnExecRequest) OnExecRequest(this);
}

void TFastCGIEngine::StartHttpHeader() {
  PutLine("Status: 200 OK");
}

// A first "Location" header answers without a status line, as under CGI; FastCGI servers
// differ in what they make of a Location without a status (nginx and lighttpd answer 302,
// Apache 200), so the redirect's status is written with it.
void TFastCGIEngine::StartRedirectHeader() {
  PutLine("Status: 302 Found");
}

// Output goes to the request's stream unless it is being collected for a buffered answer. A
// client that went away makes writes fail: the request still runs to its end (its uploads
// are removed, its session saved), but nothing more is sent.
void TFastCGIEngine::Write(const void* Buffer, int Len) {
  if (Len <= 0 || (BufferedOutput && !IsFlashing())) return;
  TFastCGIRequest& Request = FastCGIRequest();
  if (Request.ClientGone) return;
  if (FCGX_PutStr(static_cast<const char*>(Buffer), Len, Request.Request->out) != Len)
    Request.ClientGone = true;
}

void TFastCGIEngine::Put(const std::string& S) {
  THttpEngine::Put(S);
  Write(S.data(), static_cast<int>(S.size()));
}

void TFastCGIEngine::PutBinary(const void* Buffer, int Len) {
  THttpEngine::PutBinary(Buffer, Len);
  Write(Buffer, Len);
}

int TFastCGIEngine::ReadBinary(void* Buffer, int Len) {
  if (Len <= 0) return 0;
  FCGX_Stream* In = FastCGIRequest().Request->in;
  char* P = static_cast<char*>(Buffer);
  int Total = 0;
  while (Total < Len) {
    const int N = FCGX_GetStr(P + Total, Len - Total, In);
    if (N <= 0) break;  // the end of the body, or the connection broke
    Total += N;
  }
  if (FCGX_GetError(In) != 0) return Total > 0 ? Total : -1;
  return Total;
}

std::string TFastCGIEngine::ServerVar(const std::string& Name) {
  const std::string Key = CgiVariableName(Name);
  const char* Value = FCGX_GetParam(Key.c_str(), FastCGIRequest().Request->envp);
  if (Value == nullptr) return {};
  // A server whose software names "ZB" is treated as one that gave no name, as under CGI.
  if (Key == "SERVER_SOFTWARE" && std::string(Value).find("ZB") != std::string::npos) return {};
  return Value;
}

std::string TFastCGIEngine::FormVar(const std::string& Name, const std::string& Default) {
  return FastCGIRequest().Fields().Value(Name, Default);
}

std::unique_ptr<TStringList> TFastCGIEngine::FormVarNames() {
  return FastCGIRequest().Fields().Names();
}

}  // namespace Orvanta
