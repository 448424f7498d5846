#include "NsapiRequest.hpp"

#include <fcgiapp.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

#include "HostRequest.hpp"
#include "NsHttpd.hpp"
#include "NsapiConnection.hpp"

namespace Orvanta::Hosts {

namespace {

constexpr int BlockSize = 16;
constexpr int NetbufSize = 16 * 1024;

class TConnection : public TNsapiConnection {
 public:
  explicit TConnection(FCGX_Request& Request) : Http(Request, 0) {}
  int Write(const char* Buffer, int Length) override {
    return Http.Write(Buffer, static_cast<size_t>(Length)) ? Length : -1;
  }
  int Read(void* Buffer, int Length) override { return Http.Read(Buffer, Length); }
  bool StartResponse(const std::string& Status, const std::string& Lines) override {
    size_t Pos = 0;
    while (Pos < Lines.size()) {
      const size_t End = Lines.find("\r\n", Pos);
      std::string Line = Lines.substr(Pos, End - Pos);
      const size_t Colon = Line.find(": ");
      if (Colon != std::string::npos) Line.erase(Colon + 1, 1);
      if (End == std::string::npos || !IsHeaderLine(Line)) return false;
      Pos = End + 2;
    }
    return Http.Answer(Status, Lines);
  }
  THostRequest Http;
};

// The parameter blocks of one request (its session's client, its parameters, and the
// request's four), freed with it.
struct TBlocks {
  pblock* Make() {
    if (Count == static_cast<int>(std::size(All))) throw std::logic_error("TBlocks: full");
    All[Count] = INTpblock_create(BlockSize);
    return All[Count++];
  }
  ~TBlocks() {
    for (int I = 0; I < Count; ++I) INTpblock_free(All[I]);
  }
  pblock* All[6];
  int Count = 0;
};

// The FastCGI parameters the blocks are filled from, found in one pass over them that also
// puts the request headers in their block: looking each up on its own went through all of
// them every time.
struct TRequestParams {
  const char* Method = "";
  const char* Uri = "";
  const char* Protocol = "";
  const char* Query = "";
  const char* PathInfo = "";
  const char* ContentType = nullptr;
  const char* RemoteAddr = "";
  const char* RemoteHost = nullptr;
};

TRequestParams ReadParams(char** Variables, pblock* Headers) {
  TRequestParams Params;
  struct Wanted {
    std::string_view Name;
    const char* TRequestParams::*Field;
  };
  static const Wanted Fields[] = {{"REQUEST_METHOD", &TRequestParams::Method},
                                  {"REQUEST_URI", &TRequestParams::Uri},
                                  {"SERVER_PROTOCOL", &TRequestParams::Protocol},
                                  {"QUERY_STRING", &TRequestParams::Query},
                                  {"PATH_INFO", &TRequestParams::PathInfo},
                                  {"CONTENT_TYPE", &TRequestParams::ContentType},
                                  {"REMOTE_ADDR", &TRequestParams::RemoteAddr},
                                  {"REMOTE_HOST", &TRequestParams::RemoteHost}};
  // The first of a name counts, as for FCGX_GetParam.
  bool Seen[std::size(Fields)] = {};
  std::string Name;
  for (char** Variable = Variables; Variable != nullptr && *Variable != nullptr; ++Variable) {
    const char* Equals = std::strchr(*Variable, '=');
    if (Equals == nullptr) continue;
    const size_t Length = static_cast<size_t>(Equals - *Variable);
    if (std::strncmp(*Variable, "HTTP_", 5) == 0) {  // HTTP_USER_AGENT -> user-agent
      Name.assign(*Variable + 5, Length - 5);
      for (char& C : Name)
        C = C == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
      INTpblock_nvinsert(Name.c_str(), Equals + 1, Headers);
      continue;
    }
    for (size_t I = 0; I < std::size(Fields); ++I) {
      if (Seen[I] || Fields[I].Name != std::string_view(*Variable, Length)) continue;
      Params.*Fields[I].Field = Equals + 1;
      Seen[I] = true;
      break;
    }
  }
  return Params;
}

// The body's read buffer, one per worker thread and reused by its requests: a buffer this
// size allocated and cleared for each request cost more than the rest of its set-up.
thread_local unsigned char ReadBuffer[NetbufSize];

}  // namespace

void ServeNsapiRequest(TNsapiServiceFunction Function, const std::string& Service,
                       FCGX_Request& FastCGI) {
  TConnection Connection(FastCGI);
  THostRequest& Http = Connection.Http;
  if (!Http.ContentLengthValid()) {
    Http.Answer("400 Bad Request", "Content-Length: 0\r\n");
    return;
  }
  TBlocks Blocks;
  pblock* Params = Blocks.Make();
  pblock* Client = Blocks.Make();
  Request Rq{};
  Rq.vars = Blocks.Make();
  Rq.reqpb = Blocks.Make();
  Rq.headers = Blocks.Make();
  Rq.srvhdrs = Blocks.Make();
  const TRequestParams Given = ReadParams(FastCGI.envp, Rq.headers);
  INTpblock_nvinsert("fn", Service.c_str(), Params);
  INTpblock_nvinsert("ip", Given.RemoteAddr, Client);
  if (Given.RemoteHost != nullptr) INTpblock_nvinsert("dns", Given.RemoteHost, Client);
  // The path as the visitor asked for it; the query apart.
  const std::string Uri(Given.Uri, std::strcspn(Given.Uri, "?"));
  INTpblock_nvinsert("method", Given.Method, Rq.reqpb);
  INTpblock_nvinsert("uri", Uri.c_str(), Rq.reqpb);
  INTpblock_nvinsert("protocol", Given.Protocol, Rq.reqpb);
  INTpblock_nvinsert("query", Given.Query, Rq.reqpb);
  INTpblock_nvinsert("path-info", Given.PathInfo, Rq.vars);
  if (Given.ContentType != nullptr)
    INTpblock_nvinsert("content-type", Given.ContentType, Rq.headers);
  if (Http.ContentLength() > 0)
    INTpblock_nvinsert("content-length", std::to_string(Http.ContentLength()).c_str(), Rq.headers);

  netbuf In{&Connection, 0, 0, NetbufSize, 0, ReadBuffer, nullptr};
  Session Sn{Client, &Connection, &In, 1};

  const int Result = Function(Params, &Sn, &Rq);
  if (Result == REQ_ABORTED) {
    std::fprintf(stderr, "orvanta_nsapi_host: %s: the service function %s aborted\n",
                 Http.ParamText("SCRIPT_NAME").c_str(), Service.c_str());
    Http.Finish("500 Internal Server Error");
    return;
  }
  Http.Finish("200 OK");
}

}  // namespace Orvanta::Hosts
