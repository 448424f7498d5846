// Session stores: the same visits against the file store and the PostgreSQL store through an
// in-memory engine, then the PostgreSQL store as a site runs it: two lighttpd servers with
// folders of their own (two machines) running one CGI program, sharing one database.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "db/PgSessionStore.hpp"
#include "engine/HttpEng.hpp"
#include "support/ChildProcess.hpp"
#include "support/MemoryEngine.hpp"
#include "support/PostgresServer.hpp"
#include "support/ProbeRequests.hpp"
#include "support/WebServer.hpp"

using namespace Orvanta;
using namespace OrvantaTest;

namespace {
// One server for every test here; each test keeps its sessions in a table of its own.
PostgresServer& Database() {
  static PostgresServer Server;
  return Server;
}

std::string TableFor(const std::string& TestName) {
  std::string Table = "s_";
  for (char C : TestName) Table += std::isalnum(static_cast<unsigned char>(C)) ? C : '_';
  return Table.substr(0, 60);
}

std::string SetCookieValue(const std::string& Output, const std::string& Name) {
  std::smatch Match;
  if (!std::regex_search(Output, Match, std::regex("set-cookie:" + Name + "=([^;]*);"))) return "";
  return Match[1];
}

enum class StoreKind { Files, Postgres };

// Visits through an in-memory engine whose sessions are kept by the store under test.
class SessionStores : public ::testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override {
    setenv("CGI_LOG_DIR", Logs.Path().c_str(), 1);
    if (GetParam() == StoreKind::Postgres) {
      ASSERT_TRUE(Database().Running()) << Database().Failure();
      Table = TableFor(::testing::UnitTest::GetInstance()->current_test_info()->name());
      Store = std::make_shared<TPgSessionStore>(Database().ConnectionString(), 60, Table);
    } else {
      Store = std::make_shared<TFileSessionStore>(Files.Path());
    }
  }
  void TearDown() override { unsetenv("CGI_LOG_DIR"); }

  // One request of the visitor holding Jar on an engine of its own, as a separate process
  // would serve it; a cookie set by the answer replaces Jar.
  void Visit(std::string& Jar, const std::function<void()>& Handler, int LockTimeout = 10000) {
    TMemoryEngine Engine(nullptr);
    Engine.TempDir = Files.Path();
    Engine.SessionName = "Visit";
    Engine.SessionLockTimeout = LockTimeout;
    Engine.SessionCleanupInterval = 0;
    Engine.SetSessionStore(Store);
    Engine.Variables = {{"REMOTE ADDR", "10.1.2.3"},
                        {"HTTP COOKIE", Jar.empty() ? "" : "Visit=" + Jar}};
    Engine.OnExecRequest = [&](TObject*) { Handler(); };
    Engine.ExecuteRequest();
    const std::string Set = SetCookieValue(Engine.Output, "Visit");
    if (!Set.empty()) Jar = Set;
  }
  std::string Count(std::string& Jar) {
    std::string Seen;
    Visit(Jar, [&] {
      StartSession(Now() + 1.0 / 24);
      Seen = SessionVar("count", "none");
      SetSessionVar("count", IntToStr(StrToIntDef(Seen, 0) + 1));
    });
    return Seen;
  }
  std::string LogText() {
    std::string Text;
    for (const auto& Entry : std::filesystem::directory_iterator(Logs.Path()))
      Text += ReadFileText(Entry.path());
    return Text;
  }

  TempFolder Logs, Files;
  std::string Table;
  std::shared_ptr<TSessionStore> Store;
};

INSTANTIATE_TEST_SUITE_P(BothStores, SessionStores,
                         ::testing::Values(StoreKind::Files, StoreKind::Postgres),
                         [](const auto& Info) {
                           return Info.param == StoreKind::Files ? "Files" : "Postgres";
                         });

TEST_P(SessionStores, VariablesRoundTripAndStopEndsTheSession) {
  const std::string Awkward = std::string("a=b&c\r\nd \xE9\xFF\0z'\\", 15);
  std::string Jar;
  Visit(Jar, [&] {
    StartSession(Now() + 1.0 / 24);
    SetSessionVar("Odd", Awkward);
    SetSessionVar("n", "1");
  });
  ASSERT_FALSE(Jar.empty());
  const std::string Name = UnScramble(URLDecode(Jar), 917);
  EXPECT_TRUE(std::regex_match(Name, std::regex(R"(10\.1\.2\.3_\d+_[0-9A-F]{32}\.Session)")))
      << Name;
  EXPECT_TRUE(Store->Exists(Name));

  const std::string FirstJar = Jar;
  std::string Seen, Names;
  double Expiry = 0;
  Visit(Jar, [&] {
    StartSession(Now() + 2.0 / 24);
    Seen = SessionVar("ODD") + "|" + SessionVar("n");
    RemoveSessionVar("odd");
    Names = SessionVarNames()->CommaText();
  });
  EXPECT_EQ(Seen, Awkward + "|1");
  EXPECT_EQ(Names, "n");
  EXPECT_EQ(Jar, FirstJar);  // the session went on under its cookie
  ASSERT_TRUE(Store->Expiry(Name, Expiry));
  EXPECT_NEAR(Expiry, DateTimeToUnix(Now() + 2.0 / 24), 5.0);

  Visit(Jar, [&] {
    StartSession(Now() + 1.0 / 24);
    Seen = SessionVar("ODD", "gone") + "|" + SessionVar("n");
    StopSession();
  });
  EXPECT_EQ(Seen, "gone|1");
  EXPECT_FALSE(Store->Exists(Name));
  EXPECT_EQ(Count(Jar), "none");  // a new session
  EXPECT_NE(Jar, FirstJar);
}

