#include "WebServer.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace OrvantaTest {

namespace {
int Connect(int Port) {
  int Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_port = htons(static_cast<uint16_t>(Port));
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0) {
    close(Fd);
    return -1;
  }
  timeval Timeout{30, 0};
  setsockopt(Fd, SOL_SOCKET, SO_RCVTIMEO, &Timeout, sizeof Timeout);
  return Fd;
}

}  // namespace

int FreeLoopbackPort() {
  int Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof Address);
  socklen_t Length = sizeof Address;
  getsockname(Fd, reinterpret_cast<sockaddr*>(&Address), &Length);
  close(Fd);
  return ntohs(Address.sin_port);
}

namespace {

std::string Lower(std::string S) {
  for (char& C : S) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return S;
}
}  // namespace

HttpResponse HttpRequest(int Port, const std::string& Method, const std::string& Target,
                         const std::string& Body,
                         const std::map<std::string, std::string>& Headers) {
  HttpResponse Response;
  int Fd = Connect(Port);
  if (Fd < 0) return Response;
  std::string Request = Method + " " + Target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n";
  for (const auto& [Name, Value] : Headers) Request += Name + ": " + Value + "\r\n";
  if (!Body.empty() || Method == "POST")
    Request += "Content-Length: " + std::to_string(Body.size()) + "\r\n";
  Request += "\r\n" + Body;
  size_t Sent = 0;
  while (Sent < Request.size()) {
    ssize_t N = send(Fd, Request.data() + Sent, Request.size() - Sent, MSG_NOSIGNAL);
    if (N <= 0) break;
    Sent += static_cast<size_t>(N);
  }
  char Chunk[65536];
  for (;;) {
    ssize_t N = recv(Fd, Chunk, sizeof Chunk, 0);
    if (N <= 0) break;
    Response.Raw.append(Chunk, static_cast<size_t>(N));
  }
  close(Fd);
  size_t HeaderEnd = Response.Raw.find("\r\n\r\n");
  if (Response.Raw.compare(0, 5, "HTTP/") != 0 || HeaderEnd == std::string::npos) return Response;
  Response.Received = true;
  Response.Status = std::atoi(Response.Raw.c_str() + Response.Raw.find(' ') + 1);
  size_t Line = Response.Raw.find("\r\n") + 2;
  while (Line < HeaderEnd) {
    size_t End = Response.Raw.find("\r\n", Line);
    std::string Text = Response.Raw.substr(Line, End - Line);
    size_t Colon = Text.find(':');
    if (Colon != std::string::npos) {
      size_t Value = Text.find_first_not_of(' ', Colon + 1);
      Response.Headers[Lower(Text.substr(0, Colon))] =
          Value == std::string::npos ? "" : Text.substr(Value);
    }
    Line = End + 2;
  }
  Response.Body = Response.Raw.substr(HeaderEnd + 4);
  return Response;
}

namespace {
// Finds a server program on PATH, then in the system folders that a user's PATH often lacks.
std::string ProgramPath(const std::string& Name) {
  std::string Folders = getenv("PATH") != nullptr ? getenv("PATH") : "";
  Folders += ":/usr/sbin:/sbin";
  size_t Start = 0;
  while (Start <= Folders.size()) {
    size_t End = Folders.find(':', Start);
    if (End == std::string::npos) End = Folders.size();
    const std::string Candidate = Folders.substr(Start, End - Start) + "/" + Name;
    if (End > Start && access(Candidate.c_str(), X_OK) == 0) return Candidate;
    Start = End + 1;
  }
  return Name;
}

// Stops Pid (TERM, then KILL after ten seconds) and whatever is left in its process group,
// such as worker processes that outlived their parent.
void StopProcess(pid_t Pid) {
  kill(Pid, SIGTERM);
  bool Ended = false;
  for (int Wait = 0; Wait < 500 && !Ended; ++Wait) {
    Ended = waitpid(Pid, nullptr, WNOHANG) == Pid;
    if (!Ended) usleep(20000);
  }
  if (!Ended) {
    kill(-Pid, SIGKILL);
    waitpid(Pid, nullptr, 0);
  }
  kill(-Pid, SIGKILL);
}

// A CGI variable's value inside double quotes of a server configuration.
std::string Quoted(const std::string& Value) {
  std::string Text = "\"";
  for (char C : Value) {
    if (C == '"' || C == '\\') Text += '\\';
    Text += C;
  }
  return Text + "\"";
}
}  // namespace

