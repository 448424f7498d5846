// The database grid on real databases: exact HTML on an SQLite file the test makes, and the
// main cases again on a PostgreSQL server the test starts.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <regex>

#include "db/PgQuery.hpp"
#include "db/SQLiteQuery.hpp"
#include "html/HDBUtils.hpp"
#include "support/ChildProcess.hpp"
#include "support/MemoryEngine.hpp"
#include "support/PostgresServer.hpp"

using namespace Orvanta;
using OrvantaTest::TempFolder;
using OrvantaTest::TMemoryEngine;

namespace {
// Ten items: id 1..10, name "item<id>", price id * 1.5 (null for id 5), added 2024-01-<id>.
const char* const ItemsTable =
    "CREATE TABLE items (id INTEGER, name VARCHAR(20), price REAL, added DATE, photo BLOB);"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10) "
    "INSERT INTO items SELECT i, 'item' || i, CASE WHEN i = 5 THEN NULL ELSE i * 1.5 END, "
    "printf('2024-01-%02d', i), x'00ff' FROM n;"
    "CREATE TABLE empty (id INTEGER, name TEXT);";

// Each test builds the items and empty tables in a fresh SQLite file in its own folder, and
// installs a memory engine as the current engine, which is where the grid writes its HTML.
// TearDown clears it again so no later test writes into a destroyed engine. Grid is declared last,
// so it is destroyed before Engine and Owner.
class GridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DatabaseFile = Folder.File("shop.db");
    sqlite3* Db = nullptr;
    ASSERT_EQ(sqlite3_open(DatabaseFile.c_str(), &Db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(Db, ItemsTable, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(Db);
    // Without the automatic header, Output holds only the grid's HTML, which the tests compare
    // byte for byte.
    Engine.AutoHttpHeader = false;
    // A current browser's agent; BackgroundRuleDependsOnTheBrowser swaps it for an older agent
    // string to change where the background color goes.
    Engine.Variables["HTTP USER AGENT"] = "Mozilla/5.0";
    SetCurrentHttpEngine(&Engine);
    // The name begins the grid's error messages, as in "Grid: No dataset Assigned".
    Grid.SetName("Grid");
  }
  void TearDown() override { SetCurrentHttpEngine(nullptr); }

  TSQLiteQuery* Query(const std::string& Sql) {
    // Each query is created with Owner passed as its owner and is opened at once, so a bad
    // statement throws here.
    auto* Q = new TSQLiteQuery(&Owner);
    Q->DatabaseName = DatabaseFile;
    Q->SQL.SetText(Sql);
    Q->Open();
    return Q;
  }
  std::string Put() {
    // Clearing first makes the return value only this call's HTML.
    Engine.Output.clear();
    Grid.Put();
    return Engine.Output;
  }

  TempFolder Folder;
  std::string DatabaseFile;
  TMemoryEngine Engine{nullptr};
  TComponent Owner{nullptr};
  THttpDBGrid Grid{nullptr};
};
}  // namespace

TEST_F(GridTest, EmptyDatasetWritesTableHeaderAndEnd) {
  Grid.SetDataSet(Query("SELECT * FROM empty"));
  // With no records, the header row still comes from the field names.
  EXPECT_EQ(Put(), "<TABLE BORDER=1>\r\n<TR><TH>id</TH><TH>name</TH></TR>\r\n</TABLE>\r\n");
}

