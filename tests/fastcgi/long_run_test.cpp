// A FastCGI program that serves a long run of requests through one kept connection: every
// answer is its own, and after the run it holds no more descriptors or memory than after the
// first thousand requests. Sessions, uploads and failed requests are among them, since each
// holds files and locks while it runs.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "support/ChildProcess.hpp"
#include "support/FastCGIClient.hpp"
#include "support/WebServer.hpp"

using namespace OrvantaTest;

namespace {

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's quarantine holds freed memory on purpose and its requests are slower: the
// run is shorter and its memory is not compared.
constexpr int Requests = 10000;
constexpr bool CompareMemory = false;
#else
constexpr int Requests = 100000;
constexpr bool CompareMemory = true;
#endif
constexpr int WarmUp = 1000;
constexpr long MemorySlackKilobytes = 2048;  // the allocator's own rounding

const std::string Boundary = "----OrvantaLongRun";

std::string UploadBody(int I) {
  return "--" + Boundary +
         "\r\nContent-Disposition: form-data; name=\"action\"\r\n\r\nupload\r\n--" + Boundary +
         "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"r" + std::to_string(I) +
         ".txt\"\r\n\r\ncontent " + std::to_string(I) + "\r\n--" + Boundary + "--\r\n";
}

class LongRun : public ::testing::Test {
 protected:
  void SetUp() override {
    Program = Folder.File("fastcgi_probe");
    std::filesystem::copy_file(BuildFile("tests/fastcgi_probe"), Program);
    Socket = Folder.File("probe.sock");
    Pid = fork();
    ASSERT_GE(Pid, 0);
    if (Pid == 0) {
      const std::string Listen = "ORVANTA_FASTCGI_LISTEN=" + Socket;
      const std::string Logs = "CGI_LOG_DIR=" + Folder.Path();
      char* Environment[] = {const_cast<char*>(Listen.c_str()), const_cast<char*>(Logs.c_str()),
                             const_cast<char*>("ORVANTA_FASTCGI_THREADS=2"), nullptr};
      char* Arguments[] = {const_cast<char*>(Program.c_str()), nullptr};
      execve(Program.c_str(), Arguments, Environment);
      _exit(127);
    }
    for (int Wait = 0; Wait < 100 && !std::filesystem::exists(Socket); ++Wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  void TearDown() override {
    if (Pid > 0) {
      kill(Pid, SIGTERM);
      int Status = 0;
      waitpid(Pid, &Status, 0);
      EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "status " << Status;
    }
  }
  TempFolder Folder;
  std::string Program, Socket;
  pid_t Pid = -1;
};

}  // namespace

TEST_F(LongRun, HoldsNoMoreAfterManyRequestsThanAfterAThousand) {
  FastCGIClient Client(Socket);
  ASSERT_TRUE(Client.Connected());
  const std::map<std::string, std::string> Base = {
      {"GATEWAY_INTERFACE", "CGI/1.1"}, {"SERVER_SOFTWARE", "test"}, {"SCRIPT_NAME", "/probe"}};
  auto Params = [&Base](std::map<std::string, std::string> More) {
    More.insert(Base.begin(), Base.end());
    return More;
  };
  bool Ok = false;
  const std::string First = Client.Request(
      Params({{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "action=session-count"}}), "", Ok);
  ASSERT_TRUE(Ok);
  std::smatch Cookie;
  ASSERT_TRUE(std::regex_search(First, Cookie, std::regex("set-cookie:(ProbeSession=[^;]*)")))
      << First;
  const std::string SessionCookie = Cookie[1];

  int Descriptors = -1;
  long Memory = -1;
  int Counted = 1;
  for (int I = 1; I < Requests; ++I) {
    std::string Answer, Expected;
    switch (I % 4) {
      case 0: {  // the token of this request, and no other, comes back
        const std::string Token = "t" + std::to_string(I);
        Answer = Client.Request(
            Params({{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "token=" + Token}}), "", Ok);
        Expected = "token=" + Token + " (";
        break;
      }
      case 1:  // the session, locked and saved by every request
        Answer = Client.Request(Params({{"REQUEST_METHOD", "GET"},
                                        {"QUERY_STRING", "action=session-count"},
                                        {"HTTP_COOKIE", SessionCookie}}),
                                "", Ok);
        Expected = "count=" + std::to_string(++Counted);
        break;
      case 2: {  // an upload: a file made and removed
        const std::string Body = UploadBody(I);
        Answer =
            Client.Request(Params({{"REQUEST_METHOD", "POST"},
                                   {"PATH_INFO", "/upload"},
                                   {"CONTENT_TYPE", "multipart/form-data; boundary=" + Boundary},
                                   {"CONTENT_LENGTH", std::to_string(Body.size())}}),
                           Body, Ok);
        Expected = "f_FILENAME.exists=1 size=" + std::to_string(8 + std::to_string(I).size());
        break;
      }
      default:  // a failure nobody handles
        Answer = Client.Request(
            Params({{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "action=raise-first"}}), "", Ok);
        Expected = "Status:500 Internal Server Error";
    }
    ASSERT_TRUE(Ok) << "request " << I << ": " << Answer
                    << "\nlog: " << ReadFileText(Folder.File("fastcgi_probe.Log"));
    ASSERT_NE(Answer.find(Expected), std::string::npos) << "request " << I << ": " << Answer;
    if (I == WarmUp) {
      Descriptors = OpenDescriptors(Pid);
      Memory = ResidentKilobytes(Pid);
    }
  }
  EXPECT_EQ(OpenDescriptors(Pid), Descriptors);
  if (CompareMemory) {
    EXPECT_LE(ResidentKilobytes(Pid), Memory + MemorySlackKilobytes);
  }
  // No upload file outlived its request.
  for (const auto& Entry : std::filesystem::directory_iterator(Folder.File("sessions"))) {
    EXPECT_NE(Entry.path().extension(), ".tmp") << Entry.path();
  }
}
