// The keyed scrambler, the cookie component, sessions and the functions that act on the
// current engine, through an engine that keeps its output in memory.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <ctime>
#include <filesystem>
#include <future>
#include <regex>
#include <thread>

#include "engine/HttpCookie.hpp"
#include "engine/HttpEng.hpp"
#include "platform/Files.hpp"
#include "platform/Process.hpp"
#include "platform/Time.hpp"
#include "support/ChildProcess.hpp"
#include "support/MemoryEngine.hpp"
#include "support/ThreadState.hpp"

using namespace Orvanta;
using OrvantaTest::TempFolder;
using OrvantaTest::TMemoryEngine;

namespace {
std::string Hex(const std::string& S) {
  std::string Out;
  for (unsigned char C : S) Out += IntToHex(C, 2);
  return Out;
}

// The value of the first set-cookie header of an answer, up to its ";".
std::string SetCookieValue(const std::string& Output, const std::string& Name) {
  std::smatch Match;
  if (!std::regex_search(Output, Match, std::regex("set-cookie:" + Name + "=([^;]*);"))) return "";
  return Match[1];
}
}  // namespace

TEST(Scrambler, KnownBytesAndRoundTrips) {
  struct Case {
    std::string Plain;
    int Key;
    const char* Scrambled;  // hex
  } Cases[] = {{"AB", 0, "A1D0"},
               {"abc", 3851, "6D371B"},
               {"Hello, world", 917, "7EFDA7D76DF4F56F9D0F2637"},
               {"x", -5, "12"},
               {"name=value", INT_MIN, "6036992D37D9ADD26CBF"},
               {"", 77, ""}};
  for (const Case& C : Cases) {
    EXPECT_EQ(Hex(Scramble(C.Plain, C.Key)), C.Scrambled) << C.Plain;
    EXPECT_EQ(UnScramble(Scramble(C.Plain, C.Key), C.Key), C.Plain) << C.Plain;
  }
  std::string AllBytes;
  for (int B = 0; B < 256; ++B) AllBytes += static_cast<char>(B);
  for (int Key : {0, 1, -1, 826, 827, 3851, -917, INT_MAX, INT_MIN})
    for (size_t Length : {1u, 2u, 3u, 4u, 255u, 256u})
      EXPECT_EQ(UnScramble(Scramble(AllBytes.substr(0, Length), Key), Key),
                AllBytes.substr(0, Length))
          << Key << " " << Length;
}

class CookieAndSession : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("CGI_LOG_DIR", Logs.Path().c_str(), 1);
    Engine.TempDir = Sessions.Path();
    Engine.SessionName = "Visit";
    Engine.Variables = {{"REMOTE ADDR", "10.1.2.3"}};
    SetCurrentHttpEngine(&Engine);
  }
  void TearDown() override {
    SetCurrentHttpEngine(nullptr);
    unsetenv("CGI_LOG_DIR");
  }
  // Serves one request with Handler, sending the cookie jar and keeping what was set.
  void Visit(const std::function<void()>& Handler) {
    Engine.Output.clear();
    Engine.Variables["HTTP COOKIE"] = Jar.empty() ? "" : "Visit=" + Jar;
    Engine.OnExecRequest = [&](TObject*) { Handler(); };
    Engine.ExecuteRequest();
    const std::string Set = SetCookieValue(Engine.Output, "Visit");
    if (!Set.empty()) Jar = Set;
  }
  // The session files in the folder (other files, such as the clean-up's marker, left out).
  std::vector<std::string> SessionFiles() {
    std::vector<std::string> Names;
    for (const auto& Entry : std::filesystem::directory_iterator(Sessions.Path())) {
      const std::string Name = Entry.path().filename();
      if (Name.size() > 8 && Name.compare(Name.size() - 8, 8, ".Session") == 0)
        Names.push_back(Name);
    }
    return Names;
  }
  // Everything logged so far.
  std::string LogText() {
    std::string Text;
    for (const auto& Entry : std::filesystem::directory_iterator(Logs.Path()))
      Text += OrvantaTest::ReadFileText(Entry.path());
    return Text;
  }
  // Count files named like sessions of another visitor, expired an hour ago.
  void PlantExpired(int Count) {
    for (int I = 0; I < Count; ++I) {
      const std::string Name = Sessions.Write(
          "10.9.9.9_1_" + IntToHex(static_cast<int>(Planted++), 32) + ".Session", "");
      Platform::SetFileTime(Name, Platform::NowUnixSeconds() - 3600);
    }
  }
  // Starts a session whose variable "count" holds Count; the full name of its file.
  std::string SessionWithCount(int Count) {
    Visit([Count] {
      StartSession(Now() + 1.0 / 24);
      SetSessionVar("count", IntToStr(Count));
    });
    return Sessions.File(UnScramble(URLDecode(Jar), 917));
  }
  TempFolder Logs, Sessions;
  TMemoryEngine Engine{nullptr};
  std::string Jar;
  int Planted = 0;
};

