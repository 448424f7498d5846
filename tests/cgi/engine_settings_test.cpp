// Engine settings by name: their defaults are a new engine's, CreateEngine and
// ApplyEngineSettings carry every one of them over, and the positional CreateEngine makes the
// same engine from the same values.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "engine/SessionStore.hpp"
#include "frontends/cgi/CgiSEng.hpp"

using namespace Orvanta;

namespace {

// Every setting an engine has, events as whether they are set.
using TSnapshot = std::tuple<bool, bool, bool, bool, bool, std::string, bool, int, std::string,
                             std::string, bool, bool, int, int, double, double, int>;

TSnapshot Snapshot(const THttpEngine& E) {
  return {bool(E.OnFirstExecRequest),
          bool(E.OnExecRequest),
          bool(E.OnLastExecRequest),
          bool(E.OnRequestError),
          E.AutoHttpHeader,
          E.AutoContentType,
          E.AutoReadInput,
          E.AutoReadLimit,
          E.SessionName,
          E.TempDir,
          E.NoCache,
          E.BufferedOutput,
          E.CGIMode,
          E.MaxUploadParts,
          E.UploadSweepInterval,
          E.SessionCleanupInterval,
          E.SessionLockTimeout};
}

TSnapshot Snapshot(const TEngineSettings& S) {
  return {bool(S.OnFirstExecRequest),
          bool(S.OnExecRequest),
          bool(S.OnLastExecRequest),
          bool(S.OnRequestError),
          S.AutoHttpHeader,
          S.AutoContentType,
          S.AutoReadInput,
          S.AutoReadLimit,
          S.SessionName,
          S.TempDir,
          S.NoCache,
          S.BufferedOutput,
          S.CGIMode,
          S.MaxUploadParts,
          S.UploadSweepInterval,
          S.SessionCleanupInterval,
          S.SessionLockTimeout};
}

class EngineSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    // Started by a web server, or without arguments outside one (then it counts as the
    // persistent CGI server), this program would have CreateEngine serve a request at once
    // and end.
    if (CgiServerProcess() || !GetEnvVar("SERVER_SOFTWARE").empty())
      GTEST_SKIP() << "would serve a request: run with an argument, outside a web server";
  }

  // Every setting away from its default, each to a value of its own; each event writes its
  // name to Fired.
  TEngineSettings Unusual() {
    return {.OnFirstExecRequest = [this](TObject*) { Fired += "first "; },
            .OnExecRequest = [this](TObject*) { Fired += "exec "; },
            .OnLastExecRequest = [this](TObject*) { Fired += "last "; },
            .OnRequestError = [this](TObject*, Exception&) { Fired += "error "; },
            .AutoHttpHeader = false,
            .AutoContentType = "text/plain",
            .AutoReadInput = false,
            .AutoReadLimit = 123,
            .SessionName = "Visit",
            .TempDir = "sessions",
            .NoCache = true,
            .BufferedOutput = true,
            .AutoTerminate = true,
            .CGIMode = ServerThreadMode,
            .MaxUploadParts = 7,
            .UploadSweepInterval = 8.5,
            .SessionCleanupInterval = 9.5,
            .SessionLockTimeout = 11,
            .SessionStore = Store};
  }

  // Fires the engine's four events in their order.
  std::string FireAll(THttpEngine& Engine) {
    Fired.clear();
    Exception Error("x");
    Engine.OnFirstExecRequest(&Engine);
    Engine.OnExecRequest(&Engine);
    Engine.OnLastExecRequest(&Engine);
    Engine.OnRequestError(&Engine, Error);
    return Fired;
  }

  std::string Fired;
  const std::shared_ptr<TSessionStore> Store = std::make_shared<TFileSessionStore>("elsewhere");
  TComponent Owner{nullptr};
};

