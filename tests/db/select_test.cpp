// The database selection list on an SQLite file the test makes (and its main case on
// PostgreSQL in grid_test.cpp's server test).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "db/SQLiteQuery.hpp"
#include "html/HDBUtils.hpp"
#include "support/ChildProcess.hpp"
#include "support/MemoryEngine.hpp"

using namespace Orvanta;

namespace {
// Fixture: writes an SQLite file with three colour records, one with a NULL name and one whose
// name "bl|Blue" is written as value "bl" and caption "Blue". It then binds a query, a data source
// and the select list to that file, and makes the memory engine current so that Put writes into
// its Output.
class DBSelectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string File = Folder.File("list.db");
    sqlite3* Db = nullptr;
    ASSERT_EQ(sqlite3_open(File.c_str(), &Db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(Db,
                           "CREATE TABLE colours (id INTEGER, name TEXT, price NUMERIC);"
                           "INSERT INTO colours VALUES (1, 'Red', 1.5), (2, NULL, 2), "
                           "(3, 'bl|Blue', NULL);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // The fixture's own connection is closed before the query under test opens the same file.
    sqlite3_close(Db);
    Query.DatabaseName = File;
    Query.SQL.SetText("SELECT * FROM colours ORDER BY id");
    Query.Open();
    Source.SetName("Source");
    Source.SetDataSet(&Query);
    List.SetName("List");
    List.SetDataSource(&Source);
    // The column was created as "name" and the expected output still lists its values, so the
    // field name is matched without regard to case.
    List.SetDataField("NAME");
    // A fixed item, written before the records and split at the bar into value "-" and caption
    // "none".
    List.Items()->Add("-|none");
    List.Selection = "(nothing)";  // an empty one would select the null record's item
    // With no automatic header, Output holds only the list's HTML, so the tests can compare it
    // whole.
    Engine.AutoHttpHeader = false;
    OrvantaTest::SetCurrent(&Engine);
  }
  void TearDown() override { SetCurrentHttpEngine(nullptr); }
  std::string Put() {
    // Cleared first so each call returns only what this one Put wrote.
    Engine.Output.clear();
    List.Put();
    return Engine.Output;
  }

  OrvantaTest::TempFolder Folder;
  OrvantaTest::TMemoryEngine Engine{nullptr};
  TSQLiteQuery Query{nullptr};
  TDataSource Source{nullptr};
  THttpDBSelect List{nullptr};
};
}  // namespace

TEST_F(DBSelectTest, FixedItemsThenOneOptionPerRecord) {
  // The query opens on id 1; MoveBy(2) leaves it on id 3, so the test can check that writing every
  // record brings the dataset back to that record.
  Query.MoveBy(2);
  EXPECT_EQ(Put(),
            "<SELECT NAME=\"List\">\r\n<OPTION VALUE=\"-\">none</OPTION>\r\n"
            "<OPTION VALUE=\"Red\">Red</OPTION>\r\n<OPTION VALUE=\"\"></OPTION>\r\n"
            "<OPTION VALUE=\"bl\">Blue</OPTION>\r\n</SELECT>\r\n");
  EXPECT_EQ(Query.FieldByName("id")->AsString(), "3");  // back on its record

  // Option text follows the field's display format: price 2 is written as "2.00", and the NULL
  // price of record 3 gives an empty option.
  List.SetDataField("price");
  dynamic_cast<TNumericField*>(Query.FieldByName("price"))->DisplayFormat = "0.00";
  EXPECT_NE(Put().find("<OPTION VALUE=\"2.00\">2.00</OPTION>\r\n<OPTION VALUE=\"\"></OPTION>"),
            std::string::npos);

  // An unknown field gives no error, only the fixed items.
  List.SetDataField("nothing");
  EXPECT_EQ(Put(), "<SELECT NAME=\"List\">\r\n<OPTION VALUE=\"-\">none</OPTION>\r\n</SELECT>\r\n");
}

TEST_F(DBSelectTest, RemembersTheSubmittedRecordIgnoringCase) {
  // AutoRemember marks the option whose value matches the submitted variable named after the list;
  // "RED" matches "Red" despite the case.
  List.AutoRemember = true;
  Engine.Variables["QUERY STRING"] = "List=RED";
  EXPECT_NE(Put().find("<OPTION VALUE=\"Red\" SELECTED>Red</OPTION>"), std::string::npos);
}

TEST_F(DBSelectTest, UnderAnotherNameTheRecordsAreWrittenAndRemembered) {
  List.AutoRemember = true;
  Engine.Variables["QUERY STRING"] = "List=Red&other=bl";
  // PutAs writes the list as "other" and remembers from "other=bl", not from "List=Red", and it
  // leaves VariableName as it was.
  List.PutAs("other");
  EXPECT_EQ(Engine.Output,
            "<SELECT NAME=\"other\">\r\n<OPTION VALUE=\"-\">none</OPTION>\r\n"
            "<OPTION VALUE=\"Red\">Red</OPTION>\r\n<OPTION VALUE=\"\"></OPTION>\r\n"
            "<OPTION VALUE=\"bl\" SELECTED>Blue</OPTION>\r\n</SELECT>\r\n");
  EXPECT_EQ(List.VariableName, "List");
}

TEST_F(DBSelectTest, ErrorsNameTheComponentOrTheDataSource) {
  // Runs Put and returns the exception's message, or "no error" when Put succeeds.
  auto MessageOf = [this] {
    try {
      List.Put();
    } catch (const Exception& E) {
      return E.Message;
    }
    return std::string("no error");
  };
  // Each missing link is reported under the name of the component that lacks it: the source for a
  // dataset, the list for a data source or engine.
  Source.SetDataSet(nullptr);
  EXPECT_EQ(MessageOf(), "Source: No dataset Assigned");
  List.SetDataSource(nullptr);
  EXPECT_EQ(MessageOf(), "List: No datasource Assigned");
  SetCurrentHttpEngine(nullptr);
  EXPECT_EQ(MessageOf(), "List: No CurrentHttpEngine Assigned");
  // None of the failed calls wrote anything.
  EXPECT_EQ(Engine.Output, "");

  // A handler that raises leaves the dataset on its record, and the data source going away
  // clears the reference.
  OrvantaTest::SetCurrent(&Engine);
  Source.SetDataSet(&Query);
  List.SetDataSource(&Source);
  List.OnCustomiseOption = [](std::string& Text, bool&, bool&, std::string&) {
    if (Text == "Red") throw Exception("option failed");
  };
  // On id 3 when the handler throws for the first record; the check that follows shows the
  // position is restored even on failure.
  Query.Last();
  EXPECT_EQ(MessageOf(), "option failed");
  EXPECT_EQ(Query.FieldByName("id")->AsString(), "3");
  // Deleting a data source the list still refers to must clear the list's reference rather than
  // leave it pointing at freed memory.
  auto* Temporary = new TDataSource(nullptr);
  List.SetDataSource(Temporary);
  delete Temporary;
  EXPECT_EQ(List.DataSource(), nullptr);
}