namespace {
// One request of the visitor holding Jar, on an engine of its own as a separate process of
// the web server would serve it; Handler runs inside the request.
void VisitAlone(const std::string& Folder, const std::string& Jar,
                const std::function<void()>& Handler, std::string* Output = nullptr) {
  TMemoryEngine Engine(nullptr);
  Engine.TempDir = Folder;
  Engine.SessionName = "Visit";
  Engine.Variables = {{"REMOTE ADDR", "10.1.2.3"},
                      {"HTTP COOKIE", Jar.empty() ? "" : "Visit=" + Jar}};
  Engine.OnExecRequest = [&](TObject*) { Handler(); };
  Engine.ExecuteRequest();
  if (Output != nullptr) *Output = Engine.Output;
}
}  // namespace

TEST_F(CookieAndSession, SetCookieHeaderShape) {
  THttpCookie Cookie(nullptr);
  Cookie.CookieName = "Pref";
  Cookie.Path = "  ";
  Cookie.Domain = " example.org ";
  Cookie.Secure = true;
  Engine.AutoHttpHeader = false;
  Cookie.SetCookie("a b&c", Now());
  EXPECT_EQ(Engine.Output, "set-cookie:Pref=a+b%26c; Path=/; Domain=example.org; secure\r\n");
  EXPECT_EQ(Cookie.Path, "/");
  EXPECT_EQ(Cookie.Domain, "example.org");

  Engine.Output.clear();
  Cookie.SetCookie("v", Now() + 1.0 / 24);
  EXPECT_TRUE(std::regex_search(Engine.Output,
                                std::regex(" expires=[A-Z][a-z]{2},  \\d\\d [A-Z][a-z]{2} \\d{4} "
                                           "\\d\\d:\\d\\d:\\d\\d GMT;")))
      << Engine.Output;

  // Deleting sets an expiry a week ago: the day, written by the C library here (a day
  // boundary may pass during the call).
  const auto WeekAgo = [] {
    const std::time_t Then = std::time(nullptr) - 7 * 86400;
    std::tm Parts{};
    gmtime_r(&Then, &Parts);
    char Text[32];
    std::strftime(Text, sizeof Text, "%a,  %d %b %Y", &Parts);
    return std::string(Text);
  };
  const std::string Before = WeekAgo();
  Engine.Output.clear();
  Cookie.DeleteCookie();
  const std::string After = WeekAgo();
  EXPECT_EQ(Engine.Output.rfind("set-cookie:Pref=; Path=/;", 0), 0u);
  const size_t Expires = Engine.Output.find("expires=");
  ASSERT_NE(Expires, std::string::npos) << Engine.Output;
  const std::string Day = Engine.Output.substr(Expires + 8, Before.size());
  EXPECT_TRUE(Day == Before || Day == After) << Engine.Output << " not " << Before;

  Engine.Output.clear();
  Cookie.CookieName = "  ";
  Cookie.SetCookie("v", Now());
  EXPECT_EQ(Engine.Output, "");
}

TEST_F(CookieAndSession, FlagsFollowTheAttributes) {
  struct Case {
    bool Secure, HttpOnly;
    const char* SameSite;
    const char* Header;
  } Cases[] = {
      {false, false, "", "set-cookie:P=v; Path=/;\r\n"},
      {false, true, "", "set-cookie:P=v; Path=/; HttpOnly\r\n"},
      {false, false, "Strict", "set-cookie:P=v; Path=/; SameSite=Strict\r\n"},
      {true, true, "Lax", "set-cookie:P=v; Path=/; secure; HttpOnly; SameSite=Lax\r\n"},
      {true, false, "None", "set-cookie:P=v; Path=/; secure; SameSite=None\r\n"},
  };
  Engine.AutoHttpHeader = false;
  for (const Case& C : Cases) {
    THttpCookie Cookie(nullptr);
    Cookie.CookieName = "P";
    Cookie.Secure = C.Secure;
    Cookie.HttpOnly = C.HttpOnly;
    Cookie.SameSite = C.SameSite;
    Engine.Output.clear();
    Cookie.SetCookie("v", Now());
    EXPECT_EQ(Engine.Output, C.Header);
  }
}

