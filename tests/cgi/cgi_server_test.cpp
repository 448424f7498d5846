// The persistent CGI server behind lighttpd, in both of its modes: many clients at once, each
// answered with its own response and nothing left in the Temp folder; a server killed while
// clients wait, and the new server that answers the next request.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.hpp"
#include "support/ProbeRequests.hpp"
#include "support/Waiting.hpp"
#include "support/WebServer.hpp"

using namespace OrvantaTest;
using Clock = std::chrono::steady_clock;

namespace {
// The number the probe's "pid" action wrote; 0 when there is none.
int PidIn(const HttpResponse& R) {
  const size_t At = R.Body.find("pid=");
  return At == std::string::npos ? 0 : std::atoi(R.Body.c_str() + At + 4);
}

int HeaderCount(const std::string& Raw, const std::string& LowerName) {
  std::string Lower = Raw.substr(0, Raw.find("\r\n\r\n"));
  for (char& C : Lower) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  int Count = 0;
  for (size_t At = Lower.find("\n" + LowerName + ":"); At != std::string::npos;
       At = Lower.find("\n" + LowerName + ":", At + 1))
    ++Count;
  return Count;
}

class CgiServerBehindLighttpd : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Server.Running()) << "lighttpd did not start\n" << Server.Diagnostics();
    Server.Install(BuildFile("tests/cgi_probe"), "probe");
  }
  // Stops the persistent server the way it is meant to stop, by removing its queue file.
  void TearDown() override {
    const int Pid = PidIn(HttpRequest(Server.Port(), "GET", "/cgi-bin/probe?action=pid"));
    std::filesystem::remove(Queue());
    if (Pid > 0) {
      EXPECT_TRUE(WaitUntil([Pid] { return ProcessEnded(Pid); }, Seconds(10)));
    }
  }
  static std::chrono::milliseconds Seconds(int N) { return std::chrono::milliseconds(N * 1000); }
  std::string TempFolder() const { return Server.CgiFolder() + "/Temp"; }
  std::string Queue() const { return TempFolder() + "/probe_S"; }
  std::vector<std::string> TempFiles() const {
    std::vector<std::string> Names;
    std::error_code Ignored;
    for (const auto& Entry : std::filesystem::directory_iterator(TempFolder(), Ignored))
      Names.push_back(Entry.path().filename().string());
    return Names;
  }
  std::string Log() const { return ReadFileText(Logs.File("probe.Log")); }

  OrvantaTest::TempFolder Logs;
  Lighttpd Server{{{"CGI_LOG_DIR", Logs.Path()}, {"ORVANTA_PROBE_CGI_MODE", GetParam()}}};
};
}  // namespace

TEST_P(CgiServerBehindLighttpd, ManyClientsAtOnceEachGetTheirOwnAnswer) {
  constexpr int Clients = 50;
  constexpr int Requests = 2000;
  const auto Deadline = Clock::now() + std::chrono::seconds(240);
  std::atomic<int> Next{0}, Answered{0};
  std::mutex Lock;
  std::vector<std::string> Failures;
  std::vector<std::thread> Threads;
  for (int Client = 0; Client < Clients; ++Client)
    Threads.emplace_back([&] {
      for (int I = Next++; I < Requests && Clock::now() < Deadline; I = Next++) {
        // Every other request posts its number in the body, the rest send it in the query.
        const std::string Mark = "n=" + std::to_string(I) + "&pad=" + std::string(I % 300, 'x');
        HttpResponse R = I % 2 == 0
                             ? HttpRequest(Server.Port(), "GET", "/cgi-bin/probe?" + Mark)
                             : HttpRequest(Server.Port(), "POST", "/cgi-bin/probe", Mark,
                                           {{"Content-Type", "application/x-www-form-urlencoded"}});
        const std::string Own = "n=" + std::to_string(I) + " (";
        if (R.Status == 200 && R.Body.find(Own) != std::string::npos &&
            R.Body.find("pad=" + std::string(I % 300, 'x') + " (") != std::string::npos &&
            HeaderCount(R.Raw, "content-length") == 1) {
          ++Answered;
        } else {
          std::lock_guard<std::mutex> Guard(Lock);
          Failures.push_back("request " + std::to_string(I) + ": " + R.Raw.substr(0, 400));
        }
      }
    });
  for (auto& T : Threads) T.join();
  EXPECT_EQ(Answered.load(), Requests) << Log();
  EXPECT_TRUE(Failures.empty()) << Failures.size() << " failed, the first: " << Failures.front()
                               << Server.Diagnostics();

  // One server answered them all, on request threads in the thread mode.
  const HttpResponse Pid = HttpRequest(Server.Port(), "GET", "/cgi-bin/probe?action=pid");
  EXPECT_NE(
      Pid.Body.find(std::string("thread=") + (GetParam() == std::string("thread") ? "1" : "0")),
      std::string::npos)
      << Pid.Raw;
  // Nothing of a finished request stays: only the live server's queue file.
  EXPECT_EQ(TempFiles(), std::vector<std::string>{"probe_S"});
}

