// The standard CGI engine: the web server starts the program once per request, with the
// request in environment variables and the body on standard input; the response goes to
// standard output.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "../../engine/EngineSettings.hpp"
#include "../../engine/HttpEng.hpp"
#include "../../framework/Streams.hpp"

namespace Orvanta {

class TCGIStdEngine : public THttpEngine {
 public:
  explicit TCGIStdEngine(TComponent* AOwner);

  // Makes an engine owned by AOwner with the given settings, makes it the process's standard
  // engine, and, when the program was started by a web server as a standard CGI program,
  // serves the request at once (and with AutoTerminate ends the process afterwards).
  static TCGIStdEngine* CreateEngine(TComponent* AOwner, TFirstExecRequestEvent OnFirstExecRequest,
                                     TExecRequestEvent OnExecRequest,
                                     TLastExecRequestEvent OnLastExecRequest,
                                     TRequestErrorEvent OnRequestError, bool AutoHttpHeader,
                                     const std::string& AutoContentType, bool AutoReadInput,
                                     int AutoReadLimit, const std::string& SessionName,
                                     const std::string& TempDir, bool NoCache, bool BufferedOutput,
                                     bool AutoTerminate, TCGIMode CGIMode, bool ServerProcess);
  // The same with the settings named: CreateEngine(this, {.OnExecRequest = Answer,
  // .AutoTerminate = true}). Every setting, the upload and session limits too, is in place
  // before the request is served.
  static TCGIStdEngine* CreateEngine(TComponent* AOwner, const TEngineSettings& Settings);

  // End the process after the request (frees the forms, writes out the response, exit 0).
  bool AutoTerminate = false;

  // Serves one request. In the persistent server FileName names the queued request file,
  // served on the calling thread (ServerMode) or on a request thread of its own
  // (ServerThreadMode). A per-request process serves its own request (NormalMode), or hands
  // it to the server, starting one when none runs, and copies the answer.
  void ProcessClientRequest(const std::string& FileName);

  // The form data of the request: the query string of a request without a body, or the body
  // when it is no longer than AutoReadLimit (multipart bodies become form data too).
  std::string ReadStdin();
  TStream* GetInStream();   // the request body
  TStream* GetOutStream();  // the response
  // Binds the calling thread's request to other streams than the standard ones: the
  // persistent server's request and response files, or a test's own. Either may be null.
  void SetRequestStreams(std::unique_ptr<TStream> In, std::unique_ptr<THandleStream> Out);

  void InitRequest() override;
  void ExitRequest() override;
  void StartHttpHeader() override;  // no status line for Apache and Netscape servers
  void Put(const std::string& S) override;
  void PutBinary(const void* Buffer, int Len) override;
  int ReadBinary(void* Buffer, int Len) override;
  // By its spaced name: upper-cased, blanks to "_", "EXECUTABLE_PATH" read as "SCRIPT_NAME".
  std::string ServerVar(const std::string& Name) override;
  std::string FormVar(const std::string& Name, const std::string& Default = "") override;
  std::unique_ptr<TStringList> FormVarNames() override;
  bool ValidEngine() override;
  // The request thread serving the calling thread's request; null outside them.
  TObject* GetCurrentCgiThread() override;

 private:
  // Hands the request to a running server, or to one this process starts, and writes its
  // answer; false when no server took it.
  bool HandToNewServer();
  void StartServer();
  void ServeRequestFile(const std::string& FileName);
  bool IsOwnRequestFile(const std::string& FileName) const;
  // Opens a request file: its environment becomes the request's variables, the rest of the
  // file its body; with ToResponseFile the response goes into the request's response file.
  std::unique_ptr<TFrontEndRequest> PrepareClientData(const std::string& FileName,
                                                      bool ToResponseFile);
  bool WritesThrough() const;  // output goes to the stream now, not to the buffer
  bool FServerProcess = false;
  bool FFirstRequest = true;
  std::mutex FFirstRequestLock;
};

// The name of the CGI variable for a spaced name: upper-cased, blanks to "_",
// "EXECUTABLE_PATH" read as "SCRIPT_NAME" ("server name" gives "SERVER_NAME").
std::string CgiVariableName(const std::string& SpacedName);

// A front end that serves this program instead of standard CGI when the way it was started
// calls for it (the FastCGI library registers one when it is linked in). It answers false
// when the program was not started for it; otherwise it serves until told to stop and then
// answers true, and CreateEngine ends the program.
using TFrontEndLauncher = std::function<bool(TComponent* Owner, const TEngineSettings& Settings)>;
void RegisterFrontEndLauncher(TFrontEndLauncher Launcher);
TFrontEndLauncher& FrontEndLauncher();

// True when this process is the persistent CGI server: started by hand outside a web server
// (no arguments, no "SERVER_SOFTWARE") or with "START_SERVER" as first argument.
bool CgiServerProcess();

// The engine made by the last CreateEngine.
TCGIStdEngine* CgiStdEngine();

}  // namespace Orvanta