// Caller text that would end the header line, or the attribute, early is refused before any
// of the header is written.
TEST_F(CookieAndSession, TextThatWouldBreakTheHeaderIsRefused) {
  struct Case {
    const char* Field;
    std::string Text;
    const char* Message;
  } Cases[] = {
      {"name", "a\r\nLocation: /x", "invalid cookie name"},
      {"name", "a\nb", "invalid cookie name"},
      {"name", "two words", "invalid cookie name"},
      {"name", "a;b", "invalid cookie name"},
      {"name", "a=b", "invalid cookie name"},
      {"name", "caf\xE9", "invalid cookie name"},
      {"name", std::string("a\0b", 3), "invalid cookie name"},
      {"Path", "/a\r\nSet-Cookie: admin=1", "invalid cookie Path"},
      {"Path", "/a; Domain=evil.example", "invalid cookie Path"},
      {"Path", "/a\x7F", "invalid cookie Path"},
      {"Domain", "example.org\nX: y", "invalid cookie Domain"},
      {"Domain", "example.org;secure", "invalid cookie Domain"},
      {"SameSite", "Lax\r\nX: y", "invalid cookie SameSite"},
      {"SameSite", "Lax; Secure", "invalid cookie SameSite"},
  };
  Engine.AutoHttpHeader = false;
  for (const Case& C : Cases) {
    THttpCookie Cookie(nullptr);
    Cookie.CookieName = "P";
    const std::string Field = C.Field;
    if (Field == "name") Cookie.CookieName = C.Text;
    if (Field == "Path") Cookie.Path = C.Text;
    if (Field == "Domain") Cookie.Domain = C.Text;
    if (Field == "SameSite") Cookie.SameSite = C.Text;
    Engine.Output.clear();
    std::string Message;
    try {
      Cookie.SetCookie("v", Now());
    } catch (const Exception& E) {
      Message = E.Message;
    }
    EXPECT_EQ(Message, std::string("THttpCookie: ") + C.Message) << Hex(C.Text);
    EXPECT_EQ(Engine.Output, "") << Hex(C.Text);
  }

  // A named component names itself in the message; plain token and path text passes.
  THttpCookie Named(nullptr);
  Named.SetName("Basket");
  Named.Path = "/shop/a-b_c.~d";
  Named.Domain = "shop.example.org";
  Named.SetCookie("v", Now());
  EXPECT_EQ(Engine.Output,
            "set-cookie:Basket=v; Path=/shop/a-b_c.~d; Domain=shop.example.org;\r\n");
  Engine.Output.clear();
  Named.CookieName = "Bas ket";
  std::string Message;
  try {
    Named.SetCookie("v", Now());
  } catch (const Exception& E) {
    Message = E.Message;
  }
  EXPECT_EQ(Message, "Basket: invalid cookie name");
  EXPECT_EQ(Engine.Output, "");
}

TEST_F(CookieAndSession, ReadCookieFindsNamesIgnoringCaseAndDecodesValues) {
  THttpCookie Cookie(nullptr);
  Cookie.CookieName = "USER";
  struct Case {
    const char* Header;
    const char* Expected;
  } Cases[] = {{"a=1; user=x%20y", "x y"}, {"CoOkIe=user=z", "z"},  {"a=1", "dflt"},
               {"user=", "dflt"},          {"junk; user=ok", "ok"}, {"user=1; user=2", "1"}};
  for (const Case& C : Cases) {
    Engine.Variables["HTTP COOKIE"] = C.Header;
    EXPECT_EQ(Cookie.ReadCookie("dflt"), C.Expected) << C.Header;
  }
}

TEST_F(CookieAndSession, CodedCookieCarriesScrambledTextAndReadsBack) {
  THttpCookie Cookie(nullptr);
  Cookie.CookieName = "Secret";
  Cookie.Coded = true;
  Cookie.CodeKey = 4242;
  Engine.AutoHttpHeader = false;
  Cookie.SetCookie("card=1234 5678", Now());
  const std::string Wire = SetCookieValue(Engine.Output, "Secret");
  EXPECT_EQ(Wire, URLEncode(Scramble("card=1234 5678", 4242)));
  Engine.Variables["HTTP COOKIE"] = "Secret=" + Wire;
  EXPECT_EQ(Cookie.ReadCookie(), "card=1234 5678");
}

