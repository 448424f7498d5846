/*
 * Performs one HTTP/1.0 request as a TCP client. SetURL and SetProxy turn a URL and an optional
 * proxy into the host and port to connect to, the path and the Host value. GetUrl opens the
 * connection and pumps the thread's event loop until State leaves ssOpen, writes the request, and
 * pumps again until the server's close. While it waits, DoData appends every arriving byte to
 * ResponseStream and DoClose drains the rest and sets ssClosed, which ends the wait. GetHeaders
 * then separates the head from the body and reads the status code.
 */
#include "HUrl.hpp"

#include <algorithm>

#include "framework/Forms.hpp"
#include "framework/SysUtils.hpp"
#include "net/HttpResponseHead.hpp"
#include "net/SmtpText.hpp"

namespace Orvanta {

namespace {

using Clock = std::chrono::steady_clock;

// A request target with blanks and control characters percent-encoded, so that no URL can
// split the request line or add header lines.
std::string SafeTarget(const std::string& Target) {
  static const char Hex[] = "0123456789ABCDEF";
  std::string Out;
  for (char C : Target) {
    unsigned char U = static_cast<unsigned char>(C);
    // Bytes up to the blank and 0x7F become %XX; a blank gives %20 and CR gives %0D. Bytes above
    // 0x7F pass unchanged.
    if (U <= ' ' || U == 0x7F) {
      Out += '%';
      Out += Hex[U >> 4];
      Out += Hex[U & 15];
    } else {
      Out += C;
    }
  }
  return Out;
}

// Control characters in the Host value are dropped, not encoded.
std::string WithoutControls(const std::string& Text) {
  std::string Out;
  for (char C : Text)
    if (static_cast<unsigned char>(C) >= ' ' && C != 0x7F) Out += C;
  return Out;
}

}  // namespace

// The data and close events go to DoData and DoClose, which fill the response stream.
THttpUrlRequest::THttpUrlRequest(TComponent* AOwner)
    : TTCPClient(AOwner), FResponseStream(new TMemoryStream) {
  RemotePort = "80";
  OnData = [this](TObject* Sender, int Socket) { DoData(Sender, Socket); };
  OnClose = [this](TObject* Sender, int Socket) { DoClose(Sender, Socket); };
}

THttpUrlRequest::~THttpUrlRequest() {
  delete FResponseStream;
}

void THttpUrlRequest::SetURL(const std::string& Value) {
  std::string V = Trim(Value);
  if (UpperCase(V.substr(0, 7)) != "HTTP://") V = "HTTP://" + V;
  FURL = V;
  std::string Rest = V.substr(7);
  size_t Slash = Rest.find('/');
  RemoteHost = Rest.substr(0, Slash);
  FDocument = Slash == std::string::npos ? "/" : Rest.substr(Slash);
  FUrlHost = RemoteHost.substr(0, RemoteHost.find(':'));
  // Without a port of its own the URL means port 80, whatever an earlier URL named.
  RemotePort = "80";
  // A proxy replaces only the target of the connection; FURL, FDocument and FUrlHost keep the
  // URL's values.
  if (!FProxy.empty()) RemoteHost = FProxy;
  SeparatePort();
}

void THttpUrlRequest::SetProxy(const std::string& Value) {
  std::string P;
  for (char C : Value)
    if (C != ' ') P += C;
  // Blanks are removed first, so " host : 8080 " becomes "host:8080" and passes.
  if (!P.empty() && P.find(':') == std::string::npos) throw Exception("Proxy port required");
  FProxy = P;
  // Applied at once, whether the URL was set before or after: the connection goes to the
  // proxy's host and port, or back to the URL's when the proxy is cleared.
  if (!FProxy.empty()) {
    RemoteHost = FProxy;
    SeparatePort();
  } else if (!FURL.empty()) {
    SetURL(FURL);
  }
}

// "host:abc" gives host "host" and port 80; "host" alone leaves RemoteHost and RemotePort as they
// were.
void THttpUrlRequest::SeparatePort() {
  size_t Colon = RemoteHost.find(':');
  if (Colon == std::string::npos) return;
  int Port;
  if (!TryStrToInt(RemoteHost.substr(Colon + 1), Port)) Port = 80;
  RemotePort = std::to_string(Port);
  RemoteHost.erase(Colon);
}

void THttpUrlRequest::PumpUntil(Clock::time_point Limit) {
  auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Limit - Clock::now());
  // The wait is clamped to 0..100 ms, so the callers' deadlines are checked at least every 100 ms.
  Platform::WaitMessage(static_cast<int>(std::clamp<int64_t>(Left.count(), 0, 100)));
  Application->ProcessMessages();
}

