// Functions that forward to the calling thread's current engine, and the HTML form writers.
#include "HttpEng.hpp"

namespace Orvanta {

namespace {
// Each function below looks the engine up again on every call through this. A call therefore acts
// on whichever engine is current for the calling thread at that moment.
THttpEngine& Engine() {
  return RequireCurrentHttpEngine();
}

// "<INPUT TYPE=<Type> NAME="<Name>"" and the value, as buttons and boxes share it.
std::string InputStart(const char* Type, const std::string& Name) {
  // The closing ">" is left to the callers, which may add VALUE or CHECKED first.
  // InputStart("SUBMIT", "go") gives <INPUT TYPE=SUBMIT NAME="go" with Name placed between the
  // quotes as given.
  return std::string("<INPUT TYPE=") + Type + " NAME=\"" + Name + "\"";
}

void Button(const char* Type, const std::string& Name, const std::string& Value) {
  std::string Html = InputStart(Type, Name);
  // An empty Value leaves VALUE out entirely, so the browser shows its own default label for the
  // submit or reset button.
  if (!Value.empty()) Html += " VALUE=\"" + Value + "\"";
  Engine().Put(Html + ">");
}

void Choice(const char* Type, const std::string& Name, const std::string& Value, bool Checked) {
  // Unlike Button, this writes VALUE even when it is empty. CHECKED is written as the bare HTML
  // attribute, with no value of its own.
  std::string Html = InputStart(Type, Name) + " VALUE=\"" + Value + "\"";
  if (Checked) Html += " CHECKED";
  Engine().Put(Html + ">");
}
}  // namespace

// Output, request and server lookups hand their arguments to the current engine unchanged and
// return its answer as it is.
void Put(const std::string& S) {
  Engine().Put(S);
}
void PutLine(const std::string& S) {
  Engine().PutLine(S);
}
void PutBinary(const void* Buffer, int Len) {
  Engine().PutBinary(Buffer, Len);
}
void PutHttpHeader(const std::string& Name, const std::string& Value) {
  Engine().PutHttpHeader(Name, Value);
}
void TerminateHttpHeader() {
  Engine().TerminateHttpHeader();
}
int ReadBinary(void* Buffer, int Len) {
  return Engine().ReadBinary(Buffer, Len);
}
std::string ServerVar(const std::string& Name) {
  return Engine().ServerVar(Name);
}
std::string FormVar(const std::string& Name, const std::string& Default) {
  return Engine().FormVar(Name, Default);
}
std::unique_ptr<TStringList> FormVarNames() {
  return Engine().FormVarNames();
}
std::string AuthType() {
  return Engine().GetAuthType();
}
std::string GatewayInterface() {
  return Engine().GetGatewayInterface();
}
std::string ServerName() {
  return Engine().GetServerName();
}
std::string ServerPort() {
  return Engine().GetServerPort();
}
bool ServerPortSecure() {
  return Engine().GetServerPortSecure();
}
std::string ServerSoftware() {
  return Engine().GetServerSoftware();
}
std::string ServerProtocol() {
  return Engine().GetServerProtocol();
}
std::string RequestMethod() {
  return Engine().GetRequestMethod();
}
std::string PathInfo() {
  return Engine().GetPathInfo();
}
std::string PathTranslated() {
  return Engine().GetPathTranslated();
}
std::string ScriptName() {
  return Engine().GetScriptName();
}
std::string QueryString() {
  return Engine().GetQueryString();
}
std::string RemoteHost() {
  return Engine().GetRemoteHost();
}
std::string RemoteAddr() {
  return Engine().GetRemoteAddr();
}
// A second name for RemoteAddr; both read the engine's GetRemoteAddr.
std::string RemoteAddress() {
  return Engine().GetRemoteAddr();
}
std::string RemoteIdent() {
  return Engine().GetRemoteIdent();
}
std::string ContentType() {
  return Engine().GetContentType();
}
int ContentLength() {
  return Engine().GetContentLength();
}
std::string URL() {
  return Engine().GetURL();
}
std::string UserAgent() {
  return Engine().GetUserAgent();
}
std::string HttpCookie() {
  return Engine().GetHttpCookie();
}
std::string HttpReferer() {
  return Engine().GetHttpReferer();
}
std::string ExecutablePath() {
  return Engine().GetExecutablePath();
}
// The handle comes from the current engine's CriticalCreate and is opaque here. CriticalEnter,
// CriticalExit and CriticalTerminate each pass it to whichever engine is current when they are
// called.
void* CriticalCreate() {
  return Engine().CriticalCreate();
}
void CriticalEnter(void* P) {
  Engine().CriticalEnter(P);
}
void CriticalExit(void* P) {
  Engine().CriticalExit(P);
}
void CriticalTerminate(void* P) {
  Engine().CriticalTerminate(P);
}
// Each session function works on the session of the current engine, looked up again on every call,
// so they all see one session only while that engine stays current.
void StartSession(TDateTime Expires) {
  Engine().StartSession(Expires);
}
void StopSession() {
  Engine().StopSession();
}
TDateTime SessionTimeout() {
  return Engine().SessionTimeout();
}
std::string SessionVar(const std::string& Name, const std::string& Default) {
  return Engine().SessionVar(Name, Default);
}
std::unique_ptr<TStringList> SessionVarNames() {
  return Engine().SessionVarNames();
}
void SetSessionVar(const std::string& Name, const std::string& Value) {
  Engine().SetSessionVar(Name, Value);
}
void RemoveSessionVar(const std::string& Name) {
  Engine().RemoveSessionVar(Name);
}
void RemoveSessionVars() {
  Engine().RemoveSessionVars();
}

// The form always posts, with Action placed between the quotes as given. Nothing records that a
// form is open, so each StartForm needs its own EndForm.
void StartForm(const std::string& Action) {
  Engine().PutLine("<FORM METHOD=\"POST\" ACTION=\"" + Action + "\">");
}
void EndForm() {
  Engine().PutLine("</FORM>");
}
// SubmitButton and ResetButton go through Button, so an empty Value omits VALUE for both.
// RadioButton and CheckBox go through Choice.
void SubmitButton(const std::string& Name, const std::string& Value) {
  Button("SUBMIT", Name, Value);
}
void ResetButton(const std::string& Name, const std::string& Value) {
  Button("RESET", Name, Value);
}
void RadioButton(const std::string& Name, const std::string& Value, bool Checked) {
  Choice("RADIO", Name, Value, Checked);
}
void CheckBox(const std::string& Name, const std::string& Value, bool Checked) {
  Choice("CHECKBOX", Name, Value, Checked);
}

}  // namespace Orvanta
