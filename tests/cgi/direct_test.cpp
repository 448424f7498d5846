// The standard CGI engine run as a child process with crafted environments: what a web
// server would not let through, and the exact bytes the engine writes.
#include <gtest/gtest.h>

#include "support/ChildProcess.hpp"
#include "support/WebServer.hpp"

using namespace OrvantaTest;

namespace {
class DirectCgi : public ::testing::Test {
 protected:
  TempFolder Logs;
  std::map<std::string, std::string> Env(const std::string& Software = "lighttpd/1.4") {
    return {{"SERVER_SOFTWARE", Software},
            {"GATEWAY_INTERFACE", "CGI/1.1"},
            {"REQUEST_METHOD", "GET"},
            {"SCRIPT_NAME", "/cgi-bin/probe"},
            {"CGI_LOG_DIR", Logs.Path()}};
  }
  ChildResult Run(std::map<std::string, std::string> Environment, const std::string& Input = "") {
    return RunChild(BuildFile("tests/cgi_probe"), {}, Environment, Input);
  }
  std::string LogText() { return ReadFileText(Logs.File("cgi_probe.Log")); }
};
}  // namespace

TEST_F(DirectCgi, StatusLineDependsOnServerSoftware) {
  struct Case {
    const char* Software;
    bool StatusLine;
  } Cases[] = {{"lighttpd/1.4.69", true},
               {"Apache/2.4", false},
               {"my apache", false},
               {"Netscape-Enterprise", false},
               {"nginx", true}};
  for (const Case& C : Cases) {
    auto Env_ = Env(C.Software);
    Env_["QUERY_STRING"] = "action=empty";
    ChildResult R = Run(Env_);
    EXPECT_EQ(R.ExitCode, 0) << C.Software;
    const std::string Expected =
        std::string(C.StatusLine ? "HTTP/1.0 200 OK\r\n" : "") + "content-type:text/html\r\n\r\n";
    EXPECT_EQ(R.Output, Expected) << C.Software;
  }
}

TEST_F(DirectCgi, LocationFirstSuppressesStatusLineButContentLocationDoesNot) {
  auto E = Env();
  E["QUERY_STRING"] = "action=location";
  EXPECT_EQ(Run(E).Output, "Location:/elsewhere\r\n\r\n");
  E["QUERY_STRING"] = "action=content-location";
  EXPECT_EQ(Run(E).Output.rfind("HTTP/1.0 200 OK\r\nContent-Location:/elsewhere\r\n", 0), 0u);
}

TEST_F(DirectCgi, TextWithoutAngleBracketComesBeforeTheAutomaticHeader) {
  auto E = Env();
  E["QUERY_STRING"] = "action=text";
  EXPECT_EQ(Run(E).Output, "plain text firstHTTP/1.0 200 OK\r\ncontent-type:text/html\r\n\r\n");
}

TEST_F(DirectCgi, NoAutomaticHeaderWritesOnlyWhatTheHandlerWrites) {
  auto E = Env();
  E["PATH_INFO"] = "/plain";
  E["QUERY_STRING"] = "action=empty";
  EXPECT_EQ(Run(E).Output, "");
}

TEST_F(DirectCgi, BufferedResponseGetsItsContentLength) {
  auto E = Env();
  E["PATH_INFO"] = "/buffered";
  E["QUERY_STRING"] = "action=header-body";
  EXPECT_EQ(Run(E).Output, "HTTP/1.0 200 OK\r\nX-Probe:1\r\ncontent-length:4\r\n\r\nbody");
}

TEST_F(DirectCgi, PostBodyUpToTheLimitIsReadAndOneMoreIsRefused) {
  for (int Length : {10000, 10001}) {
    std::string Body = "action=echo&v=" + std::string(static_cast<size_t>(Length) - 14, 'x');
    auto E = Env();
    E["REQUEST_METHOD"] = "POST";
    E["CONTENT_LENGTH"] = std::to_string(Length);
    E["CONTENT_TYPE"] = "application/x-www-form-urlencoded";
    ChildResult R = Run(E, Body);
    EXPECT_EQ(R.ExitCode, 0);
    if (Length == 10000) {
      EXPECT_NE(R.Output.find("v=" + std::string(9986, 'x') + " (9986)"), std::string::npos);
      EXPECT_EQ(LogText(), "");
    } else {
      EXPECT_EQ(R.Output.find("v="), std::string::npos);
      EXPECT_NE(LogText().find(" : Content length exceeds AutoReadLimit\r\n"), std::string::npos);
    }
  }
}