TEST_P(SessionStores, ExpiredSessionsStartAnewAndTheCleanUpSparesHeldOnes) {
  std::string Expired, Held, Young;
  Visit(Expired, [] {
    StartSession(Now() - 1.0 / 86400);
    SetSessionVar("x", "old");
  });
  Visit(Young, [] { StartSession(Now() + 1.0 / 24); });
  const std::string ExpiredName = UnScramble(URLDecode(Expired), 917);
  const std::string YoungName = UnScramble(URLDecode(Young), 917);
  EXPECT_EQ(Count(Expired), "none");
  EXPECT_NE(UnScramble(URLDecode(Expired), 917), ExpiredName);
  EXPECT_FALSE(Store->Exists(ExpiredName));

  // A session held by a running request is in use, whatever its expiry says.
  std::latch Holding(1), Cleaned(1);
  std::thread Holder([&] {
    Visit(Held, [&] {
      StartSession(Now() - 1.0 / 86400);  // expired from the start
      Holding.count_down();
      Cleaned.wait();
      CurrentHttpEngine()->SetSessionTimeout(Now() + 1.0 / 24);
    });
  });
  Holding.wait();
  Store->CleanupExpired(0);
  Cleaned.count_down();
  Holder.join();
  const std::string HeldName = UnScramble(URLDecode(Held), 917);
  EXPECT_TRUE(Store->Exists(HeldName));
  EXPECT_TRUE(Store->Exists(YoungName));
}

// A second request waits for the session up to the lock timeout, then goes on without it and
// saves nothing; once the holder is done the session is there as the holder left it.
TEST_P(SessionStores, BusySessionGivesUpAfterTheLockTimeout) {
  std::string Jar;
  EXPECT_EQ(Count(Jar), "none");
  std::latch Holding(1), Done(1);
  std::thread Holder([&] {
    std::string Mine = Jar;
    Visit(Mine, [&] {
      StartSession(Now() + 1.0 / 24);
      SetSessionVar("count", "10");
      Holding.count_down();
      Done.wait();
    });
  });
  Holding.wait();
  std::string Seen;
  std::string Waiter = Jar;
  Visit(
      Waiter,
      [&] {
        StartSession(Now() + 1.0 / 24);
        Seen = SessionVar("count", "none");
        SetSessionVar("count", "99");
      },
      300);
  Done.count_down();
  Holder.join();
  EXPECT_EQ(Seen, "none");
  EXPECT_EQ(Waiter, Jar);  // no new session was handed out
  EXPECT_NE(LogText().find("busy"), std::string::npos) << LogText();
  EXPECT_EQ(Count(Jar), "10");
}

TEST_P(SessionStores, ConcurrentRequestsOfOneVisitorLoseNoUpdate) {
  std::string Jar;
  Count(Jar);
  constexpr int Requests = 16;
  std::atomic<int> Loaded{0};
  std::vector<std::thread> Threads;
  for (int I = 0; I < Requests; ++I)
    Threads.emplace_back([&] {
      std::string Mine = Jar;
      Visit(Mine, [&] {
        StartSession(Now() + 1.0 / 24);
        const std::string Seen = SessionVar("count", "none");
        if (Seen != "none") ++Loaded;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        SetSessionVar("count", IntToStr(StrToIntDef(Seen, 0) + 1));
      });
    });
  for (std::thread& T : Threads) T.join();
  EXPECT_EQ(Loaded.load(), Requests);
  EXPECT_EQ(Count(Jar), IntToStr(1 + Requests));
}

// ---- Two machines behind one database ----