WebServer::WebServer(const std::string& Kind, bool DropsPrivileges) {
  std::string Template =
      std::filesystem::temp_directory_path().string() + "/orvanta-" + Kind + "-XXXXXX";
  if (mkdtemp(Template.data()) == nullptr) return;
  FRoot = Template;
  FCgiFolder = FRoot + "/cgi-bin";
  FErrorLog = FRoot + "/error.log";
  FOutput = FRoot + "/output.log";
  std::filesystem::create_directory(FCgiFolder);
  FPort = FreeLoopbackPort();
  // Apache refuses to serve as root, and nginx's workers would run as "nobody": started by
  // root, both get www-data, which then owns the folder so that it can reach the programs,
  // the sockets and the temporary files, and create the programs' session folders.
  const passwd* User = DropsPrivileges && geteuid() == 0 ? getpwnam("www-data") : nullptr;
  if (User != nullptr) {
    FSwitchUser = true;
    FUid = User->pw_uid;
    FGid = User->pw_gid;
    ShareWithCgi(FRoot);
    ShareWithCgi(FCgiFolder);
  }
}

WebServer::~WebServer() {
  Stop();
  std::error_code Ignored;
  if (!FRoot.empty()) std::filesystem::remove_all(FRoot, Ignored);
}

void WebServer::Install(const std::string& Program, const std::string& Name) {
  std::filesystem::copy_file(Program, FCgiFolder + "/" + Name,
                             std::filesystem::copy_options::overwrite_existing);
}

std::string WebServer::Diagnostics() const {
  std::ifstream Log(FErrorLog), Output(FOutput);
  return "error log:\n" +
         std::string(std::istreambuf_iterator<char>(Log), std::istreambuf_iterator<char>()) +
         "server output:\n" +
         std::string(std::istreambuf_iterator<char>(Output), std::istreambuf_iterator<char>());
}

void WebServer::ShareWithCgi(const std::string& Folder) const {
  if (FSwitchUser && chown(Folder.c_str(), FUid, FGid) != 0)
    std::fprintf(stderr, "cannot give %s to the CGI user: %s\n", Folder.c_str(),
                 std::strerror(errno));
}

