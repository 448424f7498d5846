#include "CgiWEng.hpp"

#include "../engine/FormFields.hpp"
#include "../engine/RequestContext.hpp"
#include "../framework/Forms.hpp"
#include "../framework/Streams.hpp"
#include "../platform/Environment.hpp"
#include "../platform/Files.hpp"
#include "../platform/Process.hpp"
#include "CgiIniFile.hpp"
#include "cgi/CgiServer.hpp"

namespace Orvanta {

namespace {
// Process state decided at unit start-up.
bool WinCgiInvalid = true;
bool IsServerProcess = false;  // a Win-CGI process started without a profile file
TCGIWinEngine* WinEngine = nullptr;
std::unique_ptr<TCgiServer> Server;  // the server process's queue and poll

// A client starts the server and hands its request over within this time, trying again
// every few milliseconds (the server wakes its clients, so the hand-over is rarely late).
constexpr int ServerStartMilliseconds = 4200;
constexpr int ServerStartRetryMilliseconds = 10;
// The server polls its queue this often besides being woken by its clients.
constexpr unsigned ServerPollMilliseconds = 60;
// How long a server that is told to stop lets its request threads finish.
constexpr int RequestThreadsEndSeconds = 180;

// The output file is written through a buffer, so that the number of system calls does not
// grow with the number of Put calls; it is written out when the file is closed.
constexpr size_t OutputBufferSize = 64 * 1024;
// An external form value is read in pieces of this size.
constexpr int ExternalReadPiece = 2048;

// What this front end keeps of one request, in the request's context. FormData holds the form
// text a multipart body became, or a GET request's query string; the profile file answers
// everything else.
class TWinCGIRequest : public TFormRequest {
 public:
  TWinCGIRequest() = default;
  explicit TWinCGIRequest(std::string AProfileFileName)
      : ProfileFileName(std::move(AProfileFileName)) {}
  std::string ProfileFileName;
  std::unique_ptr<TCGIIniFile> Profile;
  std::unique_ptr<TFileStream> Output;
  std::unique_ptr<TFileStream> Content;  // open for a multipart request only
  bool FromMultipart = false;            // FormData is a multipart body's form text
  bool FromQueryString = false;          // FormData is a GET request's query string
};

TWinCGIRequest& WinRequest() {
  return CurrentRequest().FrontEndAs<TWinCGIRequest>();
}

bool ContainsUpper(const std::string& Text, const char* Piece) {
  return UpperCase(Text).find(Piece) != std::string::npos;
}

// The first command-line argument: the profile file's path; empty when there is none.
std::string FirstArgument() {
  const auto& Arguments = Platform::ProgramArguments();
  return Arguments.size() > 1 ? Arguments[1] : std::string();
}

// A client's wait for the server to answer its request. The server writes the output file
// the profile names, so there is nothing to copy: the client only learns when it is done.
void WaitForServer(const TCgiServerNames& Names, const std::string& ProfileFile) {
  using TWaitResult = TCgiServerClient::TWaitResult;
  switch (TCgiServerClient(Names, ProfileFile).WaitForAnswer()) {
    case TWaitResult::ServerDied:
      Log("Win-CGI server died before it answered");
      break;
    case TWaitResult::TimedOut:
      Log("Win-CGI server did not answer in time");
      break;
    default:  // done, or the server went away or stayed busy: nothing to say
      break;
  }
}

// Unit start-up, before main(): decides validity and whether this is the persistent server,
// and hands the request to a server that runs already.
struct UnitStartup {
  UnitStartup() {
    WinCgiInvalid =
        Platform::ModuleIsLibrary() ||
        (!GetEnvVar("SERVER_SOFTWARE").empty() && !ContainsUpper(GetEnvVar("CGI_VERSION"), "WIN"));
    if (WinCgiInvalid) return;
    const std::string ProfileFile = FirstArgument();
    IsServerProcess = ProfileFile.empty();
    if (IsServerProcess) return;
    // Only a program whose server has (or had) its queue up looks further; a killed server's
    // queue is removed here, so that this request starts a new one.
    const TCgiServerNames Names(false);
    if (!Platform::FileExists(Names.QueueFile())) return;
    RemoveServerLeftovers(Names);
    // A running server answers at once: this process ends without creating its forms.
    const std::string FullPath = CompleteWinCgiPath(ProfileFile);
    if (CgiServerRunning(Names) && TCgiServerClient(Names, FullPath).HandOver()) {
      WaitForServer(Names, FullPath);
      Platform::ExitProcessNow(0);
    }
  }
};
const UnitStartup Startup;

// A record of a standard CGI request of the same program: its request file ends so.
bool IsStandardCgiRecord(const std::string& Name) {
  return Name.size() >= 4 && UpperCase(Name.substr(Name.size() - 4)) == "_REQ";
}

// Reads an external value: "<path> <length>", a file the server wrote holding the value's
// bytes. A value ends at its first zero byte; a file shorter than the length gives the bytes
// it has. False when the text is malformed or the file cannot be read.
bool ReadExternalValue(const std::string& Reference, std::string& Value) {
  const size_t Blank = Reference.find(' ');
  if (Blank == std::string::npos) return false;
  int Length = 0;
  if (!TryStrToInt(Reference.substr(Blank + 1), Length) || Length < 0) return false;
  std::string Bytes;
  try {
    TFileStream File(CompleteWinCgiPath(Reference.substr(0, Blank)), fmOpenRead | fmShareDenyNone);
    char Piece[ExternalReadPiece];
    while (static_cast<int>(Bytes.size()) < Length) {
      const int Want = std::min(ExternalReadPiece, Length - static_cast<int>(Bytes.size()));
      const int64_t Got = File.Read(Piece, Want);
      if (Got < 0) return false;
      if (Got == 0) break;
      Bytes.append(Piece, static_cast<size_t>(Got));
    }
  } catch (const EFOpenError&) {
    return false;
  }
  const size_t Zero = Bytes.find('\0');
  if (Zero != std::string::npos) Bytes.resize(Zero);
  Value = std::move(Bytes);
  return true;
}
}  // namespace

std::string CompleteWinCgiPath(const std::string& Path) {
  return IsAbsolutePath(Path) ? Path : "/" + Path;
}

bool WinCgiServerProcess() {
  return IsServerProcess;
}

bool WinCgiProcess() {
  return !WinCgiInvalid;
}

TCGIWinEngine* CgiWinEngine() {
  return WinEngine;
}

TCGIWinEngine::TCGIWinEngine(TComponent* AOwner) : THttpEngine(AOwner) {}

TCGIWinEngine* TCGIWinEngine::CreateEngine(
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

TCGIWinEngine* TCGIWinEngine::CreateEngine(TComponent* AOwner, const TEngineSettings& Settings) {
  auto* Engine = new TCGIWinEngine(AOwner);
  WinEngine = Engine;
  Engine->FFirstRequest = true;
  Engine->AutoTerminate = Settings.AutoTerminate;
  Engine->SessionName = Settings.SessionName;
  Engine->NoCache = Settings.NoCache;
  Engine->BufferedOutput = Settings.BufferedOutput;
  if (Engine->Designing() || WinCgiInvalid || !Engine->ValidEngine()) return Engine;

  ApplyEngineSettings(*Engine, Settings);
  Engine->FServerProcess = Settings.ServerProcess;
  Engine->CGIMode = Settings.ServerProcess ? ServerMode : Settings.CGIMode;
  SetCurrentHttpEngine(Engine);
  if (IsServerProcess) {
    // Started without a profile file: the persistent server, when the program asks for one.
    if (Engine->CGIMode != NormalMode) Engine->StartServer();
  } else if (!Settings.ServerProcess) {
    Engine->ProcessClientRequest(CompleteWinCgiPath(FirstArgument()));
  }
  return Engine;
}

void TCGIWinEngine::ProcessClientRequest(const std::string& FileName) {
  if (IsServerProcess && Server) {
    if (CGIMode == ServerThreadMode)
      Server->ServeOnThread(
          FileName, [this](TCGIRequestThread& Thread) { ServeQueuedRequest(Thread.FileName); });
    else
      ServeQueuedRequest(FileName);
    return;
  }
  if (CGIMode != NormalMode && !FServerProcess) {
    HandToServer(FileName);
    TerminateCgi();
    return;
  }
  ExecuteRequest(std::make_unique<TWinCGIRequest>(FileName));
  if (AutoTerminate && !FServerProcess) TerminateCgi();
}

// A client whose request no server takes, not even one it started, serves the request itself:
// the visitor gets an answer, and the process ends as every client does.
void TCGIWinEngine::HandToServer(const std::string& FileName) {
  const TCgiServerNames Names(true);
  TCgiServerClient Client(Names, FileName);
  if (Client.HandOver() ||
      Client.StartServerAndHandOver({}, ServerStartMilliseconds, ServerStartRetryMilliseconds)) {
    WaitForServer(Names, FileName);
    return;
  }
  Log("Can not hand the request to the Win-CGI server; served by the client");
  ExecuteRequest(std::make_unique<TWinCGIRequest>(FileName));
}

// The output file is complete and closed when ExecuteRequest returns (ExitRequest closes it),
// so its client, and the web server behind it, may read it as soon as the request completes.
void TCGIWinEngine::ServeQueuedRequest(const std::string& FileName) {
  ExecuteRequest(std::make_unique<TWinCGIRequest>(FileName));
  Server->Complete(FileName, /*DeleteFile=*/false);
}

void TCGIWinEngine::StartServer() {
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
  // A record of a standard CGI request is left for the standard engine's server; a profile
  // file that is gone has nothing to serve, and its request is completed at once.
  Server->StartPolling({.IntervalMs = ServerPollMilliseconds,
                        .Takes = [](const std::string& Name) { return !IsStandardCgiRecord(Name); },
                        .Serve =
                            [this](const std::string& Name) {
                              if (Platform::RegularFileExists(Name))
                                ProcessClientRequest(Name);
                              else
                                Server->Complete(Name, /*DeleteFile=*/false);
                            },
                        .QueueGone =
                            [] {
                              // Deleting the queue file stops the server; requests in flight end
                              // first.
                              Server->WaitForRequestThreads(RequestThreadsEndSeconds);
                              TerminateCgi();
                            }});
}

TObject* TCGIWinEngine::GetCurrentCgiThread() {
  return TCGIRequestThread::Current();
}

void TCGIWinEngine::InitRequest() {
  TWinCGIRequest& Request = WinRequest();
  Request.Profile = std::make_unique<TCGIIniFile>(Request.ProfileFileName);
  const std::string OutputFile = Request.Profile->ReadString("System", "Output File", "");
  // No output file: nothing could reach the server, so the application is not asked.
  if (OutputFile.empty()) return;
  Request.Output =
      std::make_unique<TFileStream>(CompleteWinCgiPath(OutputFile), fmCreate | fmShareDenyNone);
  Request.Output->SetWriteBuffer(OutputBufferSize);

  try {
    const std::string ContentFile = ServerVar("Content File");
    if (!ContentFile.empty() && ContainsUpper(ServerVar("CONTENT_TYPE"), "MULTIPART/FORM-DATA;")) {
      Request.Content = std::make_unique<TFileStream>(CompleteWinCgiPath(ContentFile),
                                                      fmOpenRead | fmShareDenyNone);
      ReadMultiPartFormData(Request.FormData);
      Request.FromMultipart = !Request.FormData.empty();
    }
    if (!Request.FromMultipart && GetRequestMethod() == "GET") {
      Request.FormData = GetQueryString();
      Request.FromQueryString = true;
    }
    {
      std::lock_guard<std::mutex> Guard(FFirstRequestLock);
      if (FFirstRequest && OnFirstExecRequest) {
        FFirstRequest = false;
        OnFirstExecRequest(this);
      }
    }
    if (OnExecRequest) OnExecRequest(this);
    // A per-request process serves its first and its last request at once.
    if (OnLastExecRequest && !Server && !FServerProcess) OnLastExecRequest(this);
  } catch (...) {
    // The output file stays open until the request ends, so that the error's answer (the
    // application's OnRequestError, or the internal-error page) still reaches the server.
    Request.Content.reset();
    throw;
  }
}

void TCGIWinEngine::ExitRequest() {
  THttpEngine::ExitRequest();
  TWinCGIRequest& Request = WinRequest();
  Request.Content.reset();
  Request.Output.reset();  // written out and closed: the server may read it now
}

std::string TCGIWinEngine::ServerVar(const std::string& Name) {
  const TCGIIniFile* Profile = WinRequest().Profile.get();
  if (Profile == nullptr) return {};
  std::string Key = UpperCase(Name);
  for (char& C : Key)
    if (C == '_') C = ' ';
  if (Key == "SCRIPT NAME") Key = "EXECUTABLE PATH";
  for (const char* Section : {"CGI", "SYSTEM", "EXTRA HEADERS", "ACCEPT"}) {
    std::string Value = Profile->ReadString(Section, Key, NotAvailable);
    if (Value != NotAvailable) return Value;
  }
  return {};
}

void TCGIWinEngine::ReadVariable(const std::string& Name, std::string& Value) {
  Value = NotAvailable;
  if (GetRequestMethod() == "GET") {
    Value = URLParseString(Name, GetQueryString(), NotAvailable);
    return;
  }
  const TCGIIniFile* Profile = WinRequest().Profile.get();
  if (Profile == nullptr) return;
  for (const char* Section : {"Form Literal", "Form File"}) {
    std::string Found = Profile->ReadString(Section, Name, NotAvailable);
    if (Found != NotAvailable) {
      Value = std::move(Found);
      return;
    }
  }
  const std::string External = Profile->ReadString("Form External", Name, NotAvailable);
  std::string Read;
  if (External != NotAvailable && ReadExternalValue(External, Read)) Value = std::move(Read);
}

bool TCGIWinEngine::LookupFormValue(const std::string& Name, std::string& Value) {
  TWinCGIRequest& Request = WinRequest();
  if (Request.FromMultipart || Request.FromQueryString)
    Value = Request.Fields().Value(Name, NotAvailable);
  else
    ReadVariable(Name, Value);
  return Value != NotAvailable;
}

std::string TCGIWinEngine::FormVar(const std::string& Name, const std::string& Default) {
  std::string Value;
  if (!LookupFormValue(Name, Value)) return Default;
  std::string More;
  for (int Number = 1; LookupFormValue(Name + "_" + IntToStr(Number), More); ++Number)
    Value += "\r\n" + More;
  return Value;
}

// FormVar reads a GET request's values from its query string and FormVarNames lists only a
// POST request's from the profile file: a request of another method gets its values from
// the profile file and its names from the query string.
std::unique_ptr<TStringList> TCGIWinEngine::FormVarNames() {
  TWinCGIRequest& Request = WinRequest();
  if (Request.FromMultipart) return Request.Fields().Names();
  if (GetRequestMethod() == "POST")
    return Request.Profile ? Request.Profile->FormNames() : std::make_unique<TStringList>();
  return GetFormVarNames(GetQueryString());
}

std::string TCGIWinEngine::GetHttpCookie() {
  const TCGIIniFile* Profile = WinRequest().Profile.get();
  return Profile ? Profile->ReadString("Extra Headers", "Cookie", "") : std::string();
}

int TCGIWinEngine::GetContentLength() {
  return std::max(0, StrToIntDef(ServerVar("Content Length"), 0));
}

bool TCGIWinEngine::WritesThrough() const {
  return !BufferedOutput || IsFlashing();
}

void TCGIWinEngine::Put(const std::string& S) {
  THttpEngine::Put(S);
  TFileStream* Output = WinRequest().Output.get();
  if (WritesThrough() && !S.empty() && Output)
    Output->WriteBuffer(S.data(), static_cast<int64_t>(S.size()));
}

void TCGIWinEngine::PutBinary(const void* Buffer, int Len) {
  THttpEngine::PutBinary(Buffer, Len);
  TFileStream* Output = WinRequest().Output.get();
  if (WritesThrough() && Len > 0 && Output) Output->WriteBuffer(Buffer, Len);
}

int TCGIWinEngine::ReadBinary(void* Buffer, int Len) {
  TFileStream* Content = WinRequest().Content.get();
  if (Content == nullptr || Len <= 0) return 0;
  char* P = static_cast<char*>(Buffer);
  int Total = 0;
  while (Total < Len) {
    const int64_t N = Content->Read(P + Total, Len - Total);
    if (N < 0) return Total > 0 ? Total : -1;
    if (N == 0) break;
    Total += static_cast<int>(N);
  }
  return Total;
}

bool TCGIWinEngine::ValidEngine() {
  return !WinCgiInvalid;
}

}  // namespace Orvanta
