#include "SmtpText.hpp"

#include <algorithm>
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

std::string Base64Encode(std::string_view Data, size_t LineLength) {
  static const char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const size_t Groups = (Data.size() + 2) / 3;
  // A line ends after the group that reaches LineLength characters.
  const size_t GroupsPerLine = LineLength > 0 ? (LineLength + 3) / 4 : Groups + 1;
  const size_t Lines = LineLength > 0 ? (Groups + GroupsPerLine - 1) / GroupsPerLine : 0;
  std::string Out(Groups * 4 + Lines * 2, '\0');
  char* To = Out.data();
  const auto* From = reinterpret_cast<const unsigned char*>(Data.data());
  const auto* End = From + Data.size();
  size_t InLine = 0;
  auto EndLine = [&] {
    if (++InLine < GroupsPerLine) return;
    *To++ = '\r';
    *To++ = '\n';
    InLine = 0;
  };
  for (; End - From >= 3; From += 3) {
    const uint32_t Group = (uint32_t{From[0]} << 16) | (uint32_t{From[1]} << 8) | From[2];
    To[0] = Alphabet[Group >> 18];
    To[1] = Alphabet[(Group >> 12) & 63];
    To[2] = Alphabet[(Group >> 6) & 63];
    To[3] = Alphabet[Group & 63];
    To += 4;
    EndLine();
  }
  if (From < End) {
    const bool Two = End - From == 2;
    const uint32_t Group = (uint32_t{From[0]} << 16) | (Two ? uint32_t{From[1]} << 8 : 0);
    To[0] = Alphabet[Group >> 18];
    To[1] = Alphabet[(Group >> 12) & 63];
    To[2] = Two ? Alphabet[(Group >> 6) & 63] : '=';
    To[3] = '=';
    To += 4;
    EndLine();
  }
  if (LineLength > 0 && InLine > 0) {
    *To++ = '\r';
    *To++ = '\n';
  }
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