TEST_F(GridTest, WindowOfRecordsForwardAndReversed) {
  Grid.SetDataSet(Query("SELECT id, name FROM items"));
  // This shows rows 3 and 4 of ten. The numbers in the # column count from StartRow. Reversed, the
  // count runs from the last record, so row 3 is id 8 and row 4 is id 7.
  Grid.Content()->StartRow = 3;
  Grid.Content()->MaxRows = 2;
  Grid.Content()->RecordNumber = true;
  Grid.Style()->Border = false;
  const std::string Header = "<TABLE>\r\n<TR><TH>#</TH><TH>id</TH><TH>name</TH></TR>\r\n";
  auto Row = [](int Number, int Id) {
    return "<TR><TD ALIGN=RIGHT>" + std::to_string(Number) + "</TD><TD ALIGN=RIGHT>" +
           std::to_string(Id) + "</TD><TD ALIGN=LEFT>item" + std::to_string(Id) + "</TD></TR>\r\n";
  };
  EXPECT_EQ(Put(), Header + Row(3, 3) + Row(4, 4) + "</TABLE>\r\n");
  Grid.Content()->Reversed = true;
  EXPECT_EQ(Put(), Header + Row(3, 8) + Row(4, 7) + "</TABLE>\r\n");
  // With only ten records, StartRow 11 draws no row, just the header and the end.
  Grid.Content()->StartRow = 11;  // beyond the last record
  EXPECT_EQ(Put(), Header + "</TABLE>\r\n");
}

TEST_F(GridTest, StopsAtRecordNumber65000) {
  // The query yields 65010 records; the last cell written before </TABLE> is 65000, so the ten
  // after it are left out.
  Grid.SetDataSet(
      Query("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 65010) "
            "SELECT i FROM n"));
  const std::string Out = Put();
  size_t Rows = 0;
  // Counts every "<TR>"; no row here has attributes, so each record row and the header row match.
  for (size_t P = Out.find("<TR>"); P != std::string::npos; P = Out.find("<TR>", P + 1)) ++Rows;
  EXPECT_EQ(Rows, 65001u);  // the header row and 65000 records
  EXPECT_NE(Out.find(">65000</TD></TR>\r\n</TABLE>"), std::string::npos);
}

TEST_F(GridTest, BackgroundRuleDependsOnTheBrowser) {
  Grid.SetDataSet(Query("SELECT id FROM items WHERE id <= 2"));
  Grid.BGColor = RGB(255, 255, 0);
  Grid.Header()->BGColor = RGB(0, 0, 255);
  // The agent is never empty in this test, so the callback leaves the background alone and the
  // grid's own rule decides.
  Grid.OnCustomiseRow = [](TObject*, TColor&, TColor& Background) {
    if (CurrentHttpEngine()->GetUserAgent().empty()) Background = RGB(1, 2, 3);
  };
  // With the Mozilla/5.0 agent the grid's color goes on TABLE; with the older agent below it goes
  // on each record row instead, while the header row keeps its own color either way.
  EXPECT_EQ(Put(),
            "<TABLE BORDER=1 BGCOLOR=\"#FFFF00\">\r\n<TR BGCOLOR=\"#0000FF\"><TH>id</TH></TR>\r\n"
            "<TR><TD ALIGN=RIGHT>1</TD></TR>\r\n<TR><TD ALIGN=RIGHT>2</TD></TR>\r\n</TABLE>\r\n");
  Engine.Variables["HTTP USER AGENT"] = "Mozilla/4.0 (compatible; MSIE 6.0)";
  EXPECT_EQ(Put(),
            "<TABLE BORDER=1>\r\n<TR BGCOLOR=\"#0000FF\"><TH>id</TH></TR>\r\n"
            "<TR BGCOLOR=\"#FFFF00\"><TD ALIGN=RIGHT>1</TD></TR>\r\n"
            "<TR BGCOLOR=\"#FFFF00\"><TD ALIGN=RIGHT>2</TD></TR>\r\n</TABLE>\r\n");
}

