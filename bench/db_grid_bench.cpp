// A 10,000-row, 6-column grid from SQLite through THttpDBGrid, against a plain loop over the
// sqlite3 API that writes the same HTML by string concatenation. Both run the query each
// time. Both write the same HTML (checked), and run alternately (bench/SideBySide.hpp).
// Usage: db_grid_bench [rounds]
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/SideBySide.hpp"
#include "db/SQLiteQuery.hpp"
#include "html/HDBUtils.hpp"
#include "tests/support/MemoryEngine.hpp"

using namespace Orvanta;

namespace {
const char* const Query = "SELECT id, name, qty, price, code, note FROM items";

const std::string& DatabaseFile() {
  static const std::string File = [] {
    std::string Path = std::filesystem::temp_directory_path().string() + "/orvanta-grid-bench.db";
    std::filesystem::remove(Path);
    sqlite3* Db = nullptr;
    sqlite3_open(Path.c_str(), &Db);
    sqlite3_exec(Db,
                 "CREATE TABLE items (id INTEGER, name TEXT, qty INTEGER, price REAL, code TEXT, "
                 "note TEXT);"
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
                 "INSERT INTO items SELECT i, 'product ' || i, i % 97, i * 0.25, "
                 "printf('C%06d', i), 'note for item ' || i FROM n;",
                 nullptr, nullptr, nullptr);
    sqlite3_close(Db);
    return Path;
  }();
  return File;
}

std::string GridHtml() {
  OrvantaTest::TMemoryEngine Engine(nullptr);
  Engine.AutoHttpHeader = false;
  SetCurrentHttpEngine(&Engine);
  TSQLiteQuery Items(nullptr);
  Items.DatabaseName = DatabaseFile();
  Items.SQL.SetText(Query);
  Items.Open();
  THttpDBGrid Grid(nullptr);
  Grid.SetDataSet(&Items);
  Grid.Put();
  SetCurrentHttpEngine(nullptr);
  return std::move(Engine.Output);
}

std::string PlainHtml() {
  sqlite3* Db = nullptr;
  // Opened as the dataset opens it (no mutexes: one thread uses the connection).
  sqlite3_open_v2(DatabaseFile().c_str(), &Db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                  nullptr);
  sqlite3_stmt* Statement = nullptr;
  sqlite3_prepare_v2(Db, Query, -1, &Statement, nullptr);
  std::string Html = "<TABLE BORDER=1>\r\n<TR>";
  const int Columns = sqlite3_column_count(Statement);
  for (int I = 0; I < Columns; ++I)
    Html += std::string("<TH>") + sqlite3_column_name(Statement, I) + "</TH>";
  Html += "</TR>\r\n";
  static const bool Right[] = {true, false, true, true, false, false};
  while (sqlite3_step(Statement) == SQLITE_ROW) {
    Html += "<TR>";
    for (int I = 0; I < Columns; ++I) {
      Html += Right[I] ? "<TD ALIGN=RIGHT>" : "<TD ALIGN=LEFT>";
      if (const unsigned char* Text = sqlite3_column_text(Statement, I))
        Html += reinterpret_cast<const char*>(Text);
      Html += "</TD>";
    }
    Html += "</TR>\r\n";
  }
  Html += "</TABLE>\r\n";
  sqlite3_finalize(Statement);
  sqlite3_close(Db);
  return Html;
}

}  // namespace

int main(int argc, char** argv) {
  const int Rounds = argc > 1 ? std::atoi(argv[1]) : 30;
  OrvantaBench::SteadyAllocator();
  DatabaseFile();  // made once, before either side is timed
  const auto Figures = OrvantaBench::Compare(
      {{"plain sqlite3 loop", [](std::string& Out) { Out = PlainHtml(); }, {}},
       {"THttpDBGrid", [](std::string& Out) { Out = GridHtml(); }, {}}},
      Rounds);
  OrvantaBench::Print("10,000 x 6 grid from SQLite, the same HTML, " + std::to_string(Rounds) +
                          " alternated rounds, in-process",
                      Figures, "plain sqlite3 loop");
  return 0;
}
