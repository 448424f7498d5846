// The request lifecycle of the abstract engine, through a small engine that keeps its
// output in memory.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "engine/HttpEng.hpp"
#include "framework/Forms.hpp"
#include "support/ChildProcess.hpp"
#include "support/MemoryEngine.hpp"

using namespace Orvanta;
using OrvantaTest::TMemoryEngine;

namespace {
// Fixture: CGI_LOG_DIR points at a temporary folder so that the engine's log lines can be read
// back. LogText returns the first "*.Log" file found there, or an empty string when there is none.
class EngineLifecycle : public ::testing::Test {
 protected:
  void SetUp() override { setenv("CGI_LOG_DIR", Logs.Path().c_str(), 1); }
  void TearDown() override { unsetenv("CGI_LOG_DIR"); }
  std::string LogText() {
    TSearchRec F;
    std::string Text;
    if (FindFirst(Logs.Path() + "/*.Log", faAnyFile, F) == 0)
      Text = OrvantaTest::ReadFileText(Logs.Path() + "/" + F.Name);
    FindClose(F);
    return Text;
  }
  OrvantaTest::TempFolder Logs;
  TMemoryEngine Engine{nullptr};
};
}  // namespace

// While OnExecRequest runs, the engine is both the Sender and the current engine. When nothing is
// written, the automatic header alone still forms a complete answer: a status line, a content type
// and a blank line.
TEST_F(EngineLifecycle, EventsRunInOrderAndTheHeaderCompletesAnEmptyAnswer) {
  std::string Order;
  Engine.OnFirstExecRequest = [&](TObject*) { Order += "first,"; };
  Engine.OnExecRequest = [&](TObject* Sender) {
    Order += "exec,";
    EXPECT_EQ(Sender, &Engine);
    EXPECT_EQ(CurrentHttpEngine(), &Engine);
  };
  Engine.OnLastExecRequest = [&](TObject*) { Order += "last"; };
  Engine.ExecuteRequest();
  EXPECT_EQ(Order, "first,exec,last");
  EXPECT_EQ(Engine.Output, "HTTP/1.0 200 OK\r\ncontent-type:text/html\r\n\r\n");
}

// With OnRequestError set, the exception arrives as its own type and nothing is logged. Without
// it, even a std::runtime_error, which is not an Exception, is caught and logged as one line.
TEST_F(EngineLifecycle, RequestErrorGoesToTheHandlerOrToOneLogLine) {
  Engine.OnExecRequest = [](TObject*) { throw EConvertError("bad number"); };
  std::string Seen;
  Engine.OnRequestError = [&](TObject* Sender, Exception& Error) {
    EXPECT_EQ(Sender, &Engine);
    EXPECT_NE(dynamic_cast<EConvertError*>(&Error), nullptr);
    Seen = Error.Message;
  };
  Engine.ExecuteRequest();
  EXPECT_EQ(Seen, "bad number");
  EXPECT_EQ(LogText(), "");

  Engine.OnRequestError = nullptr;
  Engine.OnExecRequest = [](TObject*) { throw std::runtime_error("not ours"); };
  Engine.ExecuteRequest();
  const std::string Log = LogText();
  EXPECT_NE(Log.find(" : Unhandled exception : not ours\r\n"), std::string::npos) << Log;
  // A single newline means exactly one log line.
  EXPECT_EQ(std::count(Log.begin(), Log.end(), '\n'), 1);
}

