// The standard CGI engine behind a real web server (lighttpd on 127.0.0.1), driven by a
// real HTTP client.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>
#include <vector>

#include "support/ChildProcess.hpp"
#include "support/ProbeRequests.hpp"
#include "support/WebServer.hpp"

using namespace OrvantaTest;

namespace {
// All tests share one lighttpd and one log folder, made once in SetUpTestSuite. The probe's log
// therefore holds lines from every earlier request of the suite, and the tests only search it for
// the lines they expect.
class BehindLighttpd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Logs = new TempFolder();
    Server = new Lighttpd({{"CGI_LOG_DIR", Logs->Path()}});
    // Installing is skipped when lighttpd did not start, so the failure shows up in each test's
    // SetUp rather than in the suite's setup.
    if (Server->Running()) Server->Install(BuildFile("tests/cgi_probe"), "probe");
  }
  static void TearDownTestSuite() {
    // The server goes before the folder whose path its CGI programs were given as CGI_LOG_DIR.
    delete Server;
    delete Logs;
  }
  // Each test stops here, before any request is sent, when the shared server never started.
  void SetUp() override { ASSERT_TRUE(Server->Running()) << "lighttpd did not start"; }
  static std::string LogText() { return ReadFileText(Logs->File("probe.Log")); }

  static TempFolder* Logs;
  static Lighttpd* Server;
};
// Both stay null until SetUpTestSuite runs.
TempFolder* BehindLighttpd::Logs = nullptr;
Lighttpd* BehindLighttpd::Server = nullptr;
}  // namespace

TEST_F(BehindLighttpd, GetWithALongQueryString) {
  std::string Value;
  for (int I = 0; I < 800; ++I) Value += "ab%26c+";  // decodes to "ab&c " x 800
  HttpResponse R = HttpRequest(Server->Port(), "GET", "/cgi-bin/probe?action=echo&long=" + Value);
  ASSERT_TRUE(R.Received);
  EXPECT_EQ(R.Status, 200);
  EXPECT_EQ(R.Headers["content-type"], "text/html");
  // The echo writes & as &#38;, so the decoded value shows up with the entity in place of each
  // ampersand.
  EXPECT_NE(R.Body.find("long=ab&#38;c ab&#38;c"), std::string::npos);
  EXPECT_NE(R.Body.find("(3999)"), std::string::npos);  // 4000 bytes, the last blank trimmed
  EXPECT_NE(R.Body.find("method=GET"), std::string::npos);
}

TEST_F(BehindLighttpd, UrlEncodedPost) {
  // + decodes to a blank and %3C, %3E to < and >, which the echo writes as &#60; and &#62;. The
  // counts in parentheses are of the decoded values: 7 for "Ann Lee" and 3 for "<b>".
  HttpResponse R = HttpRequest(Server->Port(), "POST", "/cgi-bin/probe?ignored=1",
                               "action=echo&name=Ann+Lee&tag=%3Cb%3E",
                               {{"Content-Type", "application/x-www-form-urlencoded"}});
  ASSERT_TRUE(R.Received);
  EXPECT_NE(R.Body.find("name=Ann Lee (7)"), std::string::npos);
  EXPECT_NE(R.Body.find("tag=&#60;b&#62; (3)"), std::string::npos);
  EXPECT_EQ(R.Body.find("ignored"), std::string::npos);  // a POST's form data is its body
}

