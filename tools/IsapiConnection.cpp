#include "IsapiConnection.hpp"

#include <fcgiapp.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "HostRequest.hpp"

namespace Orvanta::Hosts {

namespace {

// Body bytes handed to the application with the control block, as a server reads them ahead
// with the request's header.
constexpr size_t PreloadLimit = 48 * 1024;

// The state of one request, reached from the connection handle (ConnID) of the control block
// and from the ServerContext of the filter context.
struct TConnection {
  explicit TConnection(FCGX_Request& Request) : Http(Request, PreloadLimit) {}
  THostRequest Http;
  std::string Method, Query, PathInfo, PathTranslated, ContentType;
  std::vector<std::unique_ptr<char[]>> Allocated;  // AllocMem blocks, freed with the request
};

TConnection& Of(HCONN Handle) {
  return *static_cast<TConnection*>(Handle);
}
TConnection& Of(HTTP_FILTER_CONTEXT* Context) {
  return *static_cast<TConnection*>(Context->ServerContext);
}

// Copies Value with its closing zero into Buffer when it fits; otherwise stores the size
// needed and answers false, so that the caller can ask again.
BOOL Deliver(const std::string& Value, void* Buffer, DWORD* Size) {
  if (Size == nullptr) return 0;
  const DWORD Needed = static_cast<DWORD>(Value.size() + 1);
  if (Buffer == nullptr || *Size < Needed) {
    *Size = Needed;
    return 0;
  }
  std::memcpy(Buffer, Value.c_str(), Needed);
  *Size = Needed;
  return 1;
}

// A server variable: the CGI variables the web server passed, and "URL" (the script's path
// with its path info) that FastCGI servers do not pass. Unknown names answer false, size 0.
BOOL Variable(TConnection& Connection, const char* Name, void* Buffer, DWORD* Size) {
  if (Name == nullptr || Size == nullptr) return 0;
  if (std::strcmp(Name, "URL") == 0)
    return Deliver(
        Connection.Http.ParamText("SCRIPT_NAME") + Connection.Http.ParamText("PATH_INFO"), Buffer,
        Size);
  const char* Value = Connection.Http.Param(Name);
  if (Value == nullptr) {
    *Size = 0;
    return 0;
  }
  return Deliver(Value, Buffer, Size);
}

BOOL GetServerVariable(HCONN Handle, const char* Name, void* Buffer, DWORD* Size) {
  return Variable(Of(Handle), Name, Buffer, Size);
}

BOOL WriteClient(HCONN Handle, const void* Buffer, DWORD* Bytes, DWORD) {
  if (Bytes == nullptr || (Buffer == nullptr && *Bytes > 0)) return 0;
  return Of(Handle).Http.Write(Buffer, *Bytes) ? 1 : 0;
}

BOOL ReadClient(HCONN Handle, void* Buffer, DWORD* Size) {
  if (Buffer == nullptr || Size == nullptr) return 0;
  const int N = Of(Handle).Http.Read(Buffer, static_cast<int>(std::min<DWORD>(*Size, 1u << 30)));
  *Size = N > 0 ? static_cast<DWORD>(N) : 0;
  return N >= 0 ? 1 : 0;
}

// The redirect: the target must be one header value, and nothing may have been written.
BOOL ServerSupportFunction(HCONN Handle, DWORD Request, void* Buffer, DWORD* Size, DWORD*) {
  if (Request != HSE_REQ_SEND_URL_REDIRECT_RESP || Buffer == nullptr) return 0;
  const char* Text = static_cast<const char*>(Buffer);
  const size_t Length = Size != nullptr ? strnlen(Text, *Size) : std::strlen(Text);
  const std::string Target(Text, Length);
  if (Target.empty() || !IsHeaderLine("Location:" + Target)) return 0;
  return Of(Handle).Http.Answer("302 Found", "Location: " + Target + "\r\n") ? 1 : 0;
}

BOOL FilterGetServerVariable(HTTP_FILTER_CONTEXT* Context, const char* Name, void* Buffer,
                             DWORD* Size) {
  return Variable(Of(Context), Name, Buffer, Size);
}

BOOL FilterAddResponseHeaders(HTTP_FILTER_CONTEXT* Context, const char* Headers, DWORD) {
  return Headers != nullptr && Of(Context).Http.AddHeaders(Headers) ? 1 : 0;
}

BOOL FilterWriteClient(HTTP_FILTER_CONTEXT* Context, const void* Buffer, DWORD* Bytes, DWORD) {
  if (Bytes == nullptr || (Buffer == nullptr && *Bytes > 0)) return 0;
  return Of(Context).Http.Write(Buffer, *Bytes) ? 1 : 0;
}

void* FilterAllocMem(HTTP_FILTER_CONTEXT* Context, DWORD Size, DWORD) {
  auto& Blocks = Of(Context).Allocated;
  Blocks.push_back(std::make_unique<char[]>(Size == 0 ? 1 : Size));
  return Blocks.back().get();
}

BOOL FilterServerSupportFunction(HTTP_FILTER_CONTEXT*, DWORD, void*, DWORD, DWORD) {
  return 0;
}

// The request header by its name with the colon ("Cookie:"); "method", "url" and "version"
// give the request line's parts.
BOOL GetHeader(HTTP_FILTER_CONTEXT* Context, const char* Name, void* Buffer, DWORD* Size) {
  if (Name == nullptr || Size == nullptr) return 0;
  TConnection& Connection = Of(Context);
  std::string Key = Name, Value;
  if (!Key.empty() && Key.back() == ':') Key.pop_back();
  if (Key == "method") return Deliver(Connection.Http.ParamText("REQUEST_METHOD"), Buffer, Size);
  if (Key == "url") return Deliver(Connection.Http.ParamText("REQUEST_URI"), Buffer, Size);
  if (Key == "version") return Deliver(Connection.Http.ParamText("SERVER_PROTOCOL"), Buffer, Size);
  if (!Connection.Http.Header(Key, Value)) {
    *Size = 0;
    return 0;
  }
  return Deliver(Value, Buffer, Size);
}

// The request reaches the application through a web server that has parsed it already:
// its header cannot be changed any more.
BOOL RefuseHeaderChange(HTTP_FILTER_CONTEXT*, const char*, const char*) {
  return 0;
}

// Delivers one notification; false when the filter ended the request (its answer, if it
// wrote one, stands; an error result is answered 500).
bool Notify(const TIsapiApplication& Application, TConnection& Connection, DWORD Type,
            void* Notification) {
  if ((Application.FilterFlags & Type) == 0) return true;
  HTTP_FILTER_CONTEXT Context{};
  Context.cbSize = sizeof Context;
  Context.Revision = (HSE_VERSION_MAJOR << 16) | HSE_VERSION_MINOR;
  Context.ServerContext = &Connection;
  Context.fIsSecurePort = Connection.Http.ParamText("HTTPS") == "on";
  Context.GetServerVariable = FilterGetServerVariable;
  Context.AddResponseHeaders = FilterAddResponseHeaders;
  Context.WriteClient = FilterWriteClient;
  Context.AllocMem = FilterAllocMem;
  Context.ServerSupportFunction = FilterServerSupportFunction;
  const DWORD Result = Application.FilterProc(&Context, Type, Notification);
  if (Result == SF_STATUS_REQ_ERROR) {
    Connection.Http.Answer("500 Internal Server Error", "Content-Length: 0\r\n");
    return false;
  }
  return Result != SF_STATUS_REQ_FINISHED && Result != SF_STATUS_REQ_FINISHED_KEEP_CONN;
}

bool RunFilter(const TIsapiApplication& Application, TConnection& Connection) {
  std::string Raw = Connection.Http.RawRequest();
  HTTP_FILTER_RAW_DATA RawData{Raw.data(), static_cast<DWORD>(Raw.size()),
                               static_cast<DWORD>(Raw.size()), 0};
  if (!Notify(Application, Connection, SF_NOTIFY_READ_RAW_DATA, &RawData)) return false;
  HTTP_FILTER_PREPROC_HEADERS Headers{GetHeader, RefuseHeaderChange, RefuseHeaderChange, 0, 0};
  return Notify(Application, Connection, SF_NOTIFY_PREPROC_HEADERS, &Headers);
}

// What the server's log gets of a failed request: the application's log data, printable.
std::string LogData(const EXTENSION_CONTROL_BLOCK& Block) {
  std::string Text;
  for (size_t I = 0; I < HSE_LOG_BUFFER_LEN && Block.lpszLogData[I] != '\0'; ++I) {
    const unsigned char C = static_cast<unsigned char>(Block.lpszLogData[I]);
    Text += C >= 32 && C < 127 ? static_cast<char>(C) : '?';
  }
  return Text;
}

}  // namespace

void ServeIsapiRequest(const TIsapiApplication& Application, FCGX_Request& Request) {
  TConnection Connection(Request);
  if (!Connection.Http.ContentLengthValid()) {
    Connection.Http.Answer("400 Bad Request", "Content-Length: 0\r\n");
    return;
  }
  if (Application.FilterProc != nullptr && !RunFilter(Application, Connection)) {
    Connection.Http.Finish("200 OK");
    return;
  }
  Connection.Method = Connection.Http.ParamText("REQUEST_METHOD");
  Connection.Query = Connection.Http.ParamText("QUERY_STRING");
  Connection.PathInfo = Connection.Http.ParamText("PATH_INFO");
  Connection.PathTranslated = Connection.Http.ParamText("PATH_TRANSLATED");
  Connection.ContentType = Connection.Http.ParamText("CONTENT_TYPE");
  std::vector<unsigned char>& Preloaded = Connection.Http.Preloaded();

  EXTENSION_CONTROL_BLOCK Block{};
  Block.cbSize = sizeof Block;
  Block.dwVersion = (HSE_VERSION_MAJOR << 16) | HSE_VERSION_MINOR;
  Block.ConnID = &Connection;
  Block.dwHttpStatusCode = 200;
  Block.lpszMethod = Connection.Method.c_str();
  Block.lpszQueryString = Connection.Query.c_str();
  Block.lpszPathInfo = Connection.PathInfo.c_str();
  Block.lpszPathTranslated = Connection.PathTranslated.c_str();
  Block.cbTotalBytes = Connection.Http.ContentLength();
  Block.cbAvailable = static_cast<DWORD>(Preloaded.size());
  Block.lpbData = Preloaded.empty() ? nullptr : Preloaded.data();
  Block.lpszContentType = Connection.ContentType.c_str();
  Block.GetServerVariable = GetServerVariable;
  Block.WriteClient = WriteClient;
  Block.ReadClient = ReadClient;
  Block.ServerSupportFunction = ServerSupportFunction;

  const DWORD Result = Application.ExtensionProc(&Block);
  if (Result == HSE_STATUS_ERROR) {
    std::fprintf(stderr, "orvanta_isapi_host: %s: the extension failed: %s\n",
                 Connection.Http.ParamText("SCRIPT_NAME").c_str(), LogData(Block).c_str());
    Connection.Http.Finish("500 Internal Server Error");
    return;
  }
  Connection.Http.Finish("200 OK");
}

}  // namespace Orvanta::Hosts
