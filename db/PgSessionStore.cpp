#include "PgSessionStore.hpp"

#include <libpq-fe.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "../engine/HttpEng.hpp"
#include "../framework/SysUtils.hpp"
#include "../platform/Time.hpp"

namespace Orvanta {

namespace {
// A clash of new names (never expected with 128 random bits) draws a new name this often.
constexpr int Attempts = 11;
// Connections kept open for the next request of this process.
constexpr size_t IdleConnections = 4;
// The row whose expiry column holds the time of the last clean-up. Its name is no session
// name, so no cookie can reach it.
const char* const CleanupMarker = "Sessions.Cleanup";
// The server's code for "could not obtain lock" (lock_timeout ran out).
const char* const LockNotAvailable = "55P03";

struct TResultDeleter {
  void operator()(PGresult* Result) const { PQclear(Result); }
};
using TResult = std::unique_ptr<PGresult, TResultDeleter>;

TResult Exec(PGconn* Connection, const std::string& Sql,
             const std::vector<std::string>& Parameters = {}) {
  std::vector<const char*> Values;
  for (const std::string& P : Parameters) Values.push_back(P.c_str());
  return TResult(PQexecParams(Connection, Sql.c_str(), static_cast<int>(Values.size()), nullptr,
                              Values.data(), nullptr, nullptr, 0));
}

bool Succeeded(const TResult& Result) {
  const ExecStatusType Status = PQresultStatus(Result.get());
  return Status == PGRES_COMMAND_OK || Status == PGRES_TUPLES_OK;
}

std::string ErrorOf(PGconn* Connection) {
  return TrimRight(std::string(PQerrorMessage(Connection)));
}

// Seconds as the server reads them back exactly (17 significant digits).
std::string Seconds(double Value) {
  char Buffer[40];
  std::snprintf(Buffer, sizeof Buffer, "%.17g", Value);
  return Buffer;
}

std::string JoinLines(const TSessionLines& Lines) {
  std::string Content;
  for (const std::string& Line : Lines) Content += URLEncode(Line) + "\r\n";
  return Content;
}

void SplitLines(const std::string& Content, TSessionLines& Lines) {
  size_t Start = 0;
  while (Start < Content.size()) {
    size_t End = Content.find("\r\n", Start);
    if (End == std::string::npos) End = Content.size();
    if (End > Start) Lines.push_back(URLDecode(Content.substr(Start, End - Start)));
    Start = End + 2;
  }
}

// A held session: its connection, inside the transaction that holds the row's lock. Dropped
// unsaved, the connection closes and the server rolls the transaction back.
class TPgLock : public TSessionLock {
 public:
  explicit TPgLock(PGconn* Connection) : FConnection(Connection) {}
  ~TPgLock() override {
    if (FConnection != nullptr) PQfinish(FConnection);
  }
  PGconn* Connection() const { return FConnection; }
  PGconn* Release() {
    PGconn* Connection = FConnection;
    FConnection = nullptr;
    return Connection;
  }

