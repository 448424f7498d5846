// The Win-CGI engine: the web server starts the program with the path of a profile file as
// its first argument. The profile file holds the request (server variables, header lines,
// form fields); the program writes its whole response, header and body, into the output
// file the profile names, and ends. A multipart body is read from the content file.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "../engine/EngineSettings.hpp"
#include "../engine/HttpEng.hpp"

namespace Orvanta {

class TCGIWinEngine : public THttpEngine {
 public:
  explicit TCGIWinEngine(TComponent* AOwner);

  // Makes an engine owned by AOwner with the given settings, makes it the process's Win-CGI
  // engine, and, when the program was started by a Win-CGI server, serves the request whose
  // profile file the first argument names (with AutoTerminate the process ends afterwards).
  static TCGIWinEngine* CreateEngine(TComponent* AOwner, TFirstExecRequestEvent OnFirstExecRequest,
                                     TExecRequestEvent OnExecRequest,
                                     TLastExecRequestEvent OnLastExecRequest,
                                     TRequestErrorEvent OnRequestError, bool AutoHttpHeader,
                                     const std::string& AutoContentType, bool AutoReadInput,
                                     int AutoReadLimit, const std::string& SessionName,
                                     const std::string& TempDir, bool NoCache, bool BufferedOutput,
                                     bool AutoTerminate, TCGIMode CGIMode, bool ServerProcess);
  static TCGIWinEngine* CreateEngine(TComponent* AOwner, const TEngineSettings& Settings);

  // End the process after a request served in NormalMode.
  bool AutoTerminate = false;

  // Serves the request whose profile file is FileName (a full path): in this process
  // (NormalMode), or by handing it to the program's persistent server, started when none
  // runs (ServerMode, ServerThreadMode). In the server process it serves a queued request,
  // on a thread of its own in ServerThreadMode.
  void ProcessClientRequest(const std::string& FileName);
  // One form value as the server wrote it into the profile file: from the query string of a
  // GET request, else from the sections "Form Literal", "Form File" and "Form External" (a
  // file the server wrote, named with the value's length). Value is NotAvailable when absent.
  void ReadVariable(const std::string& Name, std::string& Value);

  void InitRequest() override;
  void ExitRequest() override;  // closes the output and content files
  // Server variables by spaced or underscored name, from the sections "CGI", "System",
  // "Extra Headers" and "Accept" in that order; "SCRIPT NAME" reads "Executable Path".
  std::string ServerVar(const std::string& Name) override;
  // The value of Name followed by those of Name_1, Name_2, ... (how the server hands over a
  // field sent several times), joined by CR LF; Default when Name is absent.
  std::string FormVar(const std::string& Name, const std::string& Default = "") override;
  std::unique_ptr<TStringList> FormVarNames() override;
  std::string GetHttpCookie() override;  // key "Cookie" of section "Extra Headers"
  int GetContentLength() override;       // 0 when absent or not a number
  // The server writes the status line from the program's header: none is written here.
  void StartHttpHeader() override {}
  void StartRedirectHeader() override {}
  void Put(const std::string& S) override;
  void PutBinary(const void* Buffer, int Len) override;
  // Reads from the content file of a multipart request; 0 when the request has none.
  int ReadBinary(void* Buffer, int Len) override;
  bool ValidEngine() override;
  TObject* GetCurrentCgiThread() override;

 private:
  void HandToServer(const std::string& FileName);
  void StartServer();
  void ServeQueuedRequest(const std::string& FileName);
  bool WritesThrough() const;  // output goes to the file now, not to the buffer
  // Name's own value (without the numbered ones); false when absent.
  bool LookupFormValue(const std::string& Name, std::string& Value);
  bool FServerProcess = false;
  bool FFirstRequest = true;
  std::mutex FFirstRequestLock;  // request threads that start together fire it once
};

// A path from the command line or the profile file made absolute: a relative one is taken
// from the root folder.
std::string CompleteWinCgiPath(const std::string& Path);

// True when this process is the Win-CGI program's persistent server: a Win-CGI process
// started without a profile file.
bool WinCgiServerProcess();

// True when this process may serve Win-CGI: not a loaded library, and either started outside
// a standard CGI server ("SERVER_SOFTWARE" empty) or with a "CGI_VERSION" naming "WIN".
bool WinCgiProcess();

// The engine made by the last CreateEngine.
TCGIWinEngine* CgiWinEngine();

}  // namespace Orvanta
