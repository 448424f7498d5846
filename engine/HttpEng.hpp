// The request engine: THttpEngine, the abstract engine every server front end derives from,
// with the request lifecycle and the output primitives; TGeneralHttpComponent, the base of
// the components that write through the current engine; and the module functions that code
// text for HTTP and HTML and serve every engine (log, environment, file names).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "../framework/Classes.hpp"
#include "../framework/DateTime.hpp"
#include "../framework/Graphics.hpp"
#include "../framework/Strings.hpp"
#include "../framework/SysUtils.hpp"
#include "../gif/HGIFImage.hpp"

namespace Orvanta {

class TFrontEndRequest;
class TSessionStore;

// How requests are served: one process per request, or handed to a persistent server
// process, which may serve each on a thread of its own.
enum TCGIMode { NormalMode, ServerMode, ServerThreadMode };

using TExecRequestEvent = std::function<void(TObject* Sender)>;
using TFirstExecRequestEvent = std::function<void(TObject* Sender)>;
using TLastExecRequestEvent = std::function<void(TObject* Sender)>;
// Receives an exception that escaped a request; the response is what was written before it.
using TRequestErrorEvent = std::function<void(TObject* Sender, Exception& ErrorReason)>;

// Default used inside lookups to tell an absent variable from an empty one; never returned to
// the application.
inline constexpr const char* NotAvailable = "#1NOT_AVAILABLE#1";

// Marks a component that writes HTML through the current engine.
class TGeneralHttpComponent : public TComponent {
 public:
  explicit TGeneralHttpComponent(TComponent* AOwner) : TComponent(AOwner) {}
};

class THttpEngine : public TComponent {
 public:
  // Sets the defaults below; outside design time it also keeps the application's main form
  // from being shown (a web program shows no window).
  explicit THttpEngine(TComponent* AOwner);

  bool AutoReadInput = true;   // read the request body when the request starts
  int AutoReadLimit = 10000;   // largest body read automatically, in bytes
  bool AutoHttpHeader = true;  // write status line and content type before output
  std::string AutoContentType = "text/html";
  std::string TempDir;      // folder for uploads and session files
  std::string SessionName;  // name of the session cookie
  // Seconds between two scans of the session folder for expired files, agreed between
  // processes through a marker file's date; 0 scans on every session start.
  double SessionCleanupInterval = 60;
  // Milliseconds a request waits for a session file another request of the visitor holds;
  // then it goes on without the session (logged "Session file busy").
  int SessionLockTimeout = 10000;
  TRequestErrorEvent OnRequestError;
  TExecRequestEvent OnExecRequest;            // the application's request handler
  TFirstExecRequestEvent OnFirstExecRequest;  // once, before the first request served
  TLastExecRequestEvent OnLastExecRequest;    // after the last request served
  bool BufferedOutput = false;                // send the response at the end, with its length
  TCGIMode CGIMode = NormalMode;
  bool NoCache = false;  // add the no-cache headers
  // Largest number of parts a multipart body may have; a body with more fails the request
  // (logged) and keeps no file.
  int MaxUploadParts = 1000;
  // Seconds between two sweeps of the upload folder for files of requests that died.
  double UploadSweepInterval = 60;

  // Serves one request from start to end on the calling thread: sets up the request state,
  // runs InitRequest (which fires the application's events), completes the header, sends a
  // buffered response with its content length, and cleans up. Failures go to OnRequestError
  // or to the log; they never escape.
  void ExecuteRequest();
  // The same, with the front end's own part of the request (its form data, the file it
  // answers), which the request's context then holds.
  void ExecuteRequest(std::unique_ptr<TFrontEndRequest> FrontEnd);

  void PutLine(const std::string& S);  // Put(S + CR LF)

