// The connection between the NSAPI host and its server library (ns-httpd40.so): a Session's
// csd and its netbuf's sd point to one of these, which the host makes for each request. The
// library reaches the request only through these virtual calls, so it links nothing of the
// host.
#pragma once

#include <string>

namespace Orvanta::Hosts {

class TNsapiConnection {
 public:
  virtual ~TNsapiConnection() = default;
  // Sends answer bytes; the count sent, or -1 once the visitor or the server has gone.
  virtual int Write(const char* Buffer, int Length) = 0;
  // Reads request body bytes; the count read, 0 at the end, -1 on failure.
  virtual int Read(void* Buffer, int Length) = 0;
  // Starts the answer with Status ("200 OK") and the header Lines ("Name: Value" CR LF
  // each); false when it has started already or a line is not a valid header line.
  virtual bool StartResponse(const std::string& Status, const std::string& Lines) = 0;
};

}  // namespace Orvanta::Hosts
