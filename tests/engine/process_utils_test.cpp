// Process utilities of the engine unit: the log file, environment access, file names, the
// one-shot search and the end of a CGI process.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/HttpEng.hpp"
#include "engine/RequestContext.hpp"
#include "framework/Forms.hpp"
#include "platform/Environment.hpp"
#include "support/ChildProcess.hpp"

extern char** environ;

namespace Orvanta {
namespace {

namespace fs = std::filesystem;

using OrvantaTest::TempFolder;

// Sets an environment variable (or unsets it, for nullopt) and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* Name, const std::optional<std::string>& Value) : FName(Name) {
    if (const char* Old = std::getenv(Name)) FOld = Old;
    Set(Value);
  }
  ~ScopedEnv() { Set(FOld); }

 private:
  void Set(const std::optional<std::string>& Value) {
    if (Value)
      ::setenv(FName.c_str(), Value->c_str(), 1);
    else
      ::unsetenv(FName.c_str());
  }
  std::string FName;
  std::optional<std::string> FOld;
};

std::string ReadFile(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  std::stringstream Buffer;
  Buffer << In.rdbuf();
  return Buffer.str();
}

// The lines of a log file, each without its CR LF; a last line without CR LF is kept as is
// so that a torn line shows up.
std::vector<std::string> LogLines(const std::string& Text) {
  std::vector<std::string> Lines;
  size_t Start = 0;
  while (Start < Text.size()) {
    size_t End = Text.find("\r\n", Start);
    if (End == std::string::npos) {
      Lines.push_back(Text.substr(Start));
      break;
    }
    Lines.push_back(Text.substr(Start, End - Start));
    Start = End + 2;
  }
  return Lines;
}

// The log file's name part: the program's file name up to its first ".", then ".Log".
std::string LogFileName() {
  std::string Module = ExtractFileName(ExeOrDllPath());
  return Module.substr(0, Module.find('.')) + ".Log";
}

// A line as Log writes it with the default date and time formats.
const std::regex LogLine(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,  (\d+) : (.*))");

// ---- Log ----------------------------------------------------------------------------------

class LogTest : public ::testing::Test {
 protected:
  TempFolder Folder;
  ScopedEnv LogDir{"CGI_LOG_DIR", Folder.Path()};
  std::string File() const { return Folder.Path() + "/" + LogFileName(); }
};

TEST_F(LogTest, AppendsDatedLineWithTagZeroOutsideRequests) {
  Log("first");
  Log("second: with : colons");
  std::string Text = ReadFile(File());
  ASSERT_EQ(Text.substr(Text.size() - 2), "\r\n");
  std::vector<std::string> Lines = LogLines(Text);
  ASSERT_EQ(Lines.size(), 2u);
  std::smatch M;
  ASSERT_TRUE(std::regex_match(Lines[0], M, LogLine)) << Lines[0];
  EXPECT_EQ(M[1], "0");
  EXPECT_EQ(M[2], "first");
  ASSERT_TRUE(std::regex_match(Lines[1], M, LogLine)) << Lines[1];
  EXPECT_EQ(M[2], "second: with : colons");
}

TEST_F(LogTest, WritesTheTagOfTheCallingThread) {
  std::thread([] {
    TRequestScope Request(nullptr, nullptr, 417);
    Log("in a request");
  }).join();
  Log("outside");
  std::vector<std::string> Lines = LogLines(ReadFile(File()));
  ASSERT_EQ(Lines.size(), 2u);
  EXPECT_NE(Lines[0].find(",  417 : in a request"), std::string::npos) << Lines[0];
  EXPECT_NE(Lines[1].find(",  0 : outside"), std::string::npos) << Lines[1];
}

TEST_F(LogTest, CreatesTheNamedFolderWhenMissing) {
  std::string Sub = Folder.Path() + "/logs";
  ScopedEnv Inner("CGI_LOG_DIR", Sub);
  Log("made");
  EXPECT_NE(ReadFile(Sub + "/" + LogFileName()).find(" : made\r\n"), std::string::npos);
}

