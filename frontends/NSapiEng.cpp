/*
 * Binds the server's NSAPI library at run time and serves each request the server passes to the
 * exported ExecuteNsapi through the engine constructed last. InitNsapi fills the binding variables
 * once, under a lock, and only when the program was marked as a library. Each request is wrapped
 * in a TNsapiRequest that the engine's accessors find again through CurrentRequest. Input is read
 * from the session's network buffer and the request's parameter blocks. Headers go into the
 * server's response-header block, and TerminateHttpHeader hands that block to the server before
 * the body is written to the connection.
 */
#include "NSapiEng.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

#include "../engine/FormFields.hpp"
#include "../engine/RequestContext.hpp"
#include "../platform/DynamicLibrary.hpp"
#include "../platform/Environment.hpp"

namespace Orvanta::Nsapi {
// Each binding named in NsapiBindings.hpp becomes a variable that starts as null; InitNsapi later
// fills every one from the same list.
#define NSAPI_ENTRY(Variable, Name, Type) Type Variable = nullptr;
#include "NsapiBindings.hpp"
#undef NSAPI_ENTRY
}  // namespace Orvanta::Nsapi

using namespace Orvanta::Nsapi;

namespace Orvanta {

namespace {

// Written by each engine's constructor and cleared only by that same engine's destructor.
std::atomic<TNSAPIEngine*> TheEngine{nullptr};
std::atomic<bool> NsapiValid{false};

// The server library's names, newest first.
const char* const ServerLibraries[] = {"ns-httpd40.so", "ns-httpd30.so", "ns-httpd20.so"};

// Tries each library name, newest first: first the bare name, then that name in each system
// library folder, before moving on to the next older name.
Platform::TLibraryHandle OpenServerLibrary() {
  for (const char* Name : ServerLibraries) {
    if (auto Handle = Platform::LoadLibrary(Name, false)) return Handle;
    for (const char* const* Folder = Platform::SystemLibraryFolders(); *Folder != nullptr; ++Folder)
      if (auto Handle = Platform::LoadLibrary(std::string(*Folder) + "/" + Name, false))
        return Handle;
  }
  return nullptr;
}

// A name as exported, or with the "INT" prefix the server exports most functions under.
void* Find(Platform::TLibraryHandle Library, const std::string& Name) {
  // Tries the name as written; if that fails, tries it again with the "INT" prefix.
  if (void* Address = Platform::GetProcAddress(Library, Name)) return Address;
  return Platform::GetProcAddress(Library, "INT" + Name);
}

// What the engine keeps of one request.
class TNsapiRequest : public TFormRequest {
 public:
  TNsapiRequest(pblock* APb, Session* ASn, Request* ARq) : ParamBlock(APb), Sn(ASn), Rq(ARq) {}
  pblock* ParamBlock;
  Session* Sn;
  Request* Rq;
  bool ClientGone = false;
};

// Null when the current request did not come in through ExecuteNsapi.
TNsapiRequest* NsapiRequest() {
  return dynamic_cast<TNsapiRequest*>(CurrentRequest().FrontEnd.get());
}

// A parameter's value, asked first whether it exists; empty when it does not.
std::string Parameter(pblock* Block, const char* Name) {
  // Without the lookup functions every parameter reads as empty, so callers need no separate check
  // for an unbound library.
  if (Block == nullptr || _pblock_fr == nullptr || pblock_findval == nullptr) return {};
  if (pblock_find(Name, Block) == nullptr) return {};
  const char* Value = pblock_findval(Name, Block);
  return Value != nullptr ? Value : "";
}

}  // namespace

bool InitNsapi() {
  static std::mutex Lock;
  std::lock_guard<std::mutex> Guard(Lock);
  // A second caller, or a caller that has already bound the library, returns here without loading
  // the library again.
  if (net_write != nullptr) return true;
  if (!Platform::ModuleIsLibrary()) return false;
  Platform::TLibraryHandle Library = OpenServerLibrary();
  if (Library == nullptr) return false;
#define NSAPI_ENTRY(Variable, Name, Type) Variable = reinterpret_cast<Type>(Find(Library, Name));
#include "NsapiBindings.hpp"
#undef NSAPI_ENTRY
  // Tries once more, by the name "pblock_fr", if the table left this binding null.
  if (_pblock_fr == nullptr)
    _pblock_fr = reinterpret_cast<NsapiPblockFr>(Find(Library, "pblock_fr"));
  // Validity depends on net_write alone: without it no answer can reach the client.
  NsapiValid = net_write != nullptr;
  return NsapiValid;
}

TNSAPIEngine* NsapiEngine() {
  return TheEngine.load();
}

TNSAPIEngine::TNSAPIEngine(TComponent* AOwner) : THttpEngine(AOwner) {
  TheEngine.store(this);
  InitNsapi();
  // Becomes the current engine only when the binding succeeded; ExecuteNsapi makes it current
  // again for every request anyway.
  if (!Designing() && ValidEngine()) SetCurrentHttpEngine(this);
}

TNSAPIEngine::~TNSAPIEngine() {
  TNSAPIEngine* Self = this;
  // Clears the pointer only if it still points at this engine, so destroying an older engine
  // cannot clear a newer one.
  TheEngine.compare_exchange_strong(Self, nullptr);
}

TNSAPIEngine* TNSAPIEngine::CreateEngine(TComponent* AOwner, const TEngineSettings& Settings) {
  auto* Engine = new TNSAPIEngine(AOwner);
  ApplyEngineSettings(*Engine, Settings);
  return Engine;
}

int TNSAPIEngine::ExecuteNsapi(pblock* pb, Session* sn, Request* rq) {
  SetCurrentHttpEngine(this);
  ExecuteRequest(std::make_unique<TNsapiRequest>(pb, sn, rq));
  // Always answers REQ_PROCEED, whatever happened in the request.
  return REQ_PROCEED;
}

bool TNSAPIEngine::ValidEngine() {
  return NsapiValid;
}

void TNSAPIEngine::InitRequest() {
  // Covers an engine created before the library could be bound.
  if (net_write == nullptr) InitNsapi();
  if (TNsapiRequest* Request = NsapiRequest()) Request->FormData = ReadStdin();
  // exchange makes sure OnFirstExecRequest fires for only one request, even when several threads
  // start requests at once.
  if (FFirstRequest.exchange(false) && OnFirstExecRequest) OnFirstExecRequest(this);
  if (OnExecRequest) OnExecRequest(this);
}

std::string TNSAPIEngine::ReadStdin() {
  const std::string Method = GetRequestMethod();
  if (Method == "GET") return GetQueryString();
  if (Method != "POST") return {};
  const int Length = StrToInt(ServerVar("content-length"));
  // This check comes before the length-zero test. For example, a length of 5000 with an
  // AutoReadLimit of 4096 is logged and gives an empty form.
  if (Length > AutoReadLimit) {
    Log("Content length exceeds AutoReadLimit");
    return {};
  }
  if (Length <= 0) return {};
  std::string Form;
  if (UpperCase(ServerVar("CONTENT_TYPE")).find("MULTIPART/FORM-DATA;") != std::string::npos) {
    ReadMultiPartFormData(Form);
    return Form;
  }
  // A body of 10 bytes of which only 6 arrive gives 6 bytes. If byte 3 of those is zero, the form
  // is cut to 3 bytes.
  Form.resize(static_cast<size_t>(Length));
  const int Read = ReadBinary(Form.data(), Length);
  Form.resize(Read > 0 ? static_cast<size_t>(Read) : 0);
  const size_t Zero = Form.find('\0');
  if (Zero != std::string::npos) Form.resize(Zero);
  return Form;
}

// Bytes left in the buffer are copied at once; netbuf_getc refills it from the server.
int TNSAPIEngine::ReadBinary(void* Buffer, int Len) {
  TNsapiRequest* Request = NsapiRequest();
  // Answers 0, reading nothing, when there is no NSAPI request or the session has no input buffer.
  if (Request == nullptr || Len <= 0 || Request->Sn->inbuf == nullptr) return 0;
  netbuf* In = Request->Sn->inbuf;
  auto* Out = static_cast<unsigned char*>(Buffer);
  int Served = 0;
  while (Served < Len) {
    if (In->pos < In->cursize && In->inbuf != nullptr) {
      // With Len 100 and 30 bytes still buffered, all 30 are copied at once. The next pass calls
      // netbuf_getc, which refills the buffer and returns one byte; the passes after that copy
      // from the refilled buffer again.
      const int N = std::min(Len - Served, In->cursize - In->pos);
      std::memcpy(Out + Served, In->inbuf + In->pos, static_cast<size_t>(N));
      In->pos += N;
      Served += N;
      continue;
    }
    const int C = netbuf_getc(In);
    // A partial read returns the count so far; the caller cannot tell end of data from an error.
    if (C == IO_EOF || C == IO_ERROR) break;
    Out[Served++] = static_cast<unsigned char>(C);
  }
  return Served;
}

std::string TNSAPIEngine::ServerVar(const std::string& Name) {
  // The normalised key is used only to recognise the script-name aliases; the blocks below are
  // searched with Name exactly as given, and their names are case-sensitive.
  std::string Key = UpperCase(Name);
  std::replace(Key.begin(), Key.end(), ' ', '_');
  if (Key == "SCRIPT_NAME" || Key == "EXECUTABLE_PATH") return GetScriptName();
  TNsapiRequest* Request = NsapiRequest();
  if (Request == nullptr || pblock_findval == nullptr || _pblock_fr == nullptr) return {};
  Session* Sn = Request->Sn;
  // The first block that holds the name wins, in this order: request line, server values, request
  // headers, response headers, client, then the service's own parameters.
  for (pblock* Block : {Request->Rq->reqpb, Request->Rq->vars, Request->Rq->headers,
                        Request->Rq->srvhdrs, Sn->client, Request->ParamBlock}) {
    if (Block != nullptr && pblock_find(Name.c_str(), Block) != nullptr) {
      const char* Value = pblock_findval(Name.c_str(), Block);
      return Value != nullptr ? Value : "";
    }
  }
  if (request_header == nullptr) return {};
  // Copied because request_header takes a writable name.
  std::string Asked = Name;
  char* Value = nullptr;
  if (request_header(Asked.data(), &Value, Sn, Request->Rq) == REQ_PROCEED && Value != nullptr)
    return Value;
  return {};
}

std::string TNSAPIEngine::FormVar(const std::string& Name, const std::string& Default) {
  TNsapiRequest* Request = NsapiRequest();
  return Request != nullptr ? Request->Fields().Value(Name, Default) : Default;
}

std::unique_ptr<TStringList> TNSAPIEngine::FormVarNames() {
  TNsapiRequest* Request = NsapiRequest();
  return Request != nullptr ? Request->Fields().Names() : std::make_unique<TStringList>();
}

void TNSAPIEngine::Write(const void* Buffer, int Len) {
  // While output is buffered and not being flushed, the text is only kept by the base engine; it
  // is sent later.
  if (Len <= 0 || (BufferedOutput && !IsFlashing()) || net_write == nullptr) return;
  TNsapiRequest* Request = NsapiRequest();
  if (Request == nullptr || Request->ClientGone) return;
  // After one short write the client is treated as gone, and all later writes for this request are
  // dropped.
  if (net_write(Request->Sn->csd, static_cast<const char*>(Buffer), Len) != Len)
    Request->ClientGone = true;
}

void TNSAPIEngine::Put(const std::string& S) {
  // The base engine records the text first; the text is then sent to the client when Write's
  // conditions allow it.
  THttpEngine::Put(S);
  Write(S.data(), static_cast<int>(S.size()));
}

void TNSAPIEngine::PutBinary(const void* Buffer, int Len) {
  THttpEngine::PutBinary(Buffer, Len);
  Write(Buffer, Len);
}

// The header goes to the server's response-header block, which the server sends when the
// answer starts; so no status line is written here. The same checks as for every engine keep
// a visitor's text from adding header lines.
void TNSAPIEngine::PutHttpHeader(const std::string& Name, const std::string& Value) {
  if (!IsHttpToken(Name))
    throw Exception("TNSAPIEngine: the header name \"" + Name + "\" is not an HTTP token");
  if (Value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
    throw Exception("TNSAPIEngine: the value of header " + Name + " holds a line break");
  TNsapiRequest* Request = NsapiRequest();
  if (Request == nullptr || pblock_nvinsert == nullptr || _pblock_fr == nullptr) return;
  pblock* Headers = Request->Rq->srvhdrs;
  // The old entry is removed and freed first, so that only one header of this name remains in the
  // block.
  if (pb_param* Old = pblock_remove(Name.c_str(), Headers)) {
    if (param_free != nullptr) param_free(Old);
  }
  pblock_nvinsert(Name.c_str(), Value.c_str(), Headers);
  CurrentRequest().HeaderStarted = true;
}

// The status: the one a "Status" header names (as the engine's error answer writes it), 302
// for a redirect, else 200. The server writes the status line and the header block.
void TNSAPIEngine::TerminateHttpHeader() {
  if (BufferedOutput && !IsFlashing()) return;
  TNsapiRequest* Request = NsapiRequest();
  if (Request == nullptr || http_status == nullptr || http_start_response == nullptr) return;
  pblock* Headers = Request->Rq->srvhdrs;
  int Status = 200;
  std::string Reason;
  // Both spellings are removed, so neither reaches the server's header block. When both hold a
  // valid code, the lowercase one wins.
  for (const char* Name : {"Status", "status"}) {
    if (pb_param* Given = pblock_remove(Name, Headers)) {
      const std::string Text = Given->value != nullptr ? Given->value : "";
      if (param_free != nullptr) param_free(Given);
      // "404 Not Found" gives 404 with the reason "Not Found". A text such as "OK" gives 0 and
      // leaves the status at 200.
      const int Code = StrToIntDef(Text.substr(0, 3), 0);
      if (Code >= 100 && Code <= 999) {
        Status = Code;
        Reason = Trim(Text.substr(3));
      }
    }
  }
  // A Location header turns only the default 200 into 302; an explicit status is kept.
  if (Status == 200 &&
      (Parameter(Headers, "Location") != "" || Parameter(Headers, "location") != ""))
    Status = 302;
  // An empty reason is passed as null rather than as an empty string.
  http_status(Request->Sn, Request->Rq, Status, Reason.empty() ? nullptr : Reason.c_str());
  http_start_response(Request->Sn, Request->Rq);
  CurrentRequest().OutputSent = true;
}

void* TNSAPIEngine::CriticalCreate() {
  // Uses the server's critical sections when they are bound, and the base engine's otherwise.
  // Enter, Exit and Terminate choose the same way, so a handle is always used with the kind that
  // made it.
  return crit_init != nullptr ? crit_init() : THttpEngine::CriticalCreate();
}
void TNSAPIEngine::CriticalEnter(void* P) {
  // A null handle is ignored.
  if (P == nullptr) return;
  if (crit_enter != nullptr)
    crit_enter(P);
  else
    THttpEngine::CriticalEnter(P);
}
void TNSAPIEngine::CriticalExit(void* P) {
  if (P == nullptr) return;
  if (crit_exit != nullptr)
    crit_exit(P);
  else
    THttpEngine::CriticalExit(P);
}
void TNSAPIEngine::CriticalTerminate(void* P) {
  if (P == nullptr) return;
  if (crit_terminate != nullptr)
    crit_terminate(P);
  else
    THttpEngine::CriticalTerminate(P);
}

namespace {
// These helpers answer empty when no NSAPI request is current or when the name is absent from its
// block.
std::string RequestLine(const char* Name) {
  TNsapiRequest* Request = NsapiRequest();
  return Request != nullptr ? Parameter(Request->Rq->reqpb, Name) : "";
}
std::string RequestHeader(const char* Name) {
  TNsapiRequest* Request = NsapiRequest();
  return Request != nullptr ? Parameter(Request->Rq->headers, Name) : "";
}
std::string Client(const char* Name) {
  TNsapiRequest* Request = NsapiRequest();
  return Request != nullptr ? Parameter(Request->Sn->client, Name) : "";
}
}  // namespace

std::string TNSAPIEngine::GetRequestMethod() {
  return RequestLine("method");
}
std::string TNSAPIEngine::GetQueryString() {
  return RequestLine("query");
}
std::string TNSAPIEngine::GetExecutablePath() {
  return RequestLine("uri");
}
std::string TNSAPIEngine::GetScriptName() {
  // The script name and the executable path are both the request's URI.
  return GetExecutablePath();
}
std::string TNSAPIEngine::GetServerProtocol() {
  return RequestLine("protocol");
}
std::string TNSAPIEngine::GetUserAgent() {
  return RequestHeader("user-agent");
}
std::string TNSAPIEngine::GetHttpCookie() {
  return RequestHeader("cookie");
}
std::string TNSAPIEngine::GetContentType() {
  return RequestHeader("content-type");
}
std::string TNSAPIEngine::GetRemoteAddr() {
  return Client("ip");
}
std::string TNSAPIEngine::GetRemoteHost() {
  return Client("dns");
}

int TNSAPIEngine::GetContentLength() {
  // A missing or non-numeric length gives 0.
  return StrToIntDef(ServerVar("content-length"), 0);
}

}  // namespace Orvanta

// ---- Exported functions -----------------------------------------------------------------

extern "C" {

int ExecuteNsapi(pblock* pb, Session* sn, Request* rq) {
  Orvanta::TNSAPIEngine* Engine = Orvanta::NsapiEngine();
  // Without an engine, session or request, the server is told the request was aborted.
  if (Engine == nullptr || sn == nullptr || rq == nullptr) return REQ_ABORTED;
  return Engine->ExecuteNsapi(pb, sn, rq);
}

int server_fasttrack() {
  if (MAGNUS_VERSION_STRING == nullptr) return 0;
  const char* Version = MAGNUS_VERSION_STRING();
  // Only an exact match of the whole version string counts; any other version gives 0.
  return Version != nullptr && std::strcmp(Version, "Netscape-FastTrack/2.0b4") == 0;
}

int server_enterprise() {
  if (MAGNUS_VERSION_STRING == nullptr) return 0;
  const char* Version = MAGNUS_VERSION_STRING();
  return Version != nullptr && std::strcmp(Version, "Netscape-Enterprise/2.0b4") == 0;
}

pb_param* pblock_find(const char* name, pblock* pb) {
  // find and remove are the same bound lookup, differing only in the remove flag.
  return _pblock_fr != nullptr ? _pblock_fr(name, pb, 0) : nullptr;
}

pb_param* pblock_remove(const char* name, pblock* pb) {
  return _pblock_fr != nullptr ? _pblock_fr(name, pb, 1) : nullptr;
}

int netbuf_getc(netbuf* buf) {
  if (buf == nullptr) return IO_ERROR;
  // A buffered byte is read as unsigned, so it is 0..255 and never equals IO_EOF or IO_ERROR.
  // Otherwise netbuf_next is asked with a timeout argument of 1.
  if (buf->pos != buf->cursize && buf->inbuf != nullptr) return buf->inbuf[buf->pos++];
  return netbuf_next != nullptr ? netbuf_next(buf, 1) : IO_ERROR;
}

int CINFO_HASH(const char* s) {
  // "Text" gives 't' - 'a' = 19. A null string or one that starts with a non-letter gives 26.
  if (s == nullptr || !std::isalpha(static_cast<unsigned char>(s[0]))) return 26;
  return std::tolower(static_cast<unsigned char>(s[0])) - 'a';
}

// Does nothing and always answers 0.
int request_loadheaders(Session*, Request*) {
  return 0;
}

}  // extern "C"
