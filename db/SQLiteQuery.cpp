/*
 * Backs a dataset with one SQLite statement. OpenCursor opens the database file, prepares SQL and
 * steps once, so that the first row can give a kind to any column without a declared type.
 * FetchRow hands out that held row before it steps for more, writing each value into the row
 * buffer as text. RestartCursor resets the statement so it steps from its first row again.
 * CloseCursor, which Fail calls before it throws, finalizes the statement and closes the database.
 */
#include "SQLiteQuery.hpp"

#include <sqlite3.h>

#include <charconv>

#include "../framework/SysUtils.hpp"

namespace Orvanta {

namespace {
// A substring test, so a declared name matches by any part of it: "INTEGER" and "UNSIGNED INT"
// both contain "INT".
bool Has(const std::string& Upper, const char* Word) {
  return Upper.find(Word) != std::string::npos;
}

// The kind of a column from its declared type, following SQLite's own affinity rules first
// and then the names applications use for dates, booleans and money.
TFieldType KindOfDeclaredType(const char* Declared) {
  // The order settles overlaps. "BIGINT" is tested before "INT" so it becomes ftLargeint, and
  // "DATETIME" before "DATE" and "TIME". "TEXT" becomes ftMemo only when it is the whole name, so
  // "VARCHAR(20)" or "TEXT(10)" fall through to ftString. A null declaration, as an expression
  // column has, gives ftUnknown.
  const std::string T = UpperCase(Declared != nullptr ? Declared : "");
  if (T.empty()) return ftUnknown;
  if (Has(T, "BIGINT") || Has(T, "INT8")) return ftLargeint;
  if (Has(T, "SMALLINT") || Has(T, "TINYINT") || Has(T, "INT2")) return ftSmallint;
  if (Has(T, "INT")) return ftInteger;
  if (Has(T, "BOOL")) return ftBoolean;
  if (Has(T, "DATETIME") || Has(T, "TIMESTAMP")) return ftDateTime;
  if (Has(T, "DATE")) return ftDate;
  if (Has(T, "TIME")) return ftTime;
  if (Has(T, "MONEY") || Has(T, "CURRENCY")) return ftCurrency;
  if (Has(T, "DECIMAL") || Has(T, "NUMERIC")) return ftBCD;
  if (Has(T, "REAL") || Has(T, "FLOA") || Has(T, "DOUB")) return ftFloat;
  if (Has(T, "BLOB")) return ftBlob;
  if (Has(T, "CLOB") || T == "TEXT") return ftMemo;
  return ftString;
}

// Applied to the first row's storage class when a column has no declared type; SQLITE_TEXT and
// SQLITE_NULL both fall to ftString.
TFieldType KindOfStoredValue(int Type) {
  switch (Type) {
    case SQLITE_INTEGER:
      return ftLargeint;
    case SQLITE_FLOAT:
      return ftFloat;
    case SQLITE_BLOB:
      return ftBlob;
    default:
      return ftString;
  }
}
}  // namespace

TSQLiteQuery::~TSQLiteQuery() {
  Close();
}

void TSQLiteQuery::Fail(const std::string& What) {
  // The message is read before CloseCursor because closing the connection discards it. FDatabase
  // is null only when sqlite3_open_v2 could not allocate a handle, so there is no message to read.
  const std::string Message = Name() + ": " + What + ": " +
                              (FDatabase != nullptr ? sqlite3_errmsg(FDatabase) : "out of memory");
  CloseCursor();
  throw Exception(Message);
}

void TSQLiteQuery::OpenCursor() {
  // Without SQLITE_OPEN_CREATE, a missing file fails here rather than becoming an empty database.
  // SQLITE_OPEN_NOMUTEX drops the connection's own mutex, so one query's connection must not be
  // used by two threads at once.
  if (sqlite3_open_v2(DatabaseName.c_str(), &FDatabase, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK)
    Fail("cannot open " + DatabaseName);
  const std::string Statement = SQL.Text();
  if (sqlite3_prepare_v2(FDatabase, Statement.c_str(), static_cast<int>(Statement.size()),
                         &FStatement, nullptr) != SQLITE_OK)
    Fail("cannot prepare the statement");
  if (FStatement == nullptr) Fail("the statement is empty");
  // Stepped here so the column loop below can read the first row's storage types. FPending records
  // that this row is still owed to FetchRow.
  const int Step = sqlite3_step(FStatement);
  if (Step != SQLITE_ROW && Step != SQLITE_DONE) Fail("cannot run the statement");
  FPending = Step == SQLITE_ROW;
  const int Columns = sqlite3_column_count(FStatement);
  for (int I = 0; I < Columns; ++I) {
    TFieldType Kind = KindOfDeclaredType(sqlite3_column_decltype(FStatement, I));
    // With neither a declared type nor a row, the kind cannot be learned and falls back to
    // ftString. With a row, SELECT count(*) FROM t has an SQLITE_INTEGER value, so its column
    // becomes ftLargeint.
    if (Kind == ftUnknown)
      Kind = FPending ? KindOfStoredValue(sqlite3_column_type(FStatement, I)) : ftString;
    AddField(sqlite3_column_name(FStatement, I), Kind);
  }
}

bool TSQLiteQuery::FetchRow(TRowBuffer& Row) {
  if (FStatement == nullptr) return false;
  // The row stepped by OpenCursor is delivered without stepping again. Later calls step, and
  // SQLITE_DONE ends the rows without an error.
  if (!FPending) {
    const int Step = sqlite3_step(FStatement);
    if (Step == SQLITE_DONE) return false;
    if (Step != SQLITE_ROW) Fail("cannot read the next row");
  }
  FPending = false;
  const int Columns = sqlite3_column_count(FStatement);
  // Each column gets its own buffer, so the integers of one row never share one. The buffers only
  // grow and are reused for later rows.
  if (FNumberText.size() < static_cast<size_t>(Columns)) FNumberText.resize(Columns);
  for (int I = 0; I < Columns; ++I) {
    const int Type = sqlite3_column_type(FStatement, I);
    if (Type == SQLITE_NULL) {
      Row.AddNull();
    } else if (Type == SQLITE_INTEGER) {
      // The same decimal text sqlite3 would make, without its formatting machinery.
      std::array<char, 24>& Text = FNumberText[static_cast<size_t>(I)];
      // Any int64 takes at most 20 characters, for example -9223372036854775808, so the 24-byte
      // buffer always has room. No terminator is written because the length is passed along.
      const auto End =
          std::to_chars(Text.data(), Text.data() + Text.size(), sqlite3_column_int64(FStatement, I))
              .ptr;
      Row.Add(Text.data(), static_cast<size_t>(End - Text.data()));
    } else {
      // Text (a blob's bytes as they are) first, then its length: the order sqlite3
      // documents as safe.
      const auto* Text = reinterpret_cast<const char*>(sqlite3_column_text(FStatement, I));
      Row.Add(Text, static_cast<size_t>(sqlite3_column_bytes(FStatement, I)));
    }
  }
  return true;
}

void TSQLiteQuery::RestartCursor() {
  // FDatabase stays open. With FPending cleared, the next FetchRow steps the reset statement to
  // its first row.
  sqlite3_reset(FStatement);
  FPending = false;
}

void TSQLiteQuery::CloseCursor() {
  // The statement is finalized before the close because sqlite3_close refuses a connection that
  // still has unfinalized statements. Both calls accept null, so this also runs after OpenCursor
  // stopped part way or after an earlier close.
  sqlite3_finalize(FStatement);
  FStatement = nullptr;
  sqlite3_close(FDatabase);
  FDatabase = nullptr;
  FPending = false;
}

}  // namespace Orvanta
