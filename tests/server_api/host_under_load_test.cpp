// Each host under load behind nginx: 200 visitors at once, served by 200 worker threads of one
// host and so by one engine object in the application it loads. Every request carries a token
// of its own that must come back in its answer and in no other; a share of them upload a file
// holding their token, and a share keep a session whose values must be their own. Afterwards
// the host holds no more descriptors than before, and once stopped it has left no session
// file, upload file or socket behind.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <latch>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "HostKinds.hpp"
#include "support/FastCGIClient.hpp"
#include "support/ProbeRequests.hpp"
#include "support/Waiting.hpp"

using namespace OrvantaTest;

namespace {

constexpr int Visitors = 200;
constexpr int RequestsEach = 100;  // 20,000 in all; about 20 s each sanitized
// No request starts after this; a run that gets here has not answered everything. A request
// under way then is bounded by the client's receive timeout.
constexpr auto TimeLimit = std::chrono::seconds(240);

// One visitor's requests, one at a time; what went wrong goes to Failures.
class TVisitor {
 public:
  TVisitor(int Port, const HostKind& Kind, int Number)
      : FPort(Port), FKind(Kind), FNumber(Number) {}

  // Every tenth visitor keeps a session for all its requests and deletes it with the last.
  bool KeepsSession() const { return FNumber % 10 == 0; }

  // Serves request I; empty when its answer was right, else what was wrong.
  std::string Request(int I) {
    const std::string Mine = std::to_string(FNumber) + "-" + std::to_string(I);
    if (KeepsSession()) return SessionRequest(I, Mine);
    if (I % 8 == 3) return Upload(I, Mine);
    return Echo(I, Mine);
  }

 private:
  std::string Echo(int I, const std::string& Mine) {
    static const std::regex Token("token=([0-9]+-[0-9]+) ");
    HttpResponse R = HttpRequest(FPort, "GET",
                                 "/cgi-bin/probe?action=echo&token=" + Mine +
                                     "&pad=" + std::string(static_cast<size_t>(I * 37 % 300), 'p'));
    std::vector<std::string> Seen;
    for (std::sregex_iterator M(R.Body.begin(), R.Body.end(), Token), End; M != End; ++M)
      Seen.push_back((*M)[1]);
    if (R.Status != 200 || Seen != std::vector<std::string>{Mine}) return Wrong("echo", Mine, R);
    // The filter read the token from the raw request.
    if (FKind.Filter &&
        R.Headers["x-filter-token"] != std::regex_replace(Mine, std::regex("-"), "%2D"))
      return Wrong("filter", Mine, R);
    return {};
  }

  // The file holds the token, so another visitor's file has another checksum.
  std::string Upload(int I, const std::string& Mine) {
    const unsigned Seed = static_cast<unsigned>(FNumber * RequestsEach + I);
    const std::string Content =
        "upload of " + Mine + "\n" + AwkwardContent(1 + (Seed * 7919u) % (48 * 1024), Seed);
    HttpResponse R = PostUpload(FPort, Content, {{"token", Mine}});
    const size_t Token = R.Body.find("token=");
    if (R.Status != 200 || R.Body.find(UploadedLine(Content)) == std::string::npos ||
        Token == std::string::npos ||
        R.Body.compare(Token, 8 + Mine.size(), "token=" + Mine + "\r\n") != 0 ||
        R.Body.find("token=", Token + 1) != std::string::npos)
      return Wrong("upload", Mine, R);
    return {};
  }

  // The session lists the tokens of this visitor's requests so far, in order, and no other.
  std::string SessionRequest(int I, const std::string& Mine) {
    std::string Target = "/cgi-bin/probe?action=session-tokens&token=" + Mine;
    if (I == RequestsEach - 1) Target += "&end=1";
    std::map<std::string, std::string> Headers;
    if (!FCookie.empty()) Headers["Cookie"] = "ProbeSession=" + FCookie;
    HttpResponse R = HttpRequest(FPort, "GET", Target, "", Headers);
    if (FCookie.empty()) FCookie = CookieFrom(R, "ProbeSession");
    FTokens += (FTokens.empty() ? "" : " ") + Mine;
    if (R.Status != 200 || FCookie.empty() ||
        R.Body.find("tokens=" + FTokens + "\r\n") == std::string::npos)
      return Wrong("session", Mine, R);
    return {};
  }

