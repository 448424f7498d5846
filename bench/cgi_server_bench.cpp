// The persistent CGI server against the same program as a per-request CGI process, both
// behind lighttpd, requests alternating between the two sides in one run so that both see
// the same machine state. Two programs: a hello page, and one with 200 ms of start-up work
// before its first request. Each side's answers must be the same bytes; the medians and the
// ratio are printed, with the targets: hello through the server within twice the per-request
// time, the start-up program at least 50 times faster through the server.
// Usage: cgi_server_bench [hello rounds, default 300] [start-up rounds, default 20]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/WebServer.hpp"

using namespace OrvantaTest;

namespace {
double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  return Values[Values.size() / 2];
}

// Times one request; the body in Body. Negative when the answer was not 200.
double Timed(int Port, const std::string& Target, std::string& Body) {
  const auto Start = std::chrono::steady_clock::now();
  const HttpResponse R = HttpRequest(Port, "GET", Target);
  const double Ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count();
  Body = R.Body;
  return R.Status == 200 ? Ms : -1;
}

// Runs Rounds pairs (server first on odd rounds) after one warm-up each; false on a failed or
// differing answer.
bool Compare(int Port, const std::string& PerRequest, const std::string& Server, int Rounds,
             double& PerRequestMs, double& ServerMs) {
  std::vector<double> A, B;
  std::string BodyA, BodyB;
  if (Timed(Port, PerRequest, BodyA) < 0 || Timed(Port, Server, BodyB) < 0) return false;
  for (int I = 0; I < Rounds; ++I) {
    const std::string Query = "?name=n" + std::to_string(I);
    double Ta, Tb;
    if (I % 2 == 0) {
      Ta = Timed(Port, PerRequest + Query, BodyA);
      Tb = Timed(Port, Server + Query, BodyB);
    } else {
      Tb = Timed(Port, Server + Query, BodyB);
      Ta = Timed(Port, PerRequest + Query, BodyA);
    }
    if (Ta < 0 || Tb < 0 || BodyA != BodyB) {
      std::fprintf(stderr, "round %d: answers differ or failed\n%s\n--\n%s\n", I, BodyA.c_str(),
                   BodyB.c_str());
      return false;
    }
    A.push_back(Ta);
    B.push_back(Tb);
  }
  PerRequestMs = Median(A);
  ServerMs = Median(B);
  return true;
}
}  // namespace

int main(int argc, char* argv[]) {
  const int HelloRounds = argc > 1 ? std::atoi(argv[1]) : 300;
  const int StartUpRounds = argc > 2 ? std::atoi(argv[2]) : 20;
  Lighttpd Server;
  if (!Server.Running()) {
    std::fprintf(stderr, "lighttpd did not start\n%s\n", Server.Diagnostics().c_str());
    return 1;
  }
  const std::string Program = BuildFile("bench/cgi_server_hello");
  for (const char* Name : {"hello", "hello_server", "slow", "slow_server"})
    Server.Install(Program, Name);

  double HelloCgi = 0, HelloServer = 0, SlowCgi = 0, SlowServer = 0;
  const bool Ok = Compare(Server.Port(), "/cgi-bin/hello", "/cgi-bin/hello_server", HelloRounds,
                          HelloCgi, HelloServer) &&
                  Compare(Server.Port(), "/cgi-bin/slow", "/cgi-bin/slow_server", StartUpRounds,
                          SlowCgi, SlowServer);
  // The servers stop when their queue files go.
  std::error_code Ignored;
  for (const char* Queue : {"hello_server_S", "slow_server_S"})
    std::filesystem::remove(Server.CgiFolder() + "/Temp/" + Queue, Ignored);
  if (!Ok) return 1;

  std::printf(
      "hello page, %d rounds: per-request CGI %.2f ms, server %.2f ms, server/CGI %.2f "
      "(target <= 2)\n",
      HelloRounds, HelloCgi, HelloServer, HelloServer / HelloCgi);
  std::printf(
      "200 ms start-up, %d rounds: per-request CGI %.2f ms, server %.2f ms, CGI/server "
      "%.1f (target >= 50)\n",
      StartUpRounds, SlowCgi, SlowServer, SlowCgi / SlowServer);
  return 0;
}
