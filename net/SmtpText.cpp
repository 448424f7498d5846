#include "SmtpText.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>

#include "framework/SysUtils.hpp"

namespace Orvanta {

namespace {

bool IsDigit(char C) {
  return C >= '0' && C <= '9';
}

// A reply's last line: three digits then a blank or the line end.
bool IsLastLine(std::string_view Line) {
  if (Line.size() < 3 || !IsDigit(Line[0]) || !IsDigit(Line[1]) || !IsDigit(Line[2])) return false;
  return Line.size() == 3 || Line[3] == ' ' || Line[3] == '\r';
}

}  // namespace

size_t SmtpReplyLength(std::string_view Received) {
  size_t Start = 0;
  while (Start < Received.size()) {
    size_t End = Received.find('\n', Start);
    if (End == std::string_view::npos) return 0;
    if (IsLastLine(Received.substr(Start, End - Start))) return End + 1;
    Start = End + 1;
  }
  return 0;
}

int SmtpReplyCode(std::string_view Reply) {
  if (Reply.size() < 3 || !IsDigit(Reply[0]) || !IsDigit(Reply[1]) || !IsDigit(Reply[2])) return -1;
  return (Reply[0] - '0') * 100 + (Reply[1] - '0') * 10 + (Reply[2] - '0');
}

std::string FormatAddressList(const std::string& List, bool WithNames) {
  std::string Result;
  std::string Rest = Trim(List);
  while (Rest.size() > 1) {
    size_t Cut = Rest.find(',');
    if (Cut == std::string::npos) Cut = Rest.find(';');
    std::string Entry = Trim(Rest.substr(0, Cut));
    Rest = Cut == std::string::npos ? "" : Trim(Rest.substr(Cut + 1));
    // The address is what follows the last "<" or blank; a display name stands before it.
    std::string Name, Address = Entry;
    for (size_t I = Entry.size(); I-- > 0;) {
      unsigned char C = static_cast<unsigned char>(Entry[I]);
      if (C == '<' || C < '!') {
        Name = Trim(Entry.substr(0, I));
        if (!Name.empty()) Address = Trim(Entry.substr(I + 1));
        break;
      }
    }
    std::string Clean;
    for (char C : Address)
      if (C != '<' && C != '>' && C != ',') Clean += C;
    if (Clean.empty()) continue;
    if (!Result.empty()) Result += ",";
    Result += WithNames ? Trim(SingleLine(Name) + " <" + Clean + ">") : "<" + Clean + ">";
  }
  return Result;
}

std::string SingleLine(std::string Text) {
  for (char& C : Text)
    if (C == '\r' || C == '\n') C = ' ';
  return Text;
}

namespace {

constexpr char Base64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two Base64 characters of each 12-bit value: a group of three bytes is two lookups.
constexpr auto Base64Pairs = [] {
  std::array<std::array<char, 2>, 4096> Pairs{};
  for (size_t I = 0; I < Pairs.size(); ++I)
    Pairs[I] = {Base64Alphabet[I >> 6], Base64Alphabet[I & 63]};
  return Pairs;
}();

}  // namespace

std::string Base64Encode(std::string_view Data, size_t LineLength) {
  const size_t Groups = (Data.size() + 2) / 3;
  // A line ends after the group that reaches LineLength characters.
  const size_t GroupsPerLine = LineLength > 0 ? (LineLength + 3) / 4 : Groups + 1;
  const size_t Lines = LineLength > 0 ? (Groups + GroupsPerLine - 1) / GroupsPerLine : 0;
  std::string Out(Groups * 4 + Lines * 2, '\0');
  char* To = Out.data();
  const auto* From = reinterpret_cast<const unsigned char*>(Data.data());
  size_t Whole = Data.size() / 3;
  size_t InLine = 0;
  auto EndLine = [&] {
    *To++ = '\r';
    *To++ = '\n';
    InLine = 0;
  };
  while (Whole > 0) {
    const size_t Run = std::min(Whole, GroupsPerLine - InLine);
    for (size_t I = 0; I < Run; ++I, From += 3, To += 4) {
      const uint32_t Group = (uint32_t{From[0]} << 16) | (uint32_t{From[1]} << 8) | From[2];
      std::memcpy(To, Base64Pairs[Group >> 12].data(), 2);
      std::memcpy(To + 2, Base64Pairs[Group & 4095].data(), 2);
    }
    Whole -= Run;
    InLine += Run;
    if (InLine == GroupsPerLine) EndLine();
  }
  const size_t Rest = Data.size() % 3;
  if (Rest > 0) {
    const uint32_t Group = (uint32_t{From[0]} << 16) | (Rest == 2 ? uint32_t{From[1]} << 8 : 0);
    To[0] = Base64Alphabet[Group >> 18];
    To[1] = Base64Alphabet[(Group >> 12) & 63];
    To[2] = Rest == 2 ? Base64Alphabet[(Group >> 6) & 63] : '=';
    To[3] = '=';
    To += 4;
    if (++InLine == GroupsPerLine) EndLine();
  }
  if (LineLength > 0 && InLine > 0) EndLine();
  return Out;
}

void TSmtpDataEncoder::Encode(std::string_view Piece, std::string& Out) {
  const char* P = Piece.data();
  const char* const End = P + Piece.size();
  // The next CR and LF at or after P, found again only once P has passed them, so that the
  // work stays linear whatever mix of line ends the text holds.
  auto Find = [End](const char* From, char C) {
    const void* Hit = std::memchr(From, C, static_cast<size_t>(End - From));
    return Hit != nullptr ? static_cast<const char*>(Hit) : End;
  };
  const char* NextCR = Find(P, '\r');
  const char* NextLF = Find(P, '\n');
  while (P < End) {
    if (FPendingCR) {
      FPendingCR = false;
      Out += "\r\n";
      FAtLineStart = true;
      if (*P == '\n') {
        NextLF = Find(++P, '\n');
        continue;
      }
    }
    // The run of other characters up to the next line end goes out as it is, after a second
    // dot when it starts a line with one.
    const char* Stop = std::min(NextCR, NextLF);
    if (Stop > P) {
      if (FAtLineStart && *P == '.') Out += '.';
      Out.append(P, Stop);
      FAtLineStart = false;
    }
    if (Stop == End) break;
    if (*Stop == '\r') {
      FPendingCR = true;
      NextCR = Find(Stop + 1, '\r');
    } else {
      Out += "\r\n";
      FAtLineStart = true;
      NextLF = Find(Stop + 1, '\n');
    }
    P = Stop + 1;
  }
}

std::string TSmtpDataEncoder::Encode(std::string_view Piece) {
  std::string Out;
  Out.reserve(Piece.size() + Piece.size() / 32 + 4);
  Encode(Piece, Out);
  return Out;
}

std::string TSmtpDataEncoder::Finish() {
  if (!FPendingCR) return "";
  FPendingCR = false;
  FAtLineStart = true;
  return "\r\n";
}

}  // namespace Orvanta