TEST_F(GridTest, CellTextsByKindFormatsHiddenFieldsAndNulls) {
  TSQLiteQuery* Q = Query("SELECT id, name, price, added, photo FROM items WHERE id IN (4, 5)");
  Grid.SetDataSet(Q);
  // Hidden, name gets no cell. Price 4 * 1.5 prints 6.00 with the format, and id 5's null price
  // gives an empty cell. The dates follow dd/mm/yyyy, and the blob photo gives an empty cell.
  Q->FieldByName("name")->Visible = false;
  // The label would only show in the header, which is hidden here.
  Q->FieldByName("price")->SetDisplayLabel("Price");
  dynamic_cast<TNumericField*>(Q->FieldByName("price"))->DisplayFormat = "#,##0.00";
  dynamic_cast<TDateTimeField*>(Q->FieldByName("added"))->DisplayFormat = "dd/mm/yyyy";
  Grid.Header()->Visible = false;
  Grid.Title()->Caption = "Stock";
  Grid.Title()->Bold = true;
  Grid.Title()->VAlign = vaBottom;
  EXPECT_EQ(Put(),
            "<TABLE BORDER=1><CAPTION ALIGN=BOTTOM><B>Stock</B></CAPTION>\r\n"
            "<TR><TD ALIGN=RIGHT>4</TD><TD ALIGN=RIGHT>6.00</TD><TD ALIGN=LEFT>04/01/2024</TD>"
            "<TD ALIGN=LEFT></TD></TR>\r\n"
            "<TR><TD ALIGN=RIGHT>5</TD><TD ALIGN=RIGHT></TD><TD ALIGN=LEFT>05/01/2024</TD>"
            "<TD ALIGN=LEFT></TD></TR>\r\n</TABLE>\r\n");
}

TEST_F(GridTest, CellCallbackRestylesACell) {
  Grid.SetDataSet(Query("SELECT id, name FROM items WHERE id = 1"));
  Grid.Header()->Visible = false;
  // haCenter wraps the whole table in CENTER.
  Grid.Align = haCenter;
  // The callback gets each cell's values by reference. The id cell becomes a bold link with
  // WIDTH=10 from fwPixel, green and NOWRAP. The name cell becomes an image whose ALT is its text,
  // with WIDTH="20%" from fwRelative, in red size 2 italics and NOFLOW.
  Grid.OnCustomiseField = [](TObject*, TField* Field, std::string& Text, std::string& Link,
                             std::string& Image, TFieldWidthType& Width, TColor& TextColor,
                             TColor& Background, TFontSize& Size, bool& Bold, bool& Italic,
                             bool& NoFlow, bool& NoWrap) {
    if (Field->FieldName() == "id") {
      Link = "/item?id=" + Text;
      Width = fwPixel;
      Bold = true;
      NoWrap = true;
      Background = RGB(0, 255, 0);
    } else {
      Image = "/img/" + Text + ".gif";
      Width = fwRelative;
      TextColor = RGB(255, 0, 0);
      Size = fsSize2;
      Italic = true;
      NoFlow = true;
    }
  };
  EXPECT_EQ(Put(),
            "<CENTER>\r\n<TABLE BORDER=1>\r\n"
            "<TR><TD ALIGN=RIGHT WIDTH=10 BGCOLOR=\"#00FF00\" NOWRAP><B><A HREF=\"/item?id=1\">1"
            "</B></A></TD><TD ALIGN=LEFT WIDTH=\"20%\" NOFLOW><FONT COLOR=\"#FF0000\" SIZE=2><I>"
            "<IMAGE SRC=\"/img/item1.gif\" ALT=\"item1\"></I></FONT></TD></TR>\r\n"
            "</TABLE>\r\n</CENTER>\r\n");
}

TEST_F(GridTest, DatasetIsBackOnItsRecordAlsoAfterACallbackRaised) {
  TSQLiteQuery* Q = Query("SELECT id FROM items");
  Grid.SetDataSet(Q);
  // From the first record, MoveBy(5) stands on id 6. Put must leave it there, and also when the
  // row callback throws, in which case the table is left without its end.
  Q->MoveBy(5);
  Put();
  EXPECT_EQ(Q->FieldByName("id")->AsString(), "6");
  Grid.OnCustomiseRow = [](TObject*, TColor&, TColor&) { throw Exception("row failed"); };
  EXPECT_THROW(Put(), Exception);
  EXPECT_EQ(Q->FieldByName("id")->AsString(), "6");
  EXPECT_EQ(Engine.Output.find("</TABLE>"), std::string::npos);  // ends where it stood
}