TEST_F(EngineLifecycle, BufferedOutputSendsHeaderLengthAndBody) {
  // Buffering holds the body back until the end so its length can be sent: "<B>" is 3 bytes and
  // "x\0y" is 3 more, NUL included, which gives content-length 6. NoCache adds the three headers
  // checked below.
  Engine.BufferedOutput = true;
  Engine.NoCache = true;
  Engine.OnExecRequest = [](TObject* Sender) {
    auto* E = static_cast<THttpEngine*>(Sender);
    E->Put("<B>");
    E->PutBinary("x\0y", 3);
    // The handler clears its own event while it runs; the request still finishes and sends what
    // was written.
    E->OnExecRequest = nullptr;
  };
  Engine.ExecuteRequest();
  const std::string& Out = Engine.Output;
  size_t Blank = Out.find("\r\n\r\n");
  ASSERT_NE(Blank, std::string::npos);
  EXPECT_EQ(Out.substr(Blank + 4), std::string("<B>x\0y", 6));
  EXPECT_NE(Out.find("\r\ncontent-length:6\r\n"), std::string::npos);
  for (const char* Header :
       {"\r\nPragma:no-cache\r\n", "\r\nCache-Control:no-cache\r\n", "\r\nExpires:"})
    EXPECT_NE(Out.find(Header), std::string::npos) << Header;
  // Every header name is an HTTP token: nginx and Apache refuse a response with any other.
  const std::string Header = Out.substr(0, Blank);
  // A name such as "Document Expires" holds a space and must never appear.
  EXPECT_EQ(Header.find("Document"), std::string::npos) << Header;
  // Skips the status line, then takes each line's name up to its first colon and checks it for
  // spaces and tabs; for example, "content-length:6" gives "content-length".
  for (size_t Start = Header.find("\r\n") + 2; Start < Header.size();) {
    size_t End = Header.find("\r\n", Start);
    if (End == std::string::npos) End = Header.size();
    const std::string Name = Header.substr(Start, Header.find(':', Start) - Start);
    EXPECT_EQ(Name.find_first_of(" \t"), std::string::npos) << Name;
    Start = End + 2;
  }
}

// Caller text reaches header lines (a redirect to a visitor's "next" address, a cookie): a line
// break must never start a header line of the visitor's choosing.
TEST_F(EngineLifecycle, HeaderWithALineBreakIsRefusedWhole) {
  struct Case {
    std::string Name, Value;
  };
  // Cases cover CR, LF and CR LF in a value, a NUL byte, a line break, space or colon in the name,
  // and an empty name. Each must throw an error that names PutHttpHeader.
  const std::vector<Case> Refused = {{"Location", "/next\r\nSet-Cookie:admin=1"},
                                     {"Location", "/next\rX:1"},
                                     {"Location", "/next\nX:1"},
                                     {"X-A", std::string("a\0b", 3)},
                                     {"X\r\nSet-Cookie", "1"},
                                     {"Document Expires", "0"},
                                     {"", "1"},
                                     {"X:Y", "1"}};
  for (const Case& C : Refused) {
    // Cleared for each case, so the comparison covers only this request.
    Engine.Output.clear();
    std::string Error;
    Engine.OnExecRequest = [&](TObject* Sender) {
      try {
        static_cast<THttpEngine*>(Sender)->PutHttpHeader(C.Name, C.Value);
      } catch (const Exception& E) {
        Error = E.Message;
      }
    };
    Engine.ExecuteRequest();
    EXPECT_NE(Error.find("PutHttpHeader"), std::string::npos) << C.Name << ": " << Error;
    // Nothing of the header went out, only the automatic header that follows.
    EXPECT_EQ(Engine.Output, "HTTP/1.0 200 OK\r\ncontent-type:text/html\r\n\r\n") << C.Name;
  }
}

