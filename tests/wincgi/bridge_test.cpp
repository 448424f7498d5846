// A Win-CGI program behind lighttpd through the Win-CGI bridge, driven by curl: what the
// bridge hands over (server variables, header lines, URL-encoded and multipart bodies,
// repeated fields, external values) reaches the program, its answer reaches the visitor, and
// nothing of a request stays behind.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "framework/SysUtils.hpp"
#include "support/ChildProcess.hpp"
#include "support/Waiting.hpp"
#include "support/WebServer.hpp"

using namespace OrvantaTest;
using Orvanta::LowerCase;

namespace {
// Status stays 0 when curl failed or no end of header came back.
struct CurlAnswer {
  int Status = 0;
  std::string Head;  // the header as curl received it
  std::string Body;
};

// The process id of a probe started with "action=wait" in Folder (which it marks), 0 while none
// runs.
int RunningProbe(const std::string& Folder) {
  // The probe marks itself with a file "running.<pid>" in the log folder; substr(8) skips
  // "running.". The marker outlives the probe, so a stale one is found until it is removed.
  for (const auto& Entry : std::filesystem::directory_iterator(Folder)) {
    const std::string Name = Entry.path().filename();
    if (Name.rfind("running.", 0) == 0) return std::stoi(Name.substr(8));
  }
  return 0;
}

// Reads "PPid:" from /proc/<pid>/status; 0 when the process is gone and the file cannot be read.
int ParentOf(int Pid) {
  std::ifstream Status("/proc/" + std::to_string(Pid) + "/status");
  for (std::string Line; std::getline(Status, Line);)
    if (Line.rfind("PPid:", 0) == 0) return std::stoi(Line.substr(5));
  return 0;
}

// One lighttpd serves the whole suite, with the bridge installed as "shop". The CGI environment
// names the probe the bridge runs, the folder the probe logs and marks into, and the TMPDIR in
// which the bridge makes each request's folder. TearDown checks that this folder is empty again.
class WinCgiBridge : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Logs = new TempFolder();
    Scratch = new TempFolder();
    Server = new Lighttpd({{"ORVANTA_WINCGI_PROGRAM", BuildFile("tests/wincgi_probe")},
                           {"CGI_LOG_DIR", Logs->Path()},
                           {"TMPDIR", Scratch->Path()}});
    // When the server failed to start, nothing is installed and SetUp fails each test with that
    // message.
    if (Server->Running()) Server->Install(BuildFile("tools/wincgi_bridge"), "shop");
  }
  static void TearDownTestSuite() {
    // The server goes first, so that no CGI program is still writing into the folders removed
    // after it.
    delete Server;
    delete Scratch;
    delete Logs;
  }
  void SetUp() override { ASSERT_TRUE(Server->Running()) << "lighttpd did not start"; }
  void TearDown() override {
    // Every request's folder is gone once its answer has come.
    EXPECT_TRUE(std::filesystem::is_empty(Scratch->Path()));
  }

  // Runs curl against the bridge with Arguments before the URL; the answer with its header.
  static CurlAnswer Curl(const std::vector<std::string>& Arguments, const std::string& Target,
                         int Port = 0) {
    // "-i" puts the response header into curl's output. curl gives up after 30 seconds and
    // RunChild waits up to 40, so a hung request fails the test instead of stalling it.
    std::vector<std::string> Args = {"-sS", "-i", "--max-time", "30"};
    Args.insert(Args.end(), Arguments.begin(), Arguments.end());
    Args.push_back("http://127.0.0.1:" + std::to_string(Port ? Port : Server->Port()) + Target);
    ChildResult R = RunChild(ORVANTA_TEST_CURL, Args, {}, "", 40);
    CurlAnswer Answer;
    // Head keeps the CR LF of its last line (End + 2). The status is read from the three
    // characters after the first blank, e.g. "HTTP/1.0 200 OK" gives 200.
    const size_t End = R.Output.find("\r\n\r\n");
    if (R.ExitCode != 0 || End == std::string::npos) return Answer;
    Answer.Head = R.Output.substr(0, End + 2);
    Answer.Body = R.Output.substr(End + 4);
    Answer.Status = std::stoi(Answer.Head.substr(Answer.Head.find(' ') + 1, 3));
    return Answer;
  }
  static bool Has(const std::string& Text, const std::string& Piece) {
    return Text.find(Piece) != std::string::npos;
  }

  static TempFolder *Logs, *Scratch;
  static Lighttpd* Server;
};
TempFolder* WinCgiBridge::Logs = nullptr;
TempFolder* WinCgiBridge::Scratch = nullptr;
Lighttpd* WinCgiBridge::Server = nullptr;
}  // namespace

