// The FastCGI fixtures themselves, with a FastCGI program on libfcgi alone: each server
// reaches the program the way it is meant to (spawned with the socket on descriptor 0, or
// connecting to a program that listens), gives it the fixture's environment, splits the
// script's name from its path info, carries large bodies, and stopping the program lets a
// running request finish and tells how the program ended.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "support/ChildProcess.hpp"
#include "support/WebServer.hpp"

using namespace OrvantaTest;

namespace {
class FastCgiFixture : public ::testing::TestWithParam<FastCgiServerKind> {
 protected:
  void SetUp() override {
    Server =
        GetParam().Start(BuildFile("tests/fcgi_hello"), "hello", {{"CGI_LOG_DIR", Logs.Path()}});
    ASSERT_TRUE(Server->Running()) << GetParam().Name << " did not start\n"
                                   << Server->Diagnostics();
  }

  TempFolder Logs;
  std::unique_ptr<WebServer> Server;
};
}  // namespace

TEST_P(FastCgiFixture, ProgramSeesItsNamePathInfoAndTheFixturesEnvironment) {
  HttpResponse R = HttpRequest(Server->Port(), "GET", "/cgi-bin/hello/extra/path?x=1");
  ASSERT_TRUE(R.Received) << Server->Diagnostics();
  EXPECT_EQ(R.Status, 200) << R.Raw << Server->Diagnostics();
  for (const std::string& Line :
       {std::string("hello\n"), std::string("script=/cgi-bin/hello\n"),
        std::string("path-info=/extra/path\n"), std::string("query-length=3\n"),
        "process-log-dir=" + Logs.Path() + "\n", "request-log-dir=" + Logs.Path() + "\n",
        "pid=" + std::to_string(Server->ApplicationPid()) + "\n"})
    EXPECT_NE(R.Body.find(Line), std::string::npos) << Line << " in\n" << R.Body;
}

TEST_P(FastCgiFixture, BodyOfSeveralMegabytesArrivesWhole) {
  const std::string Body(3 * 1024 * 1024 + 11, 'b');
  HttpResponse R = HttpRequest(Server->Port(), "POST", "/cgi-bin/hello", Body,
                               {{"Content-Type", "application/octet-stream"}});
  EXPECT_EQ(R.Status, 200) << R.Raw.substr(0, 2000) << Server->Diagnostics();
  EXPECT_NE(R.Body.find("body-length=" + std::to_string(Body.size()) + "\n"), std::string::npos)
      << R.Body;
}

TEST_P(FastCgiFixture, StoppingLetsTheRunningRequestFinishAndTellsTheExitStatus) {
  const pid_t Pid = Server->ApplicationPid();
  ASSERT_GT(Pid, 0);
  auto Slow = std::async(std::launch::async, [&] {
    return HttpRequest(Server->Port(), "GET", "/cgi-bin/hello?hold=1500");
  });
  // The program marks the request's arrival beside itself before it holds it.
  const std::string Holding = Server->CgiFolder() + "/holding";
  for (int Wait = 0; Wait < 2000 && !std::filesystem::exists(Holding); ++Wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(std::filesystem::exists(Holding)) << "the request never reached the program\n"
                                                << Server->Diagnostics();
  EXPECT_EQ(Server->StopApplication(), 0) << Server->Diagnostics();
  HttpResponse R = Slow.get();
  EXPECT_EQ(R.Status, 200) << R.Raw << Server->Diagnostics();
  EXPECT_NE(R.Body.find("hello\n"), std::string::npos) << R.Body;
  EXPECT_NE(kill(Pid, 0), 0) << "the program still runs";
}

INSTANTIATE_TEST_SUITE_P(Servers, FastCgiFixture, ::testing::ValuesIn(FastCgiServerKinds),
                         [](const auto& Info) { return std::string(Info.param.Name); });
