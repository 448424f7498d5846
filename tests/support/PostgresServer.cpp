/*
 * Sets up and tears down a private PostgreSQL cluster through the server's own command-line tools,
 * run with system(). The constructor picks the installed binaries, makes a temporary root and runs
 * initdb and then pg_ctl start, as the postgres account under root, recording in FFailure why a
 * step stopped. The destructor stops a running server and removes the root. Execute runs psql
 * against ConnectionString.
 */
#include "PostgresServer.hpp"

#include "WebServer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace OrvantaTest {

namespace {
// The newest installed server's programs.
std::string ServerBinaries() {
  std::string Best;
  std::error_code Ignored;
  // Whole paths are compared as strings, so ".../16" wins over ".../15"; a missing folder sets
  // Ignored and yields "".
  for (const auto& Entry : std::filesystem::directory_iterator("/usr/lib/postgresql", Ignored))
    if (std::filesystem::exists(Entry.path() / "bin" / "pg_ctl") && Entry.path().string() > Best)
      Best = Entry.path().string();
  return Best.empty() ? "" : Best + "/bin";
}

std::string Quote(const std::string& S) {
  std::string Out = "'";
  // Single quotes for the shell, with each ' written as '\'' , so O'Brien becomes 'O'\''Brien'.
  for (char C : S) Out += C == '\'' ? std::string("'\\''") : std::string(1, C);
  return Out + "'";
}
}  // namespace

PostgresServer::PostgresServer() {
  FBin = ServerBinaries();
  if (FBin.empty()) {
    FFailure = "no PostgreSQL server installed";
    return;
  }
  std::string Template = std::filesystem::temp_directory_path().string() + "/orvanta-pg-XXXXXX";
  // When mkdtemp fails, the object is left not running with an empty Failure().
  if (mkdtemp(Template.data()) == nullptr) return;
  FRoot = Template;
  FPort = FreeLoopbackPort();
  std::string AsUser;
  if (geteuid() == 0) {
    struct passwd* Account = getpwnam("postgres");
    if (Account == nullptr) {
      FFailure = "running as root and no postgres account";
      return;
    }
    // Handing the root to the postgres account lets initdb and the server, run as that account
    // below, create their files in it.
    if (chown(FRoot.c_str(), Account->pw_uid, Account->pw_gid) != 0) return;
    AsUser = "runuser -u postgres -- ";
    FUser = "postgres";
  } else {
    FUser = getpwuid(geteuid())->pw_name;
  }
  const std::string Data = FRoot + "/data";
  // Trust authentication lets ConnectionString connect without a password.
  const std::string Init = AsUser + FBin + "/initdb -A trust -U " + FUser + " -D " + Quote(Data) +
                           " >" + Quote(FRoot + "/initdb.log") + " 2>&1";
  if (system(Init.c_str()) != 0) {
    FFailure = "initdb failed";
    return;
  }
  // The Unix socket goes into the root folder, and fsync=off skips disk flushes in this throwaway
  // cluster.
  const std::string Options = "-c listen_addresses=127.0.0.1 -c port=" + std::to_string(FPort) +
                              " -c unix_socket_directories=" + FRoot + " -c fsync=off";
  // -w with -t 60 makes pg_ctl wait up to 60 seconds for startup, so a zero exit means the server
  // came up.
  const std::string Start = AsUser + FBin + "/pg_ctl -w -t 60 -D " + Quote(Data) + " -o " +
                            Quote(Options) + " -l " + Quote(FRoot + "/server.log") +
                            " start >/dev/null 2>&1";
  FRunning = system(Start.c_str()) == 0;
  if (!FRunning) FFailure = "pg_ctl start failed";
}

PostgresServer::~PostgresServer() {
  if (FRunning) {
    // Stops the server as the same account that started it.
    const std::string AsUser = geteuid() == 0 ? "runuser -u postgres -- " : "";
    const std::string Stop =
        AsUser + FBin + "/pg_ctl -w -D " + Quote(FRoot + "/data") + " -m fast stop >/dev/null 2>&1";
    if (system(Stop.c_str()) != 0) {
      // Left to the operating system; the folder goes below in any case.
    }
  }
  std::error_code Ignored;
  // Runs whatever happened above, including after initdb failed.
  if (!FRoot.empty()) std::filesystem::remove_all(FRoot, Ignored);
}

std::string PostgresServer::ConnectionString() const {
  return "host=127.0.0.1 port=" + std::to_string(FPort) + " dbname=postgres user=" + FUser;
}

bool PostgresServer::Execute(const std::string& Sql) const {
  // ON_ERROR_STOP=1 makes a failing statement end psql with a non-zero exit, and that makes the
  // result false.
  const std::string Command = FBin + "/psql -q -v ON_ERROR_STOP=1 " + Quote(ConnectionString()) +
                              " -c " + Quote(Sql) + " >/dev/null 2>&1";
  return system(Command.c_str()) == 0;
}

}  // namespace OrvantaTest