// A failure that nobody handled answers 500 while nothing has reached the server; after
// output has gone out the response stays as written.
TEST_F(EngineLifecycle, UnhandledFailureAnswers500WhileNothingWasSent) {
  // The Status header is the status for every server: no status line says "200 OK" first.
  const std::string Status = "Status:500 Internal Server Error\r\ncontent-type:text/html\r\n";
  // The buffered half page never goes out; it is replaced by a Status 500 header and an HTML error
  // page, and the failure is logged.
  Engine.BufferedOutput = true;
  Engine.OnExecRequest = [](TObject* Sender) {
    static_cast<THttpEngine*>(Sender)->PutLine("<P>half a page");
    throw Exception("failed");
  };
  Engine.ExecuteRequest();
  EXPECT_EQ(Engine.Output.rfind(Status, 0), 0u) << Engine.Output;
  EXPECT_EQ(Engine.Output.find("half a page"), std::string::npos);
  EXPECT_NE(Engine.Output.find("\r\n\r\n<HTML>"), std::string::npos);
  EXPECT_NE(LogText().find("Unhandled exception : failed"), std::string::npos);

  Engine.Output.clear();
  Engine.BufferedOutput = false;
  // Unbuffered, but the handler throws before writing anything, so a 500 can still be sent.
  Engine.OnExecRequest = [](TObject*) { throw Exception("before any output"); };
  Engine.ExecuteRequest();
  EXPECT_EQ(Engine.Output.rfind(Status, 0), 0u) << Engine.Output;

  // Sent already: the status went out with it.
  Engine.Output.clear();
  // Unbuffered, and a line is written before the throw, so the 200 header and the line have
  // already gone out and nothing is appended.
  Engine.OnExecRequest = [](TObject* Sender) {
    static_cast<THttpEngine*>(Sender)->PutLine("<P>half a page");
    throw Exception("failed");
  };
  Engine.ExecuteRequest();
  EXPECT_EQ(Engine.Output, "HTTP/1.0 200 OK\r\ncontent-type:text/html\r\n\r\n<P>half a page\r\n");

  // A handler that took the failure decides the answer itself.
  Engine.Output.clear();
  Engine.BufferedOutput = true;
  Engine.OnExecRequest = [](TObject*) { throw Exception("handled"); };
  // Because this handler takes the failure, no 500 is sent and its own output goes out with a 200.
  Engine.OnRequestError = [](TObject* Sender, Exception&) {
    static_cast<THttpEngine*>(Sender)->PutLine("<P>sorry");
  };
  Engine.ExecuteRequest();
  EXPECT_NE(Engine.Output.find("200 OK"), std::string::npos) << Engine.Output;
  EXPECT_NE(Engine.Output.find("<P>sorry"), std::string::npos);
}

TEST_F(EngineLifecycle, ALogCallIsOneLineWhateverTheMessageHolds) {
  // The message holds CR LF, a tab, a control byte and a backslash. They are written escaped as
  // \r\n, \t, \x01 and \\, so the only newline is the one that ends the entry and the text after
  // the break cannot pass for an entry of its own.
  Log("first\r\n2026-01-01 00:00:00,  0 : forged\tline\x01\\end");
  const std::string Text = LogText();
  EXPECT_EQ(std::count(Text.begin(), Text.end(), '\n'), 1) << Text;
  EXPECT_NE(Text.find(" : first\\r\\n2026-01-01 00:00:00,  0 : forged\\tline\\x01\\\\end\r\n"),
            std::string::npos)
      << Text;
}

TEST_F(EngineLifecycle, WithoutAutomaticHeaderTheBufferGoesOutAsWritten) {
  Engine.BufferedOutput = true;
  // With no automatic header, buffered output goes out exactly as written: no status line and no
  // content-length.
  Engine.AutoHttpHeader = false;
  Engine.OnExecRequest = [](TObject* Sender) { static_cast<THttpEngine*>(Sender)->Put("<P>"); };
  Engine.ExecuteRequest();
  EXPECT_EQ(Engine.Output, "<P>");
}

TEST_F(EngineLifecycle, ServerVariableGettersFallBackInOrder) {
  // Only these names are set, so each getter must find its value under them; for example,
  // GetRemoteAddr reads "REMOTE ADDRESS" and GetURL reads "EXECUTABLE PATH". NotAvailable reads as
  // an empty query string, and an empty CONTENT LENGTH throws rather than reading as 0.
  Engine.Variables = {{"REQUEST PROTOCOL", "HTTP/1.1"},  {"DOCUMENT ROOT", "/srv"},
                      {"EXECUTABLE PATH", "/cgi-bin/x"}, {"REMOTE ADDRESS", "10.0.0.1"},
                      {"USER AGENT", "probe"},           {"REFERER", "r"},
                      {"SERVER PORT SECURE", "1"},       {"CONTENT LENGTH", "42"},
                      {"QUERY STRING", NotAvailable}};
  EXPECT_EQ(Engine.GetServerProtocol(), "HTTP/1.1");
  EXPECT_EQ(Engine.GetPathTranslated(), "/srv");
  EXPECT_EQ(Engine.GetScriptName(), "/cgi-bin/x");
  EXPECT_EQ(Engine.GetURL(), "/cgi-bin/x");
  EXPECT_EQ(Engine.GetRemoteAddr(), "10.0.0.1");
  EXPECT_EQ(Engine.GetUserAgent(), "probe");
  EXPECT_EQ(Engine.GetHttpReferer(), "r");
  EXPECT_TRUE(Engine.GetServerPortSecure());
  EXPECT_EQ(Engine.GetContentLength(), 42);
  EXPECT_EQ(Engine.GetQueryString(), "");
  Engine.Variables["CONTENT LENGTH"] = "";
  EXPECT_THROW(Engine.GetContentLength(), EConvertError);
}