TEST_F(CookieAndSession, CookieNameFollowsTheComponentName) {
  THttpCookie Cookie(nullptr);
  Cookie.SetName("Basket");
  EXPECT_EQ(Cookie.CookieName, "Basket");
  Cookie.SetName("Cart");  // followed the old name: follows again
  EXPECT_EQ(Cookie.CookieName, "Cart");
  Cookie.CookieName = "chosen";
  Cookie.SetName("Other");
  EXPECT_EQ(Cookie.CookieName, "chosen");
}

TEST_F(CookieAndSession, VariablesSurviveAcrossRequestsWithTheCookie) {
  const std::string Awkward = std::string("a=b&c\r\nd \xE9\xFF\0z", 13);
  Visit([&] {
    StartSession(Now() + 1.0 / 24);
    SetSessionVar("Count", "1");
    SetSessionVar("Odd", Awkward);
  });
  ASSERT_FALSE(Jar.empty());
  // The session cookie is kept from scripts and from requests other sites start.
  EXPECT_TRUE(std::regex_search(
      Engine.Output, std::regex("set-cookie:Visit=[^;\r\n]*; Path=/; HttpOnly; SameSite=Lax\r\n")))
      << Engine.Output;
  ASSERT_EQ(SessionFiles().size(), 1u);
  const std::string FileName = SessionFiles()[0];
  // The cookie holds the scrambled file name; the name has the address and 128 random bits.
  EXPECT_EQ(UnScramble(URLDecode(Jar), 917), FileName);
  EXPECT_TRUE(std::regex_match(FileName, std::regex(R"(10\.1\.2\.3_\d+_[0-9A-F]{32}\.Session)")));
  // The file holds no plain text.
  EXPECT_EQ(OrvantaTest::ReadFileText(Sessions.File(FileName)).find("Count"), std::string::npos);

  std::string Seen, Names;
  Visit([&] {
    StartSession(Now() + 1.0 / 24);
    Seen = SessionVar("count", "none") + "|" + SessionVar("ODD");
    SetSessionVar("count", "2");
    RemoveSessionVar("odd");
    auto List = SessionVarNames();
    Names = List->CommaText();
  });
  EXPECT_EQ(Seen, "1|" + Awkward);
  EXPECT_EQ(Names, "count");  // replaced in place, spelled as the last setter spelled it
  EXPECT_EQ(SetCookieValue(Engine.Output, "Visit"), "");  // an active session keeps its cookie
  EXPECT_EQ(SessionFiles(), std::vector<std::string>{FileName});

  Visit([&] {
    StartSession(Now() + 1.0 / 24);
    Seen = SessionVar("count");
    EXPECT_GT(SessionTimeout(), Now());
    StopSession();
  });
  EXPECT_EQ(Seen, "2");
  EXPECT_TRUE(SessionFiles().empty());
}

TEST_F(CookieAndSession, ExpiredSessionStartsAnewAndTheOldFileIsGone) {
  Visit([] {
    StartSession(Now() - 1.0 / 86400);  // already expired when the next request comes
    SetSessionVar("x", "old");
  });
  const std::vector<std::string> Before = SessionFiles();
  ASSERT_EQ(Before.size(), 1u);
  const std::string OldJar = Jar;
  std::string Seen;
  Visit([&] {
    StartSession(Now() + 1.0 / 24);
    Seen = SessionVar("x", "fresh");
  });
  EXPECT_EQ(Seen, "fresh");
  EXPECT_NE(Jar, OldJar);
  ASSERT_EQ(SessionFiles().size(), 1u);
  EXPECT_NE(SessionFiles()[0], Before[0]);
}