// The probe prints each field as "name=value (length)", with repeats joined. It shows the join as
// "|", but the length counts the joined value itself: "x=1|2 (4)" is "1\r\n2". On a GET the names
// stay as the query string spells them.
TEST_F(WinCgiBridge, GetWithRepeatedFieldsHeadersAndPathInfo) {
  CurlAnswer A = Curl({"-A", "probe-agent/1", "-b", "visit=42; lang=en"},
                      "/cgi-bin/shop/extra/path?name=Ann&x=1&x=2&blank=+");
  ASSERT_EQ(A.Status, 200) << A.Head << A.Body << Server->Diagnostics();
  EXPECT_TRUE(Has(LowerCase(A.Head), "content-type: text/html\r\n")) << A.Head;
  for (const char* Line :
       {"name=Ann (3)\r\n", "x=1|2 (4)\r\n", "blank= (0)\r\n", "method=GET\r\n",
        "script=/cgi-bin/shop\r\n", "path-info=/extra/path\r\n", "remote-addr=127.0.0.1\r\n",
        "user-agent=probe-agent/1\r\n", "cookie=visit=42; lang=en\r\n", "content-length=0\r\n"})
    EXPECT_TRUE(Has(A.Body, Line)) << Line << "\n" << A.Body;
}

TEST_F(WinCgiBridge, UrlEncodedPostWithRepeatedFieldsAndExternalValues) {
  std::string Note;
  // Each line is ended by CR LF, and 600 of them make a value longer than one profile line may be,
  // so it has to travel as an external value.
  for (int I = 0; I < 600; ++I) Note += "line " + std::to_string(I) + "\r\n";  // > one line
  std::string Encoded;
  for (char C : Note)
    Encoded += C == '\r' ? "%0D" : C == '\n' ? "%0A" : C == ' ' ? "+" : std::string(1, C);
  const std::string Form =
      "name=Ann+Lee&colour=red&colour=green&colour=blue&padded=++two+sides++"
      "&note=" +
      Encoded + "&a%3Db=unusable+name&action=echo";
  // The query string of a POST is not read as form fields; only the body is.
  CurlAnswer A = Curl({"--data-binary", Form}, "/cgi-bin/shop?query=ignored");
  ASSERT_EQ(A.Status, 200) << A.Head << A.Body << Server->Diagnostics();
  // The same "|" for CR LF that the probe prints, with the length taken from the raw value. For
  // instance "COLOUR=red|green|blue (16)" counts 3 + 2 + 5 + 2 + 4 bytes.
  std::string NoteShown = Note;
  for (size_t P; (P = NoteShown.find("\r\n")) != std::string::npos;) NoteShown.replace(P, 2, "|");
  for (const std::string& Line : std::vector<std::string>{
           std::string("NAME=Ann Lee (7)\r\n"), std::string("COLOUR=red|green|blue (16)\r\n"),
           std::string("PADDED=  two sides   (13)\r\n"),
           "NOTE=" + NoteShown + " (" + std::to_string(Note.size()) + ")\r\n",
           std::string("method=POST\r\n")})
    EXPECT_TRUE(Has(A.Body, Line)) << Line.substr(0, 60) << "\n" << A.Body.substr(0, 400);
  EXPECT_FALSE(Has(A.Body, "QUERY"));
  EXPECT_FALSE(Has(A.Body, "unusable"));  // a name the profile cannot carry
  EXPECT_FALSE(Has(A.Body, "COLOUR_1"));  // repeats are listed under their field
}

