// A FastCGI client that speaks the protocol itself over a Unix socket: the web server's side
// without a web server, so a test can send many requests over one kept connection quickly and
// see the program's raw answer.
#pragma once

#include <map>
#include <string>

namespace OrvantaTest {

class FastCGIClient {
 public:
  // Connects to the Unix socket at Path; Connected() tells whether that worked.
  explicit FastCGIClient(const std::string& Path);
  ~FastCGIClient();
  FastCGIClient(const FastCGIClient&) = delete;
  FastCGIClient& operator=(const FastCGIClient&) = delete;
  bool Connected() const { return FSocket >= 0; }

  // Sends one responder request with Params and Body, keeping the connection for the next,
  // and returns what the program wrote to its output stream ("" with Ok false when the
  // connection failed or the answer did not end properly).
  std::string Request(const std::map<std::string, std::string>& Params, const std::string& Body,
                      bool& Ok);

 private:
  bool SendRecord(unsigned char Type, const std::string& Content);
  int FSocket = -1;
};

// The number of descriptors the process Pid has open, and its resident memory in kB; -1 when
// they cannot be read.
int OpenDescriptors(int Pid);
long ResidentKilobytes(int Pid);

}  // namespace OrvantaTest
