// Where sessions are kept: a store keeps each session's variables and expiry under a name the
// visitor's cookie carries, and holds a session locked for one request at a time, so that
// overlapping requests of one visitor take turns instead of overwriting each other's
// variables. The engine talks to its store through TSessionStore alone; the file store below
// is its default, and a database store (Orvanta::Data's TPgSessionStore) lets several
// machines share the sessions.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Orvanta {

// What a store keeps while a request holds a session locked (an open file and its lock, a
// database connection with its transaction). Dropping it lets the session go unsaved.
class TSessionLock {
 public:
  virtual ~TSessionLock() = default;
};

// The variables of a session, one "name=URL-encoded value" line each.
using TSessionLines = std::vector<std::string>;

enum class TSessionLoad { Loaded, NotFound, Busy };

class TSessionStore {
 public:
  virtual ~TSessionStore() = default;
  // Whether Name, taken from a cookie, can name a session of this store at all. Anything
  // else is never looked up.
  virtual bool IsValidName(const std::string& Name) const = 0;
  // Where the session lives, for log lines (a file's full name, a table and a name).
  virtual std::string Location(const std::string& Name) const = 0;
  // Whether a session by that name is there, locked or not.
  virtual bool Exists(const std::string& Name) = 0;
  // Locks the session and reads it, waiting up to TimeoutMilliseconds for another holder.
  // NotFound: no such session, or it expired (and is deleted). Busy: still held when the time
  // ran out, or it could not be read; Message tells why.
  virtual TSessionLoad LoadAndLock(const std::string& Name, int TimeoutMilliseconds,
                                   TSessionLines& Lines, std::unique_ptr<TSessionLock>& Lock,
                                   std::string& Message) = 0;
  // Creates a new, empty session under a fresh name made from the client's address and 128
  // random bits, expiring at ExpiresUnix, and holds it locked. No other request can see it
  // unlocked or expired. False with Message set when it could not be made.
  virtual bool Create(const std::string& Address, double ExpiresUnix, std::string& Name,
                      std::unique_ptr<TSessionLock>& Lock, std::string& Message) = 0;
  // Writes the variables and the expiry and lets the lock go (also when the write failed,
  // then with Message set and false).
  virtual bool SaveAndUnlock(std::unique_ptr<TSessionLock> Lock, const std::string& Name,
                             const TSessionLines& Lines, double ExpiresUnix,
                             std::string& Message) = 0;
  // Moves the expiry: through the lock when one is held, else on the stored session.
  virtual void SetExpiry(TSessionLock* Lock, const std::string& Name, double ExpiresUnix) = 0;
  // The expiry of a stored session; false when there is none by that name.
  virtual bool Expiry(const std::string& Name, double& ExpiresUnix) = 0;
  // Removes the session (the holder's lock, if any, stays with the holder until dropped).
  virtual void Delete(TSessionLock* Lock, const std::string& Name) = 0;
  // Deletes expired sessions no request holds, at most once per IntervalSeconds across all
  // processes sharing the store (0: every call).
  virtual void CleanupExpired(double IntervalSeconds) = 0;
};

// A fresh session name: the client's address (characters outside letters, digits, '.', ':'
// and '-' replaced by '_'), "_", the second of the day, "_", 128 random bits in hex,
// ".Session". The same shape for every store.
std::string NewSessionName(const std::string& Address);
// Whether Name has the shape a session name may have: a plain name, no folder part, at most
// 255 bytes, ending in ".Session".
bool IsSessionName(const std::string& Name);

// Sessions as files in one folder, a file per session named after the session: the file's
// modification time is the expiry, its lines the scrambled variables, and an advisory lock
// on it the session's lock.
class TFileSessionStore : public TSessionStore {
 public:
  explicit TFileSessionStore(std::string Folder) : FFolder(std::move(Folder)) {}
  const std::string& Folder() const { return FFolder; }

  bool IsValidName(const std::string& Name) const override { return IsSessionName(Name); }
  std::string Location(const std::string& Name) const override { return FFolder + "/" + Name; }
  bool Exists(const std::string& Name) override;
  TSessionLoad LoadAndLock(const std::string& Name, int TimeoutMilliseconds, TSessionLines& Lines,
                           std::unique_ptr<TSessionLock>& Lock, std::string& Message) override;
  bool Create(const std::string& Address, double ExpiresUnix, std::string& Name,
              std::unique_ptr<TSessionLock>& Lock, std::string& Message) override;
  bool SaveAndUnlock(std::unique_ptr<TSessionLock> Lock, const std::string& Name,
                     const TSessionLines& Lines, double ExpiresUnix, std::string& Message) override;
  void SetExpiry(TSessionLock* Lock, const std::string& Name, double ExpiresUnix) override;
  bool Expiry(const std::string& Name, double& ExpiresUnix) override;
  void Delete(TSessionLock* Lock, const std::string& Name) override;
  void CleanupExpired(double IntervalSeconds) override;

 private:
  std::string FFolder;
};

}  // namespace Orvanta
