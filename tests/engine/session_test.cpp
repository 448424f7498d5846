// The keyed scrambler, the cookie component, sessions and the functions that act on the
// current engine, through an engine that keeps its output in memory.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>
#include <filesystem>
#include <regex>

#include "engine/HttpCookie.hpp"
#include "engine/HttpEng.hpp"
#include "support/ChildProcess.hpp"
#include "support/MemoryEngine.hpp"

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
  std::vector<std::string> SessionFiles() {
    std::vector<std::string> Names;
    for (const auto& Entry : std::filesystem::directory_iterator(Sessions.Path()))
      Names.push_back(Entry.path().filename());
    return Names;
  }
  TempFolder Logs, Sessions;
  TMemoryEngine Engine{nullptr};
  std::string Jar;
};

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

  Engine.Output.clear();
  Cookie.DeleteCookie();
  EXPECT_EQ(Engine.Output.rfind("set-cookie:Pref=; Path=/;", 0), 0u);
  EXPECT_EQ(Engine.Output.find(HttpDate(Now() - 7).substr(0, 16)),
            Engine.Output.find("expires=") + 8);

  Engine.Output.clear();
  Cookie.CookieName = "  ";
  Cookie.SetCookie("v", Now());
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