TEST_F(CookieAndSession, CookiesNeverNameFilesOutsideTheFolder) {
  TempFolder Outside;
  const std::string Victim = Outside.Write("victim.Session", "keep");
  const std::string Hostile[] = {
      "../" + std::filesystem::path(Outside.Path()).filename().string() + "/victim.Session",
      Victim,
      "..\\victim.Session",
      std::string("a\0b.Session", 11),
      "..",
      std::string(5000, 'x') + ".Session",
      ".Session"};
  for (const std::string& Name : Hostile) {
    Jar = URLEncode(Scramble(Name, 917));
    Visit([] {
      StartSession(Now() + 1.0 / 24);
      SetSessionVar("k", "v");
    });
    EXPECT_EQ(OrvantaTest::ReadFileText(Victim), "keep");
  }
  for (const std::string& File : SessionFiles())
    EXPECT_TRUE(std::regex_match(File, std::regex(R"(10\.1\.2\.3_\d+_[0-9A-F]{32}\.Session)")));
}

// The folder is private, yet a link planted under a session's name must not lead the engine to
// read, write, date or delete the file it points to: the visitor gets a new session instead.
TEST_F(CookieAndSession, LinkNamedLikeASessionNeverReachesItsTarget) {
  TempFolder Outside;
  const std::string Victim = Outside.Write("victim", "keep");
  const double VictimDate = Platform::NowUnixSeconds() - 7200;  // long expired as a session
  Platform::SetFileTime(Victim, VictimDate);
  const std::string LinkName = "10.1.2.3_100_" + std::string(32, 'A') + ".Session";
  std::filesystem::create_symlink(Victim, Sessions.File(LinkName));
  Engine.SessionCleanupInterval = 0;  // the clean-up runs, and meets the link too

  Jar = URLEncode(Scramble(LinkName, 917));
  const std::string LinkJar = Jar;
  std::string Seen;
  Visit([&] {
    StartSession(Now() + 1.0 / 24);
    Seen = SessionVar("k", "none");
    SetSessionVar("k", "v");
  });
  EXPECT_EQ(Seen, "none");
  EXPECT_NE(Jar, LinkJar);  // a new session with a cookie of its own
  EXPECT_EQ(OrvantaTest::ReadFileText(Victim), "keep");
  double Date = 0;
  ASSERT_TRUE(Platform::GetFileTime(Victim, Date));
  EXPECT_NEAR(Date, VictimDate, 1e-3);
  EXPECT_TRUE(std::filesystem::is_symlink(Sessions.File(LinkName)));
}

// The expired-session scan runs once per interval, agreed through the marker's date: files
// planted after a scan stay until the interval has passed.
TEST_F(CookieAndSession, ExpiredSessionsAreScannedOncePerInterval) {
  Engine.SessionCleanupInterval = 600;
  auto Start = [] { StartSession(Now() + 1.0 / 24); };
  PlantExpired(300);
  Visit(Start);  // the first scan is due at once
  EXPECT_EQ(SessionFiles().size(), 1u);

  PlantExpired(300);
  Jar.clear();
  Visit(Start);
  Visit(Start);
  EXPECT_EQ(SessionFiles().size(), 302u);

  // The last scan ages past the interval: the next start scans again.
  int Markers = 0;
  for (const auto& Entry : std::filesystem::directory_iterator(Sessions.Path())) {
    const std::string Name = Entry.path().filename();
    if (Name.find(".Session") != std::string::npos) continue;
    Platform::SetFileTime(Entry.path(), Platform::NowUnixSeconds() - 601);
    ++Markers;
  }
  EXPECT_EQ(Markers, 1);
  Visit(Start);
  EXPECT_EQ(SessionFiles().size(), 2u);

  // 0 scans on every start.
  Engine.SessionCleanupInterval = 0;
  for (int Round = 0; Round < 2; ++Round) {
    PlantExpired(20);
    Visit(Start);
    EXPECT_EQ(SessionFiles().size(), 2u) << Round;
  }
}

// A file a creator left under its new name (it died before naming it) is removed an hour
// after its date; a younger one may still be in the middle of being named.
TEST_F(CookieAndSession, NewNamesLeftBehindAreRemovedAfterAnHour) {
  Engine.SessionCleanupInterval = 0;
  const std::string Hex(32, 'B');
  const std::string Old = Sessions.Write("10.1.2.3_1_" + Hex + ".Session.Creating", "");
  const std::string Young = Sessions.Write("10.1.2.4_1_" + Hex + ".Session.Creating", "");
  Platform::SetFileTime(Old, Platform::NowUnixSeconds() - 3700);
  Platform::SetFileTime(Young, Platform::NowUnixSeconds() - 600);
  Visit([] { StartSession(Now() + 1.0 / 24); });
  EXPECT_FALSE(std::filesystem::exists(Old));
  EXPECT_TRUE(std::filesystem::exists(Young));
  EXPECT_EQ(SessionFiles().size(), 1u);
}