TEST_F(EngineLifecycle, OneEngineServesConcurrentRequestsWithPerThreadState) {
  // Output of each thread is kept apart by thread; the header flags must be per thread too,
  // or one thread's header would suppress the other's.
  class TThreadedEngine : public TMemoryEngine {
   public:
    using TMemoryEngine::TMemoryEngine;
    std::mutex Lock;
    std::map<std::thread::id, std::string> ByThread;
    // Still calls the base Put, so the engine's own output path runs, and also records each piece
    // under the id of the writing thread.
    void Put(const std::string& S) override {
      THttpEngine::Put(S);
      std::lock_guard<std::mutex> Guard(Lock);
      ByThread[std::this_thread::get_id()] += S;
    }
  } Shared(nullptr);
  Shared.OnExecRequest = [&Shared](TObject* Sender) {
    EXPECT_EQ(CurrentHttpEngine(), &Shared);
    // Yielding between lines lets the two requests interleave their writes.
    for (int I = 0; I < 50; ++I) {
      static_cast<THttpEngine*>(Sender)->PutLine("<P>line");
      std::this_thread::yield();
    }
  };
  std::thread A([&] { Shared.ExecuteRequest(); }), B([&] { Shared.ExecuteRequest(); });
  A.join();
  B.join();
  std::string Lines;
  for (int I = 0; I < 50; ++I) Lines += "<P>line\r\n";
  // Each thread must get its own complete header followed by all 50 of its lines.
  ASSERT_EQ(Shared.ByThread.size(), 2u);
  for (const auto& [Id, Text] : Shared.ByThread)
    EXPECT_EQ(Text, "HTTP/1.0 200 OK\r\ncontent-type:text/html\r\n\r\n" + Lines);
}

TEST_F(EngineLifecycle, LoadedHidesTheFormAndBecomesCurrent) {
  TForm Form(nullptr);
  Form.Show();
  auto* OnForm = new TMemoryEngine(&Form);
  SetCurrentHttpEngine(nullptr);
  // Loaded hides and minimises the shown form, makes the engine current and turns off
  // ShowMainForm.
  OnForm->Loaded();
  EXPECT_FALSE(Form.Visible());
  EXPECT_EQ(Form.WindowState, TWindowState::wsMinimized);
  EXPECT_EQ(CurrentHttpEngine(), OnForm);
  EXPECT_FALSE(Application->ShowMainForm);

  // An invalid engine does not make itself current on Loaded.
  OnForm->Valid = false;
  SetCurrentHttpEngine(nullptr);
  OnForm->Loaded();
  EXPECT_EQ(CurrentHttpEngine(), nullptr);
}

TEST_F(EngineLifecycle, CriticalSectionsAreRecursiveAndExclusive) {
  // A recursive lock: the owning thread may enter again and must exit as many times as it entered.
  void* P = Engine.CriticalCreate();
  Engine.CriticalEnter(P);
  Engine.CriticalEnter(P);  // the owner may enter again
  // The other thread records whether the owner had let go completely when it got in.
  std::atomic<bool> Started{false}, ReleasedFully{false}, Entered{false},
      EnteredAfterRelease{false};
  std::thread Other([&] {
    Started = true;
    Engine.CriticalEnter(P);
    EnteredAfterRelease = ReleasedFully.load();
    Entered = true;
    Engine.CriticalExit(P);
  });
  while (!Started) std::this_thread::yield();
  EXPECT_FALSE(Entered);
  Engine.CriticalExit(P);  // held twice, released once: still held
  EXPECT_FALSE(Entered);
  // Set before the final exit, so the other thread, once in, must see it as true; a lock freed
  // after the first exit could let it in before this point.
  ReleasedFully = true;
  Engine.CriticalExit(P);
  Other.join();
  EXPECT_TRUE(Entered);
  EXPECT_TRUE(EnteredAfterRelease);
  // Freed only after both threads have left the section.
  Engine.CriticalTerminate(P);
  Engine.CriticalEnter(nullptr);  // null is ignored
  Engine.CriticalTerminate(nullptr);
}