TEST_F(BehindLighttpd, PostAtTheLimitIsReadAndOneByteMoreIsRefused) {
  const std::string Prefix = "action=echo&v=";
  // The 14-byte prefix and 9986 y's make a body of exactly 10000 bytes, the read limit the probe
  // sets for an ordinary CGI request on any path but /upload, so v is echoed with length 9986.
  std::string AtLimit = Prefix + std::string(10000 - Prefix.size(), 'y');
  HttpResponse R = HttpRequest(Server->Port(), "POST", "/cgi-bin/probe", AtLimit);
  ASSERT_TRUE(R.Received);
  EXPECT_NE(R.Body.find("(9986)"), std::string::npos);

  // At 10001 bytes the form is not read: the page still answers 200 but holds no v, and the
  // probe's log records the refusal.
  HttpResponse Over = HttpRequest(Server->Port(), "POST", "/cgi-bin/probe", AtLimit + "y");
  ASSERT_TRUE(Over.Received);
  EXPECT_EQ(Over.Status, 200);
  EXPECT_EQ(Over.Body.find("v="), std::string::npos);
  EXPECT_NE(LogText().find(" : Content length exceeds AutoReadLimit\r\n"), std::string::npos);
}

TEST_F(BehindLighttpd, BufferedPageCarriesTheLengthOfItsBody) {
  HttpResponse R = HttpRequest(Server->Port(), "GET", "/cgi-bin/probe/buffered?action=big");
  ASSERT_TRUE(R.Received);
  EXPECT_EQ(R.Status, 200);
  ASSERT_TRUE(R.Headers.count("content-length"));
  EXPECT_EQ(std::stoul(R.Headers["content-length"]), R.Body.size());
  EXPECT_NE(R.Body.find("<LI>line 4999\r\n"), std::string::npos);
}

TEST_F(BehindLighttpd, HandlerThatRaisesIsLoggedWithTheRequestTag) {
  HttpResponse R = HttpRequest(Server->Port(), "GET", "/cgi-bin/probe?action=raise");
  ASSERT_TRUE(R.Received);
  EXPECT_EQ(R.Status, 200);
  // The handler wrote text before it raised, so the header had gone out and the status stays 200
  // while the exception only reaches the log.
  EXPECT_NE(R.Body.find("before the failure"), std::string::npos);
  // One line: date and time, ",  ", the tag (0..999), " : ", the message.
  std::regex Line(R"((^|\n)[^\n]+,  \d{1,3} : Unhandled exception : probe failure\r\n)");
  std::string Log = LogText();
  EXPECT_TRUE(std::regex_search(Log, Line)) << Log;

  // Nothing written before the failure: no header either, and the server still answers.
  HttpResponse First = HttpRequest(Server->Port(), "GET", "/cgi-bin/probe?action=raise-first");
  ASSERT_TRUE(First.Received);
  // With nothing written, no header reaches lighttpd, and the client gets a 500 instead.
  EXPECT_EQ(First.Status, 500) << First.Raw;
  EXPECT_NE(LogText().find("Unhandled exception : failure before any output"), std::string::npos);
}

TEST_F(BehindLighttpd, NoCacheAddsTheThreeHeaders) {
  HttpResponse R = HttpRequest(Server->Port(), "GET", "/cgi-bin/probe/nocache?action=echo");
  ASSERT_TRUE(R.Received);
  EXPECT_EQ(R.Headers["pragma"], "no-cache");
  EXPECT_EQ(R.Headers["cache-control"], "no-cache");
  std::regex Date(R"([A-Z][a-z]{2},  \d\d [A-Z][a-z]{2} \d{4} \d\d:\d\d:\d\d GMT)");
  EXPECT_TRUE(std::regex_match(R.Headers["expires"], Date)) << R.Headers["expires"];
  // Not a header name (it holds a blank): nginx and Apache would refuse the whole answer.
  EXPECT_EQ(R.Headers.count("document expires"), 0u);

  HttpResponse Plain = HttpRequest(Server->Port(), "GET", "/cgi-bin/probe?action=echo");
  EXPECT_EQ(Plain.Headers.count("pragma"), 0u);
}

TEST_F(BehindLighttpd, LocationHeaderFirstIsARedirect) {
  HttpResponse R = HttpRequest(Server->Port(), "GET", "/cgi-bin/probe?action=location");
  ASSERT_TRUE(R.Received);
  // The probe writes a Location header first, which reaches the client as a 302.
  EXPECT_EQ(R.Status, 302);
  EXPECT_EQ(R.Headers["location"], "/elsewhere");
}