// Processes and threads log to one file at once; every line must arrive whole and once.
TEST_F(LogTest, ConcurrentWritersLoseAndTearNoLine) {
  constexpr int Processes = 3;  // children, besides this process
  constexpr int Threads = 4;
  constexpr int LinesEach = 250;
  const std::string Padding(300, 'x');  // long lines make a torn write likely to show
  auto Writers = [&](int Process) {
    std::vector<std::thread> Pool;
    for (int T = 0; T < Threads; ++T)
      Pool.emplace_back([&, T] {
        TRequestScope Request(nullptr, nullptr, Process * 10 + T);
        for (int L = 0; L < LinesEach; ++L)
          Log("p" + std::to_string(Process) + "t" + std::to_string(T) + "l" + std::to_string(L) +
              " " + Padding);
      });
    for (std::thread& Th : Pool) Th.join();
  };
  std::vector<pid_t> Children;
  for (int P = 1; P <= Processes; ++P) {
    pid_t Pid = ::fork();
    ASSERT_GE(Pid, 0);
    if (Pid == 0) {
      Writers(P);
      ::_exit(0);
    }
    Children.push_back(Pid);
  }
  Writers(0);
  for (pid_t Pid : Children) {
    int Status = 0;
    ASSERT_EQ(::waitpid(Pid, &Status, 0), Pid);
    ASSERT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
  }

  std::vector<std::string> Lines = LogLines(ReadFile(File()));
  EXPECT_EQ(Lines.size(), size_t{(Processes + 1) * Threads * LinesEach});
  const std::regex Body(R"(p(\d)t(\d)l(\d+) x{300})");
  std::set<std::string> Seen;
  for (const std::string& Line : Lines) {
    std::smatch M, B;
    ASSERT_TRUE(std::regex_match(Line, M, LogLine)) << Line;
    std::string Message = M[2];
    ASSERT_TRUE(std::regex_match(Message, B, Body)) << Line;
    EXPECT_EQ(std::stoi(M[1]), std::stoi(B[1]) * 10 + std::stoi(B[2])) << Line;
    EXPECT_TRUE(Seen.insert(Message).second) << "twice: " << Line;
  }
  EXPECT_EQ(Seen.size(), size_t{(Processes + 1) * Threads * LinesEach});
}

// Without "CGI_LOG_DIR" the log goes beside the program. The test runs a copy of this test
// program from a temporary folder, so the folders it makes are the test's own.
class LogBesideProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Bin = Folder.Path() + "/bin";
    fs::create_directory(Bin);
    Program = Bin + "/" + ExtractFileName(ExeOrDllPath());
    fs::copy_file(ExeOrDllPath(), Program);
  }

  // Runs the copy as a child, which logs one line and ends before any test, with
  // "CGI_LOG_DIR" unset.
  void RunChild() {
    std::vector<std::string> Env;
    for (char** E = environ; *E != nullptr; ++E)
      if (std::string(*E).rfind("CGI_LOG_DIR=", 0) != 0) Env.emplace_back(*E);
    Env.emplace_back("ORVANTA_LOG_CHILD=1");
    std::vector<char*> Envp;
    for (std::string& E : Env) Envp.push_back(E.data());
    Envp.push_back(nullptr);
    // The child ends in the environment's set-up; a filter that runs a harmless test makes
    // the set-up run at all.
    std::string Filter = "--gtest_filter=LogFailure.UnwritableTargetIsSwallowed";
    char* Argv[] = {Program.data(), Filter.data(), nullptr};
    pid_t Pid = 0;
    ASSERT_EQ(::posix_spawn(&Pid, Program.c_str(), nullptr, nullptr, Argv, Envp.data()), 0);
    int Status = 0;
    ASSERT_EQ(::waitpid(Pid, &Status, 0), Pid);
    ASSERT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
  }

  TempFolder Folder;
  std::string Bin, Program;
};

// The child side: with "ORVANTA_LOG_CHILD" set the program logs one line and ends before
// running any test. It is no test of its own, so a normal run lists and skips nothing.
class LogChildEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (std::getenv("ORVANTA_LOG_CHILD") == nullptr) return;
    Log("from the child");
    std::exit(0);
  }
};

