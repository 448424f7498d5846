#include "IsapiEng.hpp"

#include <algorithm>
#include <cstring>

#include "../engine/FormFields.hpp"
#include "../engine/RequestContext.hpp"
#include "../platform/Environment.hpp"
#include "Isapiexp.hpp"

namespace Orvanta {

namespace {

std::atomic<TISAPIEngine*> TheEngine{nullptr};

// The request on this thread: its control block while an extension request runs, else the
// context of the filter notification being delivered.
thread_local EXTENSION_CONTROL_BLOCK* ControlBlock = nullptr;
thread_local HTTP_FILTER_CONTEXT* FilterContext = nullptr;
thread_local DWORD NotificationType = 0;
// Filter mode: the form text found in the raw request, the text written during a send-raw-data
// notification, and the request's "Cookie:" header (after the name) as the raw data showed it.
thread_local std::string FilterFormText;
thread_local std::string SentRawText;
thread_local std::string CookieHeader;

// Room first offered for a server variable's value; a longer one is asked for again with the
// size the server reports, up to MaxVariableSize.
constexpr DWORD VariableBufferSize = 513;
constexpr DWORD MaxVariableSize = 16u << 20;
constexpr size_t MaxCookieHeader = 4096;

// What the engine keeps of one extension request.
class TIsapiRequest : public TFormRequest {
 public:
  TIsapiRequest(EXTENSION_CONTROL_BLOCK* AControlBlock, std::string* AFailure)
      : Block(AControlBlock), Failure(AFailure) {}
  EXTENSION_CONTROL_BLOCK* Block;
  std::string* Failure;   // receives the message of a failure no handler took
  DWORD PreloadPos = 0;   // next byte of lpbData to serve
  DWORD UnreadCount = 0;  // bytes still to fetch with ReadClient
  bool ClientGone = false;
};

TIsapiRequest* IsapiRequest() {
  return dynamic_cast<TIsapiRequest*>(CurrentRequest().FrontEnd.get());
}

// Asks Get for a variable with a buffer of VariableBufferSize bytes, and again with the size
// the server asks for when the value did not fit, so that no value is cut.
template <typename Getter>
std::string AskServer(Getter Get) {
  std::string Buffer(VariableBufferSize, '\0');
  for (;;) {
    DWORD Size = static_cast<DWORD>(Buffer.size());
    if (Get(Buffer.data(), &Size)) {
      if (Size == 0) return {};
      Buffer.resize(std::min<size_t>(Size, Buffer.size()));
      return Buffer.substr(0, Buffer.find('\0'));
    }
    if (Size <= Buffer.size() || Size > MaxVariableSize) return {};
    Buffer.assign(Size, '\0');
  }
}

bool StartsWith(const std::string& S, const char* Prefix) {
  return S.compare(0, std::strlen(Prefix), Prefix) == 0;
}

// Reads the form text and the cookie out of a raw request (request line, header lines, blank
// line, body). The data may hold anything: the scan never passes Length, and stops at a zero
// byte as at the end.
void ScanRawRequest(const char* Data, size_t Length) {
  FilterFormText.clear();
  CookieHeader.clear();  // a cookie seen in another visitor's request must never be taken
  const size_t End = static_cast<size_t>(std::find(Data, Data + Length, '\0') - Data);
  bool Post = false, UrlEncoded = false, First = true;
  size_t Pos = 0;
  while (Pos < End) {
    size_t LineEnd = Pos;
    while (LineEnd < End && Data[LineEnd] != '\n') ++LineEnd;
    const std::string Raw(Data + Pos, LineEnd - Pos);
    Pos = LineEnd < End ? LineEnd + 1 : End;
    if (Raw.empty() || Raw[0] == '\r') break;  // the blank line ends the header
    const std::string Line = Trim(Raw);
    const std::string Upper = UpperCase(Line);
    if (First) {
      First = false;
      Post = StartsWith(Upper, "POST");
      const size_t Query = Line.find('?', 1);
      if (Query != std::string::npos) {
        const size_t Blank = Line.find(' ', Query);
        FilterFormText =
            Blank == std::string::npos ? "" : Line.substr(Query + 1, Blank - Query - 1);
      }
      continue;
    }
    if (Post && StartsWith(Upper, "CONTENT-TYPE:"))
      UrlEncoded = Upper.find("URLENCODED") != std::string::npos;
    if (StartsWith(Upper, "COOKIE:")) CookieHeader = Line.substr(7, MaxCookieHeader);
  }
  if (Post && UrlEncoded) FilterFormText += "&" + Trim(std::string(Data + Pos, End - Pos));
}

}  // namespace

TISAPIEngine* IsapiEngine() {
  return TheEngine.load();
}

TISAPIEngine::TISAPIEngine(TComponent* AOwner) : THttpEngine(AOwner) {
  if (!Designing()) TheEngine.store(this);
}

TISAPIEngine::~TISAPIEngine() {
  TISAPIEngine* Self = this;
  TheEngine.compare_exchange_strong(Self, nullptr);
}

TISAPIEngine* TISAPIEngine::CreateEngine(TComponent* AOwner, const TEngineSettings& Settings,
                                         THttpExtensionVersionEvent OnHttpExtensionVersion,
                                         THttpFilterProcEvent OnHttpFilterProc,
                                         THttpFilterVersionEvent OnHttpFilterVersion) {
  auto* Engine = new TISAPIEngine(AOwner);
  ApplyEngineSettings(*Engine, Settings);
  Engine->OnHttpExtensionVersion = std::move(OnHttpExtensionVersion);
  Engine->OnHttpFilterProc = std::move(OnHttpFilterProc);
  Engine->OnHttpFilterVersion = std::move(OnHttpFilterVersion);
  return Engine;
}

EXTENSION_CONTROL_BLOCK* TISAPIEngine::GetExtensionControlBlock() {
  return ControlBlock;
}

bool TISAPIEngine::ValidEngine() {
  return Platform::ModuleIsLibrary();
}

void TISAPIEngine::InitRequest() {
  if (ValidEngine() && !FLoaded.exchange(true)) THttpEngine::Loaded();
  TIsapiRequest* Request = IsapiRequest();
  if (Request != nullptr) Request->FormData = ReadStdin();
  if (FFirstRequest.exchange(false) && OnFirstExecRequest) OnFirstExecRequest(this);
  if (OnExecRequest) OnExecRequest(this);
}

void TISAPIEngine::ExitRequest() {
  THttpEngine::ExitRequest();
  TIsapiRequest* Request = IsapiRequest();
  if (Request != nullptr && Request->Failure != nullptr)
    *Request->Failure = CurrentRequest().UnhandledError;
}

std::string TISAPIEngine::ReadStdin() {
  TIsapiRequest* Request = IsapiRequest();
  if (Request == nullptr) return {};
  EXTENSION_CONTROL_BLOCK* Block = Request->Block;
  Request->PreloadPos = 0;
  Request->UnreadCount = Block->cbTotalBytes - std::min(Block->cbAvailable, Block->cbTotalBytes);
  std::string Result;
  if (UpperCase(ServerVar("CONTENT_TYPE")).find("MULTIPART/FORM-DATA;") != std::string::npos) {
    if (AutoReadInput) ReadMultiPartFormData(Result);
  } else {
    if (Block->lpbData != nullptr) {
      const char* Data = reinterpret_cast<const char*>(Block->lpbData);
      const size_t Available = std::min(Block->cbAvailable, Block->cbTotalBytes);
      Result.assign(Data, std::find(Data, Data + Available, '\0'));
    }
    if (AutoReadLimit < static_cast<int64_t>(Request->UnreadCount)) {
      Log("Content length exceeds AutoReadLimit");
      return Result;
    }
    // The rest of the body, however the server hands it out (a read may return less than
    // asked); a failed read keeps what arrived.
    if (Request->UnreadCount > 0 && AutoReadInput) {
      std::string Rest(Request->UnreadCount, '\0');
      size_t Got = 0;
      while (Got < Rest.size()) {
        DWORD N = static_cast<DWORD>(std::min<size_t>(Rest.size() - Got, IsapiReadStep));
        if (!Block->ReadClient(Block->ConnID, Rest.data() + Got, &N) || N == 0) break;
        Got += std::min<size_t>(N, Rest.size() - Got);
      }
      Request->UnreadCount -= static_cast<DWORD>(Got);
      Rest.resize(Got);
      Result += Rest.substr(0, Rest.find('\0'));
    }
  }
  const std::string Query = GetQueryString();
  if (!Query.empty()) Result = Result.empty() ? Query : Result + "&" + Query;
  return Result;
}

int TISAPIEngine::ReadBinary(void* Buffer, int Len) {
  TIsapiRequest* Request = IsapiRequest();
  if (Request == nullptr || Len <= 0) return 0;
  EXTENSION_CONTROL_BLOCK* Block = Request->Block;
  char* Out = static_cast<char*>(Buffer);
  int Served = 0;
  const DWORD Available = std::min(Block->cbAvailable, Block->cbTotalBytes);
  if (Block->lpbData != nullptr && Request->PreloadPos < Available) {
    const int N = static_cast<int>(std::min<DWORD>(Available - Request->PreloadPos, Len));
    std::memcpy(Out, Block->lpbData + Request->PreloadPos, static_cast<size_t>(N));
    Request->PreloadPos += static_cast<DWORD>(N);
    Served = N;
  }
  while (Served < Len) {
    DWORD N = static_cast<DWORD>(std::min(Len - Served, IsapiReadStep));
    const DWORD Asked = N;
    if (!Block->ReadClient(Block->ConnID, Out + Served, &N) || N == 0) return -1;
    Served += static_cast<int>(std::min(N, Asked));
  }
  return Served;
}

int TISAPIEngine::GetContentLength() {
  TIsapiRequest* Request = IsapiRequest();
  return Request != nullptr ? static_cast<int>(Request->Block->cbTotalBytes) : 0;
}

// A drive path ("C:\site\app.dll") yields the URL path of its last folder and file
// ("/site/app.dll"); anything else is the script name as the server gave it.
std::string TISAPIEngine::GetExecutablePath() {
  std::string Path = ServerVar("SCRIPT NAME");
  if (Path.size() < 3 || Path[1] != ':' || Path[2] != '\\') return Path;
  std::replace(Path.begin(), Path.end(), '\\', '/');
  const size_t Last = Path.rfind('/');
  const size_t SecondLast = Last == 0 ? std::string::npos : Path.rfind('/', Last - 1);
  return SecondLast == std::string::npos ? Path : Path.substr(SecondLast);
}

std::string TISAPIEngine::ServerVar(const std::string& Name) {
  std::string Key = UpperCase(Name);
  std::replace(Key.begin(), Key.end(), ' ', '_');
  if (Key == "EXECUTABLE_PATH") Key = "SCRIPT_NAME";
  if (EXTENSION_CONTROL_BLOCK* Block = ControlBlock) {
    auto Field = [](const char* Value) { return std::string(Value != nullptr ? Value : ""); };
    if (Key == "QUERY_STRING") return Field(Block->lpszQueryString);
    if (Key == "PATH_INFO") return Field(Block->lpszPathInfo);
    if (Key == "PATH_TRANSLATED") return Field(Block->lpszPathTranslated);
    return AskServer([&](char* Buffer, DWORD* Size) {
      return Block->GetServerVariable(Block->ConnID, Key.c_str(), Buffer, Size);
    });
  }
  HTTP_FILTER_CONTEXT* Context = FilterContext;
  if (Context == nullptr) return {};
  std::string Value = AskServer([&](char* Buffer, DWORD* Size) {
    return Context->GetServerVariable(Context, Key.c_str(), Buffer, Size);
  });
  // Before the server has parsed the header, the cookie is the one the raw data showed.
  if (Value.empty() && Key == "HTTP_COOKIE" && NotificationType == SF_NOTIFY_PREPROC_HEADERS)
    Value = Trim(CookieHeader);
  return Value;
}

std::string TISAPIEngine::FormVar(const std::string& Name, const std::string& Default) {
  if (TIsapiRequest* Request = IsapiRequest()) return Request->Fields().Value(Name, Default);
  return TFormFields(FilterFormText, nullptr).Value(Name, Default);
}

std::unique_ptr<TStringList> TISAPIEngine::FormVarNames() {
  if (TIsapiRequest* Request = IsapiRequest()) return Request->Fields().Names();
  return TFormFields(FilterFormText, nullptr).Names();
}

void TISAPIEngine::WriteToServer(const void* Buffer, int Len) {
  if (Len <= 0) return;
  if (EXTENSION_CONTROL_BLOCK* Block = ControlBlock) {
    TIsapiRequest* Request = IsapiRequest();
    if (Request == nullptr || Request->ClientGone) return;
    DWORD N = static_cast<DWORD>(Len);
    if (!Block->WriteClient(Block->ConnID, Buffer, &N, 0)) Request->ClientGone = true;
    return;
  }
  if (HTTP_FILTER_CONTEXT* Context = FilterContext) {
    DWORD N = static_cast<DWORD>(Len);
    Context->WriteClient(Context, Buffer, &N, 0);
  }
}

void TISAPIEngine::Put(const std::string& S) {
  if (ControlBlock != nullptr) {
    THttpEngine::Put(S);
    if (!BufferedOutput || IsFlashing()) WriteToServer(S.data(), static_cast<int>(S.size()));
    return;
  }
  // Filter mode: text written while the server sends raw data is kept, not sent.
  if (NotificationType == SF_NOTIFY_SEND_RAW_DATA)
    SentRawText += S;
  else
    WriteToServer(S.data(), static_cast<int>(S.size()));
}

void TISAPIEngine::PutBinary(const void* Buffer, int Len) {
  if (ControlBlock == nullptr) {
    WriteToServer(Buffer, Len);
    return;
  }
  THttpEngine::PutBinary(Buffer, Len);
  if (!BufferedOutput || IsFlashing()) WriteToServer(Buffer, Len);
}

// The server answers a redirect itself: the target goes to it whole (no fixed buffer), and
// the request's header counts as written, so that no automatic header follows it.
void TISAPIEngine::PutHttpHeader(const std::string& Name, const std::string& Value) {
  EXTENSION_CONTROL_BLOCK* Block = ControlBlock;
  if (Block == nullptr || UpperCase(Name) != "LOCATION") {
    THttpEngine::PutHttpHeader(Name, Value);
    return;
  }
  if (Value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
    throw Exception("TISAPIEngine: a redirect target must not hold a line break");
  TRequestContext& Request = CurrentRequest();
  Request.HeaderStarted = Request.HeaderWritten = Request.OutputSent = true;
  std::string Target = Value;
  DWORD Size = static_cast<DWORD>(Target.size());
  Block->ServerSupportFunction(Block->ConnID, HSE_REQ_SEND_URL_REDIRECT_RESP, Target.data(), &Size,
                               nullptr);
}

// ---- Entry points ----------------------------------------------------------------------

namespace {
// The description copied into a fixed field, always zero-terminated.
template <size_t N>
void CopyText(char (&Field)[N], const std::string& Text) {
  const size_t Length = std::min(Text.size(), N - 1);
  std::memcpy(Field, Text.data(), Length);
  Field[Length] = '\0';
}

constexpr DWORD Version20 = (HSE_VERSION_MAJOR << 16) | HSE_VERSION_MINOR;
}  // namespace

BOOL GetExtensionVersionx(HSE_VERSION_INFO* pVer) {
  TISAPIEngine* Engine = IsapiEngine();
  if (Engine == nullptr || pVer == nullptr) return 0;
  pVer->dwExtensionVersion = Version20;
  CopyText(pVer->lpszExtensionDesc, IsapiExtensionDescription);
  bool Result = true;
  if (Engine->OnHttpExtensionVersion) {
    try {
      int Version = static_cast<int>(pVer->dwExtensionVersion);
      std::string Description = IsapiExtensionDescription;
      Engine->OnHttpExtensionVersion(Version, Description, Result);
      pVer->dwExtensionVersion = static_cast<DWORD>(Version);
    } catch (const std::exception& Error) {
      Log(std::string("GetExtensionVersion: ") + Error.what());
      return 0;
    }
  }
  return Result ? 1 : 0;
}

DWORD HttpExtensionProcx(EXTENSION_CONTROL_BLOCK* ECB) {
  std::atomic_ref<BOOL>(TerminateAdvisory).store(0);
  TISAPIEngine* Engine = IsapiEngine();
  if (Engine == nullptr || ECB == nullptr) return HSE_STATUS_ERROR;
  if (!Engine->OnExecRequest) return HSE_STATUS_SUCCESS;
  // The block belongs to this call: a filter notification later on this thread must not
  // write through a block the server has already let go.
  struct Binding {
    explicit Binding(EXTENSION_CONTROL_BLOCK* Block) { ControlBlock = Block; }
    ~Binding() { ControlBlock = nullptr; }
  } Bound(ECB);
  SetCurrentHttpEngine(Engine);
  std::string Failure;
  Engine->ExecuteRequest(std::make_unique<TIsapiRequest>(ECB, &Failure));
  if (Failure.empty()) return HSE_STATUS_SUCCESS;
  CopyText(ECB->lpszLogData, Failure);
  return HSE_STATUS_ERROR;
}

BOOL TerminateExtensionx(DWORD) {
  TISAPIEngine* Engine = IsapiEngine();
  if (Engine != nullptr && Engine->OnLastExecRequest) {
    try {
      Engine->OnLastExecRequest(nullptr);
    } catch (const std::exception& Error) {
      Log(std::string("TerminateExtension: ") + Error.what());
    }
  }
  return std::atomic_ref<BOOL>(TerminateAdvisory).load() != 0 ? 1 : 0;
}

BOOL GetFilterVersionx(HTTP_FILTER_VERSION* pVer) {
  TISAPIEngine* Engine = IsapiEngine();
  if (Engine == nullptr || pVer == nullptr) return 0;
  try {
    SetCurrentHttpEngine(Engine);
    pVer->dwFlags = 0;
    pVer->dwFilterVersion = Version20;
    if (Engine->OnHttpFilterVersion) {
      int ServerVersion = static_cast<int>(pVer->dwServerFilterVersion);
      int FilterVersion = static_cast<int>(pVer->dwFilterVersion);
      int Flags = 0;
      std::string Description;
      bool Result = true;  // not consulted: a filter that asked for nothing gets nothing
      Engine->OnHttpFilterVersion(ServerVersion, FilterVersion, Description, Flags, Result);
      pVer->dwServerFilterVersion = static_cast<DWORD>(ServerVersion);
      pVer->dwFilterVersion = static_cast<DWORD>(FilterVersion);
      pVer->dwFlags = static_cast<DWORD>(Flags);
      CopyText(pVer->lpszFilterDesc, Description);
    }
    return 1;
  } catch (const std::exception& Error) {
    Log(std::string("GetFilterVersion: ") + Error.what());
    return 0;
  }
}

DWORD HttpFilterProcx(HTTP_FILTER_CONTEXT* pfc, DWORD Type, void* pvNotification) {
  int Result = static_cast<int>(SF_STATUS_REQ_NEXT_NOTIFICATION);
  TISAPIEngine* Engine = IsapiEngine();
  if (Engine == nullptr || pfc == nullptr) return static_cast<DWORD>(Result);
  try {
    SetCurrentHttpEngine(Engine);
    NotificationType = Type;
    FilterContext = pfc;
    if (Type == SF_NOTIFY_READ_RAW_DATA && pvNotification != nullptr) {
      const auto* Raw = static_cast<const HTTP_FILTER_RAW_DATA*>(pvNotification);
      if (Raw->pvInData != nullptr)
        ScanRawRequest(static_cast<const char*>(Raw->pvInData), Raw->cbInData);
    }
    if (Engine->OnHttpFilterProc)
      Engine->OnHttpFilterProc(*pfc, static_cast<int>(Type), pvNotification, Result);
  } catch (const std::exception& Error) {
    Log(std::string("HttpFilterProc: ") + Error.what());
  }
  FilterContext = nullptr;  // the server's context is valid during its notification only
  return static_cast<DWORD>(Result);
}

}  // namespace Orvanta
