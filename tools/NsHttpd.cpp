// Our NSAPI server library: the functions an NSAPI application binds by name, working on the
// request the NSAPI host serves (parameter blocks, net_write, netbuf reads, http_status and
// http_start_response, request_header, critical sections). Most are exported under the "INT"
// prefix, as such servers do; the version and critical-section functions under their own names.
#include "NsHttpd.hpp"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "NsapiConnection.hpp"

using Orvanta::Hosts::TNsapiConnection;

namespace {

// A parameter, its entry in a block and its name and value are one allocation: a request's
// blocks hold a dozen or more parameters, and four allocations for each were a large part of
// what a request cost. A parameter taken out of its block keeps its entry until it is freed.
struct TParamCell {
  pb_param Param;  // first: the parameter's address is the cell's
  pb_entry Entry;
  // the name's and the value's text follow, each with its closing zero
};

// The cell's own copies of the name and the value.
const char* OwnName(const TParamCell* Cell) {
  return reinterpret_cast<const char*>(Cell + 1);
}
const char* OwnValue(const TParamCell* Cell) {
  return OwnName(Cell) + std::strlen(OwnName(Cell)) + 1;
}

unsigned Hash(const char* Name, int Size) {
  unsigned H = 5381;
  for (const char* P = Name; *P != '\0'; ++P) H = H * 33 + static_cast<unsigned char>(*P);
  return H % static_cast<unsigned>(Size);
}

TNsapiConnection* Connection(SYS_NETFD Socket) {
  return static_cast<TNsapiConnection*>(Socket);
}

const char* Reason(int Status) {
  switch (Status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Unknown";
  }
}

}  // namespace

