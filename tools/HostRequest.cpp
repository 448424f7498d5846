/*
 * Adapts one FastCGI request from fcgiapp to the engine's host interface: it reads parameters,
 * preloads up to a limit of the body when built, rebuilds raw HTTP request text from the CGI
 * variables, and turns the program's HTTP-style answer into a CGI answer. Output goes through
 * Write, which holds bytes back until the first line ends or MaxFirstLine is reached. SendHead
 * then swaps an "HTTP/" status line for a "Status:" header and places the lines given to
 * AddHeaders, and later bytes go straight out. Finish must run last so that held bytes, or a
 * fallback status when nothing was sent, still go out. After one failed write, FBroken stops all
 * output.
 */
#include "HostRequest.hpp"

#include <fcgiapp.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "engine/HttpEng.hpp"
#include "frontends/fastcgi/FastCGIEng.hpp"

namespace Orvanta::Hosts {

namespace {
// The longest first line held back while waiting for its end; output that has none by then is
// passed on as it is.
constexpr size_t MaxFirstLine = 8192;

bool StartsWith(const std::string& S, const char* Prefix) {
  return S.compare(0, std::strlen(Prefix), Prefix) == 0;
}

// "HTTP_USER_AGENT" -> "User-Agent".
std::string HeaderName(const std::string& Variable) {
  std::string Name;
  bool Upper = true;
  for (char C : Variable) {
    if (C == '_') {
      Name += '-';
      Upper = true;
    } else {
      Name += Upper ? C : static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
      Upper = false;
    }
  }
  return Name;
}
}  // namespace

// The three-byte string puts NUL in the search set as well, so a line with CR, LF or NUL anywhere
// is refused.
bool IsHeaderLine(const std::string& Line) {
  const size_t Colon = Line.find(':');
  if (Colon == std::string::npos || !IsHttpToken(Line.substr(0, Colon))) return false;
  return Line.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

THostRequest::THostRequest(FCGX_Request& Request, size_t PreloadLimit) : FRequest(Request) {
  const std::string Length = ParamText("CONTENT_LENGTH");
  if (!Length.empty()) {
    char* End = nullptr;
    const unsigned long long Value = std::strtoull(Length.c_str(), &End, 10);
    // strtoull accepts leading blanks and signs, so the first character must also be a digit: "12"
    // gives 12, while " 12", "-1", "12x" or a value over 32 bits leave the length 0 and invalid.
    FContentLengthValid =
        *End == '\0' && std::isdigit(static_cast<unsigned char>(Length[0])) && Value <= UINT32_MAX;
    FContentLength = FContentLengthValid ? static_cast<uint32_t>(Value) : 0;
  }
  // Length 100 with a limit of 64 preloads 64 bytes; a short read or error keeps only what
  // arrived.
  FPreloaded.resize(std::min<size_t>(FContentLength, PreloadLimit));
  size_t Got = 0;
  while (Got < FPreloaded.size()) {
    const int N = Read(FPreloaded.data() + Got, static_cast<int>(FPreloaded.size() - Got));
    if (N <= 0) break;
    Got += static_cast<size_t>(N);
  }
  FPreloaded.resize(Got);
}

const char* THostRequest::Param(const char* Name) const {
  return FCGX_GetParam(Name, FRequest.envp);
}

std::string THostRequest::ParamText(const char* Name) const {
  const char* Value = Param(Name);
  return Value != nullptr ? Value : "";
}

int THostRequest::Read(void* Buffer, int Count) {
  if (Count <= 0) return 0;
  const int N = FCGX_GetStr(static_cast<char*>(Buffer), Count, FRequest.in);
  // Only a stream error gives -1; end of input gives 0.
  if (N <= 0 && FCGX_GetError(FRequest.in) != 0) return -1;
  return std::max(N, 0);
}

std::string THostRequest::RawRequest() const {
  std::string Raw = ParamText("REQUEST_METHOD") + " " + ParamText("REQUEST_URI") + " " +
                    ParamText("SERVER_PROTOCOL") + "\r\n";
  // Only HTTP_ variables become header lines; CONTENT_TYPE and CONTENT_LENGTH come without that
  // prefix and are added below. The body holds only the preloaded bytes.
  for (char** Variable = FRequest.envp; Variable != nullptr && *Variable != nullptr; ++Variable) {
    const std::string Pair = *Variable;
    const size_t Equals = Pair.find('=');
    if (Equals == std::string::npos || !StartsWith(Pair, "HTTP_")) continue;
    Raw += HeaderName(Pair.substr(5, Equals - 5)) + ": " + Pair.substr(Equals + 1) + "\r\n";
  }
  if (const char* Type = Param("CONTENT_TYPE"))
    Raw += std::string("Content-Type: ") + Type + "\r\n";
  if (FContentLength > 0) Raw += "Content-Length: " + std::to_string(FContentLength) + "\r\n";
  Raw += "\r\n";
  Raw.append(FPreloaded.begin(), FPreloaded.end());
  return Raw;
}

bool THostRequest::Header(const std::string& Name, std::string& Value) const {
  std::string Variable = "HTTP_";
  for (char C : Name)
    Variable += C == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
  const char* Found = Param(Variable.c_str());
  // "Content-Type" maps to HTTP_CONTENT_TYPE, which CGI does not set, so the lookup falls back to
  // the plain variable.
  if (Found == nullptr && Variable == "HTTP_CONTENT_TYPE") Found = Param("CONTENT_TYPE");
  if (Found == nullptr && Variable == "HTTP_CONTENT_LENGTH") Found = Param("CONTENT_LENGTH");
  if (Found == nullptr) return false;
  Value = Found;
  return true;
}

bool THostRequest::AddHeaders(const std::string& Lines) {
  // Once the head is out it is too late. Every line needs its CRLF, so "A: 1" alone is refused and
  // nothing is kept.
  if (FHeadDone) return false;
  size_t Pos = 0;
  while (Pos < Lines.size()) {
    const size_t End = Lines.find("\r\n", Pos);
    if (End == std::string::npos || !IsHeaderLine(Lines.substr(Pos, End - Pos))) return false;
    Pos = End + 2;
  }
  FAddedHeaders += Lines;
  return true;
}

bool THostRequest::Send(const char* Data, size_t Length) {
  if (FBroken) return false;
  if (Length == 0) return true;
  // A short write marks the request broken, and every later Send returns false.
  if (FCGX_PutStr(Data, static_cast<int>(Length), FRequest.out) != static_cast<int>(Length))
    FBroken = true;
  return !FBroken;
}

bool THostRequest::Send(const std::string& Text) {
  return Send(Text.data(), Text.size());
}

// "HTTP/1.0 200 OK" becomes "Status: 200 OK"; any other first line (a header line) is kept.
// The added header lines follow the status, or come first.
bool THostRequest::SendHead(const std::string& FirstLine) {
  FHeadDone = true;
  // "HTTP/1.0 200 OK" becomes "Status: 200 OK", while "HTTP/1.1 OK" fails the three-digit test and
  // becomes "502 Bad Gateway".
  if (StartsWith(FirstLine, "HTTP/")) {
    const size_t Blank = FirstLine.find(' ');
    const std::string Status = Blank == std::string::npos ? "" : FirstLine.substr(Blank + 1);
    const bool Valid =
        Status.size() >= 3 && std::all_of(Status.begin(), Status.begin() + 3, ::isdigit);
    return Send("Status: " + (Valid ? Status : std::string("502 Bad Gateway")) + "\r\n" +
                FAddedHeaders);
  }
  return Send(FAddedHeaders + FirstLine);
}

bool THostRequest::Write(const void* Buffer, size_t Length) {
  const char* Data = static_cast<const char*>(Buffer);
  if (FHeadDone) return Send(Data, Length);
  FPending.append(Data, Length);
  const size_t End = FPending.find("\r\n");
  // Keeps buffering until a CRLF arrives or MaxFirstLine bytes have gathered.
  if (End == std::string::npos && FPending.size() < MaxFirstLine) return !FBroken;
  const size_t Cut = End == std::string::npos ? FPending.size() : End + 2;
  std::string Rest = FPending.substr(Cut);
  const std::string First = FPending.substr(0, Cut);
  FPending.clear();
  // A status line's own line end belongs to it; SendHead writes one.
  const bool Status = StartsWith(First, "HTTP/");
  // Whatever followed the first line goes out right after the head.
  return SendHead(Status && End != std::string::npos ? First.substr(0, End) : First) && Send(Rest);
}

bool THostRequest::Answer(const std::string& Status, const std::string& Lines) {
  if (Written()) return false;
  FHeadDone = true;
  return Send("Status: " + Status + "\r\n" + FAddedHeaders + Lines + "\r\n");
}

void THostRequest::Finish(const std::string& FallbackStatus) {
  // Held bytes that never reached a line end are still sent as the head.
  if (!FHeadDone && !FPending.empty()) {
    const std::string Pending = FPending;
    FPending.clear();
    SendHead(Pending);
    return;
  }
  // With nothing written at all, the fallback status is answered with an empty body.
  if (!FHeadDone) Answer(FallbackStatus, "Content-Length: 0\r\n");
}

bool ServeAsFastCGIApplication(const TFastCGIRequestHandler& Serve, std::string& Error) {
  int Socket = -1;
  try {
    Socket = FastCGIListeningSocket();
  } catch (const std::exception& Failure) {
    Error = Failure.what();
    return false;
  }
  // A negative socket means no FastCGI listener was handed over.
  if (Socket < 0) {
    Error = "not started as a FastCGI application (see --fastcgi=ADDRESS)";
    return false;
  }
  ServeFastCGIRequests(Socket, FastCGIThreadsSetting(8), Serve);
  return true;
}

}  // namespace Orvanta::Hosts
