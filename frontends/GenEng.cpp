/*
 * Carries out the general engine in three parts: a table of front ends registered at start-up,
 * Loaded's choice of engines, and forwarding. HttpInterface names the interface of the calling
 * thread's current engine, testing the built-in classes first and then the registered tests.
 * Loaded reads the host, the command line and the environment, then creates engines, each handed
 * the same values through Settings. Every other operation goes to CurrentHttpEngine through two
 * helpers. Without a current engine they answer an empty value or do nothing.
 */
#include "GenEng.hpp"

#include <mutex>
#include <utility>
#include <vector>

#include "../framework/Forms.hpp"
#include "../platform/Environment.hpp"
#include "CgiWEng.hpp"
#include "NSapiEng.hpp"
#include "cgi/CgiSEng.hpp"

namespace Orvanta {

namespace {

// One registered front end: the value HttpInterface answers, paired with the test that recognises
// that front end's engines.
struct TRegisteredInterface {
  THttpInterface Interface;
  TEngineClassTest IsOfInterface;
};

// Filled while the program starts (by the static registrations of linked front ends), read
// on request threads afterwards.
std::mutex RegisteredLock;
// A function-local static exists before first use, so a static registration in another translation
// unit can push to it whatever order the initialisers run in.
std::vector<TRegisteredInterface>& RegisteredInterfaces() {
  static std::vector<TRegisteredInterface> Registered;
  return Registered;
}

}  // namespace

// Entries are only appended. Registering the same test twice adds a second entry, and
// HttpInterface stops at the first match.
void RegisterEngineInterface(THttpInterface Interface, TEngineClassTest IsOfInterface) {
  const std::lock_guard<std::mutex> Guard(RegisteredLock);
  RegisteredInterfaces().push_back({Interface, IsOfInterface});
}

THttpInterface HttpInterface() {
  const THttpEngine* Engine = CurrentHttpEngine();
  if (Engine == nullptr) return THttpInterface::ifUnknown;
  // The built-in classes are tested without taking the lock. The registered tests run only when
  // none of the four matches.
  if (dynamic_cast<const TCGIWinEngine*>(Engine)) return THttpInterface::WinCgi;
  if (dynamic_cast<const TCGIStdEngine*>(Engine)) return THttpInterface::StdCgi;
  if (dynamic_cast<const TNSAPIEngine*>(Engine)) return THttpInterface::Nsapi;
  if (dynamic_cast<const TISAPIEngine*>(Engine)) return THttpInterface::Isapi;
  // The lock is held for the whole loop, so a registration on another thread cannot reallocate the
  // vector while it is walked. Tests run in registration order, and the first that answers true
  // decides.
  const std::lock_guard<std::mutex> Guard(RegisteredLock);
  for (const TRegisteredInterface& Entry : RegisteredInterfaces())
    if (Entry.IsOfInterface(Engine)) return Entry.Interface;
  return THttpInterface::ifUnknown;
}

TGeneralHttpEngine::TGeneralHttpEngine(TComponent* AOwner) : TGeneralHttpComponent(AOwner) {}

void TGeneralHttpEngine::Notification(TComponent* AComponent, TOperation Operation) {
  TGeneralHttpComponent::Notification(AComponent, Operation);
  // Each of the four engine pointers is handed to ClearReference with the same notice, after the
  // base class has handled it.
  ClearReference(FStdEngine, AComponent, Operation);
  ClearReference(FWinEngine, AComponent, Operation);
  ClearReference(FIsapiEngine, AComponent, Operation);
  ClearReference(FNsapiEngine, AComponent, Operation);
}

// In the order of the engines' positional constructors.
TEngineSettings TGeneralHttpEngine::Settings(bool ServerProcess) const {
  // CgiAutoTerminate fills the engines' AutoTerminate slot. The forwarded properties pass their
  // last set values through their conversion to const T&.
  return PositionalEngineSettings(OnFirstExecRequest, OnExecRequest, OnLastExecRequest,
                                  OnRequestError, AutoHttpHeader, AutoContentType, AutoReadInput,
                                  AutoReadLimit, SessionName, TempDir, NoCache, BufferedOutput,
                                  CgiAutoTerminate, CGIMode, ServerProcess);
}

void TGeneralHttpEngine::Loaded() {
  TGeneralHttpComponent::Loaded();
  // A web program shows no window: the form it sits on stays minimised and hidden.
  Application->ShowMainForm = false;
  // Only an owner that is a TForm is minimised and hidden. For a data module owner the cast gives
  // null and nothing changes.
  if (auto* Form = dynamic_cast<TForm*>(Owner())) {
    Form->WindowState = TWindowState::wsMinimized;
    Form->Hide();
  }
  // At design time no engine is created; only the window settings above apply.
  if (Designing()) return;

  // Inside a host both engines wait side by side; the entry points the host calls decide
  // which one serves.
  if (Platform::ModuleIsLibrary()) {
    // Both library engines get Settings(false), since a loaded library is never a CGI server
    // process.
    SetReference(FNsapiEngine, TNSAPIEngine::CreateEngine(Owner(), Settings(false)));
    SetReference(FIsapiEngine,
                 TISAPIEngine::CreateEngine(Owner(), Settings(false), OnIsapiExtensionVersion,
                                            OnIsapiFilterProc, OnIsapiFilterVersion));
    // Returning here keeps any CGI engine from being created inside a library.
    return;
  }

  // A front end linked in for another way of starting (FastCGI) makes its own engine and
  // serves until the program is told to stop; then the program ends as a CGI program does.
  // It is asked first: a program started with "--fastcgi=ADDRESS" has an argument and no
  // "SERVER_SOFTWARE", which would otherwise read as a Win-CGI start.
  if (const TFrontEndLauncher& Launch = FrontEndLauncher();
      Launch && Launch(Owner(), Settings(false))) {
    // The launcher answered true, so its engine has served; the program ends here and creates no
    // CGI engine.
    TerminateCgi();
    return;
  }

  // Started outside a web server with nothing to serve: the persistent servers of both CGI
  // flavours, which their clients start this way.
  const bool ServerSoftware = !GetEnvVar("SERVER_SOFTWARE").empty();
  // Example: a start with neither SERVER_SOFTWARE nor arguments gives ServerProcess true. A start
  // with a profile path argument and no SERVER_SOFTWARE gives false, which leads to the Win-CGI
  // branch below.
  const bool ServerProcess = !ServerSoftware && Application->ParamCount() == 0;
  // UpperCase makes the test ignore case: a CGI_VERSION containing "win" or "Win" counts as a
  // Win-CGI server.
  const bool WinCgiVersion = UpperCase(GetEnvVar("CGI_VERSION")).find("WIN") != std::string::npos;
  // Each constructor serves its request at once when the program was started for it, and
  // then makes itself current.
  if (CurrentHttpEngine() == nullptr && (ServerProcess || (ServerSoftware && !WinCgiVersion)))
    SetReference(FStdEngine, TCGIStdEngine::CreateEngine(Owner(), Settings(ServerProcess)));
  // Trace: a standard CGI start has SERVER_SOFTWARE set and no WIN, so the standard engine is made
  // and becomes current, and this is skipped. A Win-CGI start fails the first test, so only this
  // engine is made. A server process makes both.
  if (CurrentHttpEngine() == nullptr || ServerProcess)
    SetReference(FWinEngine, TCGIWinEngine::CreateEngine(Owner(), Settings(ServerProcess)));
}

void TGeneralHttpEngine::SetIsapiExtensionVersion(THttpExtensionVersionEvent Handler) {
  // The handler is stored first, so Loaded still hands it on when no ISAPI engine is current yet.
  OnIsapiExtensionVersion = std::move(Handler);
  if (HttpInterface() == THttpInterface::Isapi)
    static_cast<TISAPIEngine*>(CurrentHttpEngine())->OnHttpExtensionVersion =
        OnIsapiExtensionVersion;
}

void TGeneralHttpEngine::SetIsapiFilterProc(THttpFilterProcEvent Handler) {
  OnIsapiFilterProc = std::move(Handler);
  if (HttpInterface() == THttpInterface::Isapi)
    static_cast<TISAPIEngine*>(CurrentHttpEngine())->OnHttpFilterProc = OnIsapiFilterProc;
}

void TGeneralHttpEngine::SetIsapiFilterVersion(THttpFilterVersionEvent Handler) {
  OnIsapiFilterVersion = std::move(Handler);
  if (HttpInterface() == THttpInterface::Isapi)
    static_cast<TISAPIEngine*>(CurrentHttpEngine())->OnHttpFilterVersion = OnIsapiFilterVersion;
}

EXTENSION_CONTROL_BLOCK* TGeneralHttpEngine::GetExtensionControlBlock() {
  // Null for any other interface, and when no engine is current.
  if (HttpInterface() != THttpInterface::Isapi) return nullptr;
  return static_cast<TISAPIEngine*>(CurrentHttpEngine())->GetExtensionControlBlock();
}

// ---- Forwarding ----------------------------------------------------------------------------
// Each operation calls the same one on the calling thread's current engine; without one it
// answers Empty and does nothing.

namespace {
template <class TResult, class TCall>
TResult Forward(TCall Call, TResult Empty = TResult()) {
  THttpEngine* Engine = CurrentHttpEngine();
  return Engine != nullptr ? Call(*Engine) : Empty;
}
template <class TCall>
void ForwardAction(TCall Call) {
  // Does nothing when the calling thread has no current engine.
  if (THttpEngine* Engine = CurrentHttpEngine()) Call(*Engine);
}
}  // namespace

// Each expansion defines one getter whose lambda captures nothing and calls the engine method of
// the same name.
#define ORVANTA_FORWARD_GETTER(Type, Getter)                                   \
  Type TGeneralHttpEngine::Getter() {                                          \
    return Forward<Type>([](THttpEngine& Engine) { return Engine.Getter(); }); \
  }
ORVANTA_FORWARD_GETTER(std::string, GetServerName)
ORVANTA_FORWARD_GETTER(std::string, GetServerSoftware)
ORVANTA_FORWARD_GETTER(std::string, GetGatewayInterface)
ORVANTA_FORWARD_GETTER(std::string, GetServerProtocol)
ORVANTA_FORWARD_GETTER(std::string, GetServerPort)
ORVANTA_FORWARD_GETTER(bool, GetServerPortSecure)
ORVANTA_FORWARD_GETTER(std::string, GetRequestMethod)
ORVANTA_FORWARD_GETTER(std::string, GetPathInfo)
ORVANTA_FORWARD_GETTER(std::string, GetPathTranslated)
ORVANTA_FORWARD_GETTER(std::string, GetScriptName)
ORVANTA_FORWARD_GETTER(std::string, GetRemoteHost)
ORVANTA_FORWARD_GETTER(std::string, GetRemoteAddr)
ORVANTA_FORWARD_GETTER(std::string, GetAuthType)
ORVANTA_FORWARD_GETTER(std::string, GetRemoteIdent)
ORVANTA_FORWARD_GETTER(std::string, GetContentType)
ORVANTA_FORWARD_GETTER(int, GetContentLength)
ORVANTA_FORWARD_GETTER(std::string, GetURL)
ORVANTA_FORWARD_GETTER(std::string, GetUserAgent)
ORVANTA_FORWARD_GETTER(std::string, GetHttpCookie)
ORVANTA_FORWARD_GETTER(std::string, GetHttpReferer)
ORVANTA_FORWARD_GETTER(std::string, GetExecutablePath)
#undef ORVANTA_FORWARD_GETTER

TObject* TGeneralHttpEngine::CurrentCgiThread() {
  // Null without a current engine.
  return Forward<TObject*>([](THttpEngine& Engine) { return Engine.GetCurrentCgiThread(); });
}

std::string TGeneralHttpEngine::GetQueryString() {
  const std::string Query =
      Forward<std::string>([](THttpEngine& Engine) { return Engine.GetQueryString(); });
  // The engine's NotAvailable marker becomes empty text, which is also the answer without an
  // engine.
  return Query == NotAvailable ? std::string() : Query;
}

std::string TGeneralHttpEngine::GetRemoteUser() {
  // Asked by its spaced name, so the answer comes from the current engine's ServerVar lookup.
  return Forward<std::string>([](THttpEngine& Engine) { return Engine.ServerVar("Remote User"); });
}

void TGeneralHttpEngine::Put(const std::string& S) {
  // The lambdas here capture the arguments by reference; they run before the call returns, so the
  // references stay valid.
  ForwardAction([&](THttpEngine& Engine) { Engine.Put(S); });
}
void TGeneralHttpEngine::PutLine(const std::string& S) {
  ForwardAction([&](THttpEngine& Engine) { Engine.PutLine(S); });
}
void TGeneralHttpEngine::PutBinary(const void* Buffer, int Len) {
  ForwardAction([&](THttpEngine& Engine) { Engine.PutBinary(Buffer, Len); });
}
void TGeneralHttpEngine::PutHttpHeader(const std::string& Name, const std::string& Value) {
  ForwardAction([&](THttpEngine& Engine) { Engine.PutHttpHeader(Name, Value); });
}
int TGeneralHttpEngine::ReadBinary(void* Buffer, int Len) {
  return Forward<int>([&](THttpEngine& Engine) { return Engine.ReadBinary(Buffer, Len); });
}
void TGeneralHttpEngine::TerminateHttpHeader() {
  ForwardAction([](THttpEngine& Engine) { Engine.TerminateHttpHeader(); });
}
std::string TGeneralHttpEngine::ServerVar(const std::string& Name) {
  return Forward<std::string>([&](THttpEngine& Engine) { return Engine.ServerVar(Name); });
}
std::string TGeneralHttpEngine::FormVar(const std::string& Name, const std::string& Default) {
  // Default goes twice: to the engine's FormVar, and as the answer when no engine is current.
  return Forward<std::string>([&](THttpEngine& Engine) { return Engine.FormVar(Name, Default); },
                              Default);
}
std::unique_ptr<TStringList> TGeneralHttpEngine::FormVarNames() {
  THttpEngine* Engine = CurrentHttpEngine();
  // Written out rather than through Forward: without an engine the caller gets an empty list, not
  // a null pointer.
  return Engine != nullptr ? Engine->FormVarNames() : std::make_unique<TStringList>();
}
void* TGeneralHttpEngine::CriticalCreate() {
  // Without an engine this gives null, and the Enter, Exit and Terminate calls below then do
  // nothing.
  return Forward<void*>([](THttpEngine& Engine) { return Engine.CriticalCreate(); });
}
void TGeneralHttpEngine::CriticalEnter(void* P) {
  ForwardAction([&](THttpEngine& Engine) { Engine.CriticalEnter(P); });
}
void TGeneralHttpEngine::CriticalExit(void* P) {
  ForwardAction([&](THttpEngine& Engine) { Engine.CriticalExit(P); });
}
void TGeneralHttpEngine::CriticalTerminate(void* P) {
  ForwardAction([&](THttpEngine& Engine) { Engine.CriticalTerminate(P); });
}
void TGeneralHttpEngine::PutBmpAsGif(TBitmap* Bmp) {
  ForwardAction([&](THttpEngine& Engine) { Engine.PutBmpAsGif(Bmp); });
}
void TGeneralHttpEngine::PutBmpAsAnimatedGif(TSaveInfo Frames) {
  // Frames is taken by value and moved into the engine's call, so the engine receives the caller's
  // frames without a second copy.
  ForwardAction([&](THttpEngine& Engine) { Engine.PutBmpAsAnimatedGif(std::move(Frames)); });
}
void TGeneralHttpEngine::StartSession(TDateTime Expires) {
  ForwardAction([&](THttpEngine& Engine) { Engine.StartSession(Expires); });
}
TDateTime TGeneralHttpEngine::SessionTimeout() {
  // A value-initialised TDateTime (zero) without a current engine.
  return Forward<TDateTime>([](THttpEngine& Engine) { return Engine.SessionTimeout(); });
}
std::string TGeneralHttpEngine::SessionVar(const std::string& Name, const std::string& Default) {
  // As in FormVar, Default is both the engine's fallback and the answer without an engine.
  return Forward<std::string>([&](THttpEngine& Engine) { return Engine.SessionVar(Name, Default); },
                              Default);
}
std::unique_ptr<TStringList> TGeneralHttpEngine::SessionVarNames() {
  THttpEngine* Engine = CurrentHttpEngine();
  // Written out for the same reason as FormVarNames: an empty list, never null, without an engine.
  return Engine != nullptr ? Engine->SessionVarNames() : std::make_unique<TStringList>();
}
void TGeneralHttpEngine::SetSessionVar(const std::string& Name, const std::string& Value) {
  ForwardAction([&](THttpEngine& Engine) { Engine.SetSessionVar(Name, Value); });
}
void TGeneralHttpEngine::RemoveSessionVar(const std::string& Name) {
  ForwardAction([&](THttpEngine& Engine) { Engine.RemoveSessionVar(Name); });
}
void TGeneralHttpEngine::RemoveSessionVars() {
  // Does nothing without a current engine, like every other action here.
  ForwardAction([](THttpEngine& Engine) { Engine.RemoveSessionVars(); });
}

}  // namespace Orvanta
