// The same pages behind each web server the library is tested with: lighttpd, nginx with
// fcgiwrap, and Apache 2.4 with mod_cgid. They differ in what they take from a CGI program
// (a status line, header names that are not tokens, large bodies), so a page that works
// behind one can fail behind another.
#include <gtest/gtest.h>

#include <time.h>

#include <cctype>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <regex>
#include <string>

#include "support/ChildProcess.hpp"
#include "support/ProbeRequests.hpp"
#include "support/WebServer.hpp"

using namespace OrvantaTest;

namespace {
using Environment = std::map<std::string, std::string>;

struct ServerKind {
  const char* Name;
  std::unique_ptr<WebServer> (*Start)(const Environment&);
};

// Names the server in gtest's messages instead of the struct's bytes.
void PrintTo(const ServerKind& Kind, std::ostream* Out) {
  *Out << Kind.Name;
}

template <class Server>
std::unique_ptr<WebServer> StartServer(const Environment& CgiEnvironment) {
  return std::make_unique<Server>(CgiEnvironment);
}

const ServerKind Servers[] = {{"lighttpd", StartServer<Lighttpd>},
                              {"nginx_fcgiwrap", StartServer<NginxFcgiwrap>},
                              {"apache", StartServer<Apache>}};

// An HTTP header name is a token: no blanks, no separators.
bool IsToken(const std::string& Name) {
  if (Name.empty()) return false;
  for (unsigned char C : Name)
    if (C <= 32 || C >= 127 || std::strchr("()<>@,;:\\\"/[]?={}", C) != nullptr) return false;
  return true;
}

class BehindEachServer : public ::testing::TestWithParam<ServerKind> {
 protected:
  void SetUp() override {
    Server = GetParam().Start({{"CGI_LOG_DIR", Logs.Path()}});
    ASSERT_TRUE(Server->Running()) << GetParam().Name << " did not start\n"
                                   << Server->Diagnostics();
    Server->ShareWithCgi(Logs.Path());
    Server->Install(BuildFile("tests/cgi_probe"), "probe");
  }
  // What the server and the program logged, for failure messages.
  std::string Logged() const {
    return Server->Diagnostics() + "program log:\n" + Logs.Read("probe.Log");
  }

  TempFolder Logs;
  std::unique_ptr<WebServer> Server;
};
}  // namespace

TEST_P(BehindEachServer, NoCachePageArrivesExpiredWithTokenHeaderNames) {
  HttpResponse R = HttpRequest(Server->Port(), "GET", "/cgi-bin/probe/nocache?action=echo&x=1");
  ASSERT_TRUE(R.Received) << Logged();
  EXPECT_EQ(R.Status, 200) << R.Raw << Logged();
  EXPECT_NE(R.Body.find("x=1 (1)"), std::string::npos) << R.Raw;
  EXPECT_EQ(R.Headers["pragma"], "no-cache");
  EXPECT_EQ(R.Headers["cache-control"], "no-cache");
  tm Expires{};
  const char* End = strptime(R.Headers["expires"].c_str(), "%a, %d %b %Y %H:%M:%S GMT", &Expires);
  ASSERT_TRUE(End != nullptr && *End == '\0') << "expires: " << R.Headers["expires"];
  EXPECT_LT(timegm(&Expires), std::time(nullptr));
  // lighttpd passes a header name with a blank on; nginx and Apache refuse the whole answer.
  for (const auto& Header : R.Headers) EXPECT_TRUE(IsToken(Header.first)) << Header.first;
}

TEST_P(BehindEachServer, UploadArrivesWholeAndLeavesNoFileBehind) {
  // Larger than the 1 MB nginx takes by default.
  const std::string Content = AwkwardContent(1536 * 1024 + 7, 1);
  HttpResponse R = PostUpload(Server->Port(), Content);
  ASSERT_TRUE(R.Received) << Logged();
  EXPECT_EQ(R.Status, 200) << R.Raw.substr(0, 2000) << Logged();
  EXPECT_NE(R.Body.find("f=data.bin\r\n"), std::string::npos) << R.Body;
  EXPECT_NE(R.Body.find(UploadedLine(Content)), std::string::npos) << R.Body << Logged();
  std::smatch Temporary;
  ASSERT_TRUE(std::regex_search(R.Body, Temporary, std::regex("f_FILENAME=(/[^\r\n]+)\r\n")));
  EXPECT_FALSE(std::filesystem::exists(Temporary[1].str())) << Temporary[1];
  const auto Left = UploadLeftovers(Server->CgiFolder() + "/sessions");
  EXPECT_TRUE(Left.empty()) << Left.front();
}

TEST_P(BehindEachServer, SessionCounterGrowsWhenTheCookieComesBack) {
  const std::string Count = "/cgi-bin/probe?action=session-count";
  HttpResponse First = HttpRequest(Server->Port(), "GET", Count);
  ASSERT_TRUE(First.Received) << Logged();
  EXPECT_EQ(First.Status, 200) << First.Raw << Logged();
  EXPECT_EQ(SessionCount(First), 1) << First.Body;
  const std::string Jar = CookieFrom(First, "ProbeSession");
  ASSERT_FALSE(Jar.empty()) << First.Raw;

  HttpResponse Second =
      HttpRequest(Server->Port(), "GET", Count, "", {{"Cookie", "ProbeSession=" + Jar}});
  EXPECT_EQ(Second.Status, 200) << Second.Raw << Logged();
  EXPECT_EQ(SessionCount(Second), 2) << Second.Body << Logged();
  // Another visitor, without the cookie, starts at one.
  EXPECT_EQ(SessionCount(HttpRequest(Server->Port(), "GET", Count)), 1);
}

TEST_P(BehindEachServer, ProgramSeesItsNamePathInfoAndServerName) {
  HttpResponse R = HttpRequest(Server->Port(), "GET", "/cgi-bin/probe/extra/path?action=echo&x=1");
  ASSERT_TRUE(R.Received) << Logged();
  EXPECT_EQ(R.Status, 200) << R.Raw << Logged();
  for (const char* Line : {"x=1 (1)\r\n", "method=GET\r\n", "script=/cgi-bin/probe\r\n",
                           "path-info=/extra/path\r\n", "server-name=127.0.0.1\r\n"})
    EXPECT_NE(R.Body.find(Line), std::string::npos) << Line << " in\n" << R.Body;
}

INSTANTIATE_TEST_SUITE_P(Servers, BehindEachServer, ::testing::ValuesIn(Servers),
                         [](const auto& Info) { return std::string(Info.param.Name); });