[[maybe_unused]] ::testing::Environment* const LogChild =
    ::testing::AddGlobalTestEnvironment(new LogChildEnvironment);

TEST_F(LogBesideProgramTest, CreatesLogFolderBesideProgram) {
  RunChild();
  std::string Text = ReadFile(Bin + "/Log/" + LogFileName());
  EXPECT_NE(Text.find(",  0 : from the child\r\n"), std::string::npos) << Text;
}

TEST_F(LogBesideProgramTest, FallsBackToProgramFolderWhenLogFolderCannotBeMade) {
  std::ofstream(Bin + "/Log") << "a file where the folder would go";
  RunChild();
  std::string Text = ReadFile(Bin + "/" + LogFileName());
  EXPECT_NE(Text.find(",  0 : from the child\r\n"), std::string::npos) << Text;
}

TEST(LogFailure, UnwritableTargetIsSwallowed) {
  TempFolder Folder;
  // A folder where the log file would go: opening it for writing fails.
  fs::create_directory(Folder.Path() + "/" + LogFileName());
  ScopedEnv LogDir("CGI_LOG_DIR", Folder.Path());
  EXPECT_NO_THROW(Log("lost"));
}

// ---- GetEnvVar ----------------------------------------------------------------------------

TEST(GetEnvVar, LongValueArrivesWhole) {
  std::string Long(10000, 'q');
  Long.back() = 'z';
  ScopedEnv Var("ORVANTA_TEST_LONG", Long);
  EXPECT_EQ(GetEnvVar("ORVANTA_TEST_LONG"), Long);
}

TEST(GetEnvVar, UnsetAndEmptyReadAsEmpty) {
  ScopedEnv Unset("ORVANTA_TEST_UNSET", std::nullopt);
  EXPECT_EQ(GetEnvVar("ORVANTA_TEST_UNSET"), "");
  ScopedEnv Empty("ORVANTA_TEST_EMPTY", "");
  EXPECT_EQ(GetEnvVar("ORVANTA_TEST_EMPTY"), "");
}

TEST(GetEnvVar, ServerSoftwareNamingZBReadsAsEmpty) {
  struct Case {
    const char* Name;
    const char* Value;
    const char* Expected;
  } Cases[] = {
      {"SERVER_SOFTWARE", "ZB-Server/1.0", ""},
      {"SERVER_SOFTWARE", "Web ZB", ""},
      {"SERVER_SOFTWARE", "Apache/2.4", "Apache/2.4"},
      {"SERVER_SOFTWARE", "zb/1.0", "zb/1.0"},  // the test is case-sensitive
      {"ORVANTA_TEST_OTHER", "ZB", "ZB"},       // only that variable
  };
  for (const Case& C : Cases) {
    ScopedEnv Var(C.Name, std::string(C.Value));
    EXPECT_EQ(GetEnvVar(C.Name), C.Expected) << C.Name << "=" << C.Value;
  }
}

// ---- CreateFileName -----------------------------------------------------------------------

struct FileNameCase {
  const char* Module;
  const char* Dir;
  bool TakeModuleBase;
  const char* FileName;
  bool TakeModuleExt;
  const char* Ext;
  const char* Expected;
};

class CreateFileNameTest : public ::testing::TestWithParam<FileNameCase> {};

TEST_P(CreateFileNameTest, Builds) {
  const FileNameCase& C = GetParam();
  EXPECT_EQ(CreateFileName(C.Module, C.Dir, C.TakeModuleBase, C.FileName, C.TakeModuleExt, C.Ext),
            C.Expected);
}

constexpr const char* Shop = "/srv/cgi-bin/shop.cgi";