TEST_F(BehindLighttpd, SessionSurvivesWithTheCookieJarAndExpiredOnesStartAnew) {
  HttpResponse First = HttpRequest(Server->Port(), "GET", "/cgi-bin/probe?action=session-count");
  const std::string Jar = CookieFrom(First, "ProbeSession");
  ASSERT_FALSE(Jar.empty()) << First.Raw;
  EXPECT_NE(First.Body.find("count=1"), std::string::npos);
  const std::map<std::string, std::string> WithCookie = {{"Cookie", "ProbeSession=" + Jar}};
  HttpResponse Second =
      HttpRequest(Server->Port(), "GET", "/cgi-bin/probe?action=session-count", "", WithCookie);
  EXPECT_NE(Second.Body.find("count=2"), std::string::npos);
  EXPECT_EQ(CookieFrom(Second, "ProbeSession"), "");  // an active session keeps its cookie

  // A session whose end has passed already (it ended a second before it began) is gone at
  // the next request: a new one starts.
  HttpResponse Short =
      HttpRequest(Server->Port(), "GET", "/cgi-bin/probe?action=session-count&seconds=-1");
  const std::string ShortJar = CookieFrom(Short, "ProbeSession");
  ASSERT_FALSE(ShortJar.empty()) << Short.Raw;
  // The expired session's cookie still arrives; sending it back yields count=1 and a different
  // cookie.
  HttpResponse Again = HttpRequest(Server->Port(), "GET", "/cgi-bin/probe?action=session-count", "",
                                   {{"Cookie", "ProbeSession=" + ShortJar}});
  EXPECT_NE(Again.Body.find("count=1"), std::string::npos);
  EXPECT_NE(CookieFrom(Again, "ProbeSession"), "");
  EXPECT_NE(CookieFrom(Again, "ProbeSession"), ShortJar);
}

// One request before, eight at once and one after make ten increments of the same session;
// count=10 shows that none of the eight overwrote another's update.
TEST_F(BehindLighttpd, ConcurrentRequestsOfOneVisitorLoseNoUpdate) {
  HttpResponse First = HttpRequest(Server->Port(), "GET", "/cgi-bin/probe?action=session-count");
  const std::map<std::string, std::string> WithCookie = {
      {"Cookie", "ProbeSession=" + CookieFrom(First, "ProbeSession")}};
  std::vector<std::thread> Visitors;
  for (int I = 0; I < 8; ++I)
    Visitors.emplace_back([&] {
      HttpRequest(Server->Port(), "GET", "/cgi-bin/probe?action=session-count", "", WithCookie);
    });
  for (auto& T : Visitors) T.join();
  HttpResponse Last =
      HttpRequest(Server->Port(), "GET", "/cgi-bin/probe?action=session-count", "", WithCookie);
  EXPECT_NE(Last.Body.find("count=10"), std::string::npos) << Last.Body;
}

TEST_F(BehindLighttpd, CodedCookieReadsBackWhatWasSet) {
  // value=a%3Db%26c+d decodes to "a=b&c d". The cookie carries it coded, and reading it back with
  // another cookie ahead of it gives the decoded text, with & written as &#38;.
  HttpResponse Set =
      HttpRequest(Server->Port(), "GET", "/cgi-bin/probe?action=cookie-set&value=a%3Db%26c+d");
  const std::string Wire = CookieFrom(Set, "Coded");
  ASSERT_FALSE(Wire.empty());
  EXPECT_EQ(Wire.find("a%3Db"), std::string::npos);  // not the plain text
  HttpResponse Read = HttpRequest(Server->Port(), "GET", "/cgi-bin/probe?action=cookie-read", "",
                                  {{"Cookie", "other=1; Coded=" + Wire}});
  EXPECT_NE(Read.Body.find("cookie=a=b&#38;c d"), std::string::npos) << Read.Body;
}