  // Image responses: each marks the request's output as an image, so that the automatic
  // header reads "image/gif" or "image/jpeg", then writes the encoded picture through
  // PutBinary. PutBmpAsGif and PutBmpAsAnimatedGif use the core's GIF writer (GifOptions
  // shapes the single frame). PutBmpAsJpeg is defined by the image library (Orvanta::Images),
  // which holds libjpeg: a program that calls it without linking that library fails to link.
  void PutBmpAsGif(TBitmap* Bmp);
  void PutBmpAsAnimatedGif(TSaveInfo Frames);
  void PutBmpAsJpeg(TBitmap* Bmp);
  bool IsFlashing() const;  // output goes straight to the server right now

  // After loading: a valid engine hides the form it sits on and becomes the current engine.
  void Loaded() override;

  // Request set-up of the front end: read the request and fire the application's events.
  virtual void InitRequest() = 0;
  // Deletes the request's uploaded files (and saves its session).
  virtual void ExitRequest();

  // Server variables; each asks ServerVar with one or more spaced names (first non-empty).
  virtual std::string GetServerName();
  virtual std::string GetServerSoftware();
  virtual std::string GetGatewayInterface();
  virtual std::string GetServerProtocol();
  virtual std::string GetServerPort();
  virtual bool GetServerPortSecure();
  virtual std::string GetRequestMethod();
  virtual std::string GetPathInfo();
  virtual std::string GetPathTranslated();
  virtual std::string GetScriptName();
  virtual std::string GetQueryString();
  virtual std::string GetRemoteHost();
  virtual std::string GetRemoteAddr();
  virtual std::string GetAuthType();
  virtual std::string GetRemoteUser();
  virtual std::string GetRemoteIdent();
  virtual std::string GetContentType();
  virtual int GetContentLength();  // raises EConvertError when missing or not a number
  virtual std::string GetURL();
  virtual std::string GetUserAgent();
  virtual std::string GetHttpCookie();
  virtual std::string GetHttpReferer();
  virtual std::string GetExecutablePath();
  // The thread object serving the calling thread's request in the persistent server's
  // threaded mode; null elsewhere.
  virtual TObject* GetCurrentCgiThread() { return nullptr; }

  // Writes the status line "HTTP/1.0 200 OK" unless the server software names Netscape.
  virtual void StartHttpHeader();
  // Writes what a redirect needs before its "Location" header in place of the status line:
  // nothing here; a front end whose servers want the status spelt out writes it.
  virtual void StartRedirectHeader() {}
  // True when the header lines reach the server apart from the body, so that a buffered
  // response holds the body alone and is sent after the header with its length: here, in a
  // library whose server software names Netscape.
  virtual bool HeaderGoesApart();
  // Output: the automatic header before the first text that begins with "<", and collection
  // in the buffer while BufferedOutput is set. Front ends then deliver the bytes.
  virtual void Put(const std::string& S);
  virtual void PutBinary(const void* Buffer, int Len);
  // Reads up to Len bytes of the raw request body; the count read, negative on failure.
  virtual int ReadBinary(void* Buffer, int Len);
  // Writes the header line Name ":" Value; the first header line of a request decides the
  // status line (none before a "Location" or a "Status" header). Raises Exception, writing nothing,
  // when Name is not an HTTP token or Value holds a CR, LF or zero byte.
  virtual void PutHttpHeader(const std::string& Name, const std::string& Value);
  // Writes the blank line that ends the header.
  virtual void TerminateHttpHeader();

  // A server variable by its spaced name ("SERVER NAME"); empty when absent.
  virtual std::string ServerVar(const std::string& Name) = 0;
  // A form variable (several values joined by CR LF), or Default when absent.
  virtual std::string FormVar(const std::string& Name, const std::string& Default = "") = 0;
  // The names of the request's form variables, in order.
  virtual std::unique_ptr<TStringList> FormVarNames() = 0;

  // Critical sections for the application's own shared data (recursive; null is ignored).
  virtual void* CriticalCreate();
  virtual void CriticalEnter(void* P);
  virtual void CriticalExit(void* P);
  virtual void CriticalTerminate(void* P);

  // True when the program was started by the interface this engine serves.
  virtual bool ValidEngine() = 0;

  // ---- Sessions: named variables of one visitor, kept in a session store named by a cookie ----