extern "C" {

// ---- Parameter blocks ---------------------------------------------------------------------

pb_param* INTparam_create(const char* name, const char* value) {
  const char* Name = name != nullptr ? name : "";
  const char* Value = value != nullptr ? value : "";
  const size_t NameSize = std::strlen(Name) + 1, ValueSize = std::strlen(Value) + 1;
  auto* Cell = static_cast<TParamCell*>(std::malloc(sizeof(TParamCell) + NameSize + ValueSize));
  if (Cell == nullptr) return nullptr;
  char* Text = reinterpret_cast<char*>(Cell + 1);
  Cell->Param.name = static_cast<char*>(std::memcpy(Text, Name, NameSize));
  Cell->Param.value = static_cast<char*>(std::memcpy(Text + NameSize, Value, ValueSize));
  Cell->Entry = {&Cell->Param, nullptr};
  return &Cell->Param;
}

// A name or value the application put in place of the cell's own text is its own allocation.
int INTparam_free(pb_param* pp) {
  if (pp == nullptr) return 0;
  auto* Cell = reinterpret_cast<TParamCell*>(pp);
  if (pp->name != OwnName(Cell)) std::free(pp->name);
  if (pp->value != OwnValue(Cell)) std::free(pp->value);
  std::free(Cell);
  return 1;
}

pblock* INTpblock_create(int n) {
  const int Size = n > 0 ? n : 1;
  auto* Block = static_cast<pblock*>(
      std::calloc(1, sizeof(pblock) + static_cast<size_t>(Size) * sizeof(pb_entry*)));
  if (Block == nullptr) return nullptr;
  Block->hsize = Size;
  Block->ht = reinterpret_cast<pb_entry**>(Block + 1);
  return Block;
}

void INTpblock_free(pblock* pb) {
  if (pb == nullptr) return;
  for (int I = 0; I < pb->hsize; ++I) {
    for (pb_entry* Entry = pb->ht[I]; Entry != nullptr;) {
      pb_entry* Next = Entry->next;
      INTparam_free(Entry->param);  // the entry goes with its parameter
      Entry = Next;
    }
  }
  std::free(pb);
}

// Finds name, and with remove takes it out of the block (the caller frees it).
pb_param* INTpblock_fr(const char* name, pblock* pb, int remove) {
  if (name == nullptr || pb == nullptr) return nullptr;
  pb_entry** Link = &pb->ht[Hash(name, pb->hsize)];
  for (; *Link != nullptr; Link = &(*Link)->next) {
    if (std::strcmp((*Link)->param->name, name) != 0) continue;
    pb_param* Found = (*Link)->param;
    if (remove) *Link = (*Link)->next;
    return Found;
  }
  return nullptr;
}

char* INTpblock_findval(const char* name, pblock* pb) {
  pb_param* Param = INTpblock_fr(name, pb, 0);
  return Param != nullptr ? Param->value : nullptr;
}

pb_param* INTpblock_nvinsert(const char* name, const char* value, pblock* pb) {
  if (name == nullptr || pb == nullptr) return nullptr;
  pb_param* Param = INTparam_create(name, value);
  if (Param == nullptr) return nullptr;
  pb_entry** Link = &pb->ht[Hash(name, pb->hsize)];
  while (*Link != nullptr) Link = &(*Link)->next;  // in insertion order
  *Link = &reinterpret_cast<TParamCell*>(Param)->Entry;
  return Param;
}

// ---- Network ------------------------------------------------------------------------------

int INTnet_write(SYS_NETFD sd, const char* buf, int sz) {
  if (sd == nullptr || buf == nullptr || sz < 0) return IO_ERROR;
  return Connection(sd)->Write(buf, sz);
}

// Refills the buffer from the request body and gives its first byte.
int INTnetbuf_next(netbuf* buf, int) {
  if (buf == nullptr || buf->sd == nullptr || buf->inbuf == nullptr) return IO_ERROR;
  const int N = Connection(buf->sd)->Read(buf->inbuf, buf->maxsize);
  if (N < 0) return IO_ERROR;
  if (N == 0) return IO_EOF;
  buf->cursize = N;
  buf->pos = 1;
  return buf->inbuf[0];
}

// ---- Requests -----------------------------------------------------------------------------

// A request header by its name in any case, "_" standing for "-" (so that the CGI name
// CONTENT_TYPE finds "content-type"); REQ_ABORTED with a null value when absent.
int INTrequest_header(char* name, char** value, Session*, Request* rq) {
  if (value == nullptr) return REQ_ABORTED;
  *value = nullptr;
  if (name == nullptr || rq == nullptr) return REQ_ABORTED;
  std::string Lower = name;
  for (char& C : Lower)
    C = C == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  *value = INTpblock_findval(Lower.c_str(), rq->headers);
  return *value != nullptr ? REQ_PROCEED : REQ_ABORTED;
}

void INThttp_status(Session*, Request* rq, int status, const char* reason) {
  if (rq == nullptr || rq->srvhdrs == nullptr) return;
  INTparam_free(INTpblock_fr("status", rq->srvhdrs, 1));
  const std::string Text =
      std::to_string(status) + " " + (reason != nullptr ? reason : Reason(status));
  INTpblock_nvinsert("status", Text.c_str(), rq->srvhdrs);
}

// Sends the status and every response header; once per request.
int INThttp_start_response(Session* sn, Request* rq) {
  if (sn == nullptr || rq == nullptr || rq->senthdrs) return REQ_ABORTED;
  const char* Status = INTpblock_findval("status", rq->srvhdrs);
  std::string Lines;
  for (int I = 0; I < rq->srvhdrs->hsize; ++I)
    for (pb_entry* Entry = rq->srvhdrs->ht[I]; Entry != nullptr; Entry = Entry->next)
      if (std::strcmp(Entry->param->name, "status") != 0)
        Lines += std::string(Entry->param->name) + ": " + Entry->param->value + "\r\n";
  rq->senthdrs = 1;
  return Connection(sn->csd)->StartResponse(Status != nullptr ? Status : "200 OK", Lines)
             ? REQ_PROCEED
             : REQ_ABORTED;
}

// ---- The server ---------------------------------------------------------------------------

const char* MAGNUS_VERSION() {
  return "Orvanta-NSAPI-Host/1.0";
}

const char* system_version() {
  return MAGNUS_VERSION();
}

CRITICAL crit_init() {
  return new std::recursive_mutex();
}
void crit_enter(CRITICAL id) {
  if (id != nullptr) static_cast<std::recursive_mutex*>(id)->lock();
}
void crit_exit(CRITICAL id) {
  if (id != nullptr) static_cast<std::recursive_mutex*>(id)->unlock();
}
void crit_terminate(CRITICAL id) {
  delete static_cast<std::recursive_mutex*>(id);
}

}  // extern "C"