// A request whose session file another request holds waits up to SessionLockTimeout, then
// goes on without the session, saves nothing and says so in the log.
TEST_F(CookieAndSession, BusySessionGivesUpAfterTheLockTimeout) {
  const std::string File = SessionWithCount(1);
  const std::string Content = OrvantaTest::ReadFileText(File);
  const int Holder = Platform::OpenFile(File, O_RDWR);
  ASSERT_TRUE(Platform::TryLockFile(Holder, true));

  Engine.SessionLockTimeout = 300;
  std::string Seen;
  Visit([&] {
    StartSession(Now() + 1.0 / 24);
    Seen = SessionVar("count", "none");
    SetSessionVar("count", "99");
  });
  Platform::CloseFile(Holder);

  EXPECT_EQ(Seen, "none");
  EXPECT_EQ(OrvantaTest::ReadFileText(File), Content);
  EXPECT_NE(LogText().find("Session file busy: " + File), std::string::npos) << LogText();
  EXPECT_EQ(SessionFiles().size(), 1u);

  Visit([&] {  // the lock's holder is gone: the session is there as it was
    StartSession(Now() + 1.0 / 24);
    Seen = SessionVar("count", "none");
  });
  EXPECT_EQ(Seen, "1");
}

// A session deleted while a request waits for its lock is not used: the request starts anew.
TEST_F(CookieAndSession, SessionDeletedDuringTheWaitStartsAnew) {
  const std::string File = SessionWithCount(1);
  const int Holder = Platform::OpenFile(File, O_RDWR);
  ASSERT_TRUE(Platform::TryLockFile(Holder, true));

  std::string Seen, Output;
  std::promise<pid_t> WaiterTid;
  std::thread Waiter([&] {
    WaiterTid.set_value(OrvantaTest::ThreadNumber());
    VisitAlone(
        Sessions.Path(), Jar,
        [&] {
          StartSession(Now() + 1.0 / 24);
          Seen = SessionVar("count", "none");
          SetSessionVar("count", "5");
        },
        &Output);
  });
  // The request waits for the lock (or sleeps between tries) when the file goes.
  EXPECT_TRUE(OrvantaTest::WaitUntilAsleep(WaiterTid.get_future().get()));
  Platform::DeleteFile(File);
  Platform::CloseFile(Holder);
  Waiter.join();

  EXPECT_EQ(Seen, "none");
  const std::string NewJar = SetCookieValue(Output, "Visit");
  EXPECT_NE(NewJar, "");
  EXPECT_NE(NewJar, Jar);
  ASSERT_EQ(SessionFiles().size(), 1u);
  EXPECT_EQ(SessionFiles()[0], UnScramble(URLDecode(NewJar), 917));
}

// Overlapping requests of one visitor take turns: none goes on without its session, and
// every increment is kept.
TEST_F(CookieAndSession, ConcurrentRequestsOfOneVisitorLoseNoUpdate) {
  SessionWithCount(100);
  constexpr int Requests = 32;
  std::atomic<int> Loaded{0};
  std::vector<std::thread> Threads;
  for (int I = 0; I < Requests; ++I)
    Threads.emplace_back([&] {
      VisitAlone(Sessions.Path(), Jar, [&] {
        StartSession(Now() + 1.0 / 24);
        const std::string Count = SessionVar("count", "none");
        if (Count != "none") ++Loaded;
        // Work done while holding the session: together longer than a fixed budget of retries.
        Platform::SleepMilliseconds(50);
        SetSessionVar("count", IntToStr(StrToIntDef(Count, 0) + 1));
      });
    });
  for (std::thread& T : Threads) T.join();

  EXPECT_EQ(Loaded.load(), Requests);
  std::string Final;
  Visit([&] {
    StartSession(Now() + 1.0 / 24);
    Final = SessionVar("count");
  });
  EXPECT_EQ(Final, IntToStr(100 + Requests));
  EXPECT_EQ(LogText().find("busy"), std::string::npos) << LogText();
  EXPECT_EQ(SessionFiles().size(), 1u);
}