bool WebServer::Start(const std::vector<std::string>& Arguments, bool AsCgiUser) {
  if (FRoot.empty() || Arguments.empty()) return false;
  // Everything the child needs is made before fork: the test program may have threads.
  const std::string Program = ProgramPath(Arguments[0]);
  std::vector<char*> Argv;
  for (const std::string& Argument : Arguments) Argv.push_back(const_cast<char*>(Argument.c_str()));
  Argv.push_back(nullptr);
  const int Input = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int Output = open(FOutput.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  const bool Switch = AsCgiUser && FSwitchUser;
  const uid_t Uid = FUid;
  const gid_t Gid = FGid;
  const pid_t Pid = fork();
  if (Pid == 0) {
    setpgid(0, 0);
    dup2(Input, 0);
    dup2(Output, 1);
    dup2(Output, 2);
    if (Switch && (setgroups(1, &Gid) != 0 || setgid(Gid) != 0 || setuid(Uid) != 0)) _exit(126);
    execv(Program.c_str(), Argv.data());
    _exit(127);
  }
  close(Input);
  close(Output);
  if (Pid < 0) return false;
  FPids.push_back(Pid);
  return true;
}

bool WebServer::WaitUntilReady(const std::string& Path) {
  for (int Attempt = 0; Attempt < 200; ++Attempt) {
    if (Path.empty()) {
      const int Fd = Connect(FPort);
      if (Fd >= 0) {
        close(Fd);
        return true;
      }
    } else if (std::filesystem::exists(Path)) {
      return true;
    }
    for (pid_t Pid : FPids)
      if (waitpid(Pid, nullptr, WNOHANG) == Pid) return false;  // it ended: a broken setup
    usleep(50000);
  }
  return false;
}

void WebServer::Settle(bool Ready) {
  if (Ready)
    FRunning = true;
  else
    Stop();
}

void WebServer::Stop() {
  while (!FPids.empty()) {
    StopProcess(FPids.back());
    FPids.pop_back();
  }
  FRunning = false;
}

Lighttpd::Lighttpd(const std::map<std::string, std::string>& CgiEnvironment)
    : WebServer("lighttpd", false) {
  if (FRoot.empty()) return;
  std::ofstream Config(File("lighttpd.conf"));
  Config << "server.document-root = \"" << FRoot << "\"\n"
         << "server.bind = \"127.0.0.1\"\n"
         << "server.port = " << FPort << "\n"
         << "server.pid-file = \"" << File("lighttpd.pid") << "\"\n"
         << "server.upload-dirs = ( \"" << FRoot << "\" )\n"
         << "server.modules = ( \"mod_cgi\", \"mod_setenv\" )\n"
         << "server.errorlog = \"" << FErrorLog << "\"\n"
         << "server.max-request-size = 16384\n"  // KB; bodies beyond the tests' are refused
         << "cgi.assign = ( \"\" => \"\" )\n"
         << "setenv.add-environment = ( ";
  bool First = true;
  for (const auto& [Name, Value] : CgiEnvironment) {
    Config << (First ? "" : ", ") << Quoted(Name) << " => " << Quoted(Value);
    First = false;
  }
  Config << " )\n";
  Config.close();
  Settle(Start({"lighttpd", "-D", "-f", File("lighttpd.conf")}) && WaitUntilReady());
}

Apache::Apache(const std::map<std::string, std::string>& CgiEnvironment)
    : WebServer("apache", true) {
  if (FRoot.empty()) return;
  // Debian's module folder; mod_unixd (User, Group) and mod_log_config are built in.
  const std::string Modules = "/usr/lib/apache2/modules/";
  std::filesystem::create_directory(File("run"));
  std::ofstream Config(File("apache.conf"));
  Config << "ServerRoot " << Quoted(FRoot) << "\n"
         << "ServerName 127.0.0.1\n"
         << "Listen 127.0.0.1:" << FPort << "\n"
         << "PidFile " << Quoted(File("apache.pid")) << "\n"
         << "DefaultRuntimeDir " << Quoted(File("run")) << "\n"
         << "ErrorLog " << Quoted(FErrorLog) << "\n"
         << "LogLevel warn\n";
  if (SwitchesUser()) Config << "User www-data\nGroup www-data\n";
  for (const char* Module : {"mpm_event", "authz_core", "alias", "cgid", "env"})
    Config << "LoadModule " << Module << "_module " << Modules << "mod_" << Module << ".so\n";
  Config << "StartServers 1\n"
         << "ScriptSock " << Quoted(File("run/cgid.sock")) << "\n"
         << "DocumentRoot " << Quoted(FRoot) << "\n";
  // Programs under /cgi-bin/ are CGI programs whatever their names: the engine writes no
  // status line for Apache, so none needs the "nph-" prefix.
  Config << "ScriptAlias /cgi-bin/ " << Quoted(FCgiFolder + "/") << "\n"
         << "<Directory " << Quoted(FCgiFolder) << ">\n  Require all granted\n</Directory>\n";
  for (const auto& [Name, Value] : CgiEnvironment)
    Config << "SetEnv " << Name << " " << Quoted(Value) << "\n";
  Config.close();
  Settle(Start({"apache2", "-f", File("apache.conf"), "-DFOREGROUND"}) && WaitUntilReady());
}

NginxFcgiwrap::NginxFcgiwrap(const std::map<std::string, std::string>& CgiEnvironment)
    : WebServer("nginx", true) {
  if (FRoot.empty()) return;
  const std::string Socket = File("fcgiwrap.sock");
  std::ofstream Config(File("nginx.conf"));
  Config << "daemon off;\n"
         << "worker_processes 1;\n"
         << "pid " << File("nginx.pid") << ";\n"
         << "error_log " << FErrorLog << " warn;\n"
         << "events { worker_connections 256; }\n";
  if (SwitchesUser()) Config << "user www-data www-data;\n";
  Config << "http {\n"
         << "  access_log off;\n";
  for (const char* Temp : {"client_body", "fastcgi", "proxy", "uwsgi", "scgi"})
    Config << "  " << Temp << "_temp_path " << File(std::string("temp-") + Temp) << ";\n";
  // SERVER_NAME comes from server_name: without one the programs see it empty. nginx
  // refuses bodies over 1 MB unless client_max_body_size says more, and uploads need more.
  Config << "  server {\n"
         << "    listen 127.0.0.1:" << FPort << ";\n"
         << "    server_name 127.0.0.1;\n"
         << "    root " << FRoot << ";\n"
         << "    client_max_body_size 16m;\n"
         << "    location /cgi-bin/ {\n"
         << "      fastcgi_split_path_info ^(/cgi-bin/[^/]+)(/.*)$;\n"
         << "      include /etc/nginx/fastcgi_params;\n"
         << "      fastcgi_param SCRIPT_FILENAME $document_root$fastcgi_script_name;\n"
         << "      fastcgi_param PATH_INFO $fastcgi_path_info;\n";
  for (const auto& [Name, Value] : CgiEnvironment)
    Config << "      fastcgi_param " << Name << " " << Quoted(Value) << ";\n";
  Config << "      fastcgi_pass unix:" << Socket << ";\n"
         << "    }\n  }\n}\n";
  Config.close();
  // fcgiwrap runs the programs as the user nginx's workers run as, so that they can reach
  // its socket; four processes let a few requests run at once.
  Settle(Start({"fcgiwrap", "-c", "4", "-s", "unix:" + Socket}, true) && WaitUntilReady(Socket) &&
         Start({"nginx", "-p", FRoot, "-e", FErrorLog, "-c", File("nginx.conf")}) &&
         WaitUntilReady());
}

std::string BuildFile(const std::string& RelativePath) {
  const char* Dir = getenv("ORVANTA_TEST_BINARY_DIR");
  return std::string(Dir != nullptr ? Dir : ".") + "/" + RelativePath;
}

}  // namespace OrvantaTest
