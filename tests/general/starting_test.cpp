// The general engine creates the engines that fit the way its program was started: the test
// program (general_probe.cpp) runs as a real child process, as a web server would start it,
// and as a shared object loaded by each host behind nginx. Each start is bounded in time.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/BackgroundProcess.hpp"
#include "support/ChildProcess.hpp"
#include "support/FastCGIClient.hpp"
#include "support/Waiting.hpp"
#include "support/WebServer.hpp"

using namespace OrvantaTest;

namespace {

std::string Probe() {
  return BuildFile("tests/general_probe");
}

// What a standard CGI server hands over for "GET /cgi-bin/probe?name=Ann".
std::map<std::string, std::string> CgiRequest(const TempFolder& Folder) {
  return {{"SERVER_SOFTWARE", "lighttpd/1.4"}, {"GATEWAY_INTERFACE", "CGI/1.1"},
          {"REQUEST_METHOD", "GET"},           {"QUERY_STRING", "name=Ann"},
          {"SCRIPT_NAME", "/cgi-bin/probe"},   {"CGI_LOG_DIR", Folder.Path()}};
}

}  // namespace

TEST(GeneralEngineStart, StandardCgiMakesOnlyTheStandardEngine) {
  TempFolder Folder;
  ChildResult R = RunChild(Probe(), {}, CgiRequest(Folder), "");
  EXPECT_EQ(R.ExitCode, 0) << R.Output;
  EXPECT_NE(R.Output.find("<PRE>\r\ninterface=StdCgi\r\nengines=TCGIStdEngine\r\nname=Ann\r\n"),
            std::string::npos)
      << R.Output;
  EXPECT_NE(R.Output.find("\nengines made: TCGIStdEngine\nservers: 0\n"), std::string::npos)
      << R.Output;
}

// A standard CGI server that says it speaks Win-CGI ("CGI_VERSION" naming Win), or no server
// software at all with a profile file: the Win-CGI engine serves the profile's request.
TEST(GeneralEngineStart, ProfileFileMakesTheWinCgiEngine) {
  struct Case {
    const char* Why;
    std::map<std::string, std::string> Env;
  } Cases[] = {
      {"no server software", {}},
      {"a Win-CGI version", {{"SERVER_SOFTWARE", "x"}, {"CGI_VERSION", "CGI/1.3a (Win)"}}}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Why);
    TempFolder Folder;
    const std::string Profile =
        Folder.Write("req.ini",
                     "[CGI]\r\nRequest Method=GET\r\nQuery String=name=Bo\r\n"
                     "Executable Path=/cgi-bin/probe\r\n[System]\r\nOutput File=" +
                         Folder.File("out.txt") + "\r\n");
    std::map<std::string, std::string> Env = C.Env;
    Env["CGI_LOG_DIR"] = Folder.Path();
    ChildResult R = RunChild(Probe(), {Profile}, Env, "");
    EXPECT_EQ(R.ExitCode, 0) << R.Output;
    EXPECT_EQ(R.Output, "\nengines made: TCGIWinEngine\nservers: 0\n");
    EXPECT_NE(
        Folder.Read("out.txt").find("interface=WinCgi\r\nengines=TCGIWinEngine\r\nname=Bo\r\n"),
        std::string::npos)
        << Folder.Read("out.txt");
  }
}

// Started by hand (no arguments, no server software), the program is the persistent server of
// both CGI flavours: both engines, each in server mode, in one process that keeps running and
// answers a standard CGI client of the same program. The program is a copy in a folder of the
// test's, as the server keeps its queue beside it; it is stopped when the test ends.
TEST(GeneralEngineStart, NoArgumentsMakeBothCgiEnginesAsOneServer) {
  TempFolder Folder;
  const std::string Program = Folder.File("general_probe");
  std::filesystem::copy_file(Probe(), Program);
  BackgroundProcess Server(Program, {}, {{"CGI_LOG_DIR", Folder.Path()}});
  ASSERT_TRUE(Server.Started());
  std::string Empty, Engines, Servers;
  ASSERT_TRUE(Server.ReadLine(Empty, 10000) && Server.ReadLine(Engines, 10000) &&
              Server.ReadLine(Servers, 10000))
      << Folder.Read("general_probe.Log");
  EXPECT_EQ(Engines, "engines made: TCGIStdEngine,TCGIWinEngine");
  EXPECT_EQ(Servers, "servers: 2");

  // A client started by a web server finds the running server at start-up and hands its
  // request over; the answer comes from the server's module.
  ChildResult R = RunChild(Program, {}, CgiRequest(Folder), "", 20);
  EXPECT_EQ(R.ExitCode, 0) << Folder.Read("general_probe.Log");
  EXPECT_NE(
      R.Output.find("interface=StdCgi\r\nengines=TCGIStdEngine,TCGIWinEngine\r\nname=Ann\r\n"),
      std::string::npos)
      << R.Output << Folder.Read("general_probe.Log");
}

// Linked with the FastCGI front end and started to listen on a socket: the FastCGI engine
// serves, and no CGI engine is made.
TEST(GeneralEngineStart, FastCgiStartMakesTheFastCgiEngine) {
  TempFolder Folder;
  const std::string Socket = Folder.File("probe.sock");
  BackgroundProcess Program(BuildFile("tests/general_probe_fastcgi"), {},
                            {{"ORVANTA_FASTCGI_LISTEN", Socket}, {"CGI_LOG_DIR", Folder.Path()}});
  ASSERT_TRUE(Program.Started());
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(Socket); }, std::chrono::seconds(10)));
  FastCGIClient Client(Socket);
  ASSERT_TRUE(Client.Connected());
  bool Ok = false;
  const std::string Answer = Client.Request(
      {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "name=Cy"}, {"SCRIPT_NAME", "/probe"}}, "", Ok);
  ASSERT_TRUE(Ok);
  EXPECT_NE(Answer.find("interface=FastCgi\r\nengines=TFastCGIEngine\r\nname=Cy\r\n"),
            std::string::npos)
      << Answer;
}

// Loaded by a host, the library makes both server-API engines, NSAPI first; the host decides
// which one serves.
TEST(GeneralEngineStart, LibraryMakesTheNsapiAndTheIsapiEngine) {
  struct Host {
    const char* Program;
    const char* Variable;
    const char* Interface;
  } Hosts[] = {{"tools/orvanta_isapi_host", "ORVANTA_ISAPI_APPLICATION", "Isapi"},
               {"tools/orvanta_nsapi_host", "ORVANTA_NSAPI_APPLICATION", "Nsapi"}};
  for (const Host& H : Hosts) {
    SCOPED_TRACE(H.Program);
    TempFolder Logs;
    std::unique_ptr<WebServer> Server = FastCgiServerKinds[1].Start(
        BuildFile(H.Program), "probe",
        {{H.Variable, BuildFile("tests/general_probe.so")}, {"CGI_LOG_DIR", Logs.Path()}});
    ASSERT_TRUE(Server->Running()) << Server->Diagnostics();
    Server->ShareWithCgi(Logs.Path());
    HttpResponse R = HttpRequest(Server->Port(), "GET", "/cgi-bin/probe?name=Di");
    EXPECT_EQ(R.Status, 200) << R.Raw << Server->Diagnostics();
    EXPECT_NE(R.Body.find(std::string("interface=") + H.Interface +
                          "\r\nengines=TNSAPIEngine,TISAPIEngine\r\nname=Di\r\n"),
              std::string::npos)
        << R.Raw;
    EXPECT_EQ(Server->StopApplication(), 0) << Server->Diagnostics();
  }
}
