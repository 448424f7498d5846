// A real PostgreSQL server for tests: a fresh cluster in a temporary folder, listening on
// 127.0.0.1 on a free port with a socket folder of its own, stopped and removed afterwards.
// The server refuses to run as root, so under root it runs as the "postgres" account.
#pragma once

#include <string>

namespace OrvantaTest {

class PostgresServer {
 public:
  PostgresServer();
  ~PostgresServer();
  bool Running() const { return FRunning; }
  const std::string& Failure() const { return FFailure; }  // why it did not start
  // A libpq connection string for database "postgres" as the cluster's owner.
  std::string ConnectionString() const;
  // Runs SQL through psql; true on success.
  bool Execute(const std::string& Sql) const;

 private:
  std::string FRoot, FUser, FBin;
  int FPort = 0;
  bool FRunning = false;
  std::string FFailure;
};

}  // namespace OrvantaTest
