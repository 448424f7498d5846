// A Win-CGI program in its persistent server modes behind lighttpd through the bridge: the
// first request starts the server, every request is answered by it with its own answer, an
// upload arrives whole, and neither the bridge nor the server leaves a request's file behind.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "support/ChildProcess.hpp"
#include "support/Waiting.hpp"
#include "support/WebServer.hpp"

using namespace OrvantaTest;
using Clock = std::chrono::steady_clock;

namespace {
int PidIn(const std::string& Body) {
  const size_t At = Body.find("pid=");
  return At == std::string::npos ? 0 : std::atoi(Body.c_str() + At + 4);
}

std::vector<std::string> FilesIn(const std::string& Folder) {
  std::vector<std::string> Names;
  std::error_code Ignored;
  for (const auto& Entry : std::filesystem::directory_iterator(Folder, Ignored))
    Names.push_back(Entry.path().filename().string());
  return Names;
}

// The probe installed as "wincgi_<mode>" in a folder of its own, so that its server's Temp
// folder belongs to the test; lighttpd runs the bridge for it as /cgi-bin/shop.
class WinCgiServerMode : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(BuildFile("tests/wincgi_probe"), Program());
    Server = std::make_unique<Lighttpd>(
        std::map<std::string, std::string>{{"ORVANTA_WINCGI_PROGRAM", Program()},
                                           {"CGI_LOG_DIR", Logs.Path()},
                                           {"TMPDIR", Scratch.Path()}});
    ASSERT_TRUE(Server->Running()) << "lighttpd did not start";
    Server->Install(BuildFile("tools/wincgi_bridge"), "shop");
  }
  // Stops the server the way it is meant to stop, by removing its queue file.
  void TearDown() override {
    if (!Server || !Server->Running()) return;
    const int Pid = PidIn(HttpRequest(Server->Port(), "GET", "/cgi-bin/shop?action=pid").Body);
    std::filesystem::remove(Queue());
    if (Pid > 0) {
      EXPECT_TRUE(WaitUntil([Pid] { return ProcessEnded(Pid); }, std::chrono::seconds(10)));
    }
  }
  std::string Program() const { return Apps.File(std::string("wincgi_") + GetParam()); }
  std::string Queue() const { return Apps.File("Temp/wincgi_" + std::string(GetParam()) + "_S"); }
  std::string Log() const {
    return ReadFileText(Logs.File("wincgi_" + std::string(GetParam()) + ".Log"));
  }

  TempFolder Apps, Logs, Scratch;
  std::unique_ptr<Lighttpd> Server;
};
}  // namespace

TEST_P(WinCgiServerMode, OneServerAnswersManyClientsEachWithItsOwnAnswer) {
  constexpr int Clients = 8;
  constexpr int Requests = 200;
  std::atomic<int> Next{0}, Answered{0};
  std::mutex Lock;
  std::vector<std::string> Failures;
  std::set<int> Pids;
  std::vector<std::thread> Threads;
  for (int Client = 0; Client < Clients; ++Client)
    Threads.emplace_back([&] {
      for (int I = Next++; I < Requests; I = Next++) {
        // Every other request posts its fields, the rest send them in the query string.
        const std::string Mark =
            "n=" + std::to_string(I) + "&n=again&pad=" + std::string(I % 50, 'x');
        HttpResponse R = I % 2 == 0
                             ? HttpRequest(Server->Port(), "GET", "/cgi-bin/shop?" + Mark)
                             : HttpRequest(Server->Port(), "POST", "/cgi-bin/shop", Mark,
                                           {{"Content-Type", "application/x-www-form-urlencoded"}});
        const std::string Name = I % 2 == 0 ? "n" : "N";
        std::lock_guard<std::mutex> Guard(Lock);
        if (R.Status == 200 &&
            R.Body.find(Name + "=" + std::to_string(I) + "|again (") != std::string::npos) {
          ++Answered;
          Pids.insert(PidIn(R.Body));
        } else {
          Failures.push_back("request " + std::to_string(I) + ": " + R.Raw.substr(0, 300));
        }
      }
    });
  for (auto& T : Threads) T.join();
  EXPECT_EQ(Answered.load(), Requests) << Log();
  EXPECT_TRUE(Failures.empty()) << Failures.size() << " failed, the first: " << Failures.front();
  EXPECT_EQ(Pids.size(), 1u);  // one server answered them all
  EXPECT_TRUE(std::filesystem::is_empty(Scratch.Path()));
  EXPECT_EQ(FilesIn(Apps.File("Temp")),
            std::vector<std::string>{"wincgi_" + std::string(GetParam()) + "_S"});
}

TEST_P(WinCgiServerMode, UploadThroughTheServer) {
  TempFolder Files;
  const std::string Content(100 * 1024, 'u');
  const std::string Path = Files.Write("big.txt", Content);
  ChildResult R = RunChild(ORVANTA_TEST_CURL,
                           {"-sS", "--max-time", "30", "-F", "action=upload", "-F", "doc=@" + Path,
                            "http://127.0.0.1:" + std::to_string(Server->Port()) + "/cgi-bin/shop"},
                           {}, "", 40);
  EXPECT_NE(R.Output.find("doc=big.txt (7)\r\n"), std::string::npos) << R.Output;
  EXPECT_NE(R.Output.find("doc_FILENAME.size=102400 "), std::string::npos) << R.Output;
  // Only the sweep's marker stays in the upload folder: the upload went with its request.
  EXPECT_EQ(FilesIn(Apps.File("uploads")), std::vector<std::string>{"Uploads.Sweep"});
}

INSTANTIATE_TEST_SUITE_P(BothModes, WinCgiServerMode, ::testing::Values("server", "threads"));

// A killed server leaves its queue file behind; the next request is answered by a new server.
TEST_P(WinCgiServerMode, KilledServerIsReplacedByTheNextRequest) {
  const int First = PidIn(HttpRequest(Server->Port(), "GET", "/cgi-bin/shop?action=pid").Body);
  ASSERT_GT(First, 0);
  kill(First, SIGKILL);
  ASSERT_TRUE(WaitUntil([First] { return ProcessEnded(First); }, std::chrono::seconds(10)));
  const auto Start = Clock::now();
  HttpResponse R = HttpRequest(Server->Port(), "GET", "/cgi-bin/shop?n=after");
  EXPECT_LT(Clock::now() - Start, std::chrono::seconds(5));
  EXPECT_NE(R.Body.find("n=after (5)"), std::string::npos) << R.Raw;
  const int Second = PidIn(R.Body);
  EXPECT_NE(Second, First);
  EXPECT_GT(Second, 0);
}

// When no server can take the request (its queue cannot be made), the client serves it
// itself after its attempts, and says so in the log.
TEST_P(WinCgiServerMode, ClientThatCannotHandOverServesTheRequestItself) {
  std::filesystem::create_directories(Queue());  // a folder where the queue file should be
  HttpResponse R = HttpRequest(Server->Port(), "GET", "/cgi-bin/shop?n=1");
  std::filesystem::remove(Queue());
  EXPECT_EQ(R.Status, 200);
  EXPECT_NE(R.Body.find("n=1 (1)"), std::string::npos) << R.Raw;
  EXPECT_NE(Log().find("Can not hand the request to the Win-CGI server"), std::string::npos)
      << Log();
  EXPECT_TRUE(std::filesystem::is_empty(Scratch.Path()));
}
