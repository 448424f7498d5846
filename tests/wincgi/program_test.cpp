// A Win-CGI program started as a Win-CGI server starts it: the profile file's path as its
// argument, the answer in the output file.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/ChildProcess.hpp"
#include "support/WebServer.hpp"

using namespace OrvantaTest;

namespace {
class WinCgiProgram : public ::testing::Test {
 protected:
  TempFolder Folder;
  std::string ProfileFor(const std::string& Query) {
    return Folder.Write("req.ini", "[CGI]\r\nRequest Method=GET\r\nQuery String=" + Query +
                                       "\r\nExecutable Path=/cgi-bin/probe\r\n"
                                       "[System]\r\nOutput File=" +
                                       Folder.File("out.txt") + "\r\n");
  }
  ChildResult Run(const std::map<std::string, std::string>& Environment,
                  const std::string& Query = "a=1") {
    std::map<std::string, std::string> Env = Environment;
    Env["CGI_LOG_DIR"] = Folder.Path();
    return RunChild(BuildFile("tests/wincgi_probe"), {ProfileFor(Query)}, Env, "");
  }
};
}  // namespace

// Without "SERVER_SOFTWARE" the program counts as Win-CGI; a standard CGI server's variables
// make it Win-CGI only when "CGI_VERSION" names Win.
TEST_F(WinCgiProgram, ServesWhenStartedForWinCgi) {
  struct Case {
    std::map<std::string, std::string> Env;
    bool Serves;
  } Cases[] = {{{}, true},
               {{{"SERVER_SOFTWARE", "lighttpd"}}, false},
               {{{"SERVER_SOFTWARE", "lighttpd"}, {"CGI_VERSION", "CGI/1.3a (win)"}}, true},
               {{{"CGI_VERSION", "CGI/1.1"}}, true}};
  for (const Case& C : Cases) {
    std::filesystem::remove(Folder.File("out.txt"));
    ChildResult R = Run(C.Env);
    EXPECT_EQ(R.ExitCode, 0);
    EXPECT_EQ(R.Output, "");  // nothing on standard output: the answer is in the file
    const std::string Out = Folder.Read("out.txt");
    if (C.Serves) {
      EXPECT_EQ(Out.rfind("content-type:text/html\r\n\r\n<PRE>\r\na=1 (1)\r\n", 0), 0u) << Out;
      EXPECT_NE(Out.find("script=/cgi-bin/probe\r\n"), std::string::npos);
    } else {
      EXPECT_FALSE(std::filesystem::exists(Folder.File("out.txt")));
    }
  }
}

TEST_F(WinCgiProgram, UnhandledFailureIsLoggedAndAnsweredWith500) {
  ChildResult R = Run({}, "action=raise");
  EXPECT_EQ(R.ExitCode, 0);
  EXPECT_EQ(Folder.Read("out.txt").rfind("Status:500 Internal Server Error\r\n", 0), 0u);
  EXPECT_NE(Folder.Read("wincgi_probe.Log").find(" : Unhandled exception : probe failure"),
            std::string::npos);
}

TEST_F(WinCgiProgram, WithoutArgumentNothingIsServed) {
  ChildResult R =
      RunChild(BuildFile("tests/wincgi_probe"), {}, {{"CGI_LOG_DIR", Folder.Path()}}, "");
  EXPECT_EQ(R.ExitCode, 0);
  EXPECT_EQ(R.Output, "");
  EXPECT_FALSE(std::filesystem::exists(Folder.File("wincgi_probe.Log")));
}
