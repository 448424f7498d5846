// A Win-CGI program through the Win-CGI bridge behind lighttpd: per-request (NormalMode)
// against its persistent server (ServerMode), requests alternating between the two sides in
// one run so that both see the same machine state. Two programs: a hello page, and one with
// 200 ms of start-up work before its first request. Both sides' answers must be the same
// bytes; the medians and the ratio are printed.
// Usage: wincgi_bench [hello rounds, default 200] [start-up rounds, default 20]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/ChildProcess.hpp"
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

// A lighttpd whose /cgi-bin/shop runs the bridge for Program.
std::unique_ptr<Lighttpd> BridgeFor(const std::string& Program) {
  auto Server = std::make_unique<Lighttpd>(
      std::map<std::string, std::string>{{"ORVANTA_WINCGI_PROGRAM", Program}});
  if (Server->Running()) Server->Install(BuildFile("tools/wincgi_bridge"), "shop");
  return Server;
}

// Runs Rounds pairs (server first on odd rounds) after one warm-up each; false on a failed or
// differing answer.
bool Compare(int PerRequestPort, int ServerPort, int Rounds, double& PerRequestMs,
             double& ServerMs) {
  std::vector<double> A, B;
  std::string BodyA, BodyB;
  if (Timed(PerRequestPort, "/cgi-bin/shop", BodyA) < 0 ||
      Timed(ServerPort, "/cgi-bin/shop", BodyB) < 0)
    return false;
  for (int I = 0; I < Rounds; ++I) {
    const std::string Target = "/cgi-bin/shop?name=n" + std::to_string(I);
    double Ta, Tb;
    if (I % 2 == 0) {
      Ta = Timed(PerRequestPort, Target, BodyA);
      Tb = Timed(ServerPort, Target, BodyB);
    } else {
      Tb = Timed(ServerPort, Target, BodyB);
      Ta = Timed(PerRequestPort, Target, BodyA);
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
  const int HelloRounds = argc > 1 ? std::atoi(argv[1]) : 200;
  const int StartUpRounds = argc > 2 ? std::atoi(argv[2]) : 20;
  TempFolder Apps;
  const std::vector<std::string> Names = {"hello", "hello_server", "slow", "slow_server"};
  std::vector<std::unique_ptr<Lighttpd>> Servers;
  for (const std::string& Name : Names) {
    std::filesystem::copy_file(BuildFile("bench/wincgi_hello"), Apps.File(Name));
    Servers.push_back(BridgeFor(Apps.File(Name)));
    if (!Servers.back()->Running()) {
      std::fprintf(stderr, "lighttpd did not start\n");
      return 1;
    }
  }
  double HelloCgi = 0, HelloServer = 0, SlowCgi = 0, SlowServer = 0;
  const bool Ok =
      Compare(Servers[0]->Port(), Servers[1]->Port(), HelloRounds, HelloCgi, HelloServer) &&
      Compare(Servers[2]->Port(), Servers[3]->Port(), StartUpRounds, SlowCgi, SlowServer);
  // The servers stop when their queue files go.
  std::error_code Ignored;
  for (const char* Queue : {"hello_server_S", "slow_server_S"})
    std::filesystem::remove(Apps.File(std::string("Temp/") + Queue), Ignored);
  if (!Ok) return 1;
  std::printf(
      "hello page, %d rounds: per-request %.2f ms, server %.2f ms, server/per-request %.2f\n",
      HelloRounds, HelloCgi, HelloServer, HelloServer / HelloCgi);
  std::printf(
      "200 ms start-up, %d rounds: per-request %.2f ms, server %.2f ms, per-request/server %.1f\n",
      StartUpRounds, SlowCgi, SlowServer, SlowCgi / SlowServer);
  return 0;
}