INSTANTIATE_TEST_SUITE_P(
    Cases, CreateFileNameTest,
    ::testing::Values(
        // A full FileName is taken as it is, untouched.
        FileNameCase{Shop, "tmp", true, "/var/x.txt", true, "Log", "/var/x.txt"},
        FileNameCase{Shop, "tmp", false, "/var//./x", false, "", "/var//./x"},
        // The log file: the module's name without extension, in the given folder.
        FileNameCase{Shop, "/srv/cgi-bin/Log", false, "shop.cgi", false, "Log",
                     "/srv/cgi-bin/Log/shop.Log"},
        // A relative Dir lies in the module's folder.
        FileNameCase{Shop, "Temp", true, "", false, "Session", "/srv/cgi-bin/Temp/shop.Session"},
        FileNameCase{Shop, "", false, "f", false, "Log", "/srv/cgi-bin/f.Log"},
        FileNameCase{Shop, ".", false, "f", false, "x", "/srv/cgi-bin/f.x"},
        // Extensions: the module's, the file's own when Ext is empty, Ext replacing it.
        FileNameCase{Shop, "/tmp", false, "data", true, "", "/tmp/data.cgi"},
        FileNameCase{Shop, "/tmp", false, "a.txt", false, "", "/tmp/a.txt"},
        FileNameCase{Shop, "/tmp", false, "a.txt", false, "Log", "/tmp/a.Log"},
        FileNameCase{Shop, "/tmp", true, "x.txt", true, "", "/tmp/shopx.cgitxt"},
        FileNameCase{Shop, "/tmp", false, "a.tar.gz", false, "", "/tmp/a.tar.gz"},
        // The module name is cut at its first ".".
        FileNameCase{"/srv/a.b.c", "/tmp", true, "", true, "", "/tmp/a.b.c"},
        FileNameCase{"/srv/a.b.c", "/tmp", true, "", false, "s", "/tmp/a.s"},
        // A module name without "." is all base name.
        FileNameCase{"/srv/cgi-bin/shop", "/tmp", true, "", true, "Session", "/tmp/shop.Session"},
        // "/./" and "//" are collapsed, also where one collapse makes another.
        FileNameCase{Shop, "/tmp/./logs/", false, "f", false, "Log", "/tmp/logs/f.Log"},
        FileNameCase{Shop, "/a/././b//", false, "f", false, "Log", "/a/b/f.Log"},
        FileNameCase{Shop, "/a/.//./b", false, "f", false, "Log", "/a/b/f.Log"},
        FileNameCase{Shop, "/tmp", false, "sub/f.txt", false, "", "/tmp/sub/f.txt"}));

// ---- FindFirstFree ------------------------------------------------------------------------

TEST(FindFirstFree, FindsAndClosesTheSearch) {
  TempFolder Folder;
  std::ofstream(Folder.Path() + "/a.Session") << "x";
  std::ofstream(Folder.Path() + "/b.txt") << "y";
  TSearchRec F;
  EXPECT_EQ(FindFirstFree(Folder.Path() + "/*.session", faAnyFile, F), 0);
  EXPECT_EQ(F.Name, "a.Session");
  EXPECT_TRUE(F.Pending.empty());
  EXPECT_EQ(FindNext(F), 2);  // the search was closed
  EXPECT_NE(FindFirstFree(Folder.Path() + "/*.none", faAnyFile, F), 0);
}

// ---- TerminateCgi -------------------------------------------------------------------------

// A data module that says on standard error when it is freed.
class TNoisyModule : public TDataModule {
 public:
  TNoisyModule(TComponent* AOwner) : TDataModule(AOwner) {}
  ~TNoisyModule() override { std::cerr << "freed " << Id << "\n"; }
  int Id = 0;
};

TEST(TerminateCgiDeathTest, FreesFormsLastFirstAndExitsWithZero) {
  EXPECT_EXIT(
      {
        Application->CreateForm<TNoisyModule>()->Id = 1;
        Application->CreateForm<TNoisyModule>()->Id = 2;
        TerminateCgi();
        std::exit(5);  // not reached
      },
      ::testing::ExitedWithCode(0), "freed 2\nfreed 1\n");
}

void AddressInLibrary() {}

TEST(TerminateCgiDeathTest, DoesNothingInALibrary) {
  EXPECT_EXIT(
      {
        Platform::MarkModuleAsLibrary(reinterpret_cast<const void*>(&AddressInLibrary));
        TerminateCgi();
        std::exit(7);
      },
      ::testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace Orvanta