TEST_P(CgiServerBehindLighttpd, UploadsReachTheServerWholeAndLeaveNoFileBehind) {
  // From a body inside the first read to one of many blocks; each arrives byte for byte.
  for (const size_t Length : {1ul, 5000ul, 300000ul}) {
    const std::string Content = AwkwardContent(Length, static_cast<unsigned>(Length));
    const HttpResponse R = PostUpload(Server.Port(), Content);
    EXPECT_NE(R.Body.find(UploadedLine(Content)), std::string::npos) << R.Raw.substr(0, 600);
    EXPECT_EQ(HeaderCount(R.Raw, "content-length"), 1) << R.Raw.substr(0, 600);
  }
  EXPECT_EQ(TempFiles(), std::vector<std::string>{"probe_S"});
  const auto Left = UploadLeftovers(Server.CgiFolder() + "/sessions");
  EXPECT_TRUE(Left.empty()) << Left.size() << " left, the first: " << Left.front();
}

TEST_P(CgiServerBehindLighttpd, AKilledServerIsReplacedByTheNextRequest) {
  const int First = PidIn(HttpRequest(Server.Port(), "GET", "/cgi-bin/probe?action=pid"));
  ASSERT_GT(First, 0) << Log();

  // Clients wait on slow pages while the server is killed.
  constexpr int Waiting = 4;
  std::vector<std::thread> Clients;
  std::atomic<int> Ended{0};
  std::vector<int> Statuses(Waiting, -1);
  for (int I = 0; I < Waiting; ++I)
    Clients.emplace_back([&, I] {
      Statuses[I] = HttpRequest(Server.Port(), "GET", "/cgi-bin/probe?action=hold&ms=20000").Status;
      ++Ended;
    });
  // Every client has queued its request: the queue holds a record (268 bytes) for each.
  ASSERT_TRUE(WaitUntil(
      [&] {
        std::error_code Missing;
        return std::filesystem::file_size(Queue(), Missing) == Waiting * 268u;
      },
      Seconds(10)));
  ASSERT_EQ(::kill(First, SIGKILL), 0);
  const auto Killed = Clock::now();

  // The waiting clients end well before the 20 s pages would have: they see the server gone.
  ASSERT_TRUE(WaitUntil([&] { return Ended.load() == Waiting; }, Seconds(30)));
  for (auto& T : Clients) T.join();
  EXPECT_LT(Clock::now() - Killed, std::chrono::seconds(15));
  for (int Status : Statuses) EXPECT_NE(Status, 200);

  // The next request starts a new server and is answered by it at once.
  const auto Asked = Clock::now();
  const HttpResponse Next = HttpRequest(Server.Port(), "GET", "/cgi-bin/probe?action=pid");
  EXPECT_LT(Clock::now() - Asked, std::chrono::seconds(5));
  const int Second = PidIn(Next);
  EXPECT_GT(Second, 0) << Next.Raw << Log();
  EXPECT_NE(Second, First);
  // The waiting clients took their files with them; the new server's queue is all there is.
  EXPECT_EQ(TempFiles(), std::vector<std::string>{"probe_S"});

  // Killed with no client waiting, a server leaves its queue file behind: the next request
  // takes it for a dead server's and starts a new one.
  ASSERT_EQ(::kill(Second, SIGKILL), 0);
  ASSERT_TRUE(WaitUntil([Second] { return ProcessEnded(Second); }, Seconds(10)));
  ASSERT_TRUE(std::filesystem::exists(Queue()));
  const auto AskedAgain = Clock::now();
  const int Third = PidIn(HttpRequest(Server.Port(), "GET", "/cgi-bin/probe?action=pid"));
  EXPECT_LT(Clock::now() - AskedAgain, std::chrono::seconds(5));
  EXPECT_GT(Third, 0) << Log();
  EXPECT_NE(Third, Second);
}

