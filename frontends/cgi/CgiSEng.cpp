#include "CgiSEng.hpp"

#include "../../engine/FormFields.hpp"
#include "../../engine/RequestContext.hpp"
#include "../../framework/Forms.hpp"
#include "../../platform/Environment.hpp"
#include "../../platform/Files.hpp"

namespace Orvanta {

namespace {
// Process state decided at unit start-up.
bool IsServerProcess = false;
TCGIStdEngine* StdEngine = nullptr;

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
    // The persistent server process opens its request files per request instead.
    if (IsServerProcess) return;
    OutStream = std::make_unique<THandleStream>(Platform::StandardOutput);
    OutStream->SetWriteBuffer(OutputBufferSize);
    InStream = std::make_unique<THandleStream>(Platform::StandardInput);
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
  return CreateEngine(AOwner, {.OnFirstExecRequest = std::move(OnFirstExecRequest),
                               .OnExecRequest = std::move(OnExecRequest),
                               .OnLastExecRequest = std::move(OnLastExecRequest),
                               .OnRequestError = std::move(OnRequestError),
                               .AutoHttpHeader = AutoHttpHeader,
                               .AutoContentType = AutoContentType,
                               .AutoReadInput = AutoReadInput,
                               .AutoReadLimit = AutoReadLimit,
                               .SessionName = SessionName,
                               .TempDir = TempDir,
                               .NoCache = NoCache,
                               .BufferedOutput = BufferedOutput,
                               .AutoTerminate = AutoTerminate,
                               .CGIMode = CGIMode,
                               .ServerProcess = ServerProcess});
}

void TCGIStdEngine::ProcessClientRequest(const std::string& FileName) {
  ExecuteRequest(std::make_unique<TCGIRequest>(FileName));
  if (AutoTerminate) TerminateCgi();
}

void TCGIStdEngine::InitRequest() {
  CgiRequest().FormData = ReadStdin();
  if (FFirstRequest && OnFirstExecRequest) {
    FFirstRequest = false;
    OnFirstExecRequest(this);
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
  if (!FServerProcess) TerminateCgi();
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
  // The persistent server process answers queued requests from its timer instead; a CGI
  // process serves its own request now.
  if (!Settings.ServerProcess) Engine->ProcessClientRequest("");
  return Engine;
}

}  // namespace Orvanta
