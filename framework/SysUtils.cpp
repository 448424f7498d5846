/*
 * Provides number conversion and formatting, text and path helpers, and a file search. Integer
 * parsing accumulates in 64 bits and checks the range before narrowing. FormatFloat splits a
 * format into sections, picks one by the value's sign and formats the magnitude by rounding its
 * exact decimal expansion. The file search keeps its state in TSearchRec: FindFirst lists matching
 * names into Pending, and FindFirst and FindNext take names from its front until one still exists
 * and is wanted.
 */
#include "SysUtils.hpp"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>

#include "../platform/Files.hpp"

namespace Orvanta {

void Abort() {
  throw EAbort();
}

bool TryStrToInt(const std::string& S, int& Value) {
  size_t I = 0, N = S.size();
  while (I < N && static_cast<unsigned char>(S[I]) <= ' ') ++I;
  while (N > I && static_cast<unsigned char>(S[N - 1]) <= ' ') --N;
  bool Negative = false;
  // The sign comes before any hex prefix, so "-$10" gives -16.
  if (I < N && (S[I] == '+' || S[I] == '-')) Negative = S[I++] == '-';
  int Base = 10;
  if (I < N && S[I] == '$') {
    Base = 16;
    ++I;
  } else if (I + 1 < N && S[I] == '0' && (S[I + 1] == 'x' || S[I + 1] == 'X')) {
    Base = 16;
    I += 2;
  }
  // No digits after the sign or prefix, as in "", "-" or "0x", fails.
  if (I >= N) return false;
  int64_t Result = 0;
  for (; I < N; ++I) {
    int Digit;
    char C = S[I];
    if (C >= '0' && C <= '9')
      Digit = C - '0';
    else if (Base == 16 && C >= 'a' && C <= 'f')
      Digit = C - 'a' + 10;
    else if (Base == 16 && C >= 'A' && C <= 'F')
      Digit = C - 'A' + 10;
    else
      return false;
    Result = Result * Base + Digit;
    // Checking against INT_MAX + 1 after each digit keeps the 64-bit value from overflowing yet
    // lets "-2147483648" through; "2147483648" passes here and fails the range check after the
    // sign.
    if (Result > static_cast<int64_t>(INT_MAX) + 1) return false;
  }
  if (Negative) Result = -Result;
  if (Result > INT_MAX || Result < INT_MIN) return false;
  Value = static_cast<int>(Result);
  return true;
}

int StrToInt(const std::string& S) {
  int Value = 0;
  if (!TryStrToInt(S, Value)) throw EConvertError("'" + S + "' is not a valid integer value");
  return Value;
}

int StrToIntDef(const std::string& S, int Default) {
  int Value = 0;
  return TryStrToInt(S, Value) ? Value : Default;
}

std::string IntToStr(int64_t Value) {
  return std::to_string(Value);
}

std::string IntToHex(uint64_t Value, int Digits) {
  static const char Hex[] = "0123456789ABCDEF";
  std::string Text;
  do {
    // Digits are built from the lowest nibble up; the do-while writes "0" for zero.
    Text.insert(Text.begin(), Hex[Value & 15]);
    Value >>= 4;
  } while (Value != 0);
  while (static_cast<int>(Text.size()) < Digits) Text.insert(Text.begin(), '0');
  return Text;
}

std::string FloatToStr(double Value) {
  char Buffer[64];
  // 15 significant digits with trailing zeros dropped: 0.1 gives "0.1", 1e20 gives "1e+20".
  std::snprintf(Buffer, sizeof Buffer, "%.15g", Value);
  return Buffer;
}

namespace {
// Splits a format at ";" outside quotes.
std::vector<std::string> FormatSections(const std::string& Format) {
  // Starts with one section, so a format without ";" still yields one; quote characters stay in
  // the text for Literal to drop.
  std::vector<std::string> Sections(1);
  char Quote = 0;
  for (char C : Format) {
    if (Quote != 0) {
      if (C == Quote) Quote = 0;
    } else if (C == '"' || C == '\'') {
      Quote = C;
    } else if (C == ';') {
      Sections.emplace_back();
      continue;
    }
    Sections.back() += C;
  }
  return Sections;
}

// Value with Decimals digits after the point, rounded half away from zero on its exact
// decimal expansion (printf alone rounds ties to even: 0.25 would give 0.2).
std::string RoundedDecimal(double Value, int Decimals) {
  std::vector<char> Buffer(400);
  // 40 extra digits print the value's decimal expansion far enough that the first dropped digit
  // can decide the rounding.
  std::snprintf(Buffer.data(), Buffer.size(), "%.*f", Decimals + 40, Value);
  std::string Text = Buffer.data();
  const size_t Point = Text.find('.');
  // For 0.25 with 1 decimal, the text is "0.2500..." and the digit after the kept one is 5, so Up
  // is true.
  const bool Up = Text[Point + 1 + static_cast<size_t>(Decimals)] >= '5';
  // With 0 decimals the point is dropped as well.
  Text.resize(Decimals > 0 ? Point + 1 + static_cast<size_t>(Decimals) : Point);
  // Carrying turns 9s into 0s leftward, skipping the point, and adds a leading 1 when every digit
  // was 9: 9.96 to one decimal goes "9.9", "0.0", "10.0".
  if (Up) {
    int I = static_cast<int>(Text.size()) - 1;
    for (; I >= 0; --I) {
      if (Text[static_cast<size_t>(I)] == '.') continue;
      if (Text[static_cast<size_t>(I)] == '9') {
        Text[static_cast<size_t>(I)] = '0';
        continue;
      }
      ++Text[static_cast<size_t>(I)];
      break;
    }
    if (I < 0) Text.insert(Text.begin(), '1');
  }
  return Text;
}

bool IsPlaceholder(char C) {
  return C == '0' || C == '#' || C == '.' || C == ',';
}

// Copies literal text, dropping the quotes around quoted parts.
std::string Literal(const std::string& Text) {
  std::string Out;
  char Quote = 0;
  for (char C : Text) {
    if (Quote != 0) {
      if (C == Quote)
        Quote = 0;
      else
        Out += C;
    } else if (C == '"' || C == '\'') {
      Quote = C;
    } else {
      Out += C;
    }
  }
  return Out;
}

// Formats the magnitude of Value with one section (no sign).
std::string FormatSection(const std::string& Section, double Value) {
  // The digit pattern runs from the first to the last placeholder outside quotes.
  size_t First = std::string::npos, Last = std::string::npos;
  char Quote = 0;
  for (size_t I = 0; I < Section.size(); ++I) {
    char C = Section[I];
    if (Quote != 0) {
      if (C == Quote) Quote = 0;
      continue;
    }
    if (C == '"' || C == '\'') {
      Quote = C;
      continue;
    }
    if (IsPlaceholder(C)) {
      if (First == std::string::npos) First = I;
      Last = I;
    }
  }
  // A section with no placeholder prints its literal text alone, without the number.
  if (First == std::string::npos) return Literal(Section);
  const std::string Pattern = Section.substr(First, Last - First + 1);
  const size_t Dot = Pattern.find('.');
  const std::string IntPart = Pattern.substr(0, Dot);
  const std::string FracPart = Dot == std::string::npos ? "" : Pattern.substr(Dot + 1);
  int MinInt = 0, MinFrac = 0, MaxFrac = 0;
  for (char C : IntPart)
    if (C == '0') ++MinInt;
  for (char C : FracPart) {
    if (C == '0' || C == '#') ++MaxFrac;
    // MinFrac is the position of the last "0" among the fraction placeholders: "0.0#" gives
    // MaxFrac 2 and MinFrac 1, so 1.5 prints "1.5" and 1 prints "1.0".
    if (C == '0') MinFrac = MaxFrac;
  }
  // A "," anywhere in the integer part turns on grouping by thousands.
  const bool Thousands = IntPart.find(',') != std::string::npos;

  std::string Digits = RoundedDecimal(std::fabs(Value), MaxFrac);
  std::string Int = Digits.substr(0, Digits.find('.'));
  std::string Frac = MaxFrac > 0 ? Digits.substr(Digits.find('.') + 1) : "";
  while (static_cast<int>(Frac.size()) > MinFrac && !Frac.empty() && Frac.back() == '0')
    Frac.pop_back();
  // With no "0" before the point a zero integer part is dropped, so "#.00" prints 0.5 as ".50".
  if (Int == "0" && MinInt == 0) Int.clear();
  while (static_cast<int>(Int.size()) < MinInt) Int.insert(Int.begin(), '0');
  // Commas go in from the right every three digits: 1234567 becomes 1234,567 then 1,234,567.
  if (Thousands)
    for (int Pos = static_cast<int>(Int.size()) - 3; Pos > 0; Pos -= 3)
      Int.insert(static_cast<size_t>(Pos), ",");
  std::string Number = Int;
  if (!Frac.empty()) Number += "." + Frac;
  // Text before the first and after the last placeholder surrounds the number, quotes removed.
  return Literal(Section.substr(0, First)) + Number + Literal(Section.substr(Last + 1));
}
}  // namespace

std::string FormatFloat(const std::string& Format, double Value) {
  if (Format.empty()) return FloatToStr(Value);
  const std::vector<std::string> Sections = FormatSections(Format);
  // Sections are for positive, negative and zero values: the zero one applies only to an exact 0,
  // the negative one gets the magnitude with no sign added, and an empty section falls back to the
  // first.
  if (Value == 0 && Sections.size() >= 3 && !Sections[2].empty())
    return FormatSection(Sections[2], 0);
  if (Value < 0 && Sections.size() >= 2 && !Sections[1].empty())
    return FormatSection(Sections[1], Value);
  std::string Text = FormatSection(Sections[0], Value);
  // A negative value rounded to no non-zero digit is written without a sign.
  if (Value < 0 && Text.find_first_of("123456789") != std::string::npos) Text.insert(0, "-");
  return Text;
}

std::string UpperCase(std::string S) {
  for (char& C : S)
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
  return S;
}

std::string LowerCase(std::string S) {
  for (char& C : S)
    if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
  return S;
}

bool SameText(const std::string& A, const std::string& B) {
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I)
    if (std::toupper(static_cast<unsigned char>(A[I])) !=
        std::toupper(static_cast<unsigned char>(B[I])))
      return false;
  return true;
}