INSTANTIATE_TEST_SUITE_P(BothModes, CgiServerBehindLighttpd, ::testing::Values("server", "thread"),
                         [](const auto& Info) { return std::string(Info.param); });

// nginx (through fcgiwrap) and Apache take a CGI answer differently from lighttpd (the status
// line, the headers); the answer a client copies from its server must suit them too.
TEST(CgiServerBehindOtherWebServers, AnswerGetAndPost) {
  OrvantaTest::TempFolder Logs;
  const std::map<std::string, std::string> Environment = {{"CGI_LOG_DIR", Logs.Path()},
                                                          {"ORVANTA_PROBE_CGI_MODE", "thread"}};
  std::unique_ptr<WebServer> Servers[] = {std::make_unique<NginxFcgiwrap>(Environment),
                                          std::make_unique<Apache>(Environment)};
  for (auto& Server : Servers) {
    ASSERT_TRUE(Server->Running()) << Server->Diagnostics();
    Server->ShareWithCgi(Logs.Path());
    Server->ShareWithCgi(Server->CgiFolder());  // the server's Temp folder goes there
    Server->Install(BuildFile("tests/cgi_probe"), "probe");
    const HttpResponse Get = HttpRequest(Server->Port(), "GET", "/cgi-bin/probe?a=get");
    const HttpResponse Post = HttpRequest(Server->Port(), "POST", "/cgi-bin/probe", "a=post",
                                          {{"Content-Type", "application/x-www-form-urlencoded"}});
    for (const auto& [R, Value] : {std::pair{&Get, "a=get (3)"}, std::pair{&Post, "a=post (4)"}}) {
      EXPECT_EQ(R->Status, 200) << R->Raw << Server->Diagnostics() << Logs.Read("probe.Log");
      EXPECT_NE(R->Body.find(Value), std::string::npos) << R->Raw;
      EXPECT_LE(HeaderCount(R->Raw, "content-length"), 1) << R->Raw;
    }
    const int Pid = PidIn(HttpRequest(Server->Port(), "GET", "/cgi-bin/probe?action=pid"));
    std::filesystem::remove(Server->CgiFolder() + "/Temp/probe_S");
    if (Pid > 0) {
      EXPECT_TRUE(WaitUntil([Pid] { return ProcessEnded(Pid); }, std::chrono::seconds(10)));
    }
  }
}

// A request that cannot be handed over (here: its file name would not fit in a queue record)
// is still answered, by the client process itself.
TEST(CgiServerClient, AnswersItselfWhenNoServerTakesTheRequest) {
  OrvantaTest::TempFolder Folder;
  const std::string Program = Folder.File(std::string(240, 'p'));
  std::filesystem::copy_file(BuildFile("tests/cgi_probe"), Program);
  std::filesystem::permissions(Program, std::filesystem::perms::owner_all);
  const ChildResult R = RunChild(Program, {},
                                 {{"SERVER_SOFTWARE", "lighttpd"},
                                  {"REQUEST_METHOD", "POST"},
                                  {"CONTENT_LENGTH", "6"},
                                  {"CGI_LOG_DIR", Folder.Path()},
                                  {"ORVANTA_PROBE_CGI_MODE", "server"}},
                                 "a=body");
  EXPECT_EQ(R.ExitCode, 0);
  EXPECT_NE(R.Output.find("a=body (4)"), std::string::npos) << R.Output;
  EXPECT_NE(ReadFileText(Folder.File(std::string(240, 'p') + ".Log")).find("too long"),
            std::string::npos);
}
