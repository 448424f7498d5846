// The example applications, each run from a folder of its own as a web server runs a CGI
// program: the variables in the environment, the body on standard input.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <ostream>
#include <regex>
#include <string>

#include "support/ChildProcess.hpp"
#include "support/NetPeers.hpp"
#include "support/ProbeRequests.hpp"
#include "support/WebServer.hpp"

using namespace OrvantaTest;

namespace {
using Environment = std::map<std::string, std::string>;

// A site folder holding one example and the file it reads beside itself, if any.
class Site {
 public:
  Site(const std::string& Program, const std::string& Companion) : FProgram(Program) {
    for (const std::string& Name : {Program, Companion})
      if (!Name.empty())
        std::filesystem::copy_file(BuildFile("examples/" + Name), FFolder.File(Name));
  }
  // One request; the answer as the web server reads it (status line, header, body).
  HttpResponse Request(const std::string& Method, const std::string& Query,
                       const std::string& Cookie = "", const std::string& Body = "",
                       const Environment& Extra = {}) const {
    Environment Variables = {
        {"SERVER_SOFTWARE", "lighttpd"}, {"GATEWAY_INTERFACE", "CGI/1.1"},
        {"SERVER_NAME", "127.0.0.1"},    {"REMOTE_ADDR", "127.0.0.1"},
        {"REQUEST_METHOD", Method},      {"SCRIPT_NAME", "/cgi-bin/" + FProgram},
        {"QUERY_STRING", Query},         {"CGI_LOG_DIR", FFolder.Path()}};
    if (!Cookie.empty()) Variables["HTTP_COOKIE"] = Cookie;
    Variables.insert(Extra.begin(), Extra.end());
    if (Method == "POST") {
      Variables["CONTENT_TYPE"] = "application/x-www-form-urlencoded";
      Variables["CONTENT_LENGTH"] = std::to_string(Body.size());
    }
    const ChildResult Child = RunChild(FFolder.File(FProgram), {}, Variables, Body);
    HttpResponse R;
    R.Raw = Child.Output;
    const size_t HeaderEnd = R.Raw.find("\r\n\r\n");
    R.Received = Child.ExitCode == 0 && HeaderEnd != std::string::npos;
    if (R.Received) R.Body = R.Raw.substr(HeaderEnd + 4);
    return R;
  }

