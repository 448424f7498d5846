// The scan of URL-encoded form data ("name=value" pairs joined by "&") that every lookup and
// name list shares, so they all see exactly the same pairs. Internal to the engine.
#pragma once

#include <string>
#include <string_view>

namespace Orvanta::FormText {

inline int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  return -1;
}

// Appends the URL-decoded form of Text to Out.
inline void AppendDecoded(std::string_view Text, std::string& Out) {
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

inline bool IsBlank(char C) {
  return static_cast<unsigned char>(C) <= ' ';
}

// Text without the blanks and control characters at both ends (as Trim does), as a view.
inline std::string_view TrimmedView(std::string_view Text) {
  size_t Begin = 0, End = Text.size();
  while (Begin < End && IsBlank(Text[Begin])) ++Begin;
  while (End > Begin && IsBlank(Text[End - 1])) --End;
  return Text.substr(Begin, End - Begin);
}

// True when the decoded, trimmed name equals Key ignoring ASCII case (Key is upper case).
inline bool SameKey(std::string_view Key, std::string_view DecodedName) {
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
inline bool NextPair(std::string_view Data, size_t& Pos, FormPair& Pair) {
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

}  // namespace Orvanta::FormText
