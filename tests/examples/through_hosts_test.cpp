// The same example sources as a CGI program and as a shared object: served as CGI by lighttpd
// and through each server-API host behind nginx, a form, a session, an upload and a buffered
// page answer alike.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "support/ChildProcess.hpp"
#include "support/ProbeRequests.hpp"
#include "support/WebServer.hpp"

using namespace OrvantaTest;

namespace {

struct Host {
  const char* Name;
  const char* Program;   // in the build folder
  const char* Variable;  // names the application's shared object
};
const Host Hosts[] = {{"isapi", "tools/orvanta_isapi_host", "ORVANTA_ISAPI_APPLICATION"},
                      {"nsapi", "tools/orvanta_nsapi_host", "ORVANTA_NSAPI_APPLICATION"}};
void PrintTo(const Host& H, std::ostream* Out) {
  *Out << H.Name;
}

// The text of Page from the first From to the end of the next To; empty when either is missing.
std::string Section(const std::string& Page, const std::string& From, const std::string& To) {
  const size_t Start = Page.find(From);
  if (Start == std::string::npos) return "";
  const size_t End = Page.find(To, Start);
  return End == std::string::npos ? "" : Page.substr(Start, End + To.size() - Start);
}

class ExampleThroughHost : public ::testing::TestWithParam<Host> {
 protected:
  // Serves Example as CGI, and as a shared object in a folder of its own (its session and
  // upload folders beside it, as beside the program) through the host.
  void Serve(const std::string& Example) {
    Cgi = std::make_unique<Lighttpd>(
        std::map<std::string, std::string>{{"CGI_LOG_DIR", Logs.Path()}});
    ASSERT_TRUE(Cgi->Running()) << Cgi->Diagnostics();
    Cgi->Install(BuildFile("examples/" + Example), Example);
    std::filesystem::permissions(Site.Path(), std::filesystem::perms(0755));
    std::filesystem::copy_file(BuildFile("examples/" + Example + ".so"),
                               Site.File(Example + ".so"));
    for (const char* Folder : {"sessions", "uploads"})
      std::filesystem::create_directory(Site.File(Folder));
    Hosted = FastCgiServerKinds[1].Start(
        BuildFile(GetParam().Program), Example,
        {{GetParam().Variable, Site.File(Example + ".so")}, {"CGI_LOG_DIR", Logs.Path()}});
    ASSERT_TRUE(Hosted->Running()) << Hosted->Diagnostics();
    for (const std::string& Folder : {Logs.Path(), Site.File("sessions"), Site.File("uploads")})
      Hosted->ShareWithCgi(Folder);
    Address = "/cgi-bin/" + Example;
  }
  void TearDown() override {
    if (Hosted != nullptr && Hosted->Running()) {
      EXPECT_EQ(Hosted->StopApplication(), 0) << Hosted->Diagnostics();
    }
  }
  // The same request to both; each answer must be a success.
  std::pair<HttpResponse, HttpResponse> Both(const std::string& Method, const std::string& Body,
                                             const std::map<std::string, std::string>& Headers) {
    HttpResponse ByCgi = HttpRequest(Cgi->Port(), Method, Address, Body, Headers);
    HttpResponse ByHost = HttpRequest(Hosted->Port(), Method, Address, Body, Headers);
    EXPECT_EQ(ByCgi.Status, 200) << ByCgi.Raw << Cgi->Diagnostics();
    EXPECT_EQ(ByHost.Status, 200) << ByHost.Raw << Hosted->Diagnostics();
    return {ByCgi, ByHost};
  }

  TempFolder Logs, Site;
  std::unique_ptr<WebServer> Cgi, Hosted;
  std::string Address;
};

}  // namespace