  // Opens the visitor's session, or starts a new one (new file, new cookie), valid until
  // Expires; holds the session file locked until the request ends. Call it before the
  // header is complete. Raises Exception when SessionName is empty.
  void StartSession(TDateTime Expires);
  // Deletes the session file; nothing is saved at the end of the request.
  void StopSession();
  TDateTime SessionTimeout();  // expiry of the current session; 0 without a session file
  void SetSessionTimeout(TDateTime Expires);
  std::string SessionVar(const std::string& Name, const std::string& Default = "");
  void SetSessionVar(const std::string& Name, const std::string& Value);
  void RemoveSessionVar(const std::string& Name);
  void RemoveSessionVars();
  std::unique_ptr<TStringList> SessionVarNames();
  // Request set-up and end (called by ExecuteRequest and ExitRequest).
  void CreateSessionCookie();
  void CreateSessionFileName();
  // Deletes expired session files not in use, at most once per SessionCleanupInterval.
  void CleanupSessions();
  void SaveSession();
  // Where sessions are kept. Unset, they are files in TempDir (TFileSessionStore); a store
  // set here (before requests are served) serves every later session start, e.g.
  // SetSessionStore(std::make_shared<TPgSessionStore>("host=db dbname=app")).
  void SetSessionStore(std::shared_ptr<TSessionStore> Store);
  std::shared_ptr<TSessionStore> SessionStore();

  // The form data of the request: the query string of a request without a body, or the body
  // when it is no longer than AutoReadLimit (multipart bodies become form data too; a longer
  // body is logged and gives no form data).
  std::string ReadRequestFormData();

  // Turns a multipart/form-data request body, read through ReadBinary, into URL-encoded
  // pairs appended to FormData; uploaded files are streamed to temporary files that are
  // deleted when the request ends. FormData is emptied when reading the body failed.
  void ReadMultiPartFormData(std::string& FormData);

  // The names in URL-encoded form data, in order; a name repeated directly is listed once.
  static std::unique_ptr<TStringList> GetFormVarNames(const std::string& Data);

