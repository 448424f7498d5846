// Feeds arbitrary bytes to the HTTP client's response-head reading. The input is split at its
// first NUL byte: the part before it is a header name looked up, the rest the response (with
// no NUL, the whole input is both). Checked besides "no crash":
//  - the head is no longer than the response and than MaxResponseHead;
//  - a head that stops early ends with its blank line (LF LF or LF CR LF);
//  - a header value found by a full name (one followed by ":") holds no line feed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzCheck.hpp"
#include "net/HttpResponseHead.hpp"

using namespace Orvanta;
using OrvantaFuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Bytes, size_t Size) {
  const std::string Input(reinterpret_cast<const char*>(Bytes), Size);
  size_t Nul = Input.find('\0');
  const std::string Name = Nul == std::string::npos ? Input : Input.substr(0, Nul);
  const std::string Response = Nul == std::string::npos ? Input : Input.substr(Nul + 1);

  size_t Length = ResponseHeadLength(Response);
  Check(Length <= Response.size() && Length <= MaxResponseHead, "head too long");
  if (Length < Response.size() && Length < MaxResponseHead)
    Check(Length >= 4 && Response[Length - 1] == '\n' &&
              (Response[Length - 2] == '\n' || Response[Length - 3] == '\n'),
          "head stopped before its blank line");
  const std::string Head = Response.substr(0, Length);
  int Status = ResponseStatus(Head);
  (void)Status;
  std::string Value = ResponseHeaderValue(Head, Name);
  Check(Value.size() <= Head.size(), "value longer than the head");
  if (!Value.empty()) Check(Value.find('\n') == std::string::npos, "value spans lines");
  return 0;
}
