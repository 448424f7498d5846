// The smallest FastCGI program the web-server fixtures can run, written against libfcgi alone,
// so that the fixtures are tested without the library's own front end. It listens where a
// FastCGI program is told to ("--fastcgi=ADDRESS" first, else ORVANTA_FASTCGI_LISTEN, else the
// socket on descriptor 0), answers each request with a few of its parameters and the length
// of its body, and on SIGTERM finishes the request it serves and exits 0. A held request
// first makes the file "holding" beside the program, so that a test knows it has arrived.
#include <fcgiapp.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {
volatile sig_atomic_t Stopping = 0;

void OnTerm(int) {
  Stopping = 1;
}

std::string Param(const FCGX_Request& Request, const char* Name) {
  const char* Value = FCGX_GetParam(Name, Request.envp);
  return Value != nullptr ? Value : "";
}

// The value of Name in a query string, or empty.
std::string QueryValue(const std::string& Query, const std::string& Name) {
  size_t Start = 0;
  while (Start <= Query.size()) {
    size_t End = Query.find('&', Start);
    if (End == std::string::npos) End = Query.size();
    if (Query.compare(Start, Name.size() + 1, Name + "=") == 0)
      return Query.substr(Start + Name.size() + 1, End - Start - Name.size() - 1);
    Start = End + 1;
  }
  return "";
}

void Answer(FCGX_Request& Request) {
  size_t BodyLength = 0;
  char Chunk[65536];
  for (int N; (N = FCGX_GetStr(Chunk, sizeof Chunk, Request.in)) > 0;)
    BodyLength += static_cast<size_t>(N);
  const std::string Query = Param(Request, "QUERY_STRING");
  // "hold=N" keeps the request N milliseconds, as a slow page would.
  const int Hold = std::atoi(QueryValue(Query, "hold").c_str());
  if (Hold > 0) {
    char Self[4096];
    const ssize_t Length = readlink("/proc/self/exe", Self, sizeof Self - 1);
    std::string Folder = Length > 0 ? std::string(Self, static_cast<size_t>(Length)) : "";
    Folder = Folder.substr(0, Folder.rfind('/') + 1);
    if (!Folder.empty()) std::ofstream(Folder + "holding") << getpid() << "\n";
  }
  const char* ProcessLogDir = getenv("CGI_LOG_DIR");
  // sleep_for sleeps on when SIGTERM interrupts it: the request is not cut short.
  std::this_thread::sleep_for(std::chrono::milliseconds(Hold));
  std::string Text = "hello\nquery-length=" + std::to_string(Query.size()) +
                     "\nscript=" + Param(Request, "SCRIPT_NAME") +
                     "\npath-info=" + Param(Request, "PATH_INFO") +
                     "\nbody-length=" + std::to_string(BodyLength) +
                     "\nprocess-log-dir=" + (ProcessLogDir != nullptr ? ProcessLogDir : "") +
                     "\nrequest-log-dir=" + Param(Request, "CGI_LOG_DIR") +
                     "\npid=" + std::to_string(getpid()) + "\n";
  FCGX_FPrintF(Request.out, "Status: 200 OK\r\nContent-Type: text/plain\r\n\r\n%s", Text.c_str());
}
}  // namespace

int main(int argc, char* argv[]) {
  int Listener = 0;
  const std::string Option = "--fastcgi=";
  if (argc > 1 && std::strncmp(argv[1], Option.c_str(), Option.size()) == 0)
    Listener = FCGX_OpenSocket(argv[1] + Option.size(), 128);
  else if (getenv("ORVANTA_FASTCGI_LISTEN") != nullptr)
    Listener = FCGX_OpenSocket(getenv("ORVANTA_FASTCGI_LISTEN"), 128);
  if (Listener < 0 || FCGX_Init() != 0) return 2;
  // No SA_RESTART: the signal ends the wait in poll, and the loop sees the flag.
  struct sigaction Action {};
  Action.sa_handler = OnTerm;
  sigaction(SIGTERM, &Action, nullptr);
  FCGX_Request Request;
  FCGX_InitRequest(&Request, Listener, 0);
  while (!Stopping) {
    pollfd Waiting{Listener, POLLIN, 0};
    if (poll(&Waiting, 1, -1) < 0) {
      if (errno == EINTR) continue;
      return 3;
    }
    if (FCGX_Accept_r(&Request) < 0) return Stopping ? 0 : 4;
    Answer(Request);
    FCGX_Finish_r(&Request);
  }
  return 0;
}
