// Sessions in a PostgreSQL table, for a site served by several machines: every machine's
// requests find the visitor's session, and overlapping requests of one visitor take turns on
// it wherever they run. One line sets it up:
//
//   Engine->SetSessionStore(std::make_shared<TPgSessionStore>("host=db dbname=app"));
//
// A request holds the session's row locked (SELECT ... FOR UPDATE) in a transaction kept
// open from StartSession to SaveSession on a connection of its own. A request that dies lets
// go at once: its connection closes and the server ends the transaction. A holder that is
// alive but hung lets go after HoldSeconds idle in the transaction
// (idle_in_transaction_session_timeout); the server then ends its connection and its save is
// lost (logged). A waiting request waits up to the engine's SessionLockTimeout (lock_timeout).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "../engine/SessionStore.hpp"

struct pg_conn;

namespace Orvanta {

class TPgSessionStore : public TSessionStore {
 public:
  // ConnectionString is a libpq connection string; Table (created when missing) holds one row
  // per session: name, expiry (Unix seconds) and the variables. HoldSeconds is the longest a
  // request may hold a session without talking to the server before the server takes the
  // lock back.
  explicit TPgSessionStore(std::string ConnectionString, double HoldSeconds = 60,
                           std::string Table = "orvanta_sessions");
  ~TPgSessionStore() override;
  TPgSessionStore(const TPgSessionStore&) = delete;
  TPgSessionStore& operator=(const TPgSessionStore&) = delete;

  bool IsValidName(const std::string& Name) const override { return IsSessionName(Name); }
  std::string Location(const std::string& Name) const override;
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
  // A connection from the idle ones, or a new one (the table made on the first); null with
  // Message set when the server cannot be reached.
  pg_conn* Take(std::string& Message);
  // Back to the idle ones when it is in order and outside a transaction, else closed.
  void Give(pg_conn* Connection);
  // Runs Sql with its parameters on a connection of its own; false when it failed.
  bool Run(const std::string& Sql, const std::vector<std::string>& Parameters,
           std::vector<std::string>* FirstRow = nullptr);

  const std::string FConnectionString;
  const double FHoldSeconds;
  const std::string FTable;
  std::mutex FMutex;
  std::vector<pg_conn*> FIdle;
  bool FTableReady = false;
};

}  // namespace Orvanta
