// The Win-CGI bridge behind nginx with fcgiwrap and behind Apache, which run CGI programs as
// www-data and are stricter than lighttpd about what a CGI answer may hold.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/ChildProcess.hpp"
#include "support/WebServer.hpp"

using namespace OrvantaTest;

namespace {
// Pairs the label that PrintTo and the instantiation's name generator show for each case with a
// function that starts that server from environment variables.
struct ServerKind {
  const char* Name;
  std::unique_ptr<WebServer> (*Start)(const std::map<std::string, std::string>&);
};
void PrintTo(const ServerKind& Kind, std::ostream* Out) {
  *Out << Kind.Name;
}
// Turns any WebServer type that can be built from the environment map into a plain function
// pointer that fits ServerKind::Start.
template <class Server>
std::unique_ptr<WebServer> StartServer(const std::map<std::string, std::string>& Environment) {
  return std::make_unique<Server>(Environment);
}

class BridgeBehindServer : public ::testing::TestWithParam<ServerKind> {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(BuildFile("tests/wincgi_probe"), Apps.File("wincgi_probe"));
    Server = GetParam().Start({{"ORVANTA_WINCGI_PROGRAM", Apps.File("wincgi_probe")},
                               {"CGI_LOG_DIR", Logs.Path()},
                               {"TMPDIR", Scratch.Path()}});
    // An assertion failure in SetUp ends SetUp early, so a server that did not start never gets
    // the bridge installed.
    ASSERT_TRUE(Server->Running()) << Server->Diagnostics();
    // The probe's copy, its log and its temporary files live in these folders, so each one is
    // shared with the CGI side before any request runs.
    for (const TempFolder* Folder : {&Apps, &Logs, &Scratch}) Server->ShareWithCgi(Folder->Path());
    Server->Install(BuildFile("tools/wincgi_bridge"), "shop");
  }
  TempFolder Apps, Logs, Scratch;
  std::unique_ptr<WebServer> Server;
};
}  // namespace

TEST_P(BridgeBehindServer, GetPostAndAFailureAreValidAnswers) {
  HttpResponse Get = HttpRequest(Server->Port(), "GET", "/cgi-bin/shop?x=1&x=2");
  EXPECT_EQ(Get.Status, 200) << Get.Raw << Server->Diagnostics();
  // Both x values are joined by CRLF, which the probe shows as "|", and "(4)" is the byte count of
  // "1\r\n2".
  EXPECT_NE(Get.Body.find("x=1|2 (4)\r\n"), std::string::npos) << Get.Raw;
  HttpResponse Post = HttpRequest(Server->Port(), "POST", "/cgi-bin/shop", "name=Ann+Lee",
                                  {{"Content-Type", "application/x-www-form-urlencoded"}});
  EXPECT_EQ(Post.Status, 200) << Post.Raw;
  // "Ann+Lee" arrives decoded as the 7 bytes "Ann Lee", and the posted field's name comes back
  // upper-cased.
  EXPECT_NE(Post.Body.find("NAME=Ann Lee (7)\r\n"), std::string::npos) << Post.Raw;
  HttpResponse Failed = HttpRequest(Server->Port(), "GET", "/cgi-bin/shop?action=raise");
  EXPECT_EQ(Failed.Status, 500) << Failed.Raw;
  // Even the request that failed with 500 must leave nothing behind in TMPDIR.
  EXPECT_TRUE(std::filesystem::is_empty(Scratch.Path()));
}

INSTANTIATE_TEST_SUITE_P(Servers, BridgeBehindServer,
                         ::testing::Values(ServerKind{"nginx_fcgiwrap", StartServer<NginxFcgiwrap>},
                                           ServerKind{"apache", StartServer<Apache>}),
                         [](const auto& Info) { return std::string(Info.param.Name); });
