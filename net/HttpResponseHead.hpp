// Reading the head of an HTTP response (status line and header lines) as the URL request
// component does; free of any socket so that it can be tested and fuzzed on its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Orvanta {

// The most a response head may take; a longer one is cut here.
constexpr size_t MaxResponseHead = 4095;

// The length of the head at the start of Response: up to and including the line feed that
// ends it (LF LF or LF CR LF), or MaxResponseHead bytes, or all of Response when it ends first.
size_t ResponseHeadLength(std::string_view Response);
// The status code of a head: characters 10 to 13 of its first line ("HTTP/1.0 200 OK" gives
// 200), blanks trimmed; -1 when they are not a number.
int ResponseStatus(std::string_view Head);
// The value of the header line Name (ignoring case) that starts a line of Head, blanks and CR
// trimmed. When Name matched only the start of a longer header name, the rest of that line is
// given unchanged. Empty when no line starts with Name.
std::string ResponseHeaderValue(std::string_view Head, const std::string& Name);

}  // namespace Orvanta
