// The session one request opened: its cookie, its variables, its name in the store that keeps
// it, the expiry asked for, and the store's lock while the request holds the session.
// Internal to the engine; applications use the engine's session operations.
#pragma once

#include <memory>
#include <string>

#include "../framework/DateTime.hpp"
#include "../framework/Strings.hpp"
#include "HttpCookie.hpp"
#include "SessionStore.hpp"

namespace Orvanta {

class TSession {
 public:
  std::unique_ptr<THttpCookie> Cookie;
  std::unique_ptr<TStringList> Vars;     // "name=URL-encoded value" lines
  std::shared_ptr<TSessionStore> Store;  // where Name lives
  std::string Name;                      // the session's name in Store; empty when none
  TDateTime Expires = 0;
  std::unique_ptr<TSessionLock> Lock;  // held from loading to saving

  bool Held() const { return Lock != nullptr; }
  void ReleaseLock() { Lock.reset(); }
  // Where the session lives, for log lines; empty without a session.
  std::string Location() const { return Store && !Name.empty() ? Store->Location(Name) : ""; }

  TStringList& Variables();
  // Variable names ignore case; values are kept URL-encoded in the lines.
  std::string Var(const std::string& VarName, const std::string& Default);
  void SetVar(const std::string& VarName, const std::string& Value);
  void RemoveVar(const std::string& VarName);
  TSessionLines Lines();
  void SetLines(const TSessionLines& Lines);

 private:
  int Find(const std::string& VarName);
};

}  // namespace Orvanta
