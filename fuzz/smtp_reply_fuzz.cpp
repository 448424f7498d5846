// Feeds arbitrary bytes to the mail component's text work: the reply framing, the address
// lists and the DATA phase's encoder. Checked besides "no crash":
//  - a complete reply ends with a line feed inside the input, and its code is -1 or 0..999;
//  - address lists come out on one line;
//  - the encoder's output has CR LF line ends only and no line that is a lone "." (which
//    would end the DATA phase), and removing one leading dot per line gives back the input
//    with its line ends made CR LF.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzCheck.hpp"
#include "net/SmtpText.hpp"

using namespace Orvanta;
using OrvantaFuzz::Check;

namespace {

// The input with every line end (CR LF, CR, LF) made CR LF.
std::string CrLfLines(const std::string& Text) {
  std::string Out;
  for (size_t I = 0; I < Text.size(); ++I) {
    if (Text[I] == '\r' || Text[I] == '\n') {
      if (Text[I] == '\r' && I + 1 < Text.size() && Text[I + 1] == '\n') ++I;
      Out += "\r\n";
    } else {
      Out += Text[I];
    }
  }
  return Out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Bytes, size_t Size) {
  const std::string Input(reinterpret_cast<const char*>(Bytes), Size);

  size_t Length = SmtpReplyLength(Input);
  Check(Length <= Input.size(), "reply longer than the input");
  if (Length > 0) Check(Input[Length - 1] == '\n', "reply not ended by a line feed");
  int Code = SmtpReplyCode(Input);
  Check(Code >= -1 && Code <= 999, "reply code out of range");

  for (bool WithNames : {false, true}) {
    std::string List = FormatAddressList(Input, WithNames);
    Check(List.find_first_of("\r\n") == std::string::npos, "address list on several lines");
  }

  // Encoded in two pieces, so that a CR LF split between them is exercised.
  TSmtpDataEncoder Encoder;
  size_t Half = Input.size() / 2;
  std::string Out = Encoder.Encode(Input.substr(0, Half));
  Out += Encoder.Encode(Input.substr(Half));
  Out += Encoder.Finish();
  std::string Unstuffed;
  bool LineStart = true;
  for (size_t I = 0; I < Out.size(); ++I) {
    char C = Out[I];
    if (C == '\r') Check(I + 1 < Out.size() && Out[I + 1] == '\n', "bare CR in the output");
    if (C == '\n') Check(I > 0 && Out[I - 1] == '\r', "bare LF in the output");
    if (LineStart && C == '.') {
      Check(Out.compare(I, 3, ".\r\n") != 0, "a lone dot line in the output");
      ++I;  // the receiver drops the first dot
      if (I >= Out.size()) break;
      C = Out[I];
    }
    Unstuffed += C;
    LineStart = C == '\n';
  }
  Check(Unstuffed == CrLfLines(Input), "unstuffed output differs from the input");
  return 0;
}