// New visitors arrive while other requests clean the folder on every start: every cookie
// handed out names a file that is there afterwards.
TEST_F(CookieAndSession, CleanUpNeverDeletesANewSession) {
  constexpr int Creators = 4, SessionsEach = 60;
  std::atomic<bool> Creating{true};
  std::vector<std::string> Named[Creators];
  std::vector<std::thread> Threads;
  for (int C = 0; C < Creators; ++C)
    Threads.emplace_back([&, C] {
      for (int I = 0; I < SessionsEach; ++I) {
        std::string Output;
        VisitAlone(
            Sessions.Path(), "", [] { StartSession(Now() + 1.0 / 24); }, &Output);
        Named[C].push_back(UnScramble(URLDecode(SetCookieValue(Output, "Visit")), 917));
      }
    });
  std::vector<std::thread> Cleaners;
  for (int C = 0; C < 2; ++C)
    Cleaners.emplace_back([&] {
      TMemoryEngine Cleaner(nullptr);
      Cleaner.TempDir = Sessions.Path();
      Cleaner.SessionCleanupInterval = 0;
      while (Creating) Cleaner.CleanupSessions();
    });
  for (std::thread& T : Threads) T.join();
  Creating = false;
  for (std::thread& T : Cleaners) T.join();

  int Missing = 0;
  for (const auto& List : Named)
    for (const std::string& Name : List)
      if (!std::filesystem::exists(Sessions.File(Name))) ++Missing;
  EXPECT_EQ(Missing, 0);
  EXPECT_EQ(SessionFiles().size(), static_cast<size_t>(Creators * SessionsEach));
}

TEST_F(CookieAndSession, NewVisitorsInTheSameSecondGetTheirOwnFiles) {
  for (int I = 0; I < 5; ++I) {
    Jar.clear();
    Visit([I] {
      StartSession(Now() + 1.0 / 24);
      SetSessionVar("who", IntToStr(I));
    });
  }
  EXPECT_EQ(SessionFiles().size(), 5u);
}

TEST_F(CookieAndSession, RequestWithoutSessionLeavesTheEarlierSessionAlone) {
  Visit([] {
    StartSession(Now() + 1.0 / 24);
    SetSessionVar("x", "1");
  });
  const std::string File = Sessions.File(SessionFiles()[0]);
  const std::string Content = OrvantaTest::ReadFileText(File);
  Visit([] {
    SetSessionVar("x", "2");  // no session started: nothing to save it in
    StopSession();            // and nothing to delete
  });
  EXPECT_EQ(OrvantaTest::ReadFileText(File), Content);
}

TEST_F(CookieAndSession, MissingSessionNameIsAnErrorAndTimeoutWithoutFileIsZero) {
  Engine.SessionName = "";
  std::string Error;
  Engine.OnRequestError = [&](TObject*, Exception& E) { Error = E.Message; };
  Visit([] { StartSession(Now() + 1); });
  EXPECT_EQ(Error, "No valid Session name");
  Visit([] { EXPECT_EQ(SessionTimeout(), 0); });
}

TEST(GlobalFunctions, FormWritersAndMissingEngine) {
  TMemoryEngine Engine(nullptr);
  Engine.AutoHttpHeader = false;
  SetCurrentHttpEngine(&Engine);
  StartForm("/cgi-bin/shop");
  SubmitButton("go", "");
  SubmitButton("go", "Buy");
  ResetButton("r", "");
  RadioButton("size", "L", true);
  CheckBox("gift", "yes", false);
  EndForm();
  EXPECT_EQ(Engine.Output,
            "<FORM METHOD=\"POST\" ACTION=\"/cgi-bin/shop\">\r\n"
            "<INPUT TYPE=SUBMIT NAME=\"go\"><INPUT TYPE=SUBMIT NAME=\"go\" VALUE=\"Buy\">"
            "<INPUT TYPE=RESET NAME=\"r\"><INPUT TYPE=RADIO NAME=\"size\" VALUE=\"L\" CHECKED>"
            "<INPUT TYPE=CHECKBOX NAME=\"gift\" VALUE=\"yes\">"
            "</FORM>\r\n");
  Engine.Variables = {{"REMOTE ADDR", "1.2.3.4"}, {"QUERY STRING", "a=1"}};
  EXPECT_EQ(RemoteAddress(), "1.2.3.4");
  EXPECT_EQ(FormVar("A"), "1");
  SetCurrentHttpEngine(nullptr);
  EXPECT_THROW(Put("x"), Exception);
}
