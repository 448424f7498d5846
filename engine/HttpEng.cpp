// THttpEngine: the request lifecycle and the output primitives shared by every front end.
#include "HttpEng.hpp"

#include <algorithm>
#include <cstring>

#include "../framework/Forms.hpp"
#include "../platform/Environment.hpp"
#include "../platform/Files.hpp"
#include "../platform/Process.hpp"
#include "RequestContext.hpp"

namespace Orvanta {

namespace {
// The engine current on each thread. It outlives requests: an engine becomes current when its
// form is loaded, before any request, and the global functions find it between requests too.
thread_local THttpEngine* CurrentEngine = nullptr;
}  // namespace

namespace {
const char* const CRLF = "\r\n";

// Serialises whole requests of a server library in ServerMode. Made on first need and never
// freed: requests on other threads may still be leaving it while the process ends.
Platform::CriticalSection& RequestLock() {
  static auto* Lock = new Platform::CriticalSection();
  return *Lock;
}

bool Contains(const std::string& Text, const char* Piece) {
  return Text.find(Piece) != std::string::npos;
}

// Hands an escaped exception to the application's handler, or logs it. True when the
// application's handler took it.
bool ReportRequestError(THttpEngine* Engine, Exception& Error) {
  if (Engine->OnRequestError) {
    try {
      Engine->OnRequestError(Engine, Error);
    } catch (const std::exception& Nested) {
      Log(std::string("Unhandled exception : ") + Nested.what());
    } catch (...) {
      Log("Unhandled exception : unknown exception in OnRequestError");
    }
    return true;
  }
  Log("Unhandled exception : " + Error.Message);
  return false;
}

// A header value must not hold a line break (it would start a header line of the sender's
// choosing) nor a zero byte.
bool IsHeaderValue(const std::string& Value) {
  return Value.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

// The header name as it may appear in an error message: printable bytes only.
std::string Printable(const std::string& Text) {
  std::string Out;
  for (unsigned char C : Text.substr(0, 64)) Out += (C < 32 || C >= 127) ? '?' : char(C);
  return Out;
}

const char* const InternalError = "500 Internal Server Error";
}  // namespace

THttpEngine* CurrentHttpEngine() {
  return CurrentEngine;
}
void SetCurrentHttpEngine(THttpEngine* Engine) {
  CurrentEngine = Engine;
}

THttpEngine& RequireCurrentHttpEngine(const std::string& Who) {
  if (CurrentEngine == nullptr)
    throw Exception((Who.empty() ? std::string() : Who + ": ") + "No CurrentHttpEngine Assigned");
  return *CurrentEngine;
}

THttpEngine::THttpEngine(TComponent* AOwner) : TComponent(AOwner) {
  if (!Designing()) Application->ShowMainForm = false;
}

void THttpEngine::ExecuteRequest() {
  ExecuteRequest(nullptr);
}

void THttpEngine::ExecuteRequest(std::unique_ptr<TFrontEndRequest> FrontEnd) {
  // A new context: nothing of an earlier request on this thread (its session, its uploads,
  // its header state) is seen by this one.
  TRequestScope Scope(this, std::move(FrontEnd));
  TRequestContext& Request = Scope.Context();
  if (BufferedOutput)
    Request.OutputBuffer = std::make_unique<TMemoryStream>();
  else
    Request.Flushing = true;

  bool Locked = false;
  if (Platform::ModuleIsLibrary() && CGIMode == ServerMode) {
    RequestLock().Enter();
    Locked = true;
  }
  auto ReleaseLock = [&Locked] {
    if (Locked) RequestLock().Leave();
    Locked = false;
  };

  try {
    CurrentEngine = this;
    if (ValidEngine()) {
      CreateSessionCookie();
      Request.Session.Vars = std::make_unique<TStringList>();
    }
    InitRequest();
    if (AutoHttpHeader && !Request.HeaderWritten) {
      PutHttpHeader("content-type", AutoContentType);
      TerminateHttpHeader();
    }
  } catch (Exception& Error) {
    ReleaseLock();
    if (!ReportRequestError(this, Error)) AnswerInternalError(Error);
  } catch (const std::exception& Error) {
    ReleaseLock();
    Exception Wrapped(Error.what());
    if (!ReportRequestError(this, Wrapped)) AnswerInternalError(Wrapped);
  } catch (...) {
    ReleaseLock();
    Exception Wrapped("Unknown exception");
    if (!ReportRequestError(this, Wrapped)) AnswerInternalError(Wrapped);
  }

  if (BufferedOutput) {
    try {
      SendBufferedResponse();
    } catch (const std::exception& Error) {
      Log(std::string("Unhandled exception : ") + Error.what());
    } catch (...) {
      Log("Unhandled exception : unknown exception while sending the response");
    }
    Request.OutputBuffer.reset();
  }
  ReleaseLock();
  try {
    ExitRequest();
  } catch (const std::exception& Error) {
    Log(std::string("Unhandled exception : ") + Error.what());
  }
}

// A request failed and nobody handled it. While nothing has reached the server the answer can
// still say so: a buffered response is dropped and "500 Internal Server Error" goes out
// instead, so that the visitor, the server's log and monitoring do not see success. Once
// bytes have gone out, the status is already sent and the response stays as it is.
void THttpEngine::AnswerInternalError(const Exception& Error) {
  TRequestContext& Request = CurrentRequest();
  Request.UnhandledError = Error.Message;
  if (Request.OutputSent) return;
  try {
    Request.OutputBuffer.reset();
    Request.Flushing = true;
    Request.HeaderStarted = false;
    Request.HeaderWritten = false;
    PutHttpHeader("Status", InternalError);
    PutHttpHeader("content-type", "text/html");
    TerminateHttpHeader();
    Put("<HTML><HEAD><TITLE>500 Internal Server Error</TITLE></HEAD><BODY>"
        "<H1>Internal Server Error</H1><P>The request could not be completed.</P>"
        "</BODY></HTML>\r\n");
  } catch (const std::exception& Nested) {
    Log(std::string("Unhandled exception : ") + Nested.what());
  }
}

// Sends the collected response. With the automatic header the buffer starts with the header
// lines, so the content length is that of the bytes after the first blank line.
void THttpEngine::SendBufferedResponse() {
  TRequestContext& Request = CurrentRequest();
  Request.Flushing = true;
  TMemoryStream* Buffer = Request.OutputBuffer.get();
  if (Buffer == nullptr) return;  // buffering was switched on during the request
  const char* Data = static_cast<const char*>(Buffer->Memory());
  const int64_t Size = Buffer->Size();
  if (!AutoHttpHeader) {
    PutBinary(Data, static_cast<int>(Size));
    return;
  }
  if (HeaderGoesApart()) {
    // The server took the header lines separately; the buffer is all body.
    PutHttpHeader("content-length", IntToStr(Size));
    TerminateHttpHeader();
    PutBinary(Data, static_cast<int>(Size));
    return;
  }
  static const char Blank[] = "\r\n\r\n";
  const char* End = Data + Size;
  const char* Found = std::search(Data, End, Blank, Blank + 4);
  if (Found == End) {
    PutBinary(Data, static_cast<int>(Size));
    return;
  }
  const int64_t P = Found - Data;
  PutBinary(Data, static_cast<int>(P + 2));
  PutHttpHeader("content-length", IntToStr(Size - P - 4));
  TerminateHttpHeader();
  PutBinary(Data + P + 4, static_cast<int>(Size - P - 4));
}

std::string THttpEngine::ReadRequestFormData() {
  const std::string LengthText = ServerVar("CONTENT_LENGTH");
  const int Length = LengthText.empty() ? 0 : StrToInt(LengthText);
  if (Length <= 0) return GetQueryString();
  if (Length > AutoReadLimit) {
    Log("Content length exceeds AutoReadLimit");
    return {};
  }
  if (!AutoReadInput) return {};
  // Multipart bodies (uploads) are turned into form data by the multipart reader.
  if (UpperCase(ServerVar("CONTENT_TYPE")).find("MULTIPART/FORM-DATA;") != std::string::npos) {
    std::string Form;
    ReadMultiPartFormData(Form);
    return Form;
  }
  std::string Body(static_cast<size_t>(Length), '\0');
  const int Read = ReadBinary(Body.data(), Length);
  // Bytes the stream did not deliver stay zero; the form data ends at the first zero byte.
  Body.resize(Read > 0 ? static_cast<size_t>(Read) : 0);
  const size_t Zero = Body.find('\0');
  if (Zero != std::string::npos) Body.resize(Zero);
  return Body;
}

void THttpEngine::PutLine(const std::string& S) {
  Put(S + CRLF);
}

bool THttpEngine::IsFlashing() const {
  return CurrentRequest().Flushing;
}

void THttpEngine::Loaded() {
  TComponent::Loaded();
  if (Designing() || !ValidEngine() || Owner() == nullptr) return;
  if (auto* Form = dynamic_cast<TForm*>(Owner())) {
    Form->WindowState = TWindowState::wsMinimized;
    Form->Hide();
  }
  CurrentEngine = this;
}

void THttpEngine::ExitRequest() {
  TRequestContext& Request = CurrentRequest();
  Request.Uploads.reset();  // deletes the files
  SaveSession();
}

std::string THttpEngine::ServerVarOf(std::initializer_list<const char*> Names) {
  for (const char* Name : Names) {
    std::string Value = ServerVar(Name);
    if (!Value.empty()) return Value;
  }
  return {};
}

std::string THttpEngine::GetServerName() {
  return ServerVarOf({"SERVER NAME"});
}
std::string THttpEngine::GetServerSoftware() {
  return ServerVarOf({"SERVER SOFTWARE"});
}
std::string THttpEngine::GetGatewayInterface() {
  return ServerVarOf({"GATEWAY INTERFACE"});
}
std::string THttpEngine::GetServerProtocol() {
  return ServerVarOf({"SERVER PROTOCOL", "REQUEST PROTOCOL"});
}
std::string THttpEngine::GetServerPort() {
  return ServerVarOf({"SERVER PORT"});
}
bool THttpEngine::GetServerPortSecure() {
  return ServerVarOf({"SERVER PORT SECURE"}) == "1";
}
std::string THttpEngine::GetRequestMethod() {
  return ServerVarOf({"REQUEST METHOD"});
}
std::string THttpEngine::GetPathInfo() {
  return ServerVarOf({"PATH INFO"});
}
std::string THttpEngine::GetPathTranslated() {
  return ServerVarOf({"PATH TRANSLATED", "DOCUMENT ROOT"});
}
std::string THttpEngine::GetScriptName() {
  return ServerVarOf({"SCRIPT NAME", "EXECUTABLE PATH"});
}
std::string THttpEngine::GetQueryString() {
  std::string Value = ServerVarOf({"QUERY STRING"});
  return Value == NotAvailable ? std::string() : Value;
}
std::string THttpEngine::GetRemoteHost() {
  return ServerVarOf({"REMOTE HOST"});
}
std::string THttpEngine::GetRemoteAddr() {
  return ServerVarOf({"REMOTE ADDR", "REMOTE ADDRESS"});
}
std::string THttpEngine::GetAuthType() {
  return ServerVarOf({"AUTH TYPE", "AUTHETICATION METHOD"});
}
std::string THttpEngine::GetRemoteUser() {
  return ServerVarOf({"REMOTE USER"});
}
std::string THttpEngine::GetRemoteIdent() {
  return ServerVarOf({"REMOTE IDENT"});
}
std::string THttpEngine::GetContentType() {
  return ServerVarOf({"CONTENT TYPE"});
}
int THttpEngine::GetContentLength() {
  return StrToInt(ServerVarOf({"CONTENT LENGTH"}));
}
std::string THttpEngine::GetURL() {
  std::string Value = ServerVarOf({"URL"});
  if (Value.empty()) Value = GetExecutablePath();
  if (Value.empty()) Value = GetScriptName();
  return Value;
}
std::string THttpEngine::GetUserAgent() {
  return ServerVarOf({"HTTP USER AGENT", "USER AGENT"});
}
std::string THttpEngine::GetHttpCookie() {
  return ServerVarOf({"HTTP COOKIE"});
}
std::string THttpEngine::GetHttpReferer() {
  return ServerVarOf({"HTTP REFERER", "REFERER"});
}
std::string THttpEngine::GetExecutablePath() {
  return ServerVarOf({"EXECUTABLE PATH", "SCRIPT NAME"});
}

bool THttpEngine::HeaderGoesApart() {
  return Platform::ModuleIsLibrary() && Contains(UpperCase(GetServerSoftware()), "NETSCAPE");
}

void THttpEngine::StartHttpHeader() {
  if (!Contains(UpperCase(GetServerSoftware()), "NETSCAPE")) PutLine("HTTP/1.0 200 OK");
}

void THttpEngine::Put(const std::string& S) {
  TRequestContext& Request = CurrentRequest();
  if (AutoHttpHeader && !Request.HeaderWritten && !S.empty() && S[0] == '<') {
    Request.HeaderWritten = true;
    PutHttpHeader("content-type", AutoContentType);
    if (NoCache) {
      const std::string Expired = HttpDate(Now() - 1000);
      PutHttpHeader("Pragma", "no-cache");
      PutHttpHeader("Cache-Control", "no-cache");
      PutHttpHeader("Expires", Expired);
    }
    TerminateHttpHeader();
  }
  if (S.empty()) return;
  if (BufferedOutput && !Request.Flushing && Request.OutputBuffer)
    Request.OutputBuffer->WriteBuffer(S.data(), static_cast<int64_t>(S.size()));
  else
    Request.OutputSent = true;
}

void THttpEngine::PutBinary(const void* Buffer, int Len) {
  TRequestContext& Request = CurrentRequest();
  if (AutoHttpHeader && !Request.HeaderWritten) {
    const char* Type = Request.ImageKind == TImageKind::Gif    ? "image/gif"
                       : Request.ImageKind == TImageKind::Jpeg ? "image/jpeg"
                                                               : nullptr;
    PutHttpHeader("content-type", Type != nullptr ? std::string(Type) : AutoContentType);
    TerminateHttpHeader();
    Request.HeaderWritten = true;
  }
  if (Len <= 0) return;
  if (BufferedOutput && !Request.Flushing && Request.OutputBuffer)
    Request.OutputBuffer->WriteBuffer(Buffer, Len);
  else
    Request.OutputSent = true;
}

int THttpEngine::ReadBinary(void*, int) {
  return 0;
}

// Caller text often reaches a header (a redirect to a "next" address, a cookie): a line break
// in it would let a visitor add header lines or a body of their own. Such a header is refused
// whole, before anything of it is written.
void THttpEngine::PutHttpHeader(const std::string& Name, const std::string& Value) {
  if (!IsHttpToken(Name))
    throw Exception("PutHttpHeader: invalid header name \"" + Printable(Name) + "\"");
  if (!IsHeaderValue(Value))
    throw Exception("PutHttpHeader: line break or zero byte in the value of header \"" + Name +
                    "\"");
  const std::string Upper = UpperCase(Name);
  TRequestContext& Request = CurrentRequest();
  if (AutoHttpHeader && !Request.HeaderStarted) {
    Request.HeaderStarted = true;
    // A redirect answers without a status line: the name "Location" or a piece of it. A
    // "Status" header is the status itself, which every server reads from the program's
    // header: a status line before it would say "200 OK" first.
    const bool Redirect =
        !Upper.empty() && std::string("LOCATION").find(Upper) != std::string::npos;
    if (Redirect)
      StartRedirectHeader();
    else if (Upper != "STATUS")
      StartHttpHeader();
  }
  Put(Name + ":" + Value + CRLF);
}

// The blank line completes the header, also one the request wrote itself: no automatic
// header may follow it into the body.
void THttpEngine::TerminateHttpHeader() {
  CurrentRequest().HeaderWritten = true;
  PutLine("");
}

void* THttpEngine::CriticalCreate() {
  return new Platform::CriticalSection();
}
void THttpEngine::CriticalEnter(void* P) {
  if (P != nullptr) static_cast<Platform::CriticalSection*>(P)->Enter();
}
void THttpEngine::CriticalExit(void* P) {
  if (P != nullptr) static_cast<Platform::CriticalSection*>(P)->Leave();
}
void THttpEngine::CriticalTerminate(void* P) {
  delete static_cast<Platform::CriticalSection*>(P);
}

}  // namespace Orvanta