TEST_F(GridTest, AfterAForwardWalkTheCursorStillReachesEveryRow) {
  // The grid reads the rows after the ones the dataset keeps without keeping them; the dataset
  // must still come back to its record and walk all ten rows, whether the grid's walk ended,
  // stopped at MaxRows or was broken off by a failing callback.
  struct TCase {
    int Record, StartRow, MaxRows, FailAtRow, Drawn;
  };
  // Each case gives the record moved to, the window, the call at which the callback throws and the
  // rows drawn. For {5, 3, 4, 0, 4} the grid draws rows 3 to 6 and the query stays on id 6. For
  // {3, 1, 0, 7, 6} the seventh callback throws, so six rows are written.
  for (const TCase& C : {TCase{0, 1, 0, 0, 10}, TCase{2, 1, 0, 0, 10}, TCase{9, 1, 0, 0, 10},
                         TCase{5, 3, 4, 0, 4}, TCase{3, 1, 0, 7, 6}}) {
    SCOPED_TRACE("record " + std::to_string(C.Record) + ", start " + std::to_string(C.StartRow) +
                 ", max " + std::to_string(C.MaxRows) + ", fail " + std::to_string(C.FailAtRow));
    TSQLiteQuery* Q = Query("SELECT id FROM items");
    Grid.SetDataSet(Q);
    Grid.Content()->StartRow = C.StartRow;
    Grid.Content()->MaxRows = C.MaxRows;
    int Drawn = 0;
    Grid.OnCustomiseRow = [&](TObject*, TColor&, TColor&) {
      if (++Drawn == C.FailAtRow) throw Exception("row failed");
    };
    Q->MoveBy(C.Record);
    if (C.FailAtRow > 0)
      EXPECT_THROW(Put(), Exception);
    else
      Put();
    // The rows written: every line but the table's first two (and its last).
    const auto Lines = std::count(Engine.Output.begin(), Engine.Output.end(), '\n');
    // Besides the rows, a finished table has the opening TABLE line, the header line and the
    // closing line; a broken-off one lacks the closing line.
    EXPECT_EQ(Lines - (C.FailAtRow > 0 ? 2 : 3), C.Drawn);
    // MoveBy from the first record leaves RecNo one past the moved count, since record numbers
    // start at 1.
    EXPECT_EQ(Q->RecNo(), C.Record + 1);
    std::string Walked, Expected;
    for (; !Q->Eof(); Q->Next()) Walked += Q->FieldByName("id")->AsString() + " ";
    for (int Id = C.Record + 1; Id <= 10; ++Id) Expected += std::to_string(Id) + " ";
    EXPECT_EQ(Walked, Expected);
    // The rows the grid read past the cursor still count, and First goes back to id 1.
    EXPECT_EQ(Q->RecordCount(), 10);
    Q->First();
    EXPECT_EQ(Q->FieldByName("id")->AsString(), "1");
  }
}