 private:
  TempFolder FFolder;
  std::string FProgram;
};

struct Example {
  const char* Program;
  const char* Companion;  // a file the program reads from its own folder
  bool NoCache;           // its engine settings name NoCache
  bool Buffered;          // and BufferedOutput
};
void PrintTo(const Example& E, std::ostream* Out) {
  *Out << E.Program;
}

const Example Examples[] = {
    {"form_echo", "", true, false},
    {"buffered_report", "", false, true},
    {"visit_counter", "", true, false},
    {"upload", "", false, false},
    {"register", "register.htm", true, false},
    {"send_mail", "", true, false},
#ifdef ORVANTA_EXAMPLE_CATALOGUE
    {"catalogue", "catalogue.db", false, true},
#endif
#ifdef ORVANTA_EXAMPLE_PICTURES
    {"pictures", "", true, false},
#endif
};

class EveryExample : public ::testing::TestWithParam<Example> {};

std::string UrlEncoded(const std::string& Text) {
  std::string Out;
  for (unsigned char C : Text) {
    char Escaped[4];
    std::snprintf(Escaped, sizeof Escaped, "%%%02X", C);
    Out += C == ' '          ? std::string("+")
           : std::isalnum(C) ? std::string(1, static_cast<char>(C))
                             : std::string(Escaped);
  }
  return Out;
}

// The fields of the form that holds Label, as a browser posts them; Action gets the form's
// address.
std::string FormBody(const std::string& Page, const std::string& Label, std::string& Action) {
  static const std::regex Form(R"re(<FORM[^>]* ACTION="([^"]*)">([^]*?)</FORM>)re");
  static const std::regex Input(R"re(<INPUT TYPE=\w+ NAME="([^"]*)"(?: VALUE="([^"]*)")?>)re");
  for (std::sregex_iterator F(Page.begin(), Page.end(), Form), End; F != End; ++F) {
    const std::string Fields = (*F)[2];
    if (Fields.find(Label) == std::string::npos) continue;
    Action = (*F)[1];
    std::string Body;
    for (std::sregex_iterator I(Fields.begin(), Fields.end(), Input); I != End; ++I)
      Body += (Body.empty() ? "" : "&") + UrlEncoded((*I)[1]) + "=" + UrlEncoded((*I)[2]);
    return Body;
  }
  return "";
}
}  // namespace

TEST_P(EveryExample, PageDeclaresUtf8) {
  Site Example(GetParam().Program, GetParam().Companion);
  HttpResponse R = Example.Request("GET", "");
  ASSERT_TRUE(R.Received) << R.Raw;
  const std::string Header = R.Raw.substr(0, R.Raw.size() - R.Body.size());
  EXPECT_TRUE(std::regex_search(
      Header, std::regex("\r\ncontent-type: ?text/html; charset=utf-8\r\n", std::regex::icase)))
      << Header;
}

// The settings an example names reach the request it serves: NoCache adds the no-cache
// lines to the header, BufferedOutput a content length.
TEST_P(EveryExample, HeaderFollowsItsSettings) {
  Site Example(GetParam().Program, GetParam().Companion);
  HttpResponse R = Example.Request("GET", "");
  ASSERT_TRUE(R.Received) << R.Raw;
  const std::string Header = R.Raw.substr(0, R.Raw.size() - R.Body.size());
  auto Has = [&Header](const std::string& Line) {
    return std::regex_search(Header, std::regex("\r\n" + Line + "\r\n", std::regex::icase));
  };
  EXPECT_EQ(Has("cache-control: ?no-cache"), GetParam().NoCache) << Header;
  EXPECT_EQ(Has("content-length: ?[0-9]+"), GetParam().Buffered) << Header;
}

INSTANTIATE_TEST_SUITE_P(Examples, EveryExample, ::testing::ValuesIn(Examples),
                         [](const auto& Info) { return std::string(Info.param.Program); });

// The counter's second form ends the session. It is posted, so the action must travel in the
// body: a POST's form data is its body, and the address's query string is not read.
TEST(VisitCounterExample, EndingTheSessionThroughItsFormStartsCountingAgain) {
  Site Counter("visit_counter", "");
  HttpResponse First = Counter.Request("GET", "");
  ASSERT_TRUE(First.Received) << First.Raw;
  EXPECT_NE(First.Body.find("Visit number 1<"), std::string::npos) << First.Body;
  const std::string Cookie = "OrvantaVisit=" + CookieFrom(First, "OrvantaVisit");
  HttpResponse Second = Counter.Request("GET", "", Cookie);
  EXPECT_NE(Second.Body.find("Visit number 2<"), std::string::npos) << Second.Body;

  std::string Action;
  const std::string Body = FormBody(Second.Body, "End the session", Action);
  ASSERT_FALSE(Body.empty()) << Second.Body;
  const size_t Query = Action.find('?');
  HttpResponse Ended = Counter.Request(
      "POST", Query == std::string::npos ? "" : Action.substr(Query + 1), Cookie, Body);
  EXPECT_NE(Ended.Body.find("Session ended"), std::string::npos) << Body << "\n" << Ended.Body;

  HttpResponse Again = Counter.Request("GET", "", Cookie);
  EXPECT_NE(Again.Body.find("Visit number 1<"), std::string::npos) << Again.Body;
}

// The contact form's fields arrive as a mail at a real SMTP server, the message's lines
// as the visitor typed them (a line starting with a dot included).
TEST(SendMailExample, PostedFormArrivesAsAMail) {
  SmtpSink Sink;
  ASSERT_TRUE(Sink.Running()) << Sink.Diagnostics();
  Site Contact("send_mail", "");
  HttpResponse R = Contact.Request(
      "POST", "", "",
      "from=visitor%40example.org&subject=Hello&message=Line+one%0D%0A.hidden%0D%0ALine+two"
      "&send=Send",
      {{"SMTP_SERVER", "127.0.0.1:" + std::to_string(Sink.Port())},
       {"MAIL_TO", "owner@example.org"}});
  ASSERT_TRUE(R.Received) << R.Raw;
  EXPECT_NE(R.Body.find("Thank you, your message was sent."), std::string::npos) << R.Body;
  auto Mails = Sink.Messages(1);
  ASSERT_EQ(Mails.size(), 1u);
  EXPECT_EQ(Mails[0],
            "MAIL FROM:<visitor@example.org>\nRCPT TO:<owner@example.org>\n\n"
            "From: <visitor@example.org>\r\nTo: <owner@example.org>\r\nSubject: Hello \r\n"
            "Mime-Version: 1.0\r\nContent-Type: text/plain; charset=iso-8859-1\r\n\r\n"
            "Line one\r\n.hidden\r\nLine two\r\n\r\n");
}

TEST(FetchPageExample, FetchesThroughTinyproxy) {
  Tinyproxy Proxy;
  ASSERT_TRUE(Proxy.Running()) << Proxy.Diagnostics();
  PythonHttpPeer Origin(16);
  ASSERT_TRUE(Origin.Running()) << Origin.Diagnostics();
  ChildResult Fetched = RunChild(BuildFile("examples/fetch_page"),
                                 {"http://127.0.0.1:" + std::to_string(Origin.Port()) + "/text",
                                  "127.0.0.1:" + std::to_string(Proxy.Port())},
                                 {}, "");
  EXPECT_EQ(Fetched.ExitCode, 0);
  EXPECT_EQ(Fetched.Output, "Status: 200\nContent-Type: text/html\n\n<HTML>a small page</HTML>\n");
  EXPECT_NE(Proxy.Log().find("Request (file descriptor"), std::string::npos) << Proxy.Log();
}
