/*
 * Finds the length of an HTTP response head, its status code and a named header's value, using
 * byte positions and case-blind search.
 */
#include "HttpResponseHead.hpp"

#include "framework/SysUtils.hpp"

namespace Orvanta {

size_t ResponseHeadLength(std::string_view Response) {
  size_t Length = 0;
  while (Length < Response.size() && Length < MaxResponseHead) {
    ++Length;
    // The Length - 3 test lets CR LF CR LF end the head, because at its last LF the previous LF
    // sits three bytes back.
    if (Length >= 4 && Response[Length - 1] == '\n' &&
        (Response[Length - 2] == '\n' || Response[Length - 3] == '\n'))
      break;
  }
  return Length;
}

int ResponseStatus(std::string_view Head) {
  // The min stops substr from throwing on a head shorter than 9 characters, which then gives an
  // empty code.
  std::string Code = Trim(std::string(Head.substr(std::min<size_t>(9, Head.size()), 4)));
  int Status;
  return TryStrToInt(Code, Status) ? Status : -1;
}

std::string ResponseHeaderValue(std::string_view Head, const std::string& Name) {
  if (Name.empty()) return "";
  // Lines are found after any line feed, so heads ended by LF alone are searched too.
  const std::string Text = "\n" + UpperCase(std::string(Head));
  size_t Found = Text.find("\n" + UpperCase(Name));
  if (Found == std::string::npos) return "";
  // Start counts in Text, which is one byte longer at the front, so Start - 1 is where Head's text
  // after the name begins.
  size_t Start = Found + 1 + Name.size();  // in Head: Found + Name.size()
  size_t End = Text.find('\n', Start);
  if (End == std::string::npos) End = Text.size();
  std::string Rest(Head.substr(Start - 1, End - Start));
  if (Rest.empty() || Rest[0] != ':') return Rest;
  return Trim(Rest.substr(1));
}

}  // namespace Orvanta