TEST_F(GridTest, AGridWrittenInsideAnotherKeepsItsOwnCount) {
  // A detail grid written from the master's row callback: each grid numbers its own records,
  // and the master's window of two records still holds.
  Grid.SetDataSet(Query("SELECT id FROM items WHERE id <= 3"));
  Grid.Content()->RecordNumber = true;
  // MaxRows 2 stops the master before id 3 although the detail is written in between.
  Grid.Content()->MaxRows = 2;
  Grid.Header()->Visible = false;
  Grid.Style()->Border = false;
  THttpDBGrid Detail(nullptr);
  Detail.SetDataSet(Query("SELECT name FROM items WHERE id >= 9"));
  Detail.Content()->RecordNumber = true;
  Detail.Header()->Visible = false;
  Detail.Style()->Border = false;
  // The detail is written from the callback before each master row, so its table comes ahead of
  // that row in the output; each time it numbers 1 and 2 again.
  Grid.OnCustomiseRow = [&Detail](TObject*, TColor&, TColor&) { Detail.Put(); };

  const std::string DetailTable =
      "<TABLE>\r\n<TR><TD ALIGN=RIGHT>1</TD><TD ALIGN=LEFT>item9</TD></TR>\r\n"
      "<TR><TD ALIGN=RIGHT>2</TD><TD ALIGN=LEFT>item10</TD></TR>\r\n</TABLE>\r\n";
  auto Row = [](int Number) {
    const std::string N = std::to_string(Number);
    return "<TR><TD ALIGN=RIGHT>" + N + "</TD><TD ALIGN=RIGHT>" + N + "</TD></TR>\r\n";
  };
  EXPECT_EQ(Put(), "<TABLE>\r\n" + DetailTable + Row(1) + DetailTable + Row(2) + "</TABLE>\r\n");
}

TEST_F(GridTest, MissingEngineOrDatasetIsReportedByName) {
  try {
    // The engine is set but no dataset, so the missing dataset is what is reported.
    Put();
    FAIL();
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message, "Grid: No dataset Assigned");
  }
  Grid.SetDataSet(Query("SELECT id FROM items"));
  // With a dataset but no engine, the missing engine is reported.
  SetCurrentHttpEngine(nullptr);
  try {
    Grid.Put();
    FAIL();
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message, "Grid: No CurrentHttpEngine Assigned");
  }
  delete Grid.DataSet();  // the grid hears of it
  EXPECT_EQ(Grid.DataSet(), nullptr);
}