TEST_F(WinCgiBridge, MultipartUploadArrivesWhole) {
  TempFolder Files;
  // 300 KiB of pseudo-random bytes from a fixed seed, so that each run sends the same file. The
  // 64-bit FNV-1a hash is written as 16 upper-case hex digits and compared with the "fnv=" the
  // probe reports for the file it received.
  std::string Content(300 * 1024, '\0');
  std::mt19937 Random(7);
  for (char& C : Content) C = static_cast<char>(Random());
  const std::string Path = Files.Write("report.bin", Content);
  uint64_t Hash = 14695981039346656037ull;
  for (unsigned char C : Content) Hash = (Hash ^ C) * 1099511628211ull;
  char Hex[17];
  std::snprintf(Hex, sizeof Hex, "%016llX", static_cast<unsigned long long>(Hash));

  CurlAnswer A = Curl({"-F", "action=upload", "-F", "title=Quarterly report", "-F", "tag=a", "-F",
                       "tag=b", "-F", "doc=@" + Path + ";type=application/octet-stream"},
                      "/cgi-bin/shop");
  ASSERT_EQ(A.Status, 200) << A.Head << A.Body << Server->Diagnostics();
  for (const std::string& Line : std::vector<std::string>{
           std::string("title=Quarterly report (16)\r\n"), std::string("tag=a|b (4)\r\n"),
           std::string("doc=report.bin (10)\r\n"),
           "doc_FILENAME.size=" + std::to_string(Content.size()) + " fnv=" + Hex + "\r\n",
           std::string("content-length=")})
    EXPECT_TRUE(Has(A.Body, Line)) << Line << "\n" << A.Body;
}

// "action=raise" makes the probe fail; the bridge answers 500, and the probe's own log records the
// exception.
TEST_F(WinCgiBridge, FailureOfTheProgramIsAnInternalError) {
  CurlAnswer A = Curl({}, "/cgi-bin/shop?action=raise");
  EXPECT_EQ(A.Status, 500) << A.Head << A.Body;
  EXPECT_TRUE(
      Has(ReadFileText(Logs->File("wincgi_probe.Log")), " : Unhandled exception : probe failure"));
}

// A server that stops the bridge (SIGTERM, as servers stop a CGI program whose visitor went
// away) has the program killed and the request's folder removed.
TEST_F(WinCgiBridge, StoppedBridgeKillsTheProgramAndLeavesNothing) {
  // The callback runs while the request is still open. It waits for the probe's marker, takes the
  // bridge as the probe's parent and stops the bridge. An ASSERT inside only leaves the lambda, so
  // Pid is checked again afterwards.
  int Pid = 0;
  SendAndHangUp(Server->Port(), "GET /cgi-bin/shop?action=wait HTTP/1.0\r\n\r\n", [&] {
    ASSERT_TRUE(WaitUntil([&] { return (Pid = RunningProbe(Logs->Path())) != 0; },
                          std::chrono::seconds(20)));
    const int Bridge = ParentOf(Pid);
    ASSERT_GT(Bridge, 1);
    kill(Bridge, SIGTERM);
    EXPECT_TRUE(WaitUntil([&] { return ProcessEnded(Pid) && ProcessEnded(Bridge); },
                          std::chrono::seconds(20)));
  });
  ASSERT_NE(Pid, 0);
  // The marker stays after the probe has ended; removing it keeps later tests of the suite from
  // taking a dead pid for a running probe.
  std::filesystem::remove(Logs->File("running." + std::to_string(Pid)));
  EXPECT_TRUE(std::filesystem::is_empty(Scratch->Path()));
}

// A server of its own, because ORVANTA_WINCGI_TIMEOUT would also cut short the other tests'
// waiting probe. With "-o /dev/null" and "-w %{http_code}", curl prints only the status.
TEST(WinCgiBridgeTimeout, SlowProgramIsKilledAndAnswered504) {
  TempFolder Logs, Scratch;
  Lighttpd Server({{"ORVANTA_WINCGI_PROGRAM", BuildFile("tests/wincgi_probe")},
                   {"ORVANTA_WINCGI_TIMEOUT", "1"},
                   {"CGI_LOG_DIR", Logs.Path()},
                   {"TMPDIR", Scratch.Path()}});
  ASSERT_TRUE(Server.Running());
  Server.Install(BuildFile("tools/wincgi_bridge"), "slow");
  ChildResult R =
      RunChild(ORVANTA_TEST_CURL,
               {"-sS", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "30",
                "http://127.0.0.1:" + std::to_string(Server.Port()) + "/cgi-bin/slow?action=wait"},
               {}, "", 40);
  EXPECT_EQ(R.Output, "504");
  // The killed probe leaves its marker behind, which gives its pid.
  const int Pid = RunningProbe(Logs.Path());
  ASSERT_NE(Pid, 0);
  EXPECT_TRUE(ProcessEnded(Pid));  // killed before the answer went out
  EXPECT_TRUE(std::filesystem::is_empty(Scratch.Path()));
}
