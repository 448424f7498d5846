#include "WebServer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>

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

Lighttpd::Lighttpd(const std::map<std::string, std::string>& CgiEnvironment) {
  std::string Template = std::filesystem::temp_directory_path().string() + "/orvanta-web-XXXXXX";
  if (mkdtemp(Template.data()) == nullptr) return;
  FRoot = Template;
  FCgiFolder = FRoot + "/cgi-bin";
  FErrorLog = FRoot + "/error.log";
  std::filesystem::create_directory(FCgiFolder);
  FPort = FreeLoopbackPort();
  std::ofstream Config(FRoot + "/lighttpd.conf");
  Config << "server.document-root = \"" << FRoot << "\"\n"
         << "server.bind = \"127.0.0.1\"\n"
         << "server.port = " << FPort << "\n"
         << "server.modules = ( \"mod_cgi\", \"mod_setenv\" )\n"
         << "server.errorlog = \"" << FErrorLog << "\"\n"
         << "server.max-request-size = 1024\n"  // KB; bodies beyond the tests' are refused
         << "cgi.assign = ( \"\" => \"\" )\n"
         << "setenv.add-environment = ( ";
  bool First = true;
  for (const auto& [Name, Value] : CgiEnvironment) {
    Config << (First ? "" : ", ") << "\"" << Name << "\" => \"" << Value << "\"";
    First = false;
  }
  Config << " )\n";
  Config.close();
  pid_t Pid = fork();
  if (Pid == 0) {
    execlp("lighttpd", "lighttpd", "-D", "-f", (FRoot + "/lighttpd.conf").c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  FPid = Pid;
  // Ready when the port accepts connections (bounded wait).
  for (int Attempt = 0; Attempt < 100; ++Attempt) {
    int Fd = Connect(FPort);
    if (Fd >= 0) {
      close(Fd);
      return;
    }
    int Status;
    if (waitpid(FPid, &Status, WNOHANG) == FPid) break;
    usleep(50000);
  }
  kill(FPid, SIGTERM);
  waitpid(FPid, nullptr, 0);
  FPid = -1;
}

Lighttpd::~Lighttpd() {
  if (FPid > 0) {
    kill(FPid, SIGTERM);
    waitpid(FPid, nullptr, 0);
  }
  std::error_code Ignored;
  if (!FRoot.empty()) std::filesystem::remove_all(FRoot, Ignored);
}

void Lighttpd::Install(const std::string& Program, const std::string& Name) {
  std::filesystem::copy_file(Program, FCgiFolder + "/" + Name,
                             std::filesystem::copy_options::overwrite_existing);
}

std::string BuildFile(const std::string& RelativePath) {
  const char* Dir = getenv("ORVANTA_TEST_BINARY_DIR");
  return std::string(Dir != nullptr ? Dir : ".") + "/" + RelativePath;
}

}  // namespace OrvantaTest