std::string TrimLeft(const std::string& S) {
  size_t I = 0;
  while (I < S.size() && static_cast<unsigned char>(S[I]) <= ' ') ++I;
  return S.substr(I);
}

std::string TrimRight(const std::string& S) {
  size_t N = S.size();
  while (N > 0 && static_cast<unsigned char>(S[N - 1]) <= ' ') --N;
  return S.substr(0, N);
}

std::string Trim(const std::string& S) {
  return TrimLeft(TrimRight(S));
}

namespace {
size_t LastDelimiter(const std::string& FileName) {
  // Either slash kind counts as a delimiter.
  size_t Slash = FileName.find_last_of("/\\");
  return Slash;
}
}  // namespace

std::string ExtractFilePath(const std::string& FileName) {
  size_t Slash = FileName.find_last_of('/');
  return Slash == std::string::npos ? std::string() : FileName.substr(0, Slash + 1);
}

std::string ExtractFileName(const std::string& FileName) {
  size_t Slash = LastDelimiter(FileName);
  return Slash == std::string::npos ? FileName : FileName.substr(Slash + 1);
}

std::string ExtractFileExt(const std::string& FileName) {
  std::string Name = ExtractFileName(FileName);
  size_t Dot = Name.find_last_of('.');
  // Only the name is searched, so a dot in a folder is ignored; "a.tar.gz" gives ".gz", a name
  // without a dot gives "".
  return Dot == std::string::npos ? std::string() : Name.substr(Dot);
}