TEST_F(EngineSettings, DefaultsAreThoseOfANewEngine) {
  TCGIStdEngine Engine(nullptr);
  const TEngineSettings Defaults;
  EXPECT_EQ(Snapshot(Defaults), Snapshot(Engine));
  EXPECT_EQ(Defaults.AutoTerminate, Engine.AutoTerminate);
  EXPECT_FALSE(Defaults.ServerProcess);
  // Without a store of its own an engine keeps its sessions in files.
  EXPECT_EQ(Defaults.SessionStore, nullptr);
  EXPECT_NE(dynamic_cast<TFileSessionStore*>(Engine.SessionStore().get()), nullptr);
}

TEST_F(EngineSettings, CreateEngineTakesEverySetting) {
  const TEngineSettings Settings = Unusual();
  TCGIStdEngine* Engine = TCGIStdEngine::CreateEngine(&Owner, Settings);
  EXPECT_EQ(Engine->Owner(), &Owner);
  EXPECT_EQ(CgiStdEngine(), Engine);
  EXPECT_EQ(Snapshot(*Engine), Snapshot(Settings));
  EXPECT_TRUE(Engine->AutoTerminate);
  EXPECT_EQ(Engine->SessionStore(), Store);
  EXPECT_EQ(FireAll(*Engine), "first exec last error ");
}

TEST_F(EngineSettings, ThePositionalFormMakesTheSameEngine) {
  // The positional form has no parameters for the newer settings: they keep their defaults.
  TEngineSettings S = Unusual();
  const TEngineSettings Defaults;
  S.MaxUploadParts = Defaults.MaxUploadParts;
  S.UploadSweepInterval = Defaults.UploadSweepInterval;
  S.SessionCleanupInterval = Defaults.SessionCleanupInterval;
  S.SessionLockTimeout = Defaults.SessionLockTimeout;
  S.SessionStore = Defaults.SessionStore;
  TCGIStdEngine* Named = TCGIStdEngine::CreateEngine(&Owner, S);
  TCGIStdEngine* Positional = TCGIStdEngine::CreateEngine(
      &Owner, S.OnFirstExecRequest, S.OnExecRequest, S.OnLastExecRequest, S.OnRequestError,
      S.AutoHttpHeader, S.AutoContentType, S.AutoReadInput, S.AutoReadLimit, S.SessionName,
      S.TempDir, S.NoCache, S.BufferedOutput, S.AutoTerminate, S.CGIMode, S.ServerProcess);
  EXPECT_EQ(Snapshot(*Positional), Snapshot(*Named));
  EXPECT_EQ(Positional->AutoTerminate, Named->AutoTerminate);
  EXPECT_EQ(FireAll(*Positional), FireAll(*Named));
}

TEST_F(EngineSettings, TheServerProcessServesInServerMode) {
  struct Case {
    TCGIMode Mode;
    bool ServerProcess;
    TCGIMode Expected;
  } Cases[] = {{NormalMode, false, NormalMode},
               {ServerThreadMode, false, ServerThreadMode},
               {NormalMode, true, ServerMode},
               {ServerThreadMode, true, ServerMode}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::to_string(C.Mode) + (C.ServerProcess ? " in the server" : ""));
    TCGIStdEngine* Engine =
        TCGIStdEngine::CreateEngine(&Owner, {.CGIMode = C.Mode, .ServerProcess = C.ServerProcess});
    EXPECT_EQ(Engine->CGIMode, C.Expected);
  }
}

TEST_F(EngineSettings, ApplyingSetsAnExistingEngineButNotTheFrontEndsOwn) {
  TCGIStdEngine Engine(nullptr);
  const TEngineSettings Settings = Unusual();
  ApplyEngineSettings(Engine, Settings);
  EXPECT_EQ(Snapshot(Engine), Snapshot(Settings));
  EXPECT_FALSE(Engine.AutoTerminate);
  EXPECT_EQ(Engine.SessionStore(), Store);
  EXPECT_EQ(FireAll(Engine), "first exec last error ");

  // Applied again with the defaults, the engine is as a new one.
  ApplyEngineSettings(Engine, {});
  EXPECT_EQ(Snapshot(Engine), Snapshot(TCGIStdEngine(nullptr)));
  EXPECT_NE(dynamic_cast<TFileSessionStore*>(Engine.SessionStore().get()), nullptr);
}

}  // namespace
