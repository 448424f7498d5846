// The text work of the mail component, free of any socket: reply framing, address lists,
// Base64, and the DATA phase's line ends and dot-stuffing. Kept apart so that it can be tested
// and fuzzed on its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Orvanta {

// The length of the first complete SMTP reply at the start of Received: every line up to and
// including the last one, which is three characters and a blank (or three characters alone)
// followed by LF. 0 while the reply is not complete.
size_t SmtpReplyLength(std::string_view Received);
// The code that starts a reply (its first three characters as a number), or -1.
int SmtpReplyCode(std::string_view Reply);

// An address list ("Name <a@b>, c@d" or ";"-separated) as "<a@b>,<c@d>", or with
// WithNames as "Name <a@b>,<c@d>". Entries without an address are left out.
std::string FormatAddressList(const std::string& List, bool WithNames);

// CR and LF replaced by blanks, so that a value cannot start a header line or a command.
std::string SingleLine(std::string Text);

// Standard Base64 with "=" padding; with LineLength > 0, lines of that many characters, each
// followed by CR LF (a shorter last line too).
std::string Base64Encode(std::string_view Data, size_t LineLength = 0);

// Turns text into what may travel in the DATA phase: every line end becomes CR LF (a bare CR
// or LF too, so no text can end the DATA phase early or start a second message), and every
// dot at the start of a line is doubled (the receiver removes one). It keeps its place across
// pieces, so a CR at the end of one piece and an LF at the start of the next are one line end.
class TSmtpDataEncoder {
 public:
  std::string Encode(std::string_view Piece);
  // The same, appended to Out.
  void Encode(std::string_view Piece, std::string& Out);
  // Ends a CR left pending by the last piece.
  std::string Finish();

 private:
  bool FAtLineStart = true;
  bool FPendingCR = false;
};

}  // namespace Orvanta
