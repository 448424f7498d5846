// The settings of an engine by name: an application fills TEngineSettings with designated
// initialisers, naming only what differs from the defaults,
//
//   TCGIStdEngine::CreateEngine(Shop, {.OnExecRequest = TShop::Answer,
//                                      .AutoContentType = "text/html; charset=utf-8",
//                                      .AutoTerminate = true});
//
// and hands it to a front end's CreateEngine, or applies it to an engine that exists.
#pragma once

#include <memory>
#include <string>

#include "HttpEng.hpp"

namespace Orvanta {

// Every default equals that of the engine member of the same name, so that a setting left
// out leaves the engine as a new one is. Every member has an initialiser, even an empty one:
// a member without one draws a warning when a designated initialiser leaves it out. The
// members stand in the order of the positional CreateEngine's parameters, then the newer
// ones; designated initialisers keep that order.
struct TEngineSettings {
  TFirstExecRequestEvent OnFirstExecRequest = nullptr;  // once, before the first request served
  TExecRequestEvent OnExecRequest = nullptr;            // the application's request handler
  TLastExecRequestEvent OnLastExecRequest = nullptr;    // after the last request served
  TRequestErrorEvent OnRequestError = nullptr;          // unset: unhandled errors go to the log
  bool AutoHttpHeader = true;  // status line and content type before output
  std::string AutoContentType = "text/html";
  bool AutoReadInput = true;     // read the request body when the request starts
  int AutoReadLimit = 10000;     // largest body read automatically, in bytes
  std::string SessionName = "";  // name of the session cookie
  std::string TempDir = "";      // folder for uploads and session files
  bool NoCache = false;          // add the no-cache headers
  bool BufferedOutput = false;   // send the response at the end, with its length
  // The standard CGI engine's own: end the process after the request. ApplyEngineSettings
  // leaves it alone; TCGIStdEngine::CreateEngine sets it.
  bool AutoTerminate = false;
  TCGIMode CGIMode = NormalMode;
  // The standard CGI engine's own: this process is the persistent server (CGIMode becomes
  // ServerMode). Read by TCGIStdEngine::CreateEngine only.
  bool ServerProcess = false;
  int MaxUploadParts = 1000;           // parts one multipart body may have
  double UploadSweepInterval = 60;     // seconds between sweeps for uploads of dead requests
  double SessionCleanupInterval = 60;  // seconds between scans for expired session files
  int SessionLockTimeout = 10000;      // milliseconds to wait for a busy session file
  // Where sessions are kept; null: files in TempDir. Set here, the store is in place before
  // CreateEngine serves the request.
  std::shared_ptr<TSessionStore> SessionStore = nullptr;
};

// The settings of a front end's positional CreateEngine (the owner aside), in its order.
inline TEngineSettings PositionalEngineSettings(
    TFirstExecRequestEvent OnFirstExecRequest, TExecRequestEvent OnExecRequest,
    TLastExecRequestEvent OnLastExecRequest, TRequestErrorEvent OnRequestError, bool AutoHttpHeader,
    const std::string& AutoContentType, bool AutoReadInput, int AutoReadLimit,
    const std::string& SessionName, const std::string& TempDir, bool NoCache, bool BufferedOutput,
    bool AutoTerminate, TCGIMode CGIMode, bool ServerProcess) {
  return {.OnFirstExecRequest = std::move(OnFirstExecRequest),
          .OnExecRequest = std::move(OnExecRequest),
          .OnLastExecRequest = std::move(OnLastExecRequest),
          .OnRequestError = std::move(OnRequestError),
          .AutoHttpHeader = AutoHttpHeader,
          .AutoContentType = AutoContentType,
          .AutoReadInput = AutoReadInput,
          .AutoReadLimit = AutoReadLimit,
          .SessionName = SessionName,
          .TempDir = TempDir,
          .NoCache = NoCache,
          .BufferedOutput = BufferedOutput,
          .AutoTerminate = AutoTerminate,
          .CGIMode = CGIMode,
          .ServerProcess = ServerProcess};
}

// Sets every engine member that Settings names (all but the front end's own AutoTerminate and
// ServerProcess). Meant for an engine between requests: requests running meanwhile would see
// the settings change under them.
inline void ApplyEngineSettings(THttpEngine& Engine, const TEngineSettings& Settings) {
  Engine.OnFirstExecRequest = Settings.OnFirstExecRequest;
  Engine.OnExecRequest = Settings.OnExecRequest;
  Engine.OnLastExecRequest = Settings.OnLastExecRequest;
  Engine.OnRequestError = Settings.OnRequestError;
  Engine.AutoHttpHeader = Settings.AutoHttpHeader;
  Engine.AutoContentType = Settings.AutoContentType;
  Engine.AutoReadInput = Settings.AutoReadInput;
  Engine.AutoReadLimit = Settings.AutoReadLimit;
  Engine.SessionName = Settings.SessionName;
  Engine.TempDir = Settings.TempDir;
  Engine.NoCache = Settings.NoCache;
  Engine.BufferedOutput = Settings.BufferedOutput;
  Engine.CGIMode = Settings.CGIMode;
  Engine.MaxUploadParts = Settings.MaxUploadParts;
  Engine.UploadSweepInterval = Settings.UploadSweepInterval;
  Engine.SessionCleanupInterval = Settings.SessionCleanupInterval;
  Engine.SessionLockTimeout = Settings.SessionLockTimeout;
  Engine.SetSessionStore(Settings.SessionStore);
}

}  // namespace Orvanta