std::string ExcludeTrailingPathDelimiter(const std::string& Path) {
  // A lone "/" is kept as the root.
  if (Path.size() > 1 && Path.back() == '/') return Path.substr(0, Path.size() - 1);
  return Path;
}

std::string IncludeTrailingPathDelimiter(const std::string& Path) {
  // An empty path becomes "/".
  if (!Path.empty() && Path.back() == '/') return Path;
  return Path + "/";
}

bool IsAbsolutePath(const std::string& Path) {
  return !Path.empty() && Path[0] == '/';
}

namespace {
constexpr int ErrorFileNotFound = 2;

int NextMatch(TSearchRec& F) {
  while (!F.Pending.empty()) {
    // Names are taken from the front, so matches come in listing order.
    std::string Name = F.Pending.front();
    F.Pending.erase(F.Pending.begin());
    Platform::DirEntry Entry;
    if (!Platform::GetFileInfo(F.Folder + Name, Entry)) continue;  // gone since the listing
    // Directories are reported only when faDirectory was asked for; anything else is reported as
    // faArchive.
    if (Entry.IsDirectory && (F.Wanted & faDirectory) == 0) continue;
    F.Name = Entry.Name;
    F.Size = Entry.Size;
    F.Attr = Entry.IsDirectory ? faDirectory : faArchive;
    F.Time = UnixToDateTime(Entry.ModifiedUnixSeconds);
    // 0 means F now holds a match; ErrorFileNotFound means no names are left.
    return 0;
  }
  return ErrorFileNotFound;
}
}  // namespace

int FindFirst(const std::string& Path, int Attr, TSearchRec& F) {
  // F is reset, so no state from an earlier search carries over.
  F = TSearchRec();
  F.Folder = ExtractFilePath(Path);
  F.Wanted = Attr;
  // The part after the last "/" is the pattern; the rest, slash included, is the folder each name
  // is joined to.
  std::string Pattern = Path.substr(F.Folder.size());
  for (const Platform::DirEntry& Entry : Platform::ListDirectory(F.Folder, Pattern, true))
    F.Pending.push_back(Entry.Name);
  return NextMatch(F);
}

int FindNext(TSearchRec& F) {
  return NextMatch(F);
}

void FindClose(TSearchRec& F) {
  // With Pending empty, FindNext afterwards reports no match.
  F.Pending.clear();
}

}  // namespace Orvanta
