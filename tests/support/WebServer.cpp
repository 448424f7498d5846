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
#include <ostream>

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

// Sends Bytes whole, unless the other side stops reading or closes.
void SendAll(int Fd, const std::string& Bytes) {
  size_t Sent = 0;
  while (Sent < Bytes.size()) {
    ssize_t N = send(Fd, Bytes.data() + Sent, Bytes.size() - Sent, MSG_NOSIGNAL);
    if (N <= 0) break;
    Sent += static_cast<size_t>(N);
  }
}
}  // namespace

void SendAndHangUp(int Port, const std::string& RequestStart,
                   const std::function<void()>& BeforeHangingUp) {
  const int Fd = Connect(Port);
  if (Fd < 0) return;
  SendAll(Fd, RequestStart);
  if (BeforeHangingUp) BeforeHangingUp();
  close(Fd);
}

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
std::string ReadWhole(const std::string& Path) {
  std::ifstream File(Path);
  return std::string(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& Path, const std::string& Text) {
  std::ofstream(Path) << Text;
}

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
  SendAll(Fd, Request);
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
  return "error log:\n" + ReadWhole(FErrorLog) + "server output:\n" + ReadWhole(FOutput);
}

void WebServer::ShareWithCgi(const std::string& Folder) const {
  if (FSwitchUser && chown(Folder.c_str(), FUid, FGid) != 0)
    std::fprintf(stderr, "cannot give %s to the CGI user: %s\n", Folder.c_str(),
                 std::strerror(errno));
}

bool WebServer::Start(const std::vector<std::string>& Arguments, bool AsCgiUser,
                      const std::map<std::string, std::string>& Environment) {
  if (FRoot.empty() || Arguments.empty()) return false;
  // Everything the child needs is made before fork: the test program may have threads.
  const std::string Program = ProgramPath(Arguments[0]);
  std::vector<char*> Argv;
  for (const std::string& Argument : Arguments) Argv.push_back(const_cast<char*>(Argument.c_str()));
  Argv.push_back(nullptr);
  std::vector<std::string> Variables;
  for (char** Variable = environ; *Variable != nullptr; ++Variable) {
    const std::string Text = *Variable;
    if (Environment.count(Text.substr(0, Text.find('='))) == 0) Variables.push_back(Text);
  }
  for (const auto& [Name, Value] : Environment) Variables.push_back(Name + "=" + Value);
  std::vector<char*> Envp;
  for (std::string& Variable : Variables) Envp.push_back(Variable.data());
  Envp.push_back(nullptr);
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
    execve(Program.c_str(), Argv.data(), Envp.data());
    _exit(127);
  }
  close(Input);
  close(Output);
  if (Pid < 0) return false;
  FPids.push_back(Pid);
  return true;
}

