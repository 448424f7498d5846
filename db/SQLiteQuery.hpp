// A dataset over the rows of an SQLite query (the embedded default database).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "../framework/DB.hpp"
#include "../framework/Strings.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace Orvanta {

class TSQLiteQuery : public TDataSet {
 public:
  explicit TSQLiteQuery(TComponent* AOwner) : TDataSet(AOwner) {}
  ~TSQLiteQuery() override;

  std::string DatabaseName;  // the database file
  TStringList SQL;           // the statement, one or more lines

 protected:
  // Field kinds come from the columns' declared types (INTEGER, REAL, NUMERIC, DATE,
  // DATETIME, BOOLEAN, BLOB, TEXT, ...); an expression column takes the kind of its first
  // value. Rows are stepped from the statement as the cursor needs them.
  void OpenCursor() override;
  bool FetchRow(TRowBuffer& Row) override;
  void CloseCursor() override;
  // Runs the statement again from its first row (a reset statement steps anew).
  bool CanRestartCursor() const override { return FStatement != nullptr; }
  void RestartCursor() override;

 private:
  [[noreturn]] void Fail(const std::string& What);
  sqlite3* FDatabase = nullptr;
  sqlite3_stmt* FStatement = nullptr;
  bool FPending = false;                          // the statement holds a row not yet delivered
  std::vector<std::array<char, 24>> FNumberText;  // the current row's integers as text
};

}  // namespace Orvanta
