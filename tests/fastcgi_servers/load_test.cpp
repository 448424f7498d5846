// Many requests at once to the FastCGI program behind nginx, bounded in count and in time.
// Requests of one process run on several worker threads at once, so each request's form must
// stay its own: every request carries a token that must come back in its own answer and no
// other.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <latch>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.hpp"
#include "support/WebServer.hpp"

using namespace OrvantaTest;

namespace {
// No request starts after this; a run that gets here has not answered everything.
constexpr auto TimeLimit = std::chrono::seconds(120);

class FastCgiLoadBehindNginx : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Server.Running()) << "nginx did not start\n" << Server.Diagnostics();
    Server.ShareWithCgi(Logs.Path());
  }
  TempFolder Logs;
  NginxFastCgi Server{BuildFile("tests/fastcgi_probe"), "probe", {{"CGI_LOG_DIR", Logs.Path()}}};
};
}  // namespace

TEST_F(FastCgiLoadBehindNginx, EveryAnswerCarriesItsOwnTokenAndNoOther) {
  // Fewer clients than the program's listening queue holds: past it, nginx's connection to a
  // Unix socket fails at once instead of waiting, and the client gets 502.
  constexpr int Connections = 200;
  constexpr int RequestsEach = 60;  // 6,000 in all
  const auto Deadline = std::chrono::steady_clock::now() + TimeLimit;
  const std::regex Token("token=([0-9]+-[0-9]+) ");
  std::atomic<int> Answered{0};
  std::mutex Lock;
  std::vector<std::string> Failures;
  std::latch Ready(Connections);
  std::vector<std::thread> Clients;
  for (int Client = 0; Client < Connections; ++Client)
    Clients.emplace_back([&, Client] {
      Ready.arrive_and_wait();  // all connections open at once
      for (int I = 0; I < RequestsEach && std::chrono::steady_clock::now() < Deadline; ++I) {
        const std::string Mine = std::to_string(Client) + "-" + std::to_string(I);
        HttpResponse R = HttpRequest(Server.Port(), "GET",
                                     "/cgi-bin/probe?action=echo&token=" + Mine + "&pad=" +
                                         std::string(static_cast<size_t>(I * 37 % 500), 'p'));
        std::vector<std::string> Seen;
        for (std::sregex_iterator M(R.Body.begin(), R.Body.end(), Token), End; M != End; ++M)
          Seen.push_back((*M)[1]);
        if (R.Status == 200 && Seen == std::vector<std::string>{Mine}) {
          ++Answered;
          continue;
        }
        std::lock_guard<std::mutex> Guard(Lock);
        Failures.push_back("token " + Mine + ": " + R.Raw.substr(0, 600));
      }
    });
  for (auto& T : Clients) T.join();
  EXPECT_EQ(Answered.load(), Connections * RequestsEach);
  // The error log holds a line per failed request: its start is enough.
  EXPECT_TRUE(Failures.empty()) << Failures.size() << " failed, the first: " << Failures.front()
                                << "\n"
                                << Server.Diagnostics().substr(0, 4000);
  EXPECT_EQ(Server.StopApplication(), 0) << Server.Diagnostics();
  // The program made its socket file, and removes it when it stops.
  EXPECT_FALSE(std::filesystem::exists(Server.ApplicationSocket())) << Server.ApplicationSocket();
}
