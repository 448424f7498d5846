// A real web server for end-to-end tests: lighttpd on 127.0.0.1, on a free port, serving CGI
// programs from a folder of its own; and a plain HTTP/1.0 client that keeps the raw answer.
#pragma once

#include <map>
#include <string>

namespace OrvantaTest {

struct HttpResponse {
  bool Received = false;  // a status line came back
  int Status = 0;
  std::map<std::string, std::string> Headers;  // names in lower case
  std::string Body;
  std::string Raw;
};

// Sends one request to 127.0.0.1:Port and reads the answer until the server closes.
HttpResponse HttpRequest(int Port, const std::string& Method, const std::string& Target,
                         const std::string& Body = "",
                         const std::map<std::string, std::string>& Headers = {});

class Lighttpd {
 public:
  // Serves every program copied into CgiFolder() under "/cgi-bin/<name>", with the extra
  // CGI environment variables given.
  explicit Lighttpd(const std::map<std::string, std::string>& CgiEnvironment = {});
  ~Lighttpd();
  bool Running() const { return FPid > 0; }
  int Port() const { return FPort; }
  const std::string& CgiFolder() const { return FCgiFolder; }
  // Links Program into the CGI folder as Name.
  void Install(const std::string& Program, const std::string& Name);
  const std::string& ErrorLog() const { return FErrorLog; }

 private:
  std::string FRoot, FCgiFolder, FErrorLog;
  int FPort = 0;
  int FPid = -1;
};

// A TCP port on 127.0.0.1 that nothing listens on right now.
int FreeLoopbackPort();

// Where the build put a test program (from the environment the test runner sets).
std::string BuildFile(const std::string& RelativePath);

}  // namespace OrvantaTest