TEST_F(DirectCgi, BadBodiesNeverCrashOrHang) {
  // A body with a zero byte ends the form data there.
  auto E = Env();
  E["REQUEST_METHOD"] = "POST";
  std::string Body = std::string("action=echo&a=1&b=2\0&c=3", 25);
  E["CONTENT_LENGTH"] = std::to_string(Body.size());
  ChildResult R = Run(E, Body);
  EXPECT_NE(R.Output.find("a=1 (1)"), std::string::npos);
  EXPECT_EQ(R.Output.find("c="), std::string::npos);

  // A body shorter than announced ends the read at the end of input.
  E["CONTENT_LENGTH"] = "500";
  R = Run(E, "action=echo&short=yes");
  EXPECT_EQ(R.ExitCode, 0);
  EXPECT_NE(R.Output.find("short=yes (3)"), std::string::npos);

  // A non-numeric length goes through the request's error path: one log line, no crash.
  E["CONTENT_LENGTH"] = "12abc";
  R = Run(E, "action=echo");
  EXPECT_EQ(R.ExitCode, 0);
  EXPECT_NE(LogText().find("Unhandled exception : '12abc' is not a valid integer value"),
            std::string::npos);
}

TEST_F(DirectCgi, WinCgiOrLibraryStartIsNotServed) {
  auto E = Env();
  E["CGI_VERSION"] = "CGI/1.3a (wIn)";
  E["QUERY_STRING"] = "action=echo";
  ChildResult R = Run(E);
  EXPECT_EQ(R.ExitCode, 0);
  EXPECT_EQ(R.Output, "");
}

TEST_F(DirectCgi, LongVariablesArriveWhole) {
  auto E = Env();
  std::string Long(6000, 'q');
  E["QUERY_STRING"] = "action=echo&long=" + Long;
  ChildResult R = Run(E);
  EXPECT_NE(R.Output.find("long=" + Long + " (6000)"), std::string::npos);
  EXPECT_NE(R.Output.find("script=/cgi-bin/probe"), std::string::npos);
}

// "<field>_FILENAME" names a file only the request's own upload reader made: a query string
// (or any other form data) that sends the name answers nothing.
TEST_F(DirectCgi, QueryStringCannotNameAnUploadedFile) {
  auto E = Env();
  E["QUERY_STRING"] = "action=upload&file_FILENAME=/etc/passwd&file=x&FILE_filename=/etc/hostname";
  ChildResult R = Run(E);
  EXPECT_EQ(R.ExitCode, 0);
  EXPECT_NE(R.Output.find("file=x\r\n"), std::string::npos) << R.Output;
  EXPECT_EQ(R.Output.find("/etc/"), std::string::npos) << R.Output;
}

// A failure nobody handled, while nothing has gone to the server, is a 500 for the server and
// the visitor, under every server the engine knows; the log line is written as before.
TEST_F(DirectCgi, UnhandledFailureBeforeOutputIsA500) {
  struct Case {
    const char* Software;
    const char* PathInfo;
    const char* Action;
  } Cases[] = {{"lighttpd/1.4", "/buffered", "raise"},
               {"Apache/2.4", "/buffered", "raise"},
               {"nginx", "", "raise-first"}};
  for (const Case& C : Cases) {
    auto E = Env(C.Software);
    E["PATH_INFO"] = C.PathInfo;
    E["QUERY_STRING"] = std::string("action=") + C.Action;
    const std::string Output = Run(E).Output;
    EXPECT_NE(Output.find("Status:500 Internal Server Error\r\n"), std::string::npos) << Output;
    EXPECT_EQ(Output.find("before the failure"), std::string::npos) << Output;
    EXPECT_EQ(Output.find("200 OK"), std::string::npos) << Output;
  }
  EXPECT_NE(LogText().find("Unhandled exception : probe failure"), std::string::npos);
}
