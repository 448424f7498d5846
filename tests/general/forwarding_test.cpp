// The general engine in the test program's own process: what it forwards to the engine
// current on the calling thread, and what it answers when no engine is current.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "frontends/GenEng.hpp"
#include "support/MemoryEngine.hpp"

using namespace Orvanta;
using namespace OrvantaTest;

namespace {
// A module with a general engine and a memory engine; no engine is current on any thread
// when a test starts.
class GeneralEngineForwarding : public ::testing::Test {
 protected:
  void SetUp() override { SetCurrentHttpEngine(nullptr); }
  void TearDown() override { SetCurrentHttpEngine(nullptr); }
  TComponent Module{nullptr};
  TGeneralHttpEngine* General = new TGeneralHttpEngine(&Module);
  TMemoryEngine* Memory = new TMemoryEngine(&Module);
};
}  // namespace

TEST_F(GeneralEngineForwarding, WithoutACurrentEngineNothingIsWrittenAndAnswersAreEmpty) {
  EXPECT_EQ(HttpInterface(), THttpInterface::ifUnknown);
  General->Put("<P>lost");
  General->PutLine("lost");
  General->PutHttpHeader("X-A", "1");
  General->TerminateHttpHeader();
  General->SetSessionVar("a", "1");
  EXPECT_EQ(Memory->Output, "");
  EXPECT_EQ(General->GetServerName(), "");
  EXPECT_EQ(General->GetQueryString(), "");
  EXPECT_EQ(General->GetContentLength(), 0);
  EXPECT_FALSE(General->GetServerPortSecure());
  EXPECT_EQ(General->FormVar("a", "fallback"), "fallback");
  EXPECT_EQ(General->SessionVar("a", "fallback"), "fallback");
  EXPECT_EQ(General->FormVarNames()->Count(), 0);
  EXPECT_EQ(General->SessionVarNames()->Count(), 0);
  char Buffer[4];
  EXPECT_EQ(General->ReadBinary(Buffer, sizeof Buffer), 0);
  EXPECT_EQ(General->CriticalCreate(), nullptr);
  EXPECT_EQ(General->GetExtensionControlBlock(), nullptr);
  EXPECT_EQ(General->CurrentCgiThread(), nullptr);
}

TEST_F(GeneralEngineForwarding, SettingsReachTheCurrentEngineAndAreKept) {
  SetCurrent(Memory);
  bool Called = false;
  General->AutoContentType = "text/plain";
  General->AutoReadLimit = 77;
  General->NoCache = true;
  General->SessionName = "Shop";
  General->OnExecRequest = [&](TObject*) { Called = true; };
  EXPECT_EQ(Memory->AutoContentType, "text/plain");
  EXPECT_EQ(Memory->AutoReadLimit, 77);
  EXPECT_TRUE(Memory->NoCache);
  EXPECT_EQ(Memory->SessionName, "Shop");
  Memory->ExecuteRequest();
  EXPECT_TRUE(Called);
  EXPECT_EQ(General->AutoContentType.Value(), "text/plain");

  // Without a current engine the value is only kept for the engines Loaded will make.
  SetCurrentHttpEngine(nullptr);
  General->AutoReadLimit = 5;
  EXPECT_EQ(General->AutoReadLimit.Value(), 5);
  EXPECT_EQ(Memory->AutoReadLimit, 77);
}

// Two threads, each with its own current engine: every call reaches the caller's.
TEST_F(GeneralEngineForwarding, OperationsReachTheEngineOfTheCallingThread) {
  auto* Other = new TMemoryEngine(&Module);
  Memory->Variables = {{"SERVER NAME", "one"},
                       {"QUERY STRING", "#1NOT_AVAILABLE#1"},
                       {"Remote User", "ann"},
                       {"REMOTE USER", "not asked"}};
  Other->Variables = {{"SERVER NAME", "two"}, {"QUERY STRING", "q=2"}};
  std::string OtherName, OtherQuery;
  SetCurrent(Memory);
  std::thread Thread([&] {
    SetCurrent(Other);
    OtherName = General->GetServerName();
    OtherQuery = General->GetQueryString();
    General->Put("two");
  });
  Thread.join();
  General->Put("one");
  EXPECT_EQ(General->GetServerName(), "one");
  EXPECT_EQ(OtherName, "two");
  EXPECT_EQ(General->GetQueryString(), "");  // the internal marker never reaches the application
  EXPECT_EQ(OtherQuery, "q=2");
  EXPECT_EQ(General->GetRemoteUser(), "ann");
  EXPECT_EQ(Memory->Output, "one");
  EXPECT_EQ(Other->Output, "two");
  // An engine of no known front end.
  EXPECT_EQ(HttpInterface(), THttpInterface::ifUnknown);
}

// At design time Loaded makes no engine.
TEST_F(GeneralEngineForwarding, DesignTimeLoadMakesNoEngine) {
  General->SetDesigning(true);
  General->Loaded();
  EXPECT_EQ(General->StdEngine(), nullptr);
  EXPECT_EQ(General->WinEngine(), nullptr);
  EXPECT_EQ(Module.ComponentCount(), 2);
  EXPECT_EQ(CurrentHttpEngine(), nullptr);
}