// Declared SQLite column types decide the field kinds. Bookmarks bring the cursor back after Eof,
// and Prior on the first record sets Bof. A failed Open leaves the query inactive with SQLite's
// own message.
TEST(Datasets, SQLiteKindsCursorBookmarksAndErrors) {
  TempFolder Folder;
  const std::string File = Folder.File("kinds.db");
  sqlite3* Db = nullptr;
  ASSERT_EQ(sqlite3_open(File.c_str(), &Db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(Db,
                         "CREATE TABLE t (a SMALLINT, b BIGINT, c NUMERIC(8,2), d DATETIME, "
                         "e BOOLEAN, f TEXT, g TIME, h MONEY);"
                         "INSERT INTO t VALUES (1, 9000000000, 12.5, '2024-02-29 13:45:00', 1, "
                         "'x', '08:30:00', 3.25), (2, NULL, NULL, NULL, 0, NULL, NULL, NULL);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(Db);
  TSQLiteQuery Q(nullptr);
  Q.DatabaseName = File;
  Q.SQL.SetText("SELECT *, a * 2 AS twice FROM t");
  Q.Open();
  // NUMERIC(8,2) maps to ftBCD, TEXT to ftMemo and MONEY to ftCurrency. The computed twice column,
  // which has no declared type, maps to ftLargeint.
  const TFieldType Kinds[] = {ftSmallint, ftLargeint, ftBCD,      ftDateTime, ftBoolean,
                              ftMemo,     ftTime,     ftCurrency, ftLargeint};
  ASSERT_EQ(Q.FieldCount(), 9);
  for (int I = 0; I < 9; ++I) EXPECT_EQ(Q.Fields(I)->DataType(), Kinds[I]) << I;
  // A is found for column a: field names are matched without regard to case.
  EXPECT_EQ(Q.FieldByName("A")->Alignment, taRightJustify);
  EXPECT_EQ(Q.FieldByName("f")->Alignment, taLeftJustify);
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", Q.FieldByName("d")->AsDateTime()),
            "2024-02-29 13:45");
  // SQLite holds the boolean as 1, read back as True.
  EXPECT_EQ(Q.FieldByName("e")->AsString(), "True");
  EXPECT_DOUBLE_EQ(Q.FieldByName("c")->AsFloat(), 12.5);
  TBookmark Mark = Q.GetBookmark();
  Q.Next();
  EXPECT_TRUE(Q.FieldByName("b")->IsNull());
  Q.Next();
  EXPECT_TRUE(Q.Eof());
  // The mark was taken on the first row, so after two Next calls reach Eof the cursor returns to a
  // = 1.
  Q.GotoBookmark(Mark);
  Q.FreeBookmark(Mark);
  EXPECT_EQ(Q.FieldByName("a")->AsString(), "1");
  Q.Prior();
  EXPECT_TRUE(Q.Bof());
  EXPECT_EQ(Q.RecordCount(), 2);
  EXPECT_THROW(Q.FieldByName("nothing"), Exception);

  TSQLiteQuery Bad(nullptr);
  Bad.SetName("Bad");
  Bad.DatabaseName = File;
  Bad.SQL.SetText("SELECT * FROM missing");
  try {
    Bad.Open();
    FAIL();
  } catch (const Exception& E) {
    EXPECT_NE(E.Message.find("no such table: missing"), std::string::npos) << E.Message;
  }
  EXPECT_FALSE(Bad.Active());
}

// Each case traces a format. 1234567.25 with one decimal rounds to 1,234,567.3, and -0.001 rounds
// to zero and loses its sign. # drops the leading zero of 0.5, and ; separates the positive,
// negative and zero sections. An empty format gives the plain number.
TEST(Datasets, FormatFloatPatterns) {
  struct Case {
    const char* Format;
    double Value;
    const char* Expected;
  } Cases[] = {{"0.00", 3.14159, "3.14"},
               {"#,##0.0", 1234567.25, "1,234,567.3"},
               {"0.00", -0.001, "0.00"},
               {"#.##", 0.5, ".5"},
               {"000", 7, "007"},
               {"$#,##0.00", -5, "-$5.00"},
               {"0.00;(0.00)", -2.5, "(2.50)"},
               {"0;-0;\"zero\"", 0, "zero"},
               {"", 2.5, "2.5"},
               {"0.0#", 1.2, "1.2"}};
  for (const Case& C : Cases) EXPECT_EQ(FormatFloat(C.Format, C.Value), C.Expected) << C.Format;
}

// The same grid settings on PostgreSQL: reversed from the tenth record, StartRow 4 and MaxRows 2
// draw ids 7 and 6.
TEST(Datasets, PostgreSQLGridMatchesSQLite) {
  OrvantaTest::PostgresServer Server;
  ASSERT_TRUE(Server.Running()) << Server.Failure();
  ASSERT_TRUE(Server.Execute(
      "CREATE TABLE items (id integer, name varchar(20), price numeric(8,2), added date, "
      "seen timestamp, ok boolean);"
      "INSERT INTO items SELECT i, 'item' || i, CASE WHEN i = 5 THEN NULL ELSE i * 1.5 END, "
      "date '2024-01-01' + (i - 1), timestamp '2024-01-01 10:00' + i * interval '1 hour', i % 2 = "
      "0 "
      "FROM generate_series(1, 10) AS i;"));
  TMemoryEngine Engine(nullptr);
  Engine.AutoHttpHeader = false;
  SetCurrentHttpEngine(&Engine);
  TPgQuery Q(nullptr);
  Q.ConnectionString = Server.ConnectionString();
  Q.SQL.SetText("SELECT id, name, price, added, seen, ok FROM items ORDER BY id");
  Q.Open();
  // Here integer, varchar, numeric, date, timestamp and boolean give ftInteger, ftString, ftBCD,
  // ftDate, ftDateTime and ftBoolean.
  const TFieldType Kinds[] = {ftInteger, ftString, ftBCD, ftDate, ftDateTime, ftBoolean};
  for (int I = 0; I < 6; ++I) EXPECT_EQ(Q.Fields(I)->DataType(), Kinds[I]) << I;
  dynamic_cast<TNumericField*>(Q.FieldByName("price"))->DisplayFormat = "0.00";
  dynamic_cast<TDateTimeField*>(Q.FieldByName("seen"))->DisplayFormat = "dd/mm/yyyy hh:nn";
  THttpDBGrid Grid(nullptr);
  Grid.SetDataSet(&Q);
  Grid.Content()->StartRow = 4;
  Grid.Content()->MaxRows = 2;
  Grid.Content()->Reversed = true;
  Grid.Put();
  // For id 7, price is 7 * 1.5 = 10.50 and seen is 10:00 plus 7 hours = 17:00. ok is 7 % 2 = 0,
  // which is false. added has no display format and prints as yyyy-mm-dd.
  EXPECT_EQ(Engine.Output,
            "<TABLE BORDER=1>\r\n<TR><TH>id</TH><TH>name</TH><TH>price</TH><TH>added</TH>"
            "<TH>seen</TH><TH>ok</TH></TR>\r\n"
            "<TR><TD ALIGN=RIGHT>7</TD><TD ALIGN=LEFT>item7</TD><TD ALIGN=RIGHT>10.50</TD>"
            "<TD ALIGN=LEFT>2024-01-07</TD>"
            "<TD ALIGN=LEFT>01/01/2024 17:00</TD><TD ALIGN=LEFT>False</TD></TR>\r\n"
            "<TR><TD ALIGN=RIGHT>6</TD><TD ALIGN=LEFT>item6</TD><TD ALIGN=RIGHT>9.00</TD>"
            "<TD ALIGN=LEFT>2024-01-06</TD>"
            "<TD ALIGN=LEFT>01/01/2024 16:00</TD><TD ALIGN=LEFT>True</TD></TR>\r\n</TABLE>\r\n");

  // The selection list over the same query, remembering a submitted value.
  TDataSource Source(nullptr);
  Source.SetDataSet(&Q);
  THttpDBSelect List(nullptr);
  List.VariableName = "pick";
  List.SetDataSource(&Source);
  List.SetDataField("name");
  List.AutoRemember = true;
  // AutoRemember takes pick from the query string; ITEM3 selects item3, so the match ignores case.
  Engine.Variables["QUERY STRING"] = "pick=ITEM3";
  Engine.Output.clear();
  // MoveBy(6) stands on id 7; the list walks every row yet leaves the query on id 7.
  Q.MoveBy(6);
  List.Put();
  // The list begins with item1 wherever the query stood.
  EXPECT_EQ(Engine.Output.substr(0, 70),
            "<SELECT NAME=\"pick\">\r\n<OPTION VALUE=\"item1\">item1</OPTION>\r\n<OPTION VA");
  EXPECT_NE(Engine.Output.find("<OPTION VALUE=\"item3\" SELECTED>item3</OPTION>"),
            std::string::npos);
  EXPECT_NE(Engine.Output.find("item10</OPTION>\r\n</SELECT>\r\n"), std::string::npos);
  EXPECT_EQ(Q.FieldByName("id")->AsString(), "7");
  // Engine is local, so the current engine is cleared before it goes out of scope.
  SetCurrentHttpEngine(nullptr);

  TPgQuery Bad(nullptr);
  Bad.ConnectionString = Server.ConnectionString();
  Bad.SQL.SetText("SELECT * FROM missing");
  try {
    Bad.Open();
    FAIL();
  } catch (const Exception& E) {
    // PostgreSQL's own message text is passed through.
    EXPECT_NE(E.Message.find("relation \"missing\" does not exist"), std::string::npos)
        << E.Message;
  }
}
