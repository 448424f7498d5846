// Text coding for HTTP and HTML: the form-data scan and name list, URL coding, HTML character
// references, line splitting, colour attributes and HTTP dates.
//
// Form data is kept as one URL-encoded text ("name=value" pairs joined by "&") and scanned on
// every lookup. The scans below walk it once with indices into the caller's text: no copy of
// the data, no recursion, and a name buffer reused from pair to pair, so a long form with
// thousands of pairs costs one linear pass per lookup.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "../platform/Time.hpp"
#include "FormText.hpp"
#include "HttpEng.hpp"

namespace Orvanta {

using namespace FormText;

namespace {

const char* const CRLF = "\r\n";

// Appends a non-negative Value in decimal, with leading zeros up to Width digits.
void AppendNumber(std::string& Out, int Value, size_t Width) {
  std::string Digits = std::to_string(Value);
  if (Digits.size() < Width) Out.append(Width - Digits.size(), '0');
  Out += Digits;
}

// The length of the well-formed UTF-8 sequence of two to four bytes at S[At], with its code
// point; 0 when there is none (a stray continuation byte, a cut sequence, an overlong form, a
// surrogate or a value beyond U+10FFFF).
size_t Utf8SequenceAt(const std::string& S, size_t At, uint32_t& CodePoint) {
  const unsigned char Lead = static_cast<unsigned char>(S[At]);
  size_t Length;
  uint32_t Min;
  if (Lead >= 0xC2 && Lead <= 0xDF) {
    Length = 2, Min = 0x80, CodePoint = Lead & 0x1F;
  } else if (Lead >= 0xE0 && Lead <= 0xEF) {
    Length = 3, Min = 0x800, CodePoint = Lead & 0x0F;
  } else if (Lead >= 0xF0 && Lead <= 0xF4) {
    Length = 4, Min = 0x10000, CodePoint = Lead & 0x07;
  } else {
    return 0;
  }
  if (S.size() - At < Length) return 0;
  for (size_t K = 1; K < Length; ++K) {
    const unsigned char Next = static_cast<unsigned char>(S[At + K]);
    if ((Next & 0xC0) != 0x80) return 0;
    CodePoint = (CodePoint << 6) | (Next & 0x3F);
  }
  if (CodePoint < Min || CodePoint > 0x10FFFF || (CodePoint >= 0xD800 && CodePoint <= 0xDFFF))
    return 0;
  return Length;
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
  auto Reference = [&Out](uint32_t CodePoint) {
    Out += "&#";
    Out += std::to_string(CodePoint);
    Out += ';';
  };
  for (size_t I = 0; I < S.size(); ++I) {
    const char C = S[I];
    const unsigned char B = static_cast<unsigned char>(C);
    if (B >= 0x80) {
      uint32_t CodePoint = 0;
      const size_t Length = Utf8SequenceAt(S, I, CodePoint);
      if (Length > 0) {
        // Code points below 160 are control characters, which a reference would not name
        // (browsers read "&#128;" to "&#159;" as Windows-1252): their bytes stay as sent.
        if (CodePoint >= 160)
          Reference(CodePoint);
        else
          Out.append(S, I, Length);
        I += Length - 1;
      } else if (B >= 160) {
        Reference(B);
      } else {
        Out += C;
      }
    } else if (C == '"' || C == '\'' || C == '&' || C == '<' || C == '>') {
      Reference(B);
    } else {
      Out += C;
    }
  }
  return Out;
}

bool IsHttpToken(const std::string& S) {
  if (S.empty()) return false;
  for (unsigned char C : S) {
    if (C <= 32 || C >= 127) return false;
    if (std::strchr("\"(),/:;<=>?@[\\]{}", C) != nullptr) return false;
  }
  return true;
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
