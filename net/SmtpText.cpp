#include "SmtpText.hpp"

#include <cctype>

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
  std::string Out;
  size_t Chars = (Data.size() + 2) / 3 * 4;
  Out.reserve(Chars + (LineLength > 0 ? (Chars / LineLength + 1) * 2 : 0));
  size_t InLine = 0;
  for (size_t I = 0; I < Data.size(); I += 3) {
    size_t Count = Data.size() - I < 3 ? Data.size() - I : 3;
    uint32_t Group = static_cast<uint32_t>(static_cast<unsigned char>(Data[I])) << 16;
    if (Count > 1) Group |= static_cast<uint32_t>(static_cast<unsigned char>(Data[I + 1])) << 8;
    if (Count > 2) Group |= static_cast<unsigned char>(Data[I + 2]);
    Out += Alphabet[(Group >> 18) & 63];
    Out += Alphabet[(Group >> 12) & 63];
    Out += Count > 1 ? Alphabet[(Group >> 6) & 63] : '=';
    Out += Count > 2 ? Alphabet[Group & 63] : '=';
    InLine += 4;
    if (LineLength > 0 && InLine >= LineLength) {
      Out += "\r\n";
      InLine = 0;
    }
  }
  if (LineLength > 0 && InLine > 0) Out += "\r\n";
  return Out;
}

std::string TSmtpDataEncoder::Encode(std::string_view Piece) {
  std::string Out;
  Out.reserve(Piece.size() + Piece.size() / 32 + 4);
  for (char C : Piece) {
    if (FPendingCR) {
      FPendingCR = false;
      Out += "\r\n";
      FAtLineStart = true;
      if (C == '\n') continue;
    }
    if (C == '\r') {
      FPendingCR = true;
    } else if (C == '\n') {
      Out += "\r\n";
      FAtLineStart = true;
    } else {
      if (FAtLineStart && C == '.') Out += '.';
      Out += C;
      FAtLineStart = false;
    }
  }
  return Out;
}

std::string TSmtpDataEncoder::Finish() {
  if (!FPendingCR) return "";
  FPendingCR = false;
  FAtLineStart = true;
  return "\r\n";
}

}  // namespace Orvanta