TEST_P(ExampleThroughHost, FormEchoShowsTheSameFields) {
  Serve("form_echo");
  const auto [ByCgi, ByHost] = Both("POST", "name=Zo%C3%AB&comment=a%3Cb+%26+c&send=Send",
                                    {{"Content-Type", "application/x-www-form-urlencoded"}});
  const std::string Sent = Section(ByCgi.Body, "<H2>You sent</H2>", "</TABLE>");
  EXPECT_NE(Sent.find("<TD>Zo&#235;</TD>"), std::string::npos) << ByCgi.Body;
  EXPECT_NE(Sent.find("<TD>a&#60;b &#38; c</TD>"), std::string::npos) << ByCgi.Body;
  EXPECT_EQ(Section(ByHost.Body, "<H2>You sent</H2>", "</TABLE>"), Sent) << ByHost.Body;
}

TEST_P(ExampleThroughHost, VisitCounterCountsInItsSession) {
  Serve("visit_counter");
  const auto [FirstByCgi, FirstByHost] = Both("GET", "", {});
  const std::string CgiCookie = "OrvantaVisit=" + CookieFrom(FirstByCgi, "OrvantaVisit");
  const std::string HostCookie = "OrvantaVisit=" + CookieFrom(FirstByHost, "OrvantaVisit");
  ASSERT_NE(HostCookie, "OrvantaVisit=") << FirstByHost.Raw;
  HttpResponse ByCgi = HttpRequest(Cgi->Port(), "GET", Address, "", {{"Cookie", CgiCookie}});
  HttpResponse ByHost = HttpRequest(Hosted->Port(), "GET", Address, "", {{"Cookie", HostCookie}});
  for (const HttpResponse* R : {&FirstByCgi, &FirstByHost})
    EXPECT_NE(R->Body.find("<H1>Visit number 1</H1>"), std::string::npos) << R->Raw;
  for (const HttpResponse* R : {&ByCgi, &ByHost})
    EXPECT_NE(R->Body.find("<H1>Visit number 2</H1>"), std::string::npos) << R->Raw;
}

TEST_P(ExampleThroughHost, UploadReportsTheSameFile) {
  Serve("upload");
  const std::string Content = AwkwardContent(200000, 7);
  const std::string Boundary = "----orvanta-example-7";
  const std::string Body =
      "--" + Boundary + "\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nholiday\r\n--" +
      Boundary +
      "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"sea.bin\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\n" +
      Content + "\r\n--" + Boundary + "--\r\n";
  const auto [ByCgi, ByHost] =
      Both("POST", Body, {{"Content-Type", "multipart/form-data; boundary=" + Boundary}});
  const std::string Received = Section(ByCgi.Body, "<H2>Received</H2>", "</TABLE>");
  EXPECT_NE(Received.find("<TD>200000 bytes</TD>"), std::string::npos) << ByCgi.Body;
  EXPECT_NE(Received.find("<TD>sea.bin</TD>"), std::string::npos) << ByCgi.Body;
  EXPECT_EQ(Section(ByHost.Body, "<H2>Received</H2>", "</TABLE>"), Received) << ByHost.Body;
  EXPECT_TRUE(UploadLeftovers(Site.File("uploads")).empty());
}

// A buffered page goes out after its header, with its length, whichever way the server takes
// the header lines (as text under ISAPI, as a header block under NSAPI).
TEST_P(ExampleThroughHost, BufferedReportComesWithItsLength) {
  Serve("buffered_report");
  Address += "?rows=7";
  const auto [ByCgi, ByHost] = Both("GET", "", {});
  const std::string Table = Section(ByCgi.Body, "<TABLE", "</TABLE>");
  EXPECT_NE(Table.find("<TR><TD>7</TD><TD>49</TD><TD>343</TD></TR>"), std::string::npos)
      << ByCgi.Raw;
  EXPECT_EQ(Section(ByHost.Body, "<TABLE", "</TABLE>"), Table) << ByHost.Raw;
  ASSERT_TRUE(ByHost.Headers.count("content-length")) << ByHost.Raw;
  EXPECT_EQ(ByHost.Headers.at("content-length"), std::to_string(ByHost.Body.size())) << ByHost.Raw;
}

INSTANTIATE_TEST_SUITE_P(Hosts, ExampleThroughHost, ::testing::ValuesIn(Hosts),
                         [](const auto& Info) { return std::string(Info.param.Name); });