// Each server has its own folder; the sessions are only in the database.
class TwoMachines : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Database().Running()) << Database().Failure();
    for (Lighttpd* Server : {&A, &B}) {
      ASSERT_TRUE(Server->Running()) << Server->Diagnostics();
      Server->Install(BuildFile("tests/pg_session_app"), "count");
      Server->ShareWithCgi(Pids.Path());
      Server->ShareWithCgi(Logs.Path());
    }
  }
  std::map<std::string, std::string> Environment() {
    return {{"ORVANTA_PG_SESSIONS", Database().ConnectionString()},
            {"ORVANTA_PG_HOLD_SECONDS", "2"},
            {"ORVANTA_PID_FOLDER", Pids.Path()},
            {"CGI_LOG_DIR", Logs.Path()}};
  }
  HttpResponse Request(Lighttpd& Server, const std::string& Query = "") {
    std::map<std::string, std::string> Headers;
    if (!Cookie.empty()) Headers["Cookie"] = "ProbeSession=" + Cookie;
    HttpResponse R = HttpRequest(Server.Port(), "GET", "/cgi-bin/count?" + Query, "", Headers);
    const std::string Set = CookieFrom(R, "ProbeSession");
    if (!Set.empty()) Cookie = Set;
    return R;
  }
  // The process number a request tagged Tag wrote, once it holds the session; 0 when it did
  // not within ten seconds.
  pid_t WaitForPid(const std::string& Tag) {
    for (int I = 0; I < 1000; ++I) {
      std::ifstream File(Pids.File(Tag + ".pid"));
      long Pid = 0;
      if (File >> Pid && Pid > 0) return static_cast<pid_t>(Pid);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
  }

  TempFolder Pids, Logs;
  Lighttpd A{Environment()}, B{Environment()};
  std::string Cookie;
};

TEST_F(TwoMachines, AVisitorAlternatingBetweenServersKeepsOneSession) {
  for (int I = 1; I <= 6; ++I) {
    const std::string Before = Cookie;
    HttpResponse R = Request(I % 2 != 0 ? A : B);
    ASSERT_EQ(R.Status, 200) << R.Raw << ReadFileText(Logs.File("count.Log"));
    EXPECT_EQ(SessionCount(R), I) << R.Raw;
    if (I > 1) {
      EXPECT_EQ(Cookie, Before);  // no new cookie: the same session throughout
    }
  }
  // Neither machine keeps a session file of its own, nor has the database's notices in its
  // error log.
  for (Lighttpd* Server : {&A, &B}) {
    EXPECT_EQ(Server->Diagnostics().find("NOTICE"), std::string::npos) << Server->Diagnostics();
    std::error_code Ignored;
    for (const auto& Entry :
         std::filesystem::directory_iterator(Server->CgiFolder() + "/sessions", Ignored))
      EXPECT_EQ(Entry.path().string().find(".Session"), std::string::npos) << Entry.path();
  }
}

TEST_F(TwoMachines, SixteenConcurrentRequestsOverBothServersCountSixteen) {
  ASSERT_EQ(SessionCount(Request(A)), 1);
  constexpr int Requests = 16;
  std::latch Ready(Requests);
  std::vector<int> Counts(Requests, -1);
  std::vector<std::thread> Visitors;
  const std::map<std::string, std::string> Headers = {{"Cookie", "ProbeSession=" + Cookie}};
  for (int I = 0; I < Requests; ++I)
    Visitors.emplace_back([&, I] {
      Ready.arrive_and_wait();
      HttpResponse R =
          HttpRequest((I % 2 != 0 ? A : B).Port(), "GET", "/cgi-bin/count?hold=30", "", Headers);
      if (R.Status == 200) Counts[I] = SessionCount(R);
    });
  for (auto& T : Visitors) T.join();
  std::sort(Counts.begin(), Counts.end());
  std::vector<int> Expected(Requests);
  for (int I = 0; I < Requests; ++I) Expected[I] = I + 2;
  EXPECT_EQ(Counts, Expected) << ReadFileText(Logs.File("count.Log"));
  EXPECT_EQ(SessionCount(Request(B)), Requests + 2);
}

// A request killed while it holds the session lets go at once (its connection closes); one
// that hangs lets go after the hold time. Either way the next request goes on and finds the
// last saved count.
TEST_F(TwoMachines, AKilledOrHungHolderLetsTheNextRequestFindTheLastSavedCount) {
  ASSERT_EQ(SessionCount(Request(A)), 1);

  HttpResponse Killed;
  std::thread Victim([&] { Killed = Request(A, "tag=killed&hold=30000"); });
  const pid_t Pid = WaitForPid("killed");
  ASSERT_GT(Pid, 0);
  ASSERT_EQ(kill(Pid, SIGKILL), 0);
  HttpResponse Next = Request(B);
  EXPECT_EQ(SessionCount(Next), 2) << Next.Raw;  // the killed request saved nothing
  Victim.join();

  // Hung: alive, holding the session for longer than the hold time allows.
  HttpResponse Hung;
  std::thread Sleeper([&] { Hung = Request(A, "tag=hung&hold=6000"); });
  ASSERT_GT(WaitForPid("hung"), 0);
  Next = Request(B);
  EXPECT_EQ(SessionCount(Next), 3) << Next.Raw;  // the hung request's 3 is never saved
  Sleeper.join();
  EXPECT_NE(ReadFileText(Logs.File("count.Log")).find("Cannot save session"), std::string::npos)
      << ReadFileText(Logs.File("count.Log"));
  EXPECT_EQ(SessionCount(Request(A)), 4);
}
}  // namespace
