/*
 * Opens a fresh connection and runs the SQL text as one statement when the dataset opens, keeping
 * the whole result in memory. Each column becomes a field whose kind is picked from its type
 * identifier. Rows are then handed out one at a time by advancing FNextRow. Closing frees the
 * result and then the connection; Fail does the same before it throws.
 */
#include "PgQuery.hpp"

#include <libpq-fe.h>

#include "../framework/SysUtils.hpp"

namespace Orvanta {

namespace {
// Type identifiers of the built-in types (pg_type.oid); they are fixed by the server.
TFieldType KindOfType(Oid Type) {
  switch (Type) {
    case 16:
      return ftBoolean;
    case 17:
      return ftBlob;
    case 20:
      return ftLargeint;
    case 21:
      return ftSmallint;
    case 23:
    case 26:
      return ftInteger;
    case 700:
    case 701:
      return ftFloat;
    case 790:
      return ftCurrency;
    case 1700:
      return ftBCD;
    case 1082:
      return ftDate;
    case 1083:
    case 1266:
      return ftTime;
    case 1114:
    case 1184:
      return ftDateTime;
    case 25:
      return ftMemo;
    default:
      // Any type identifier not listed is read as a string, in the text form libpq returns.
      return ftString;
  }
}
}  // namespace

TPgQuery::~TPgQuery() {
  Close();
}

void TPgQuery::Fail(const std::string& What) {
  // The message is read before CloseCursor, because finishing the connection frees it; a null
  // connection means libpq could not allocate one.
  std::string Reason = FConnection != nullptr ? PQerrorMessage(FConnection) : "out of memory";
  Reason = TrimRight(Reason);
  CloseCursor();
  throw Exception(Name() + ": " + What + ": " + Reason);
}

void TPgQuery::OpenCursor() {
  FConnection = PQconnectdb(ConnectionString.c_str());
  if (FConnection == nullptr || PQstatus(FConnection) != CONNECTION_OK) Fail("cannot connect");
  FResult = PQexec(FConnection, SQL.Text().c_str());
  const ExecStatusType Status = PQresultStatus(FResult);
  // Fail throws, so a failed statement never reaches the field setup, and the result is freed with
  // the connection.
  if (Status != PGRES_TUPLES_OK && Status != PGRES_COMMAND_OK) Fail("cannot run the statement");
  FNextRow = 0;
  for (int I = 0; I < PQnfields(FResult); ++I)
    AddField(PQfname(FResult, I), KindOfType(PQftype(FResult, I)));
}

bool TPgQuery::FetchRow(TRowBuffer& Row) {
  if (FResult == nullptr || FNextRow >= PQntuples(FResult)) return false;
  for (int I = 0; I < PQnfields(FResult); ++I) {
    // NULL columns become null values rather than empty strings; the length comes from
    // PQgetlength, not from searching for a terminator.
    if (PQgetisnull(FResult, FNextRow, I))
      Row.AddNull();
    else
      Row.Add(PQgetvalue(FResult, FNextRow, I),
              static_cast<size_t>(PQgetlength(FResult, FNextRow, I)));
  }
  ++FNextRow;
  return true;
}

void TPgQuery::CloseCursor() {
  if (FResult != nullptr) PQclear(FResult);
  FResult = nullptr;
  if (FConnection != nullptr) PQfinish(FConnection);
  FConnection = nullptr;
}

}  // namespace Orvanta
