// The test program linked with the FastCGI front end, behind each server that speaks FastCGI:
// lighttpd spawning it with the socket on descriptor 0, nginx and Apache connecting to it.
// One process answers every request, so besides the pages themselves these tests check what
// a long-running program must survive: a visitor who leaves in the middle of an upload,
// requests of unusual size, and being stopped while a request runs. Every test ends by
// stopping the program, which must then exit 0.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "support/ChildProcess.hpp"
#include "support/ProbeRequests.hpp"
#include "support/WebServer.hpp"

using namespace OrvantaTest;

namespace {
class FastCgiBehindEachServer : public ::testing::TestWithParam<FastCgiServerKind> {
 protected:
  void SetUp() override {
    Server =
        GetParam().Start(BuildFile("tests/fastcgi_probe"), "probe", {{"CGI_LOG_DIR", Logs.Path()}});
    ASSERT_TRUE(Server->Running()) << GetParam().Name << " did not start\n"
                                   << Server->Diagnostics();
    Server->ShareWithCgi(Logs.Path());
  }
  void TearDown() override {
    if (Server != nullptr && Server->Running() && !Stopped) {
      EXPECT_EQ(Server->StopApplication(), 0) << "the program did not end well\n" << Logged();
    }
  }
  // What the server and the program logged, for failure messages.
  std::string Logged() const {
    return Server->Diagnostics() + "program log:\n" + Logs.Read("probe.Log");
  }
  HttpResponse Get(const std::string& Target,
                   const std::map<std::string, std::string>& Headers = {}) const {
    return HttpRequest(Server->Port(), "GET", Target, "", Headers);
  }
  // The program still answers: a small request after whatever the test did.
  void ExpectStillServing() const {
    HttpResponse R = Get("/cgi-bin/probe?action=echo&after=1");
    EXPECT_EQ(R.Status, 200) << R.Raw << Logged();
    EXPECT_NE(R.Body.find("after=1 (1)\r\n"), std::string::npos) << R.Body;
  }
  std::string Sessions() const { return Server->CgiFolder() + "/sessions"; }

  TempFolder Logs;
  std::unique_ptr<WebServer> Server;
  bool Stopped = false;  // the test stopped the program itself
};
}  // namespace

TEST_P(FastCgiBehindEachServer, GetAndUrlEncodedPostAreEchoed) {
  HttpResponse R = Get("/cgi-bin/probe/extra/path?action=echo&x=1&name=Zo%C3%AB+x");
  ASSERT_TRUE(R.Received) << Logged();
  EXPECT_EQ(R.Status, 200) << R.Raw << Logged();
  for (const char* Line :
       {"x=1 (1)\r\n", "name=Zo&#235; x (6)\r\n", "method=GET\r\n", "script=/cgi-bin/probe\r\n",
        "path-info=/extra/path\r\n", "server-name=127.0.0.1\r\n"})
    EXPECT_NE(R.Body.find(Line), std::string::npos) << Line << " in\n" << R.Body;

  HttpResponse Post =
      HttpRequest(Server->Port(), "POST", "/cgi-bin/probe", "action=echo&a=%26%3D&b=two+words",
                  {{"Content-Type", "application/x-www-form-urlencoded"}});
  EXPECT_EQ(Post.Status, 200) << Post.Raw << Logged();
  for (const char* Line : {"a=&#38;= (2)\r\n", "b=two words (9)\r\n", "method=POST\r\n"})
    EXPECT_NE(Post.Body.find(Line), std::string::npos) << Line << " in\n" << Post.Body;
  // The GET's variables belong to the GET alone.
  EXPECT_EQ(Post.Body.find("x=1"), std::string::npos) << Post.Body;
}

TEST_P(FastCgiBehindEachServer, UploadOfSeveralMegabytesArrivesWholeAndLeavesNoFileBehind) {
  const std::string Content = AwkwardContent(3 * 1024 * 1024 + 7, 5);
  HttpResponse R = PostUpload(Server->Port(), Content);
  ASSERT_TRUE(R.Received) << Logged();
  EXPECT_EQ(R.Status, 200) << R.Raw.substr(0, 2000) << Logged();
  EXPECT_NE(R.Body.find(UploadedLine(Content)), std::string::npos) << R.Body << Logged();
  std::smatch Temporary;
  ASSERT_TRUE(std::regex_search(R.Body, Temporary, std::regex("f_FILENAME=(/[^\r\n]+)\r\n")));
  EXPECT_FALSE(std::filesystem::exists(Temporary[1].str())) << Temporary[1];
  const auto Left = UploadLeftovers(Sessions());
  EXPECT_TRUE(Left.empty()) << Left.front();
}

TEST_P(FastCgiBehindEachServer, SessionCounterGrowsOverSeveralRequests) {
  const std::string Count = "/cgi-bin/probe?action=session-count";
  HttpResponse First = Get(Count);
  ASSERT_EQ(First.Status, 200) << First.Raw << Logged();
  EXPECT_EQ(SessionCount(First), 1) << First.Body;
  const std::string Jar = CookieFrom(First, "ProbeSession");
  ASSERT_FALSE(Jar.empty()) << First.Raw;
  for (int Expected = 2; Expected <= 4; ++Expected)
    EXPECT_EQ(SessionCount(Get(Count, {{"Cookie", "ProbeSession=" + Jar}})), Expected) << Logged();
  // Another visitor, without the cookie, starts at one: nothing leaks between requests of
  // the one process.
  EXPECT_EQ(SessionCount(Get(Count)), 1);
}

