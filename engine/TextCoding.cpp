// Text coding for HTTP and HTML: the form-data scan and name list, URL coding, HTML character
// references, line splitting, colour attributes and HTTP dates.
//
// Form data is kept as one URL-encoded text ("name=value" pairs joined by "&") and scanned on
// every lookup. The scans below walk it once with indices into the caller's text: no copy of
// the data, no recursion, and a name buffer reused from pair to pair, so a long form with
// thousands of pairs costs one linear pass per lookup.
#include <cmath>
#include <string_view>

#include "../platform/Time.hpp"
#include "HttpEng.hpp"

namespace Orvanta {

namespace {

const char* const CRLF = "\r\n";

int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  return -1;
}

// Appends the URL-decoded form of Text to Out.
void AppendDecoded(std::string_view Text, std::string& Out) {
  for (size_t I = 0; I < Text.size(); ++I) {
    char C = Text[I];
    if (C == '+') {
      Out += ' ';
    } else if (C == '%' && I + 2 < Text.size() && HexValue(Text[I + 1]) >= 0 &&
               HexValue(Text[I + 2]) >= 0) {
      Out += static_cast<char>(HexValue(Text[I + 1]) * 16 + HexValue(Text[I + 2]));
      I += 2;
    } else {
      Out += C;
    }
  }
}

bool IsBlank(char C) {
  return static_cast<unsigned char>(C) <= ' ';
}

// Text without the blanks and control characters at both ends (as Trim does), as a view.
std::string_view TrimmedView(std::string_view Text) {
  size_t Begin = 0, End = Text.size();
  while (Begin < End && IsBlank(Text[Begin])) ++Begin;
  while (End > Begin && IsBlank(Text[End - 1])) --End;
  return Text.substr(Begin, End - Begin);
}

// True when the decoded, trimmed name equals Key ignoring ASCII case (Key is upper case).
bool SameKey(std::string_view Key, std::string_view DecodedName) {
  std::string_view Name = TrimmedView(DecodedName);
  if (Name.size() != Key.size()) return false;
  for (size_t I = 0; I < Name.size(); ++I) {
    char C = Name[I];
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
    if (C != Key[I]) return false;
  }
  return true;
}

// One "name=value" pair of form data, as views into the text. Pairs without "=" are skipped.
// Every scan of form data walks the pairs through this one function, so a lookup sees exactly
// the names that GetFormVarNames lists.
struct FormPair {
  std::string_view Name;
  std::string_view Value;
};

// Finds the next pair with an "=" at or after Pos; advances Pos past its "&". False at the end.
bool NextPair(std::string_view Data, size_t& Pos, FormPair& Pair) {
  while (Pos <= Data.size()) {
    size_t Amp = Data.find('&', Pos);
    if (Amp == std::string_view::npos) Amp = Data.size();  // the last pair ends the text
    std::string_view Text = Data.substr(Pos, Amp - Pos);
    Pos = Amp + 1;
    size_t Eq = Text.find('=');
    if (Eq == std::string_view::npos) continue;  // a pair without "=" names nothing
    Pair.Name = Text.substr(0, Eq);
    Pair.Value = Text.substr(Eq + 1);
    return true;
  }
  return false;
}

// Appends a non-negative Value in decimal, with leading zeros up to Width digits.
void AppendNumber(std::string& Out, int Value, size_t Width) {
  std::string Digits = std::to_string(Value);
  if (Digits.size() < Width) Out.append(Width - Digits.size(), '0');
  Out += Digits;
}

}  // namespace

// The lookup takes each pair's name up to its first "=" and its value up to the next "&".
// A pair without "=" (as in "a&b=2") names nothing and is skipped, so b is found there, just
// as GetFormVarNames lists it.
//
// Several occurrences of the name give their values in order, joined by CR LF. A later value
// that is the NotAvailable marker text itself counts as absent and is dropped from the end
// (the first value is always kept), so the marker never reaches the application.
std::string URLParseString(const std::string& Name, const std::string& Data,
                           const std::string& Default) {
  const std::string Key = Trim(UpperCase(Name));
  const std::string_view Marker = NotAvailable;
  std::string Result;
  std::string Decoded;  // reused for every name and value
  size_t Found = 0;
  size_t KeptLength = 0;  // Result's length without the trailing marker values
  size_t Kept = 0;

  size_t Pos = 0;
  FormPair Pair;
  while (NextPair(Data, Pos, Pair)) {
    Decoded.clear();
    AppendDecoded(Pair.Name, Decoded);
    if (!SameKey(Key, Decoded)) continue;
    Decoded.clear();
    AppendDecoded(Pair.Value, Decoded);
    std::string_view Value = TrimmedView(Decoded);
    if (Found > 0) Result += CRLF;
    Result += Value;
    ++Found;
    if (Found == 1 || Value != Marker) {
      KeptLength = Result.size();
      Kept = Found;
    }
  }
  if (Found == 0) return Default;
  if (Kept < Found) Result.resize(KeptLength);
  return Result;
}