  static std::string Wrong(const char* What, const std::string& Mine, const HttpResponse& R) {
    return std::string(What) + " " + Mine + ": " + R.Raw.substr(0, 600);
  }

  int FPort;
  const HostKind& FKind;
  int FNumber;
  std::string FCookie;  // the session's, once the first answer has set it
  std::string FTokens;  // the tokens the session must hold
};

// The threads of process Pid; 0 when it cannot be read.
int ThreadCount(int Pid) {
  const std::string Status = ReadFileText("/proc/" + std::to_string(Pid) + "/status");
  const size_t Line = Status.find("\nThreads:");
  return Line == std::string::npos ? 0 : std::atoi(Status.c_str() + Line + 9);
}

class HostUnderLoad : public ::testing::TestWithParam<HostKind> {};

}  // namespace

TEST_P(HostUnderLoad, EveryAnswerIsItsOwnAndNothingIsLeftBehind) {
  TempFolder Logs, Temp;
  auto Environment = HostEnvironment(GetParam(), Logs, Temp);
  Environment["ORVANTA_FASTCGI_THREADS"] = std::to_string(Visitors);
  NginxFastCgi Server(BuildFile(GetParam().Host), "probe", Environment);
  ASSERT_TRUE(Server.Running()) << Server.Diagnostics();
  Server.ShareWithCgi(Logs.Path());
  Server.ShareWithCgi(Temp.Path());
  const int Host = static_cast<int>(Server.ApplicationPid());
  ASSERT_GT(Host, 0) << Server.Diagnostics();
  // A worker thread for each visitor: every request can be in the engine at once.
  EXPECT_TRUE(WaitUntil([&] { return ThreadCount(Host) > Visitors; }, std::chrono::seconds(10)))
      << ThreadCount(Host) << " threads";
  const int IdleDescriptors = OpenDescriptors(Host);

  const auto Deadline = std::chrono::steady_clock::now() + TimeLimit;
  std::atomic<int> Right{0};
  std::mutex Lock;
  std::vector<std::string> Failures;
  std::latch Ready(Visitors);
  std::vector<std::thread> Clients;
  for (int Number = 0; Number < Visitors; ++Number)
    Clients.emplace_back([&, Number] {
      TVisitor Visitor(Server.Port(), GetParam(), Number);
      Ready.arrive_and_wait();
      for (int I = 0; I < RequestsEach && std::chrono::steady_clock::now() < Deadline; ++I) {
        const std::string Failure = Visitor.Request(I);
        if (Failure.empty()) {
          ++Right;
          continue;
        }
        std::lock_guard<std::mutex> Guard(Lock);
        Failures.push_back(Failure);
      }
    });
  for (auto& T : Clients) T.join();
  EXPECT_EQ(Right.load(), Visitors * RequestsEach)
      << "answered right before the deadline; " << Failures.size() << " wrong";
  EXPECT_TRUE(Failures.empty()) << Failures.size() << " wrong, the first: " << Failures.front()
                                << "\n"
                                << Server.Diagnostics().substr(0, 4000);

  // The last connections close a moment after their answers arrive.
  EXPECT_TRUE(
      WaitUntil([&] { return OpenDescriptors(Host) <= IdleDescriptors; }, std::chrono::seconds(10)))
      << OpenDescriptors(Host) << " descriptors open, " << IdleDescriptors << " when idle";
  EXPECT_EQ(Server.StopApplication(), 0) << Server.Diagnostics();
  // Only the markers that time the sweeps of expired sessions and abandoned uploads stay.
  std::vector<std::string> Left;
  for (const auto& Entry : std::filesystem::directory_iterator(Temp.Path()))
    if (Entry.path().filename() != "Sessions.Cleanup" && Entry.path().filename() != "Uploads.Sweep")
      Left.push_back(Entry.path().string());
  EXPECT_TRUE(Left.empty()) << Left.size() << " files left, the first: " << Left.front();
  EXPECT_FALSE(std::filesystem::exists(Server.ApplicationSocket()))
      << "the host left its socket " << Server.ApplicationSocket();
}

INSTANTIATE_TEST_SUITE_P(Hosts, HostUnderLoad, ::testing::Values(Isapi, Nsapi),
                         [](const auto& P) { return std::string(P.param.Name); });
