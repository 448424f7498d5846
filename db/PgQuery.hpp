// A dataset over the rows of a PostgreSQL query, for applications that outgrow one machine.
#pragma once

#include <string>

#include "../framework/DB.hpp"
#include "../framework/Strings.hpp"

struct pg_conn;
struct pg_result;

namespace Orvanta {

class TPgQuery : public TDataSet {
 public:
  explicit TPgQuery(TComponent* AOwner) : TDataSet(AOwner) {}
  ~TPgQuery() override;

  // A libpq connection string: "host=127.0.0.1 port=5432 dbname=shop user=web".
  std::string ConnectionString;
  TStringList SQL;  // the statement

 protected:
  // Field kinds come from the columns' type identifiers (int2/4/8, float, numeric, money,
  // date, time, timestamp, bool, bytea, text, varchar, ...).
  void OpenCursor() override;
  bool FetchRow(TRowBuffer& Row) override;
  void CloseCursor() override;
  // The whole result is in memory: starting again is going back to its first row.
  bool CanRestartCursor() const override { return FResult != nullptr; }
  void RestartCursor() override { FNextRow = 0; }

 private:
  [[noreturn]] void Fail(const std::string& What);
  pg_conn* FConnection = nullptr;
  pg_result* FResult = nullptr;
  int FNextRow = 0;
};

}  // namespace Orvanta