 private:
  PGconn* FConnection;
};

void IgnoreNotice(void*, const char*) {}

bool IsIdentifier(const std::string& Name) {
  if (Name.empty() || Name.size() > 63 || std::isdigit(static_cast<unsigned char>(Name[0])))
    return false;
  for (char C : Name)
    if (!(std::isalnum(static_cast<unsigned char>(C)) || C == '_')) return false;
  return true;
}
}  // namespace

TPgSessionStore::TPgSessionStore(std::string ConnectionString, double HoldSeconds,
                                 std::string Table)
    : FConnectionString(std::move(ConnectionString)),
      FHoldSeconds(HoldSeconds),
      FTable(std::move(Table)) {
  if (!IsIdentifier(FTable)) throw Exception("Invalid session table name: " + FTable);
}

TPgSessionStore::~TPgSessionStore() {
  for (PGconn* Connection : FIdle) PQfinish(Connection);
}

std::string TPgSessionStore::Location(const std::string& Name) const {
  return FTable + " " + Name;
}

PGconn* TPgSessionStore::Take(std::string& Message) {
  {
    std::lock_guard<std::mutex> Guard(FMutex);
    if (!FIdle.empty()) {
      PGconn* Connection = FIdle.back();
      FIdle.pop_back();
      return Connection;
    }
  }
  PGconn* Connection = PQconnectdb(FConnectionString.c_str());
  if (Connection == nullptr || PQstatus(Connection) != CONNECTION_OK) {
    Message = "Cannot connect to the session database: " +
              (Connection != nullptr ? ErrorOf(Connection) : std::string("out of memory"));
    PQfinish(Connection);
    return nullptr;
  }
  // The server's notices ("relation exists, skipping") are nothing for the web server's log.
  PQsetNoticeProcessor(Connection, IgnoreNotice, nullptr);
  // A holder that stops talking to the server inside its transaction loses the session's
  // lock after HoldSeconds: the server ends its connection.
  const long HoldMilliseconds = std::lround(FHoldSeconds * 1000);
  Exec(Connection, "SET idle_in_transaction_session_timeout = " +
                       std::to_string(HoldMilliseconds > 0 ? HoldMilliseconds : 1));
  std::lock_guard<std::mutex> Guard(FMutex);
  if (!FTableReady) {
    auto TableThere = [&] {
      const TResult There = Exec(Connection, "SELECT to_regclass($1) IS NOT NULL", {FTable});
      return Succeeded(There) && PQntuples(There.get()) == 1 &&
             std::string(PQgetvalue(There.get(), 0, 0)) == "t";
    };
    // Two first requests may create it at the same moment; one of them fails, and finds the
    // table there all the same.
    if (!TableThere())
      Exec(Connection, "CREATE TABLE IF NOT EXISTS " + FTable +
                           " (name text PRIMARY KEY, expires double precision NOT NULL, content "
                           "text NOT NULL)");
    FTableReady = TableThere();
    if (!FTableReady) {
      Message = "Cannot create session table " + FTable + ": " + ErrorOf(Connection);
      PQfinish(Connection);
      return nullptr;
    }
  }
  return Connection;
}

void TPgSessionStore::Give(PGconn* Connection) {
  if (Connection == nullptr) return;
  if (PQstatus(Connection) == CONNECTION_OK && PQtransactionStatus(Connection) == PQTRANS_IDLE) {
    std::lock_guard<std::mutex> Guard(FMutex);
    if (FIdle.size() < IdleConnections) {
      FIdle.push_back(Connection);
      return;
    }
  }
  PQfinish(Connection);
}

bool TPgSessionStore::Run(const std::string& Sql, const std::vector<std::string>& Parameters,
                          std::vector<std::string>* FirstRow) {
  std::string Message;
  PGconn* Connection = Take(Message);
  if (Connection == nullptr) return false;
  const TResult Result = Exec(Connection, Sql, Parameters);
  const bool Ok = Succeeded(Result);
  if (Ok && FirstRow != nullptr) {
    FirstRow->clear();
    if (PQntuples(Result.get()) > 0)
      for (int I = 0; I < PQnfields(Result.get()); ++I)
        FirstRow->push_back(PQgetvalue(Result.get(), 0, I));
  }
  Give(Connection);
  return Ok;
}

bool TPgSessionStore::Exists(const std::string& Name) {
  std::vector<std::string> Row;
  return IsSessionName(Name) && Run("SELECT 1 FROM " + FTable + " WHERE name = $1", {Name}, &Row) &&
         !Row.empty();
}

TSessionLoad TPgSessionStore::LoadAndLock(const std::string& Name, int TimeoutMilliseconds,
                                          TSessionLines& Lines, std::unique_ptr<TSessionLock>& Lock,
                                          std::string& Message) {
  PGconn* Connection = Take(Message);
  if (Connection == nullptr) return TSessionLoad::Busy;
  auto Held = std::make_unique<TPgLock>(Connection);
  // lock_timeout 0 would wait for ever: the shortest wait stands for "do not wait".
  const int Wait = TimeoutMilliseconds > 0 ? TimeoutMilliseconds : 1;
  if (!Succeeded(Exec(Connection, "BEGIN")) ||
      !Succeeded(Exec(Connection, "SET LOCAL lock_timeout = " + std::to_string(Wait)))) {
    Message = "Cannot read session " + Location(Name) + ": " + ErrorOf(Connection);
    return TSessionLoad::Busy;
  }
  const TResult Row = Exec(
      Connection, "SELECT expires, content FROM " + FTable + " WHERE name = $1 FOR UPDATE", {Name});
  if (!Succeeded(Row)) {
    const char* State = PQresultErrorField(Row.get(), PG_DIAG_SQLSTATE);
    if (State != nullptr && std::string(State) == LockNotAvailable)
      Message = "Session busy: " + Location(Name);
    else
      Message = "Cannot read session " + Location(Name) + ": " + ErrorOf(Connection);
    Exec(Connection, "ROLLBACK");
    Give(Held->Release());
    return TSessionLoad::Busy;
  }
  if (PQntuples(Row.get()) == 0) {  // deleted, perhaps while we waited
    Exec(Connection, "ROLLBACK");
    Give(Held->Release());
    return TSessionLoad::NotFound;
  }
  // Expired, but not yet met by a clean-up (they run once per interval): the session is over
  // all the same, and its row goes now.
  if (std::strtod(PQgetvalue(Row.get(), 0, 0), nullptr) < Platform::NowUnixSeconds()) {
    Exec(Connection, "DELETE FROM " + FTable + " WHERE name = $1", {Name});
    Exec(Connection, "COMMIT");
    Give(Held->Release());
    return TSessionLoad::NotFound;
  }
  SplitLines(PQgetvalue(Row.get(), 0, 1), Lines);
  Lock = std::move(Held);
  return TSessionLoad::Loaded;
}

// The new row is committed at once, so that a second request with the new cookie finds it
// even before this one saves; it is locked in a transaction of its own right after. Nobody
// else knows the name before the cookie is sent, so nobody else can take the lock first.
bool TPgSessionStore::Create(const std::string& Address, double ExpiresUnix, std::string& Name,
                             std::unique_ptr<TSessionLock>& Lock, std::string& Message) {
  PGconn* Connection = Take(Message);
  if (Connection == nullptr) return false;
  auto Held = std::make_unique<TPgLock>(Connection);
  for (int Attempt = 0; Attempt < Attempts; ++Attempt) {
    const std::string Candidate = NewSessionName(Address);
    const TResult Inserted =
        Exec(Connection,
             "INSERT INTO " + FTable +
                 " (name, expires, content) VALUES ($1, $2, '') ON CONFLICT (name) DO NOTHING",
             {Candidate, Seconds(ExpiresUnix)});
    if (!Succeeded(Inserted)) break;
    if (std::string(PQcmdTuples(Inserted.get())) != "1") continue;  // the name was taken
    if (!Succeeded(Exec(Connection, "BEGIN")) ||
        !Succeeded(Exec(Connection, "SELECT 1 FROM " + FTable + " WHERE name = $1 FOR UPDATE",
                        {Candidate})))
      break;
    Name = Candidate;
    Lock = std::move(Held);
    return true;
  }
  Message = "Cannot create session in " + FTable + ": " + ErrorOf(Connection);
  return false;
}

// Written as an insert-or-update: a session whose row a clean-up took (it was created
// already expired) is written back all the same, as the file store rewrites its file.
bool TPgSessionStore::SaveAndUnlock(std::unique_ptr<TSessionLock> Lock, const std::string& Name,
                                    const TSessionLines& Lines, double ExpiresUnix,
                                    std::string& Message) {
  auto* Held = dynamic_cast<TPgLock*>(Lock.get());
  if (Held == nullptr) return false;
  PGconn* Connection = Held->Connection();
  const bool Saved =
      Succeeded(Exec(Connection,
                     "INSERT INTO " + FTable +
                         " (name, expires, content) VALUES ($1, $2, $3) ON CONFLICT (name) DO "
                         "UPDATE SET expires = excluded.expires, content = excluded.content",
                     {Name, Seconds(ExpiresUnix), JoinLines(Lines)})) &&
      Succeeded(Exec(Connection, "COMMIT"));
  if (!Saved) {
    Message = "Cannot save session " + Location(Name) + ": " + ErrorOf(Connection);
    return false;  // the connection closes with the lock
  }
  Give(Held->Release());
  return true;
}

// A held session takes its expiry with the save; a session not held is dated at once.
void TPgSessionStore::SetExpiry(TSessionLock* Lock, const std::string& Name, double ExpiresUnix) {
  if (Lock != nullptr || !IsSessionName(Name)) return;
  Run("UPDATE " + FTable + " SET expires = $2 WHERE name = $1", {Name, Seconds(ExpiresUnix)});
}

bool TPgSessionStore::Expiry(const std::string& Name, double& ExpiresUnix) {
  std::vector<std::string> Row;
  if (!IsSessionName(Name) ||
      !Run("SELECT expires FROM " + FTable + " WHERE name = $1", {Name}, &Row) || Row.empty())
    return false;
  ExpiresUnix = std::strtod(Row[0].c_str(), nullptr);
  return true;
}

void TPgSessionStore::Delete(TSessionLock* Lock, const std::string& Name) {
  if (!IsSessionName(Name)) return;
  auto* Held = dynamic_cast<TPgLock*>(Lock);
  if (Held == nullptr) {
    Run("DELETE FROM " + FTable + " WHERE name = $1", {Name});
    return;
  }
  // Within the holder's transaction, made final at once: the holder drops its lock next.
  Exec(Held->Connection(), "DELETE FROM " + FTable + " WHERE name = $1", {Name});
  Exec(Held->Connection(), "COMMIT");
}

// The marker row's expiry column is the time of the last clean-up: one caller across all
// machines moves it forward per interval and does the clean-up. Rows another request holds
// are skipped, whatever their expiry says.
void TPgSessionStore::CleanupExpired(double IntervalSeconds) {
  const double Current = Platform::NowUnixSeconds();
  if (IntervalSeconds > 0) {
    std::vector<std::string> Claimed;
    if (!Run("INSERT INTO " + FTable +
                 " (name, expires, content) VALUES ($1, $2, '') ON CONFLICT (name) DO UPDATE "
                 "SET expires = excluded.expires WHERE " +
                 FTable + ".expires <= $3 RETURNING name",
             {CleanupMarker, Seconds(Current), Seconds(Current - IntervalSeconds)}, &Claimed) ||
        Claimed.empty())
      return;
  }
  Run("DELETE FROM " + FTable + " WHERE name IN (SELECT name FROM " + FTable +
          " WHERE expires < $1 AND name <> $2 FOR UPDATE SKIP LOCKED)",
      {Seconds(Current), CleanupMarker});
}

}  // namespace Orvanta