bool WebServer::WaitUntilReady(const std::string& Path, int Port) {
  for (int Attempt = 0; Attempt < 200; ++Attempt) {
    if (Path.empty()) {
      const int Fd = Connect(Port != 0 ? Port : FPort);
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

namespace {
// Text inside single quotes of a shell script.
std::string ShellQuoted(const std::string& Text) {
  std::string Quoted = "'";
  for (char C : Text) Quoted += C == '\'' ? std::string("'\\''") : std::string(1, C);
  return Quoted + "'";
}

// A number the launcher wrote, once the whole line is there; -1 before.
long LauncherNumber(const std::string& Path) {
  const std::string Text = ReadWhole(Path);
  return !Text.empty() && Text.back() == '\n' ? std::atol(Text.c_str()) : -1;
}
}  // namespace

std::string WebServer::WriteLauncher(const std::string& Program, const std::string& Name,
                                     const std::vector<std::string>& Arguments) {
  Install(Program, Name);
  std::string Command = ShellQuoted(FCgiFolder + "/" + Name);
  for (const std::string& Argument : Arguments) Command += " " + ShellQuoted(Argument);
  // A server that spawns the program gives it the listening socket as standard input, which
  // the shell would replace with /dev/null for a program in the background; descriptor 3
  // carries it over. The program runs as the shell's child so that the shell can note how
  // it ended; a SIGTERM to the shell (the server stopping) goes on to the program, and the
  // wait repeats until the program has really ended. Only shell built-ins: a spawning
  // server gives no PATH.
  const std::string Path = File("run-application");
  WriteFile(Path,
            "#!/bin/sh\n"
            "exec 3<&0\n" +
                Command + " 0<&3 3<&- &\n" +
                "child=$!\n"
                "exec 3<&-\n"
                "trap 'kill -TERM $child' TERM INT\n"
                "echo $child > " +
                ShellQuoted(File("application.pid")) +
                "\n"
                "wait $child\n"
                "status=$?\n"
                "while kill -0 $child 2>/dev/null; do wait $child; status=$?; done\n"
                "echo $status > " +
                ShellQuoted(File("application.exit-")) + "$child\n");
  std::filesystem::permissions(
      Path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                std::filesystem::perms::others_exec);
  return Path;
}

bool WebServer::StartApplication(const std::string& Launcher,
                                 const std::map<std::string, std::string>& Environment,
                                 const std::string& Socket, int ApplicationPort) {
  return Start({Launcher}, true, Environment) && WaitUntilReady(Socket, ApplicationPort);
}

pid_t WebServer::ApplicationPid() const {
  for (int Attempt = 0; Attempt < 200; ++Attempt) {
    const long Pid = LauncherNumber(File("application.pid"));
    if (Pid > 0) return static_cast<pid_t>(Pid);
    if (!std::filesystem::exists(File("run-application"))) break;  // no FastCGI program
    usleep(25000);
  }
  return 0;
}

int WebServer::StopApplication(int TimeoutSeconds) {
  const pid_t Pid = ApplicationPid();
  if (Pid <= 0 || kill(Pid, SIGTERM) != 0) return -1;
  const std::string ExitFile = File("application.exit-" + std::to_string(Pid));
  for (int Wait = 0; Wait < TimeoutSeconds * 50; ++Wait) {
    const long Status = LauncherNumber(ExitFile);
    // The shell gives 128 + the signal's number for a program ended by a signal.
    if (Status >= 0) return Status > 128 ? -1 : static_cast<int>(Status);
    usleep(20000);
  }
  kill(Pid, SIGKILL);
  return -1;
}

void WebServer::StartOnFreePort(const std::function<bool()>& Starting) {
  constexpr int Tries = 5;
  for (int Try = 0; Try < Tries; ++Try) {
    if (Try > 0) {
      // A fresh start: no pid, socket or exit status of the failed one may be taken for
      // the new one's. The programs and the logs stay.
      std::error_code Ignored;
      for (const auto& Entry : std::filesystem::directory_iterator(FRoot, Ignored)) {
        const std::string Path = Entry.path().string();
        if (Path != FCgiFolder && Path != FErrorLog && Path != FOutput)
          std::filesystem::remove_all(Entry.path(), Ignored);
      }
      FPort = FreeLoopbackPort();
    }
    if (Starting()) {
      FRunning = true;
      return;
    }
    Stop();
  }
}

void WebServer::Stop() {
  while (!FPids.empty()) {
    StopProcess(FPids.back());
    FPids.pop_back();
  }
  FRunning = false;
}

namespace {
// What every lighttpd fixture's configuration holds: where it listens and keeps its files,
// its modules besides mod_setenv, and Environment added to every request's variables.
std::string LighttpdConfig(const std::string& Root, int Port, const std::string& ErrorLog,
                           const std::string& Modules,
                           const std::map<std::string, std::string>& Environment) {
  std::string Text = "server.document-root = " + Quoted(Root) + "\n" +
                     "server.bind = \"127.0.0.1\"\n" + "server.port = " + std::to_string(Port) +
                     "\n" + "server.pid-file = " + Quoted(Root + "/lighttpd.pid") + "\n" +
                     "server.upload-dirs = ( " + Quoted(Root) + " )\n" + "server.modules = ( " +
                     Modules + ", \"mod_setenv\" )\n" + "server.errorlog = " + Quoted(ErrorLog) +
                     "\n" +
                     // KB; bodies beyond the tests' are refused
                     "server.max-request-size = 16384\n" + "setenv.add-environment = ( ";
  bool First = true;
  for (const auto& [Name, Value] : Environment) {
    Text += (First ? "" : ", ") + Quoted(Name) + " => " + Quoted(Value);
    First = false;
  }
  return Text + " )\n";
}

// What every Apache fixture's configuration holds: where it listens and keeps its files, the
// user its children run as, Modules besides the base ones, and Environment added to every
// request's variables.
std::string ApacheConfig(const std::string& Root, int Port, const std::string& ErrorLog,
                         bool SwitchesUser, const std::vector<std::string>& Modules,
                         const std::map<std::string, std::string>& Environment) {
  // Debian's module folder; mod_unixd (User, Group) and mod_log_config are built in.
  const std::string ModuleFolder = "/usr/lib/apache2/modules/";
  std::filesystem::create_directory(Root + "/run");
  std::string Text = "ServerRoot " + Quoted(Root) +
                     "\nServerName 127.0.0.1\nListen 127.0.0.1:" + std::to_string(Port) +
                     "\nPidFile " + Quoted(Root + "/apache.pid") + "\nDefaultRuntimeDir " +
                     Quoted(Root + "/run") + "\nErrorLog " + Quoted(ErrorLog) + "\nLogLevel warn\n";
  if (SwitchesUser) Text += "User www-data\nGroup www-data\n";
  std::vector<std::string> All = {"mpm_event", "authz_core", "alias", "env"};
  All.insert(All.end(), Modules.begin(), Modules.end());
  for (const std::string& Module : All)
    Text += "LoadModule " + Module + "_module " + ModuleFolder + "mod_" + Module + ".so\n";
  Text += "StartServers 1\nDocumentRoot " + Quoted(Root) + "\n";
  for (const auto& [Name, Value] : Environment)
    Text += "SetEnv " + Name + " " + Quoted(Value) + "\n";
  return Text;
}

// An nginx configuration passing every program under /cgi-bin/ to the FastCGI server at
// Upstream, with Environment added to every request's parameters, and Extra lines for the
// server block.
std::string NginxConfig(const std::string& Root, int Port, const std::string& ErrorLog,
                        bool SwitchesUser, const std::string& Upstream,
                        const std::map<std::string, std::string>& Environment,
                        const std::string& Extra = "") {
  std::string Text = "daemon off;\nworker_processes 1;\npid " + Root + "/nginx.pid;\nerror_log " +
                     ErrorLog + " warn;\n" +
                     // A request takes two connections: the client's and the upstream's.
                     "events { worker_connections 1024; }\n";
  if (SwitchesUser) Text += "user www-data www-data;\n";
  Text += "http {\n  access_log off;\n";
  for (const char* Temp : {"client_body", "fastcgi", "proxy", "uwsgi", "scgi"})
    Text += std::string("  ") + Temp + "_temp_path " + Root + "/temp-" + Temp + ";\n";
  // SERVER_NAME comes from server_name: without one the programs see it empty. nginx
  // refuses bodies over 1 MB unless client_max_body_size says more, and uploads need more.
  Text += "  server {\n    listen 127.0.0.1:" + std::to_string(Port) +
          ";\n    server_name 127.0.0.1;\n    root " + Root + ";\n    client_max_body_size 16m;\n" +
          Extra +
          "    location /cgi-bin/ {\n"
          "      fastcgi_split_path_info ^(/cgi-bin/[^/]+)(/.*)$;\n"
          "      include /etc/nginx/fastcgi_params;\n"
          "      fastcgi_param SCRIPT_FILENAME $document_root$fastcgi_script_name;\n"
          "      fastcgi_param PATH_INFO $fastcgi_path_info;\n";
  for (const auto& [Name, Value] : Environment)
    Text += "      fastcgi_param " + Name + " " + Quoted(Value) + ";\n";
  return Text + "      fastcgi_pass " + Upstream + ";\n    }\n  }\n}\n";
}
}  // namespace

Lighttpd::Lighttpd(const std::map<std::string, std::string>& CgiEnvironment)
    : WebServer("lighttpd", false) {
  if (FRoot.empty()) return;
  StartOnFreePort([&] {
    WriteFile(File("lighttpd.conf"),
              LighttpdConfig(FRoot, FPort, FErrorLog, "\"mod_cgi\"", CgiEnvironment) +
                  "cgi.assign = ( \"\" => \"\" )\n");
    return Start({"lighttpd", "-D", "-f", File("lighttpd.conf")}) && WaitUntilReady();
  });
}

Apache::Apache(const std::map<std::string, std::string>& CgiEnvironment)
    : WebServer("apache", true) {
  if (FRoot.empty()) return;
  // Programs under /cgi-bin/ are CGI programs whatever their names: the engine writes no
  // status line for Apache, so none needs the "nph-" prefix.
  StartOnFreePort([&] {
    WriteFile(File("apache.conf"),
              ApacheConfig(FRoot, FPort, FErrorLog, SwitchesUser(), {"cgid"}, CgiEnvironment) +
                  "ScriptSock " + Quoted(File("run/cgid.sock")) + "\nScriptAlias /cgi-bin/ " +
                  Quoted(FCgiFolder + "/") + "\n<Directory " + Quoted(FCgiFolder) +
                  ">\n  Require all granted\n</Directory>\n");
    return Start({"apache2", "-f", File("apache.conf"), "-DFOREGROUND"}) && WaitUntilReady();
  });
}

NginxFcgiwrap::NginxFcgiwrap(const std::map<std::string, std::string>& CgiEnvironment)
    : WebServer("nginx", true) {
  if (FRoot.empty()) return;
  const std::string Socket = File("fcgiwrap.sock");
  StartOnFreePort([&] {
    WriteFile(File("nginx.conf"), NginxConfig(FRoot, FPort, FErrorLog, SwitchesUser(),
                                              "unix:" + Socket, CgiEnvironment));
    // fcgiwrap runs the programs as the user nginx's workers run as, so that they can reach
    // its socket; four processes let a few requests run at once.
    return Start({"fcgiwrap", "-c", "4", "-s", "unix:" + Socket}, true) && WaitUntilReady(Socket) &&
           Start({"nginx", "-p", FRoot, "-e", FErrorLog, "-c", File("nginx.conf")}) &&
           WaitUntilReady();
  });
}

LighttpdFastCgi::LighttpdFastCgi(const std::string& Program, const std::string& Name,
                                 const std::map<std::string, std::string>& Environment)
    : WebServer("lighttpd-fastcgi", false) {
  if (FRoot.empty()) return;
  StartOnFreePort([&] {
    // lighttpd makes the socket, hands it to the program as descriptor 0 and restarts the
    // program if it ends. The prefix is the script's name, the rest of the path its path info.
    std::string Handler = "fastcgi.server = ( " + Quoted("/cgi-bin/" + Name) +
                          " => ( ( \"socket\" => " + Quoted(File("application.sock")) +
                          ", \"bin-path\" => " + Quoted(WriteLauncher(Program, Name, {})) +
                          ", \"max-procs\" => 1, \"check-local\" => \"disable\"" +
                          ", \"bin-environment\" => ( ";
    bool First = true;
    for (const auto& [Variable, Value] : Environment) {
      Handler += (First ? "" : ", ") + Quoted(Variable) + " => " + Quoted(Value);
      First = false;
    }
    // Bodies go to the program as they arrive, so that it sees a visitor leave in the middle of
    // an upload.
    Handler += " ) ) ) )\nserver.stream-request-body = 2\n";
    WriteFile(File("lighttpd.conf"),
              LighttpdConfig(FRoot, FPort, FErrorLog, "\"mod_fastcgi\"", Environment) + Handler);
    return Start({"lighttpd", "-D", "-f", File("lighttpd.conf")}) && WaitUntilReady() &&
           ApplicationPid() > 0;
  });
}

ApacheProxyFcgi::ApacheProxyFcgi(const std::string& Program, const std::string& Name,
                                 const std::map<std::string, std::string>& Environment)
    : WebServer("apache-fastcgi", true) {
  if (FRoot.empty()) return;
  StartOnFreePort([&] {
    const int ApplicationPort = FreeLoopbackPort();
    const std::string Address = "127.0.0.1:" + std::to_string(ApplicationPort);
    // A handler rather than ProxyPass: Apache then maps the URL to the program's file, and the
    // program sees SCRIPT_NAME and PATH_INFO split as a CGI program would. Apache's limits on
    // the request line and header fields stay: mod_proxy_fcgi sends no parameter longer than
    // one 64 KB record, so a longer query string would reach the program empty.
    WriteFile(File("apache.conf"),
              ApacheConfig(FRoot, FPort, FErrorLog, SwitchesUser(), {"proxy", "proxy_fcgi"},
                           Environment) +
                  "Alias /cgi-bin/ " + Quoted(FCgiFolder + "/") + "\n<Directory " +
                  Quoted(FCgiFolder) +
                  ">\n  Require all granted\n  AcceptPathInfo On\n  SetHandler " +
                  Quoted("proxy:fcgi://" + Address + "/") + "\n</Directory>\n");
    std::map<std::string, std::string> ProgramEnvironment = Environment;
    ProgramEnvironment["ORVANTA_FASTCGI_LISTEN"] = Address;
    return StartApplication(WriteLauncher(Program, Name, {}), ProgramEnvironment, "",
                            ApplicationPort) &&
           Start({"apache2", "-f", File("apache.conf"), "-DFOREGROUND"}) && WaitUntilReady();
  });
}

NginxFastCgi::NginxFastCgi(const std::string& Program, const std::string& Name,
                           const std::map<std::string, std::string>& Environment)
    : WebServer("nginx-fastcgi", true) {
  if (FRoot.empty()) return;
  const std::string Socket = ApplicationSocket();
  StartOnFreePort([&] {
    // Header buffers large enough for a long query string and a large cookie, so that they
    // reach the program; bodies go to the program as they arrive, so that it sees a visitor
    // leave in the middle of an upload.
    WriteFile(File("nginx.conf"),
              NginxConfig(FRoot, FPort, FErrorLog, SwitchesUser(), "unix:" + Socket, Environment,
                          "    large_client_header_buffers 4 1100k;\n"
                          "    fastcgi_request_buffering off;\n"));
    return StartApplication(WriteLauncher(Program, Name, {"--fastcgi=" + Socket}), Environment,
                            Socket) &&
           Start({"nginx", "-p", FRoot, "-e", FErrorLog, "-c", File("nginx.conf")}) &&
           WaitUntilReady();
  });
}

namespace {
template <class Server>
std::unique_ptr<WebServer> StartFastCgi(const std::string& Program, const std::string& Name,
                                        const std::map<std::string, std::string>& Environment) {
  return std::make_unique<Server>(Program, Name, Environment);
}
}  // namespace

const FastCgiServerKind FastCgiServerKinds[3] = {
    {"lighttpd_bin_path", StartFastCgi<LighttpdFastCgi>},
    {"nginx_fastcgi_pass", StartFastCgi<NginxFastCgi>},
    {"apache_proxy_fcgi", StartFastCgi<ApacheProxyFcgi>}};

void PrintTo(const FastCgiServerKind& Kind, std::ostream* Out) {
  *Out << Kind.Name;
}

std::string BuildFile(const std::string& RelativePath) {
  const char* Dir = getenv("ORVANTA_TEST_BINARY_DIR");
  return std::string(Dir != nullptr ? Dir : ".") + "/" + RelativePath;
}

}  // namespace OrvantaTest
