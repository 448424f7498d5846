// What the server-API hosts share about one FastCGI request: its parameters, its body (a part
// read ahead, then the rest on demand), and the answer going back, whose header the
// application may write as an HTTP status line that FastCGI wants as a "Status" header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontends/fastcgi/FastCGIServer.hpp"

struct FCGX_Request;

namespace Orvanta::Hosts {

class THostRequest {
 public:
  // Reads ahead at most PreloadLimit bytes of the body.
  THostRequest(FCGX_Request& Request, size_t PreloadLimit);

  // A parameter the web server passed (a CGI variable); null when absent.
  const char* Param(const char* Name) const;
  std::string ParamText(const char* Name) const;

  // The body's length as CONTENT_LENGTH gives it; 0 when absent or not a number. Valid is
  // false for a length that is not a number or does not fit in 32 bits.
  uint32_t ContentLength() const { return FContentLength; }
  bool ContentLengthValid() const { return FContentLengthValid; }
  // The bytes read ahead.
  std::vector<unsigned char>& Preloaded() { return FPreloaded; }
  // Reads up to Count more bytes of the body; the count read (0 at its end), -1 on failure.
  int Read(void* Buffer, int Count);

  // The request rebuilt as a client sent it: request line, header lines, blank line and the
  // part of the body read ahead.
  std::string RawRequest() const;
  // The value of a request header by its name ("Cookie"), from the HTTP_ parameters.
  bool Header(const std::string& Name, std::string& Value) const;

  // Adds header lines ("Name:Value" CR LF each) to the answer; false when one is not a valid
  // header line or the header has gone out already.
  bool AddHeaders(const std::string& Lines);
  // Writes application output. An HTTP status line at its start ("HTTP/1.0 302 Found") is sent
  // as the "Status" header; the added header lines follow the status. False once the server or
  // the visitor has gone.
  bool Write(const void* Buffer, size_t Length);
  // Answers with Status ("302 Found") and the extra header Lines (each ending CR LF) and an
  // empty body, when nothing has been written yet; false otherwise.
  bool Answer(const std::string& Status, const std::string& Lines = "");
  // Ends the answer: output held back for the status line goes out; a request that wrote
  // nothing is answered with FallbackStatus and no body.
  void Finish(const std::string& FallbackStatus);
  bool Written() const { return FHeadDone || !FPending.empty(); }

 private:
  bool Send(const char* Data, size_t Length);
  bool Send(const std::string& Text);
  bool SendHead(const std::string& FirstLine);
  FCGX_Request& FRequest;
  uint32_t FContentLength = 0;
  bool FContentLengthValid = true;
  std::vector<unsigned char> FPreloaded;
  std::string FAddedHeaders;
  std::string FPending;  // output before its first line was complete
  bool FHeadDone = false;
  bool FBroken = false;
};

// True when Line is "Name:Value" with Name an HTTP token and no CR, LF or zero byte in it.
bool IsHeaderLine(const std::string& Line);

// Serves the requests of a host started as a FastCGI application (a listening socket on
// descriptor 0, --fastcgi=ADDRESS or ORVANTA_FASTCGI_LISTEN), each with Serve on one of its
// worker threads (ORVANTA_FASTCGI_THREADS, else 8), until it is stopped. False, with Error
// set, when the host was not started as one or cannot listen where it was told to.
bool ServeAsFastCGIApplication(const TFastCGIRequestHandler& Serve, std::string& Error);

}  // namespace Orvanta::Hosts
