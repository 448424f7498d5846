// Server-API applications behind real web servers: the test program built as an ISAPI
// application, loaded by the ISAPI host, which each FastCGI server (lighttpd spawning it,
// nginx and Apache connecting to it) puts behind HTTP. Every test ends by stopping the host,
// which must then exit 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>

#include "HostKinds.hpp"
#include "support/ChildProcess.hpp"
#include "support/ProbeRequests.hpp"
#include "support/WebServer.hpp"

using namespace OrvantaTest;

namespace {

// Runs once for each pair of host kind and FastCGI server kind: SetUp starts the server with the
// host program and an environment naming the application and the per-test Logs and Temp folders,
// and TearDown stops the host and expects exit code 0.
class HostBehindEachServer
    : public ::testing::TestWithParam<std::tuple<HostKind, FastCgiServerKind>> {
 protected:
  void SetUp() override {
    Server = Server_().Start(BuildFile(Kind().Host), "probe", HostEnvironment(Kind(), Logs, Temp));
    ASSERT_TRUE(Server->Running()) << Server_().Name << " did not start\n" << Server->Diagnostics();
    Server->ShareWithCgi(Logs.Path());
    Server->ShareWithCgi(Temp.Path());
  }
  void TearDown() override {
    // Skipped when the server never started, so a failed start is not reported a second time.
    if (Server != nullptr && Server->Running()) {
      EXPECT_EQ(Server->StopApplication(), 0) << "the host did not end well\n" << Logged();
    }
  }
  const HostKind& Kind() const { return std::get<0>(GetParam()); }
  const FastCgiServerKind& Server_() const { return std::get<1>(GetParam()); }
  // Server diagnostics followed by the application's log, printed with failed expectations.
  std::string Logged() const {
    return Server->Diagnostics() + "application log:\n" + Logs.Read(Kind().LogName);
  }
  HttpResponse Get(const std::string& Target,
                   const std::map<std::string, std::string>& Headers = {}) const {
    return HttpRequest(Server->Port(), "GET", Target, "", Headers);
  }

  TempFolder Logs, Temp;
  std::unique_ptr<WebServer> Server;
};

std::string ParamName(const ::testing::TestParamInfo<std::tuple<HostKind, FastCgiServerKind>>& P) {
  // Test names join the host kind's name and the server kind's name with an underscore.
  return std::string(std::get<0>(P.param).Name) + "_" + std::get<1>(P.param).Name;
}

}  // namespace

TEST_P(HostBehindEachServer, GetAndPostSeeTheirOwnForm) {
  // The path goes past the script, so ISAPI sees /extra as path info.
  HttpResponse R = Get("/cgi-bin/probe/extra?action=echo&x=1&name=Zo%C3%AB+x");
  ASSERT_TRUE(R.Received) << Logged();
  EXPECT_EQ(R.Status, 200) << R.Raw << Logged();
  // The number in parentheses matches the decoded value's byte length: Zo, the two UTF-8 bytes of
  // ë, a blank and x make 6, and ë is written as &#235;.
  for (const char* Line :
       {"x=1 (1)\r\n", "name=Zo&#235; x (6)\r\n", "method=GET\r\n", Kind().ScriptLines})
    EXPECT_NE(R.Body.find(Line), std::string::npos) << Line << " in\n" << R.Body;

  // A POST to an address with a query string: the body's pairs first, then (ISAPI) the
  // query's.
  HttpResponse Post =
      HttpRequest(Server->Port(), "POST", "/cgi-bin/probe?a=1", "action=echo&b=two+words",
                  {{"Content-Type", "application/x-www-form-urlencoded"}});
  EXPECT_EQ(Post.Status, 200) << Post.Raw << Logged();
  const size_t B = Post.Body.find("b=two words (9)\r\n"), A = Post.Body.find("a=1 (1)\r\n");
  EXPECT_NE(B, std::string::npos) << Post.Body;
  if (Kind().PostSeesQuery) {
    EXPECT_NE(A, std::string::npos) << Post.Body;
    // The body's b must come before the query's a.
    EXPECT_LT(B, A) << Post.Body;
  } else {
    EXPECT_EQ(A, std::string::npos) << Post.Body;
  }
  EXPECT_NE(Post.Body.find("method=POST\r\n"), std::string::npos) << Post.Body;
  // x=1 belonged to the earlier GET and must not reach this POST's form.
  EXPECT_EQ(Post.Body.find("x=1"), std::string::npos) << Post.Body;
}