int THttpUrlRequest::GetUrl(int Timeout, const std::string& User, const std::string& Password) {
  FResponseStream->Clear();
  FResponseHeaders.clear();
  // Negative values are clamped to 0. The connect wait ends at Deadline or at Window, whichever
  // comes first; the response wait uses only Window.
  const auto Deadline = Clock::now() + std::chrono::seconds(std::max(Timeout, 0));
  LastError = 0;
  Open();
  const auto Window = Clock::now() + std::chrono::seconds(std::max(ResponseWindow, 0));
  while (State == ssOpen && LastError == 0 && Clock::now() < Window && Clock::now() < Deadline)
    PumpUntil(std::min(Window, Deadline));
  if (State != ssConnected) {
    Close();
    return -1;
  }
  // Indexed by RequestMethod, whose order methGet, methPost, methHead matches this array.
  static const char* const Methods[] = {"GET", "POST", "HEAD"};
  PutRequest(Methods[RequestMethod], User.empty() ? "" : User + ":" + Password);
  // The server ends the response by closing; the close handler leaves ssConnected.
  while (State == ssConnected && LastError == 0 && Clock::now() < Window) PumpUntil(Window);
  int Status = GetHeaders();
  // A response still incomplete when Window runs out gives -1, even when its status line was
  // readable.
  if (Clock::now() >= Window) Status = -1;
  Close();
  return Status;
}

void THttpUrlRequest::PutRequest(const std::string& Method, const std::string& Credentials) {
  // Through a proxy the full URL is the target, directly only the path; the Host line always names
  // the URL's host.
  Write(Method + " " + SafeTarget(FProxy.empty() ? FDocument : FURL) + " HTTP/1.0\r\n");
  Write("Host: " + WithoutControls(FUrlHost) + "\r\n");
  Write("Connection: close\r\n");
  Write("Accept: */*\r\n");
  if (!Credentials.empty()) Write("Authorization: Basic " + CvtTextData(Credentials) + "\r\n");
  if (RequestMethod == methPost) {
    Write("Content-Type: application/x-www-form-urlencoded\r\n");
    Write("Content-Length: " + std::to_string(PostData.size()) + "\r\n");
    Write("\r\n" + PostData + "\r\n");
  } else {
    Write("\r\n");
  }
}

std::string THttpUrlRequest::CvtTextData(const std::string& S) const {
  return Base64Encode(S);
}

void THttpUrlRequest::DoData(TObject*, int) {
  char Block[4096];
  int Got;
  do {
    // A read shorter than the block, including 0 when nothing waits, ends the loop; only full
    // blocks read on.
    Got = ReadBuffer(Block, sizeof Block);
    if (Got > 0) FResponseStream->Write(Block, Got);
  } while (Got == static_cast<int>(sizeof Block));
}

void THttpUrlRequest::DoClose(TObject* Sender, int Socket) {
  // Drains first, so bytes that arrive along with the close are not lost; ssClosed then ends
  // GetUrl's wait.
  DoData(Sender, Socket);
  State = ssClosed;  // the TCP client's close step that follows still releases the socket
}

int THttpUrlRequest::GetHeaders() {
  LastError = 0;
  const auto* Bytes = static_cast<const char*>(FResponseStream->Memory());
  // An empty stream may have no memory, so "" stands in for a null pointer.
  std::string_view Response(Bytes != nullptr ? Bytes : "",
                            static_cast<size_t>(FResponseStream->Size()));
  size_t Length = ResponseHeadLength(Response);
  FResponseStream->SetPosition(static_cast<int64_t>(Length));
  std::string_view Head = Response.substr(0, Length);
  // The head is cut at its first NUL byte, if it has one.
  FResponseHeaders = std::string(Head.substr(0, Head.find('\0')));
  return ResponseStatus(FResponseHeaders);
}

std::string THttpUrlRequest::HeaderValueOf(const std::string& Name) const {
  return ResponseHeaderValue(FResponseHeaders, Name);
}

}  // namespace Orvanta