TEST_P(FastCgiBehindEachServer, LocationFirstIsARedirect) {
  HttpResponse Redirect = Get("/cgi-bin/probe?action=location");
  ASSERT_TRUE(Redirect.Received) << Logged();
  EXPECT_EQ(Redirect.Status, 302) << Redirect.Raw << Logged();
  EXPECT_EQ(Redirect.Headers["location"], "/elsewhere") << Redirect.Raw;
}

TEST_P(FastCgiBehindEachServer, EscapedExceptionIs500AndTheProgramLivesOn) {
  HttpResponse Failed = Get("/cgi-bin/probe?action=raise-first");
  ASSERT_TRUE(Failed.Received) << Logged();
  EXPECT_EQ(Failed.Status, 500) << Failed.Raw << Logged();
  EXPECT_NE(Logs.Read("probe.Log").find("Unhandled exception : failure before any output"),
            std::string::npos)
      << Logged();
  ExpectStillServing();
}

TEST_P(FastCgiBehindEachServer, VisitorLeavingInTheMiddleOfAnUploadLeavesNoFileBehind) {
  // The head announces 4 MB; a quarter of it comes, then the connection closes.
  const std::string Boundary = "----OrvantaGone";
  const std::string Body =
      MultipartBody(Boundary, {{"action", "upload"}}, "gone.bin", std::string(4 << 20, 'g'));
  const std::string Head =
      "POST /cgi-bin/probe/upload HTTP/1.0\r\nHost: 127.0.0.1\r\n"
      "Content-Type: multipart/form-data; boundary=" +
      Boundary + "\r\nContent-Length: " + std::to_string(Body.size()) + "\r\n\r\n";
  // The connection stays open until the program is storing the file, so that it is the
  // program, and not only the server, that sees the visitor leave.
  bool Storing = false;
  SendAndHangUp(Server->Port(), Head + Body.substr(0, Body.size() / 4), [&] {
    for (int Wait = 0; Wait < 250 && !Storing; ++Wait) {
      Storing = !UploadLeftovers(Sessions()).empty();
      if (!Storing) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  EXPECT_TRUE(Storing) << "the program never began to store the upload\n" << Logged();
  // The program notices the end of the body when the server tells it; give that a bounded
  // while.
  std::vector<std::string> Left = UploadLeftovers(Sessions());
  for (int Wait = 0; Wait < 250 && !Left.empty(); ++Wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Left = UploadLeftovers(Sessions());
  }
  EXPECT_TRUE(Left.empty()) << Left.size() << " left, the first: " << Left.front() << Logged();
  ExpectStillServing();
}

TEST_P(FastCgiBehindEachServer, HugeCookieAndQueryStringGetAnAnswerAndTheProgramLivesOn) {
  const std::string Query = "/cgi-bin/probe?action=echo&q=" + std::string(1 << 20, 'q');
  HttpResponse Long = Get(Query);
  ASSERT_TRUE(Long.Received) << "no answer to a 1 MB query string\n" << Logged();
  // The server may refuse it; if it comes through, the program sees it whole.
  if (Long.Status == 200)
    EXPECT_NE(Long.Body.find("q=" + std::string(1 << 20, 'q') + " (1048576)\r\n"),
              std::string::npos)
        << Long.Body.substr(0, 300);
  else
    EXPECT_GE(Long.Status, 400) << Long.Raw.substr(0, 300);
  ExpectStillServing();

  const std::string Cookie = "Big=" + std::string(64 * 1024, 'c');
  HttpResponse Big = Get("/cgi-bin/probe?action=echo&c=1", {{"Cookie", Cookie}});
  ASSERT_TRUE(Big.Received) << "no answer to a 64 KB cookie\n" << Logged();
  if (Big.Status == 200)
    EXPECT_NE(Big.Body.find("c=1 (1)\r\n"), std::string::npos) << Big.Body.substr(0, 300);
  else
    EXPECT_GE(Big.Status, 400) << Big.Raw.substr(0, 300);
  ExpectStillServing();
}

TEST_P(FastCgiBehindEachServer, SigtermLetsTheRunningRequestFinishThenTheProgramExits0) {
  auto Slow = std::async(std::launch::async,
                         [&] { return Get("/cgi-bin/probe?action=session-count&hold=1500"); });
  // The request has reached the program once its session file exists (made when the
  // session starts); it then holds it 1.5 s.
  const auto SessionMade = [&] {
    std::error_code Ignored;
    return std::filesystem::exists(Sessions(), Ignored) &&
           !std::filesystem::is_empty(Sessions(), Ignored);
  };
  for (int Wait = 0; Wait < 500 && !SessionMade(); ++Wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(SessionMade()) << "the request never reached the program\n" << Logged();
  Stopped = true;
  EXPECT_EQ(Server->StopApplication(), 0) << Logged();
  HttpResponse R = Slow.get();
  EXPECT_EQ(R.Status, 200) << R.Raw << Logged();
  EXPECT_EQ(SessionCount(R), 1) << R.Body;
}

INSTANTIATE_TEST_SUITE_P(Servers, FastCgiBehindEachServer, ::testing::ValuesIn(FastCgiServerKinds),
                         [](const auto& Info) { return std::string(Info.param.Name); });
