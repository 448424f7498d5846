// Sessions: named variables of one visitor, kept by a session store between requests. The
// browser holds only a cookie naming the session; the request's TSession holds its variables
// and, from StartSession to the end of SaveSession, the store's lock on it, so overlapping
// requests of one visitor take turns instead of overwriting each other's variables. A request
// waits for its turn up to SessionLockTimeout.
//
// The store is the engine's SessionStore(): files in TempDir unless the application set
// another (a database shared by several machines, say).
#include "../framework/SysUtils.hpp"
#include "HttpEng.hpp"
#include "RequestContext.hpp"
#include "SessionStore.hpp"
#include "TempFolder.hpp"

namespace Orvanta {

namespace {
// The session of the request running on the calling thread.
TSession& State() {
  return CurrentRequest().Session;
}
// The key of the cookie's scrambling: cookies handed out earlier must still read back.
constexpr int CookieKey = 917;
}  // namespace

// ---- TSession ----

TStringList& TSession::Variables() {
  if (!Vars) Vars = std::make_unique<TStringList>();
  return *Vars;
}

// Position of the line "Name=..." (name ignoring case), -1 when there is none.
int TSession::Find(const std::string& VarName) {
  const std::string Prefix = UpperCase(VarName) + "=";
  TStringList& List = Variables();
  for (int I = 0; I < List.Count(); ++I) {
    const std::string& Line = List.Strings(I);
    if (Line.size() >= Prefix.size() && UpperCase(Line.substr(0, Prefix.size())) == Prefix)
      return I;
  }
  return -1;
}

std::string TSession::Var(const std::string& VarName, const std::string& Default) {
  const int Index = Find(VarName);
  if (Index < 0) return Default;
  return URLDecode(Variables().Strings(Index).substr(VarName.size() + 1));
}

void TSession::SetVar(const std::string& VarName, const std::string& Value) {
  const std::string Line = VarName + "=" + URLEncode(Value);
  const int Index = Find(VarName);
  if (Index >= 0)
    Variables().Put(Index, Line);
  else
    Variables().Add(Line);
}

void TSession::RemoveVar(const std::string& VarName) {
  const int Index = Find(VarName);
  if (Index >= 0) Variables().Delete(Index);
}

TSessionLines TSession::Lines() {
  TSessionLines Result;
  if (Vars)
    for (int I = 0; I < Vars->Count(); ++I) Result.push_back(Vars->Strings(I));
  return Result;
}

void TSession::SetLines(const TSessionLines& Lines) {
  TStringList& List = Variables();
  for (const std::string& Line : Lines) List.Add(Line);
}

// ---- The engine's session operations ----

void THttpEngine::SetSessionStore(std::shared_ptr<TSessionStore> Store) {
  FSessionStore = std::move(Store);
}

std::shared_ptr<TSessionStore> THttpEngine::SessionStore() {
  if (FSessionStore) return FSessionStore;
  return std::make_shared<TFileSessionStore>(RequestFilesFolder(TempDir));
}

void THttpEngine::CreateSessionCookie() {
  State().Cookie = std::make_unique<THttpCookie>(nullptr);  // per request, not shared
  State().Cookie->CookieName = SessionName;
  State().Cookie->Coded = true;
  State().Cookie->CodeKey = CookieKey;
  // The session's name is nothing for the page's scripts, nor for requests other sites start.
  State().Cookie->HttpOnly = true;
  State().Cookie->SameSite = "Lax";
}

void THttpEngine::CreateSessionFileName() {
  TSession& Session = State();
  if (!Session.Cookie) CreateSessionCookie();
  Session.Store = SessionStore();
  const std::string FromCookie = ExtractFileName(Session.Cookie->ReadCookie(""));
  if (Session.Store->IsValidName(FromCookie) && Session.Store->Exists(FromCookie))
    Session.Name = FromCookie;
  else
    Session.Name = NewSessionName(GetRemoteAddr());
}

void THttpEngine::StartSession(TDateTime Expires) {
  TSession& Session = State();
  Session.ReleaseLock();  // a second start in one request reopens
  Session.Expires = Expires;
  CreateSessionFileName();
  if (SessionName.empty()) throw Exception("No valid Session name");
  CleanupSessions();

  TSessionStore& Store = *Session.Store;
  TSessionLines Lines;
  std::string Message;
  if (Store.Exists(Session.Name)) {
    switch (Store.LoadAndLock(Session.Name, SessionLockTimeout, Lines, Session.Lock, Message)) {
      case TSessionLoad::Loaded:
      case TSessionLoad::NotFound:
        break;
      case TSessionLoad::Busy:
        // The request goes on without the variables and will not save them.
        Log(Message);
        if (Store.Exists(Session.Name)) return;
        break;
    }
  }
  if (!Session.Held()) {
    // A new session, or the old one expired and was deleted: a new name and a new cookie.
    if (!Store.Create(GetRemoteAddr(), DateTimeToUnix(Expires), Session.Name, Session.Lock,
                      Message)) {
      Log(Message);
      Session.Name.clear();
      return;
    }
    Session.Cookie->SetCookie(Session.Name, Now());
  }
  SetSessionTimeout(Expires);
  Session.SetLines(Lines);
}

void THttpEngine::SaveSession() {
  TSession& Session = State();
  if (!Session.Name.empty() && Session.Held()) {
    std::string Message;
    if (!Session.Store->SaveAndUnlock(std::move(Session.Lock), Session.Name, Session.Lines(),
                                      DateTimeToUnix(Session.Expires), Message))
      Log(Message);
  }
  Session.ReleaseLock();
  Session.Cookie.reset();
  Session.Vars.reset();
}

void THttpEngine::SetSessionTimeout(TDateTime Expires) {
  TSession& Session = State();
  if (Session.Name.empty() || !Session.Store) return;
  if (Session.Held()) Session.Expires = Expires;  // what the save at the end writes
  Session.Store->SetExpiry(Session.Lock.get(), Session.Name, DateTimeToUnix(Expires));
}

TDateTime THttpEngine::SessionTimeout() {
  CleanupSessions();
  TSession& Session = State();
  double Expires = 0;
  if (Session.Name.empty() || !Session.Store || !Session.Store->Expiry(Session.Name, Expires))
    return 0;
  return UnixToDateTime(Expires);
}

void THttpEngine::CleanupSessions() {
  TSession& Session = State();
  const std::shared_ptr<TSessionStore> Store = Session.Store ? Session.Store : SessionStore();
  Store->CleanupExpired(SessionCleanupInterval);
}

void THttpEngine::StopSession() {
  TSession& Session = State();
  if (!Session.Name.empty() && Session.Store)
    Session.Store->Delete(Session.Lock.get(), Session.Name);
  Session.ReleaseLock();
  Session.Name.clear();
}

std::string THttpEngine::SessionVar(const std::string& Name, const std::string& Default) {
  return State().Var(Name, Default);
}

void THttpEngine::SetSessionVar(const std::string& Name, const std::string& Value) {
  State().SetVar(Name, Value);
}

void THttpEngine::RemoveSessionVar(const std::string& Name) {
  State().RemoveVar(Name);
}

void THttpEngine::RemoveSessionVars() {
  State().Variables().Clear();
}

std::unique_ptr<TStringList> THttpEngine::SessionVarNames() {
  auto Names = std::make_unique<TStringList>();
  TStringList& Vars = State().Variables();
  for (int I = 0; I < Vars.Count(); ++I) {
    const std::string& Line = Vars.Strings(I);
    Names->Add(Line.substr(0, Line.find('=')));
  }
  return Names;
}

}  // namespace Orvanta
