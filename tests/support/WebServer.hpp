// Real web servers for end-to-end tests: lighttpd, Apache 2.4 (mod_cgid) and nginx with
// fcgiwrap, each on 127.0.0.1 and a free port, serving CGI programs from a folder of its own;
// the same three passing requests to a FastCGI program; and a plain HTTP/1.0 client that
// keeps the raw answer.
#pragma once

#include <sys/types.h>

#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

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

// A web server that a test starts and stops. Its configuration, pid files, logs and
// temporary files all live in a fresh folder of its own, removed with the object. Every
// program copied into CgiFolder() is served as "/cgi-bin/<name>" (with path info after the
// name), with the extra CGI environment variables given to the constructor.
class WebServer {
 public:
  virtual ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  bool Running() const { return FRunning; }
  int Port() const { return FPort; }
  const std::string& CgiFolder() const { return FCgiFolder; }
  // Copies Program into the CGI folder as Name.
  void Install(const std::string& Program, const std::string& Name);
  const std::string& ErrorLog() const { return FErrorLog; }
  // The error log and what the server printed on its own output, for failure messages.
  std::string Diagnostics() const;
  // Lets the CGI programs write into Folder (a log folder, say). Apache and nginx started by
  // root run them as www-data, which cannot write into a folder that only root may.
  void ShareWithCgi(const std::string& Folder) const;

  // For a server that passes requests to a FastCGI program: the program's process id, once
  // it has started (waited for, bounded); 0 when there is none.
  pid_t ApplicationPid() const;
  // Sends SIGTERM to the FastCGI program and waits up to TimeoutSeconds for it to end. Gives
  // its exit status; -1 when there is no program, or when it was still running (it is then
  // killed) or ended by a signal.
  int StopApplication(int TimeoutSeconds = 15);

 protected:
  // Makes the folder (named after Kind) with its "cgi-bin" and picks the port. With
  // DropsPrivileges the server runs its CGI programs as www-data when the test runs as root.
  WebServer(const std::string& Kind, bool DropsPrivileges);
  std::string File(const std::string& Name) const { return FRoot + "/" + Name; }
  // True when CGI programs run as www-data rather than as the test's own user.
  bool SwitchesUser() const { return FSwitchUser; }
  // Starts Arguments as a process of its own group, its output going to the server's output
  // file; with AsCgiUser it first becomes the user that runs the CGI programs.
  // Environment is added to the test's own.
  bool Start(const std::vector<std::string>& Arguments, bool AsCgiUser = false,
             const std::map<std::string, std::string>& Environment = {});
  // Waits (bounded) until Path exists, or until Port (Port() when 0) accepts connections
  // when Path is empty. False when a started process ended first or time ran out.
  bool WaitUntilReady(const std::string& Path = "", int Port = 0);
  // Copies Program into the CGI folder as "Name" and writes the script that runs it with
  // Arguments, passes SIGTERM on to it and notes its pid and exit status for
  // ApplicationPid() and StopApplication(). Gives the script's path: a server that spawns
  // its FastCGI programs runs that; else StartApplication() does.
  std::string WriteLauncher(const std::string& Program, const std::string& Name,
                            const std::vector<std::string>& Arguments);
  // Starts a launcher (as the user that runs the CGI programs) with Environment and waits
  // (bounded) until the program listens on Socket (a path), or on ApplicationPort when
  // Socket is empty.
  bool StartApplication(const std::string& Launcher,
                        const std::map<std::string, std::string>& Environment,
                        const std::string& Socket, int ApplicationPort = 0);
  // A subclass's start: Starting writes the configuration for Port() and starts the
  // processes, true when they serve. Another process may take the free port between its pick
  // and the server's bind; then what started is stopped, the files it left are removed and
  // Starting runs again on a new port, a bounded number of times. Running() turns true when
  // one start succeeds.
  void StartOnFreePort(const std::function<bool()>& Starting);
  // Stops every started process, last started first.
  void Stop();

  std::string FRoot, FCgiFolder, FErrorLog;
  int FPort = 0;

 private:
  std::string FOutput;  // the servers' standard output and error
  std::vector<pid_t> FPids;
  bool FRunning = false;
  bool FSwitchUser = false;
  uid_t FUid = 0;
  gid_t FGid = 0;
};

// lighttpd with mod_cgi; runs its CGI programs as the test's user.
class Lighttpd : public WebServer {
 public:
  explicit Lighttpd(const std::map<std::string, std::string>& CgiEnvironment = {});
};

// Apache 2.4 with the event MPM and mod_cgid, the CGI folder under ScriptAlias.
class Apache : public WebServer {
 public:
  explicit Apache(const std::map<std::string, std::string>& CgiEnvironment = {});
};

// nginx passing /cgi-bin/ to fcgiwrap on a Unix socket in the server's folder.
class NginxFcgiwrap : public WebServer {
 public:
  explicit NginxFcgiwrap(const std::map<std::string, std::string>& CgiEnvironment = {});
};

// The FastCGI fixtures: each runs a copy of Program of its own, installed in CgiFolder() as
// "/cgi-bin/<Name>" (so that what the program keeps beside itself stays in the fixture's
// folder), with Environment both in the program's environment and in every request's
// parameters. Stopping the fixture stops the program; StopApplication() does it first and
// tells how it ended.

// lighttpd with mod_fastcgi "bin-path": lighttpd spawns the program with the listening
// socket (a Unix socket in the fixture's folder) on descriptor 0, one process.
class LighttpdFastCgi : public WebServer {
 public:
  LighttpdFastCgi(const std::string& Program, const std::string& Name,
                  const std::map<std::string, std::string>& Environment = {});
};

// Apache 2.4 handing the CGI folder to mod_proxy_fcgi; the program, started by the fixture,
// listens on a free loopback port given in ORVANTA_FASTCGI_LISTEN.
class ApacheProxyFcgi : public WebServer {
 public:
  ApacheProxyFcgi(const std::string& Program, const std::string& Name,
                  const std::map<std::string, std::string>& Environment = {});
};

// nginx with fastcgi_pass to the program, started by the fixture with "--fastcgi=" and a
// Unix socket in the fixture's folder.
class NginxFastCgi : public WebServer {
 public:
  NginxFastCgi(const std::string& Program, const std::string& Name,
               const std::map<std::string, std::string>& Environment = {});
  // The Unix socket the program listens on.
  std::string ApplicationSocket() const { return File("application.sock"); }
};

// The three FastCGI fixtures, for a table of tests run behind each.
struct FastCgiServerKind {
  const char* Name;
  std::unique_ptr<WebServer> (*Start)(const std::string& Program, const std::string& Name,
                                      const std::map<std::string, std::string>& Environment);
};
extern const FastCgiServerKind FastCgiServerKinds[3];
// Names the server in gtest's messages instead of the struct's bytes.
void PrintTo(const FastCgiServerKind& Kind, std::ostream* Out);

// Sends the start of a request (its head and part of its body) to 127.0.0.1:Port, calls
// BeforeHangingUp, and closes the connection without reading, as a visitor who gives up in
// the middle.
void SendAndHangUp(int Port, const std::string& RequestStart,
                   const std::function<void()>& BeforeHangingUp = {});

// A TCP port on 127.0.0.1 that nothing listens on right now.
int FreeLoopbackPort();

// Where the build put a test program (from the environment the test runner sets).
std::string BuildFile(const std::string& RelativePath);

}  // namespace OrvantaTest
