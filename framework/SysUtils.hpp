// Exceptions and the small text and conversion helpers the components are written with.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "DateTime.hpp"

namespace Orvanta {

// Base of every exception the library raises; Message says what went wrong and where.
class Exception : public std::exception {
 public:
  explicit Exception(std::string AMessage) : Message(std::move(AMessage)) {}
  const char* what() const noexcept override { return Message.c_str(); }
  std::string Message;
};

// The silent abort: ends an operation without an error report.
class EAbort : public Exception {
 public:
  explicit EAbort(std::string AMessage = "Operation aborted") : Exception(std::move(AMessage)) {}
};

// A text that is not a number of the kind asked for.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// A file that cannot be created or opened.
class EFOpenError : public Exception {
 public:
  using Exception::Exception;
};

// Raises EAbort.
[[noreturn]] void Abort();

// Decimal text to integer. Leading/trailing blanks are allowed, as are a sign and a "$" or
// "0x" prefix for hexadecimal; anything else, or a value outside 32 bits, raises
// EConvertError with the message "'<S>' is not a valid integer value".
int StrToInt(const std::string& S);
int StrToIntDef(const std::string& S, int Default);
bool TryStrToInt(const std::string& S, int& Value);
std::string IntToStr(int64_t Value);
std::string IntToHex(uint64_t Value, int Digits);  // upper case, at least Digits digits

// A number in a display format: "0" a digit always written, "#" a digit written when
// significant, "." the decimal point, "," (anywhere before it) thousands separators; text
// around the digits is copied ("quoted" text too). Sections "positive;negative;zero" as in
// "#,##0.00;(#,##0.00);-". An empty format gives the shortest exact decimal form.
std::string FormatFloat(const std::string& Format, double Value);
std::string FloatToStr(double Value);

// Byte-wise ASCII case mapping (one byte per character, other bytes unchanged).
std::string UpperCase(std::string S);
std::string LowerCase(std::string S);
bool SameText(const std::string& A, const std::string& B);  // equal ignoring case
// Blanks and control characters (bytes <= 32) removed from both ends / one end.
std::string Trim(const std::string& S);
std::string TrimLeft(const std::string& S);
std::string TrimRight(const std::string& S);

// File-name parts; a name may use "/" (and a browser's "\") as delimiter.
std::string ExtractFilePath(const std::string& FileName);  // folder with its trailing "/"
std::string ExtractFileName(const std::string& FileName);  // after the last "/" or "\"
std::string ExtractFileExt(const std::string& FileName);   // from the last "." of the name
std::string ExcludeTrailingPathDelimiter(const std::string& Path);
std::string IncludeTrailingPathDelimiter(const std::string& Path);
bool IsAbsolutePath(const std::string& Path);

// File attributes of a search.
constexpr int faReadOnly = 0x01;
constexpr int faHidden = 0x02;
constexpr int faSysFile = 0x04;
constexpr int faDirectory = 0x10;
constexpr int faArchive = 0x20;
constexpr int faAnyFile = 0x3F;

// One match of FindFirst/FindNext.
struct TSearchRec {
  std::string Name;  // file-name part
  int64_t Size = 0;
  int Attr = 0;
  TDateTime Time = 0;                // modification date
  std::vector<std::string> Pending;  // matches not yet returned
  std::string Folder;
  int Wanted = 0;
};

// Searches the folder of Path for names matching its file-name part ("*" and "?", compared
// ignoring case). Folders match only when Attr has faDirectory. Returns 0 when a match was
// found (F describes it), otherwise the error code 2 ("not found").
int FindFirst(const std::string& Path, int Attr, TSearchRec& F);
int FindNext(TSearchRec& F);
void FindClose(TSearchRec& F);

}  // namespace Orvanta
