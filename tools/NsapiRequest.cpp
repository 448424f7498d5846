#include "NsapiRequest.hpp"

#include <fcgiapp.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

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

// The parameter blocks of one request, freed with it.
struct TBlocks {
  pblock* Make() {
    All.push_back(INTpblock_create(BlockSize));
    return All.back();
  }
  ~TBlocks() {
    for (pblock* Block : All) INTpblock_free(Block);
  }
  std::vector<pblock*> All;
};

void Insert(pblock* Block, const char* Name, const std::string& Value) {
  INTpblock_nvinsert(Name, Value.c_str(), Block);
}

// "HTTP_USER_AGENT" -> "user-agent", as the server names request headers.
std::string HeaderName(const char* Variable) {
  std::string Name;
  for (const char* P = Variable; *P != '\0'; ++P)
    Name += *P == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(*P)));
  return Name;
}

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
  Insert(Params, "fn", Service);
  pblock* Client = Blocks.Make();
  Insert(Client, "ip", Http.ParamText("REMOTE_ADDR"));
  if (const char* Host = Http.Param("REMOTE_HOST")) Insert(Client, "dns", Host);

  Request Rq{};
  Rq.vars = Blocks.Make();
  Rq.reqpb = Blocks.Make();
  Rq.headers = Blocks.Make();
  Rq.srvhdrs = Blocks.Make();
  // The path as the visitor asked for it; the query apart.
  std::string Uri = Http.ParamText("REQUEST_URI");
  Uri = Uri.substr(0, Uri.find('?'));
  Insert(Rq.reqpb, "method", Http.ParamText("REQUEST_METHOD"));
  Insert(Rq.reqpb, "uri", Uri);
  Insert(Rq.reqpb, "protocol", Http.ParamText("SERVER_PROTOCOL"));
  Insert(Rq.reqpb, "query", Http.ParamText("QUERY_STRING"));
  Insert(Rq.vars, "path-info", Http.ParamText("PATH_INFO"));
  for (char** Variable = FastCGI.envp; Variable != nullptr && *Variable != nullptr; ++Variable) {
    const char* Equals = std::strchr(*Variable, '=');
    if (Equals == nullptr || std::strncmp(*Variable, "HTTP_", 5) != 0) continue;
    const std::string Name(*Variable + 5, static_cast<size_t>(Equals - (*Variable + 5)));
    Insert(Rq.headers, HeaderName(Name.c_str()).c_str(), Equals + 1);
  }
  if (const char* Type = Http.Param("CONTENT_TYPE")) Insert(Rq.headers, "content-type", Type);
  if (Http.ContentLength() > 0)
    Insert(Rq.headers, "content-length", std::to_string(Http.ContentLength()));

  std::vector<unsigned char> Buffer(NetbufSize);
  netbuf In{&Connection, 0, 0, NetbufSize, 0, Buffer.data(), nullptr};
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
