// Many requests at once behind lighttpd, bounded in count and in time: uploads from several
// clients, and one visitor whose simultaneous requests all update one session.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.hpp"
#include "support/ProbeRequests.hpp"
#include "support/WebServer.hpp"

using namespace OrvantaTest;

namespace {
// No request starts after this; a run that gets here has not answered everything.
constexpr auto TimeLimit = std::chrono::seconds(120);

class LoadBehindLighttpd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Server.Running()) << "lighttpd did not start\n" << Server.Diagnostics();
    Server.Install(BuildFile("tests/cgi_probe"), "probe");
  }
  TempFolder Logs;
  Lighttpd Server{{{"CGI_LOG_DIR", Logs.Path()}}};
};
}  // namespace

TEST_F(LoadBehindLighttpd, ManyUploadsAreStoredWholeAndLeaveNoFileBehind) {
  constexpr int Clients = 8;
  constexpr int UploadsPerClient = 24;
  const auto Deadline = std::chrono::steady_clock::now() + TimeLimit;
  std::atomic<int> Stored{0};
  std::mutex Lock;
  std::vector<std::string> Failures;
  std::vector<std::thread> Threads;
  for (int Client = 0; Client < Clients; ++Client)
    Threads.emplace_back([&, Client] {
      for (int I = 0; I < UploadsPerClient && std::chrono::steady_clock::now() < Deadline; ++I) {
        const unsigned Seed = static_cast<unsigned>(Client * UploadsPerClient + I);
        // From a few bytes to 96 KB, so some bodies end inside the reader's first buffer.
        const std::string Content = AwkwardContent(1 + (Seed * 7919u) % (96 * 1024), Seed);
        HttpResponse R = PostUpload(Server.Port(), Content);
        if (R.Status == 200 && R.Body.find(UploadedLine(Content)) != std::string::npos) {
          ++Stored;
        } else {
          std::lock_guard<std::mutex> Guard(Lock);
          Failures.push_back("upload " + std::to_string(Seed) + " of " +
                             std::to_string(Content.size()) + " bytes: " + R.Raw.substr(0, 600));
        }
      }
    });
  for (auto& T : Threads) T.join();
  EXPECT_EQ(Stored.load(), Clients * UploadsPerClient);
  EXPECT_TRUE(Failures.empty()) << Failures.size() << " failed, the first: " << Failures.front();
  const auto Left = UploadLeftovers(Server.CgiFolder() + "/sessions");
  EXPECT_TRUE(Left.empty()) << Left.size() << " left, the first: " << Left.front();
}

TEST_F(LoadBehindLighttpd, ConcurrentRequestsOfOneVisitorEachCountOnce) {
  constexpr int Requests = 32;
  // Each request holds the session a little, so that together they hold it for longer than
  // a request would wait by retrying a few times.
  const std::string Count = "/cgi-bin/probe?action=session-count&hold=40";
  HttpResponse First = HttpRequest(Server.Port(), "GET", Count);
  ASSERT_EQ(SessionCount(First), 1) << First.Raw;
  const std::map<std::string, std::string> WithCookie = {
      {"Cookie", "ProbeSession=" + CookieFrom(First, "ProbeSession")}};

  // All requests leave together, so they queue on the session's lock.
  std::latch Ready(Requests);
  std::vector<int> Counts(Requests, -1);
  std::vector<std::thread> Visitors;
  for (int I = 0; I < Requests; ++I)
    Visitors.emplace_back([&, I] {
      Ready.arrive_and_wait();
      HttpResponse R = HttpRequest(Server.Port(), "GET", Count, "", WithCookie);
      if (R.Status == 200) Counts[I] = SessionCount(R);
    });
  for (auto& T : Visitors) T.join();

  // Each request saw the one before it: the counts are 2 .. Requests + 1, each once.
  std::sort(Counts.begin(), Counts.end());
  std::vector<int> Expected(Requests);
  for (int I = 0; I < Requests; ++I) Expected[I] = I + 2;
  EXPECT_EQ(Counts, Expected) << ReadFileText(Logs.File("probe.Log"));
  EXPECT_EQ(SessionCount(HttpRequest(Server.Port(), "GET", Count, "", WithCookie)), Requests + 2);
}