// Several megabytes: read ahead in part, the rest in steps through the server.
TEST_P(HostBehindEachServer, UploadArrivesWholeAndLeavesNoFileBehind) {
  // 3 MiB plus 7 bytes, so the size is not a whole number of mebibytes.
  const std::string Content = AwkwardContent(3 * 1024 * 1024 + 7, 11);
  HttpResponse R = PostUpload(Server->Port(), Content);
  ASSERT_TRUE(R.Received) << Logged();
  EXPECT_EQ(R.Status, 200) << R.Raw.substr(0, 2000) << Logged();
  EXPECT_NE(R.Body.find(UploadedLine(Content)), std::string::npos) << R.Body << Logged();
  std::smatch Temporary;
  // The echo names the temporary file that held the upload; it must be gone afterwards, and Temp
  // must hold no leftovers.
  ASSERT_TRUE(std::regex_search(R.Body, Temporary, std::regex("f_FILENAME=(/[^\r\n]+)\r\n")));
  EXPECT_FALSE(std::filesystem::exists(Temporary[1].str())) << Temporary[1];
  const auto Left = UploadLeftovers(Temp.Path());
  EXPECT_TRUE(Left.empty()) << Left.front();
}

TEST_P(HostBehindEachServer, SessionCounterGrowsOverSeveralRequests) {
  const std::string Count = "/cgi-bin/probe?action=session-count";
  HttpResponse First = Get(Count);
  ASSERT_EQ(First.Status, 200) << First.Raw << Logged();
  // A request without a cookie starts a session counting 1 and sets ProbeSession.
  EXPECT_EQ(SessionCount(First), 1) << First.Body;
  const std::string Jar = CookieFrom(First, "ProbeSession");
  ASSERT_FALSE(Jar.empty()) << First.Raw;
  for (int Expected = 2; Expected <= 3; ++Expected)
    EXPECT_EQ(SessionCount(Get(Count, {{"Cookie", "ProbeSession=" + Jar}})), Expected) << Logged();
  // Without the cookie a fresh session starts again at 1.
  EXPECT_EQ(SessionCount(Get(Count)), 1);
}

TEST_P(HostBehindEachServer, LocationIsTheServersRedirect) {
  HttpResponse Redirect = Get("/cgi-bin/probe?action=location");
  ASSERT_TRUE(Redirect.Received) << Logged();
  EXPECT_EQ(Redirect.Status, 302) << Redirect.Raw << Logged();
  // Headers is looked up by lowercase name.
  EXPECT_EQ(Redirect.Headers["location"], "/elsewhere") << Redirect.Raw;
}

TEST_P(HostBehindEachServer, UnhandledExceptionIsAnErrorResultAndALogLine) {
  HttpResponse Failed = Get("/cgi-bin/probe?action=raise-first");
  ASSERT_TRUE(Failed.Received) << Logged();
  // An exception before any output becomes a 500 and a line in the application's log.
  EXPECT_EQ(Failed.Status, 500) << Failed.Raw << Logged();
  EXPECT_NE(Logs.Read(Kind().LogName).find("Unhandled exception : failure before any output"),
            std::string::npos)
      << Logged();
  // The ISAPI host reports the failed request with the application's log data.
  if (Kind().HostReportsFailure) {
    EXPECT_NE(Server->Diagnostics().find("failed: failure before any output"), std::string::npos)
        << Logged();
  }
  // The host keeps serving after the failed request.
  HttpResponse After = Get("/cgi-bin/probe?action=echo&after=1");
  EXPECT_EQ(After.Status, 200) << After.Raw << Logged();
}

// The ISAPI application is a filter too (NSAPI has no filters).
using FilterBehindEachServer = HostBehindEachServer;

TEST_P(FilterBehindEachServer, FilterSeesTheRawRequestAndTheCookie) {
  HttpResponse R = Get("/cgi-bin/probe?action=echo&token=t%2042", {{"Cookie", "flavour=plain"}});
  ASSERT_EQ(R.Status, 200) << R.Raw << Logged();
  // The filter's headers show the query value and cookie in their raw form, while the form in the
  // body holds the decoded "t 42".
  EXPECT_EQ(R.Headers["x-filter-token"], "t+42") << R.Raw;
  EXPECT_EQ(R.Headers["x-filter-cookie"], "flavour%3Dplain") << R.Raw;
  EXPECT_NE(R.Body.find("token=t 42 (4)\r\n"), std::string::npos) << R.Body;
}

INSTANTIATE_TEST_SUITE_P(Hosts, HostBehindEachServer,
                         ::testing::Combine(::testing::Values(Isapi, Nsapi),
                                            ::testing::ValuesIn(FastCgiServerKinds)),
                         ParamName);
// Filter tests run only for ISAPI, combined with each FastCGI server kind.
INSTANTIATE_TEST_SUITE_P(Hosts, FilterBehindEachServer,
                         ::testing::Combine(::testing::Values(Isapi),
                                            ::testing::ValuesIn(FastCgiServerKinds)),
                         ParamName);