// Names are compared exactly here (no case folding, no trimming): only a name directly
// repeated, byte for byte, is suppressed. The first comparison is with an empty name, so an
// empty name at the start is not listed.
std::unique_ptr<TStringList> THttpEngine::GetFormVarNames(const std::string& Data) {
  auto Names = std::make_unique<TStringList>();
  std::string Last;
  std::string Name;
  size_t Pos = 0;
  FormPair Pair;
  while (NextPair(Data, Pos, Pair)) {
    Name.clear();
    AppendDecoded(Pair.Name, Name);
    if (Name != Last) {
      Names->Add(Name);
      Last = Name;
    }
  }
  return Names;
}

std::string URLDecode(const std::string& S) {
  std::string Out;
  Out.reserve(S.size());
  AppendDecoded(S, Out);
  return Out;
}

std::string URLEncode(const std::string& S) {
  static const char Hex[] = "0123456789ABCDEF";
  std::string Out;
  Out.reserve(S.size() * 3);
  for (char C : S) {
    if (C == ' ') {
      Out += '+';
    } else if (C == '.' || C == '/' || C == '\\' || (C >= '0' && C <= '9') ||
               (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z')) {
      Out += C;
    } else {
      unsigned char B = static_cast<unsigned char>(C);
      Out += '%';
      Out += Hex[B >> 4];
      Out += Hex[B & 0x0F];
    }
  }
  return Out;
}

std::string EncodeSpecChar(const std::string& S) {
  std::string Out;
  Out.reserve(S.size());
  for (char C : S) {
    unsigned char B = static_cast<unsigned char>(C);
    if (C == '"' || C == '&' || C == '<' || C == '>' || B >= 160) {
      Out += "&#";
      Out += std::to_string(B);
      Out += ';';
    } else {
      Out += C;
    }
  }
  return Out;
}

std::unique_ptr<TStringList> SplitString(const std::string& S) {
  auto Lines = std::make_unique<TStringList>();
  size_t Start = 0;
  while (true) {
    size_t Cr = S.find('\r', Start);
    if (Cr == std::string::npos) break;
    Lines->Add(S.substr(Start, Cr - Start));
    Start = Cr + 1;
    if (Start < S.size() && S[Start] == '\n') ++Start;
  }
  if (Start < S.size()) Lines->Add(S.substr(Start));
  return Lines;
}

std::string WWWColor(TColor Color) {
  static const char Hex[] = "0123456789ABCDEF";
  uint32_t Value = static_cast<uint32_t>(Color);
  std::string Out = "\"#";
  for (int Shift : {0, 8, 16}) {  // red, green, blue: the low byte first
    unsigned Byte = (Value >> Shift) & 0xFF;
    Out += Hex[Byte >> 4];
    Out += Hex[Byte & 0x0F];
  }
  Out += '"';
  return Out;
}

// The local time D becomes an instant by the zone rules in force on that date (daylight saving
// only in summer), and the instant is written in Greenwich time. Any input gives a date text:
// a value that is not a number reads as 0, one outside the years 1 to 9999 is clamped.
std::string HttpDate(TDateTime D) {
  static const TDateTime First = EncodeDate(1, 1, 1);
  static const TDateTime Last = EncodeDate(9999, 12, 31) + EncodeTime(23, 59, 59, 0);
  if (!std::isfinite(D)) D = 0;
  if (D < First) D = First;
  if (D > Last) D = Last;
  Platform::CalendarTime G = Platform::UtcCalendar(DateTimeToUnix(D));

  static const char Days[] = "SunMonTueWedThuFriSat";
  static const char Months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  std::string Out;
  Out.append(Days + G.DayOfWeek * 3, 3);
  Out += ",  ";  // two blanks: the format clients of this library have always received
  AppendNumber(Out, G.Day, 2);
  Out += ' ';
  Out.append(Months + (G.Month - 1) * 3, 3);
  Out += ' ';
  AppendNumber(Out, G.Year, 4);
  Out += ' ';
  AppendNumber(Out, G.Hour, 2);
  Out += ':';
  AppendNumber(Out, G.Minute, 2);
  Out += ':';
  AppendNumber(Out, G.Second, 2);
  Out += " GMT";
  return Out;
}

}  // namespace Orvanta
