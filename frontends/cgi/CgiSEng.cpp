#include "CgiSEng.hpp"

#include "../../engine/FormFields.hpp"
#include "../../engine/RequestContext.hpp"
#include "../../framework/Forms.hpp"
#include "../../platform/Environment.hpp"
#include "../../platform/EventLoop.hpp"
#include "../../platform/Files.hpp"
#include "../../platform/Process.hpp"
#include "CgiRequestFile.hpp"
#include "CgiServer.hpp"

namespace Orvanta {

namespace {
// Process state decided at unit start-up.
bool IsServerProcess = false;
TCGIStdEngine* StdEngine = nullptr;
// The persistent server of this process, once its engine set it up.
std::unique_ptr<TCgiServer> Server;
// A client process's request file, once written for a server.
std::string ClientRequestFile;
// How long a client that started a server tries to hand its request over, and how often.
constexpr int ServerStartMilliseconds = 3000;
constexpr int ServerStartRetryMilliseconds = 10;

// The streams a thread serves requests through: the process's standard streams, or those a
// persistent server or a test binds. They belong to the thread, not to one request: they are
// set before a request starts, and standard output's buffer is written out at process exit.
thread_local std::unique_ptr<THandleStream> OutStream;
thread_local std::unique_ptr<TStream> InStream;

// What this front end keeps of one request, in the request's context.
class TCGIRequest : public TFormRequest {
 public:
  TCGIRequest() = default;
  explicit TCGIRequest(std::string AFileName) : FileName(std::move(AFileName)) {}
  std::string FileName;  // the request file when a persistent server serves it
  // The request's "NAME=value" lines when a persistent server serves it; null when the
  // variables are this process's own environment.
  std::unique_ptr<TStringList> ServerEnvironment;
};

TCGIRequest& CgiRequest() {
  return CurrentRequest().FrontEndAs<TCGIRequest>();
}

// Standard output is written through a buffer of this size, so that the number of system
// calls does not grow with the number of Put calls. The buffer is written out when full, at
// the end of each request, and when the stream is freed (also at process exit).
constexpr size_t OutputBufferSize = 64 * 1024;

bool ContainsUpper(const std::string& Text, const char* Piece) {
  return UpperCase(Text).find(Piece) != std::string::npos;
}

// Started by Win-CGI: that engine serves the request.
bool StartedByWinCgi() {
  return ContainsUpper(GetEnvVar("CGI_VERSION"), "WIN");
}

// The client's wait for its server and the answer it copies to standard output. Whatever
// happens, the request's files go.
void AnswerFromServer(const TCgiServerNames& Names) {
  using TWaitResult = TCgiServerClient::TWaitResult;
  const std::string ResponseFile = TCgiServerNames::ResponseFileFor(ClientRequestFile);
  std::string Answer;
  // A web server that gives up on the request (its visitor went away) sends SIGTERM: the
  // wait stops and the request's files go.
  Platform::InstallQuitSignalHandlers();
  switch (TCgiServerClient(Names, ClientRequestFile).WaitForAnswer()) {
    case TWaitResult::Done:
      ReadAnswer(ResponseFile, Answer);
      break;
    case TWaitResult::ServerGone:
    case TWaitResult::ServerBusy:
      Log("CGI server aborted");
      break;
    case TWaitResult::ServerDied:
      Log("CGI server died before it answered");
      break;
    case TWaitResult::TimedOut:
      Log("CGI server did not answer in time");
      break;
    case TWaitResult::Stopped:
      break;
  }
  // The files go before the answer: a web server may end its CGI program as soon as the
  // answer is complete.
  Platform::DeleteFile(ClientRequestFile);
  Platform::DeleteFile(ResponseFile);
  Platform::WriteAll(Platform::StandardOutput, Answer.data(), Answer.size());
}

// Unit start-up, before main(): decides whether this is the persistent server and opens the
// standard streams of a CGI process.
struct UnitStartup {
  UnitStartup() {
    const auto& Arguments = Platform::ProgramArguments();
    const bool NoArguments = Arguments.size() <= 1;
    const bool NoServer = GetEnvVar("SERVER_SOFTWARE").empty();
    IsServerProcess = (NoArguments && NoServer) || (!NoArguments && Arguments[1] == "START_SERVER");
    if (Platform::ModuleIsLibrary() || StartedByWinCgi()) return;
    if (NoServer && !IsServerProcess) return;
    // The persistent server process opens its request files per request instead; its engine
    // sets it up.
    if (IsServerProcess) return;
    OutStream = std::make_unique<THandleStream>(Platform::StandardOutput);
    OutStream->SetWriteBuffer(OutputBufferSize);
    InStream = std::make_unique<THandleStream>(Platform::StandardInput);
    const TCgiServerNames Names(false);
    RemoveServerLeftovers(Names);
    // A running server answers at once: this process ends without creating its forms.
    if (CgiServerRunning(Names) &&
        WriteRequestFile(Names, Platform::StandardInput, ClientRequestFile) &&
        TCgiServerClient(Names, ClientRequestFile).HandOver()) {
      AnswerFromServer(Names);
      Platform::ExitProcessNow(0);
    }
  }
};
const UnitStartup Startup;
}  // namespace

TFrontEndLauncher& FrontEndLauncher() {
  static TFrontEndLauncher Launcher;
  return Launcher;
}

void RegisterFrontEndLauncher(TFrontEndLauncher Launcher) {
  FrontEndLauncher() = std::move(Launcher);
}

bool CgiServerProcess() {
  return IsServerProcess;
}
TCGIStdEngine* CgiStdEngine() {
  return StdEngine;
}

TCGIStdEngine::TCGIStdEngine(TComponent* AOwner) : THttpEngine(AOwner) {}

TCGIStdEngine* TCGIStdEngine::CreateEngine(
    TComponent* AOwner, TFirstExecRequestEvent OnFirstExecRequest, TExecRequestEvent OnExecRequest,
    TLastExecRequestEvent OnLastExecRequest, TRequestErrorEvent OnRequestError, bool AutoHttpHeader,
    const std::string& AutoContentType, bool AutoReadInput, int AutoReadLimit,
    const std::string& SessionName, const std::string& TempDir, bool NoCache, bool BufferedOutput,
    bool AutoTerminate, TCGIMode CGIMode, bool ServerProcess) {
  return CreateEngine(
      AOwner, PositionalEngineSettings(std::move(OnFirstExecRequest), std::move(OnExecRequest),
                                       std::move(OnLastExecRequest), std::move(OnRequestError),
                                       AutoHttpHeader, AutoContentType, AutoReadInput,
                                       AutoReadLimit, SessionName, TempDir, NoCache, BufferedOutput,
                                       AutoTerminate, CGIMode, ServerProcess));
}

void TCGIStdEngine::ProcessClientRequest(const std::string& FileName) {
  if (IsServerProcess) {
    if (CGIMode == ServerThreadMode)
      Server->ServeOnThread(
          FileName, [this](TCGIRequestThread& Thread) { ServeRequestFile(Thread.FileName); });
    else
      ServeRequestFile(FileName);
    return;
  }
  if (CGIMode != NormalMode && HandToNewServer()) {
    TerminateCgi();
    return;
  }
  // A request whose body went into a request file for a server that then did not take it is
  // served here from that file: a visitor gets an answer even when no server can be had.
  if (!ClientRequestFile.empty()) {
    auto Request = PrepareClientData(ClientRequestFile, /*ToResponseFile=*/false);
    if (Request) ExecuteRequest(std::move(Request));
    Platform::DeleteFile(ClientRequestFile);
    Platform::DeleteFile(TCgiServerNames::ResponseFileFor(ClientRequestFile));
  } else {
    ExecuteRequest(std::make_unique<TCGIRequest>(FileName));
  }
  if (AutoTerminate) TerminateCgi();
}

bool TCGIStdEngine::HandToNewServer() {
  const TCgiServerNames Names(true);
  if (ClientRequestFile.empty() &&
      !WriteRequestFile(Names, Platform::StandardInput, ClientRequestFile))
    return false;
  TCgiServerClient Client(Names, ClientRequestFile);
  // A server may have come up since start-up; otherwise this client starts one.
  if (Client.HandOver() || Client.StartServerAndHandOver({"START_SERVER"}, ServerStartMilliseconds,
                                                         ServerStartRetryMilliseconds)) {
    AnswerFromServer(Names);
    return true;
  }
  Log("Can not hand the request to the CGI server: served by this process");
  return false;
}

// Only files this program's clients made are served: a record is a name in the queue, and
// the server must not read or delete any other file it might name.
bool TCGIStdEngine::IsOwnRequestFile(const std::string& FileName) const {
  const std::string Prefix = Server->Names().BaseName() + "_C_";
  if (FileName.size() <= Prefix.size() + 4 || FileName.compare(0, Prefix.size(), Prefix) != 0)
    return false;
  const std::string Id = FileName.substr(Prefix.size(), FileName.size() - Prefix.size() - 4);
  return UpperCase(FileName.substr(FileName.size() - 4)) == "_REQ" &&
         Id.find('/') == std::string::npos && Id.find("..") == std::string::npos;
}

std::unique_ptr<TFrontEndRequest> TCGIStdEngine::PrepareClientData(const std::string& FileName,
                                                                   bool ToResponseFile) {
  auto Request = std::make_unique<TCGIRequest>(FileName);
  Request->ServerEnvironment = std::make_unique<TStringList>();
  try {
    auto In = std::make_unique<TFileStream>(FileName, fmOpenRead | fmShareDenyNone);
    if (!ReadRequestHead(In->Handle(), *Request->ServerEnvironment)) {
      Log("Request file without its environment: " + FileName);
      return nullptr;
    }
    if (!ToResponseFile) {
      InStream = std::move(In);
      return Request;
    }
    // The client made the response file; without it the client is gone and nobody reads
    // the answer.
    auto Out = std::make_unique<TFileStream>(TCgiServerNames::ResponseFileFor(FileName),
                                             fmOpenWrite | fmShareDenyNone);
    Out->SetSize(0);
    Out->SetWriteBuffer(OutputBufferSize);
    SetRequestStreams(std::move(In), std::move(Out));
    return Request;
  } catch (const Exception& Error) {
    Log(Error.Message);
    return nullptr;
  }
}

void TCGIStdEngine::ServeRequestFile(const std::string& FileName) {
  if (IsOwnRequestFile(FileName)) {
    if (auto Request = PrepareClientData(FileName, /*ToResponseFile=*/true))
      ExecuteRequest(std::move(Request));
    // The answer is complete and closed before the request is completed: its client copies
    // the file as soon as it learns so.
    if (OutStream) OutStream->FlushBuffer();
    SetRequestStreams(nullptr, nullptr);
  } else {
    Log("Queue record names no request file of this program: " + FileName);
  }
  Server->Complete(FileName, IsOwnRequestFile(FileName));
}

void TCGIStdEngine::StartServer() {
  const TCgiServerNames Names(true);
  RemoveServerLeftovers(Names);
  Server = std::make_unique<TCgiServer>(Names);
  std::string Error;
  switch (Server->SetUp(Error)) {
    case TCgiServer::TSetUpResult::Ready:
      break;
    case TCgiServer::TSetUpResult::OtherServerRunning:
      Server.reset();
      TerminateCgi();  // another copy serves already
      return;
    case TCgiServer::TSetUpResult::ServedByThisProcess:
      Server.reset();  // the program's other engine serves the queue in this process
      return;
    case TCgiServer::TSetUpResult::Failed:
      Log("Can not create file " + Names.QueueFile() + ": " + Error);
      Server.reset();
      TerminateCgi();
      return;
  }
  Server->StartPolling({.IntervalMs = 50,
                        .Takes =
                            [](const std::string& Name) {
                              return Name.size() >= 4 &&
                                     UpperCase(Name.substr(Name.size() - 4)) == "_REQ";
                            },
                        .Serve = [this](const std::string& Name) { ProcessClientRequest(Name); },
                        .QueueGone =
                            [] {
                              // Deleting the queue file stops the server; requests in flight end
                              // first.
                              Server->WaitForRequestThreads(TCgiServer::RequestThreadsEndSeconds);
                              TerminateCgi();
                            }});
}

TObject* TCGIStdEngine::GetCurrentCgiThread() {
  return TCGIRequestThread::Current();
}

void TCGIStdEngine::InitRequest() {
  CgiRequest().FormData = ReadStdin();
  {
    // Requests of the threaded server that start together wait until the first has run it.
    std::lock_guard<std::mutex> Guard(FFirstRequestLock);
    if (FFirstRequest && OnFirstExecRequest) {
      FFirstRequest = false;
      OnFirstExecRequest(this);
    }
  }
  if (OnExecRequest) OnExecRequest(this);
  // A per-request process serves its first and its last request at once.
  if (OnLastExecRequest && CGIMode == NormalMode) OnLastExecRequest(this);
}

std::string TCGIStdEngine::ReadStdin() {
  if (!InStream) return {};
  return ReadRequestFormData();
}

TStream* TCGIStdEngine::GetInStream() {
  return InStream.get();
}
TStream* TCGIStdEngine::GetOutStream() {
  return OutStream.get();
}

void TCGIStdEngine::SetRequestStreams(std::unique_ptr<TStream> In,
                                      std::unique_ptr<THandleStream> Out) {
  InStream = std::move(In);
  OutStream = std::move(Out);
}

std::string CgiVariableName(const std::string& SpacedName) {
  std::string Key = UpperCase(SpacedName);
  for (char& C : Key)
    if (C == ' ') C = '_';
  if (Key == "EXECUTABLE_PATH") Key = "SCRIPT_NAME";
  return Key;
}

std::string TCGIStdEngine::ServerVar(const std::string& Name) {
  const std::string Key = CgiVariableName(Name);
  if (const TStringList* Environment = CgiRequest().ServerEnvironment.get()) {
    const std::string Prefix = Key + "=";
    for (int I = 0; I < Environment->Count(); ++I) {
      const std::string& Line = Environment->Strings(I);
      if (Line.size() >= Prefix.size() && UpperCase(Line.substr(0, Prefix.size())) == Prefix)
        return Line.substr(Prefix.size());
    }
    return {};
  }
  return GetEnvVar(Key);
}

std::string TCGIStdEngine::FormVar(const std::string& Name, const std::string& Default) {
  return CgiRequest().Fields().Value(Name, Default);
}

std::unique_ptr<TStringList> TCGIStdEngine::FormVarNames() {
  return CgiRequest().Fields().Names();
}

bool TCGIStdEngine::WritesThrough() const {
  return !BufferedOutput || IsFlashing();
}

void TCGIStdEngine::Put(const std::string& S) {
  THttpEngine::Put(S);
  if (WritesThrough() && !S.empty() && OutStream)
    OutStream->WriteBuffer(S.data(), static_cast<int64_t>(S.size()));
}

void TCGIStdEngine::PutBinary(const void* Buffer, int Len) {
  THttpEngine::PutBinary(Buffer, Len);
  if (WritesThrough() && Len > 0 && OutStream) OutStream->WriteBuffer(Buffer, Len);
}

int TCGIStdEngine::ReadBinary(void* Buffer, int Len) {
  if (!InStream || Len <= 0) return 0;
  char* P = static_cast<char*>(Buffer);
  int Total = 0;
  while (Total < Len) {
    const int64_t N = InStream->Read(P + Total, Len - Total);
    if (N < 0) return Total > 0 ? Total : -1;
    if (N == 0) break;  // the server closed the body early
    Total += static_cast<int>(N);
  }
  return Total;
}

void TCGIStdEngine::StartHttpHeader() {
  const std::string Software = UpperCase(GetServerSoftware());
  // These servers write the status line themselves and refuse one from the program.
  if (Software.find("NETSCAPE") != std::string::npos ||
      Software.find("APACHE") != std::string::npos)
    return;
  PutLine("HTTP/1.0 200 OK");
}

bool TCGIStdEngine::ValidEngine() {
  if (Platform::ModuleIsLibrary()) return false;
  if (GetEnvVar("SERVER_SOFTWARE").empty() && !IsServerProcess) return false;
  return !StartedByWinCgi();
}

void TCGIStdEngine::ExitRequest() {
  THttpEngine::ExitRequest();
  if (OutStream) OutStream->FlushBuffer();
  if (!AutoTerminate) return;
  OutStream.reset();
  InStream.reset();
  if (!FServerProcess && !IsServerProcess) TerminateCgi();
}

TCGIStdEngine* TCGIStdEngine::CreateEngine(TComponent* AOwner, const TEngineSettings& Settings) {
  auto* Engine = new TCGIStdEngine(AOwner);
  ApplyEngineSettings(*Engine, Settings);
  Engine->AutoTerminate = Settings.AutoTerminate;
  Engine->CGIMode = Settings.ServerProcess ? ServerMode : Settings.CGIMode;
  Engine->FServerProcess = Settings.ServerProcess;
  Engine->FFirstRequest = true;
  StdEngine = Engine;

  if (Engine->Designing() || Platform::ModuleIsLibrary() || StartedByWinCgi()) return Engine;
  // A front end linked in for another way of starting (FastCGI) serves instead, until it is
  // told to stop; then the program ends as a CGI program does.
  if (const TFrontEndLauncher& Launch = FrontEndLauncher(); Launch && Launch(AOwner, Settings)) {
    TerminateCgi();
    return Engine;
  }
  if (GetEnvVar("SERVER_SOFTWARE").empty() && !IsServerProcess) return Engine;
  SetCurrentHttpEngine(Engine);
  // The persistent server process answers queued requests from its poll instead; a CGI
  // process serves its own request now, or hands it to a server.
  if (IsServerProcess) {
    // Started by hand, a program that does not use server mode serves nothing.
    if (Engine->CGIMode != NormalMode) Engine->StartServer();
  } else if (!Settings.ServerProcess) {
    Engine->ProcessClientRequest("");
  }
  return Engine;
}

}  // namespace Orvanta