 private:
  void SendBufferedResponse();
  void AnswerInternalError(const Exception& Error);
  std::string ServerVarOf(std::initializer_list<const char*> Names);
  std::shared_ptr<TSessionStore> FSessionStore;
};

// The engine serving the request that runs on the calling thread (null outside requests of a
// thread that never had one).
THttpEngine* CurrentHttpEngine();
void SetCurrentHttpEngine(THttpEngine* Engine);
// The calling thread's current engine, for code that cannot write without one: raises
// Exception "<Who>: No CurrentHttpEngine Assigned" (without "<Who>: " when Who is empty).
THttpEngine& RequireCurrentHttpEngine(const std::string& Who = "");

// ---- Functions that act on the calling thread's current engine ----------------------------
// Application code and output components write through these and hold no engine reference.
// Each raises Exception ("No CurrentHttpEngine Assigned") on a thread without a current
// engine.

void Put(const std::string& S);
void PutLine(const std::string& S);
void PutBinary(const void* Buffer, int Len);
void PutHttpHeader(const std::string& Name, const std::string& Value);
void TerminateHttpHeader();
int ReadBinary(void* Buffer, int Len);
void PutBmpAsGif(TBitmap* Bmp);
void PutBmpAsAnimatedGif(TSaveInfo Frames);
void PutBmpAsJpeg(TBitmap* Bmp);  // in the image library (Orvanta::Images), like the method
std::string ServerVar(const std::string& Name);
std::string FormVar(const std::string& Name, const std::string& Default = "");
std::unique_ptr<TStringList> FormVarNames();
std::string AuthType();
std::string GatewayInterface();
std::string ServerName();
std::string ServerPort();
bool ServerPortSecure();
std::string ServerSoftware();
std::string ServerProtocol();
std::string RequestMethod();
std::string PathInfo();
std::string PathTranslated();
std::string ScriptName();
std::string QueryString();
std::string RemoteHost();
std::string RemoteAddr();
std::string RemoteAddress();  // the same as RemoteAddr
std::string RemoteIdent();
std::string ContentType();
int ContentLength();
std::string URL();
std::string UserAgent();
std::string HttpCookie();
std::string HttpReferer();
std::string ExecutablePath();
void* CriticalCreate();
void CriticalEnter(void* P);
void CriticalExit(void* P);
void CriticalTerminate(void* P);
void StartSession(TDateTime Expires);
void StopSession();
TDateTime SessionTimeout();
std::string SessionVar(const std::string& Name, const std::string& Default = "");
std::unique_ptr<TStringList> SessionVarNames();
void SetSessionVar(const std::string& Name, const std::string& Value);
void RemoveSessionVar(const std::string& Name);
void RemoveSessionVars();

// HTML form elements, written through the current engine; the arguments are not encoded.
void StartForm(const std::string& Action);  // a POST form, ending its line
void EndForm();
void SubmitButton(const std::string& Name, const std::string& Value);
void ResetButton(const std::string& Name, const std::string& Value);
void RadioButton(const std::string& Name, const std::string& Value, bool Checked);
void CheckBox(const std::string& Name, const std::string& Value, bool Checked);

// ---- Text coding ----------------------------------------------------------------------

// Value of form variable Name in URL-encoded Data (name matched ignoring case and outer
// blanks; several occurrences joined by CR LF), or Default.
std::string URLParseString(const std::string& Name, const std::string& Data,
                           const std::string& Default);
std::string URLDecode(const std::string& S);  // "+" and "%XX"; a malformed "%" stays
std::string URLEncode(const std::string& S);  // blank to "+", others but . / 0-9 A-Z \ a-z as %XX
// Double quote, "'", "&", "<" and ">" as "&#<decimal>;". A valid UTF-8 sequence of a code
// point from 160 up becomes that code point's reference ("Zo\xC3\xAB" gives "Zo&#235;"); any
// other byte of 160 or more becomes the byte's reference, so Latin-1 text reads as before.
std::string EncodeSpecChar(const std::string& S);
// True when S is an HTTP token: not empty, printable ASCII, no blank and none of the
// separators ()<>@,;:\"/[]?={}. Header names, cookie names and the SameSite keyword are tokens.
bool IsHttpToken(const std::string& S);
// The lines of S, cut at CR (a LF after it skipped); the caller owns the list.
std::unique_ptr<TStringList> SplitString(const std::string& S);
// "#RRGGBB" with the double quotes, ready to follow "=" in an HTML attribute.
std::string WWWColor(TColor Color);
// The Greenwich time of local time D as "Sun,  07 Dec 2026 09:05:03 GMT" (two blanks).
std::string HttpDate(TDateTime D);

// A keyed, length-preserving byte scrambler (an obfuscation, not a cipher) for session-file
// lines and coded cookies. The result may hold any byte: URL-encode it before storing it.
std::string Scramble(const std::string& S, int Key);
std::string UnScramble(const std::string& S, int Key);

// ---- Process utilities ------------------------------------------------------------------

// Appends "<date time>,  <request tag> : <Msg>" to the program's log file; never raises. One
// call is one line: control bytes in Msg are written coded ("\r", "\n", "\t", "\xHH"), and a
// backslash doubled.
void Log(const std::string& Msg);
// An environment variable's whole value, empty when unset ("SERVER_SOFTWARE" naming "ZB"
// reads as empty).
std::string GetEnvVar(const std::string& Name);
// Full file name of the application module (program or server library).
std::string ExeOrDllPath();
// A file name built from the module's folder and name parts; see the implementation notes.
std::string CreateFileName(const std::string& ModulePath, const std::string& Dir,
                           bool TakeModuleBase, const std::string& FileName, bool TakeModuleExt,
                           const std::string& Ext);
// Finds the first file matching Path (wildcards in its name part) with attributes Attr,
// closes the search and returns 0 when found (F describes it), else an error code.
int FindFirstFree(const std::string& Path, int Attr, TSearchRec& F);
// Ends a CGI program: frees the application's forms, last to first, each guarded; writes out
// the response; exits with code 0. Does nothing in a server library.
void TerminateCgi();

}  // namespace Orvanta
