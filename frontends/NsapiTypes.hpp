// The NSAPI interface as this library and its server library (ns-httpdNN.so, built in tools/)
// use it: parameter blocks, the session and the request a service function receives, the
// network buffer it reads the body from, and the codes they exchange. Declared here with C
// layout, so that an application and the server library agree on them.
#pragma once

extern "C" {

// Results of service functions.
constexpr int REQ_PROCEED = 0;
constexpr int REQ_ABORTED = -1;
constexpr int REQ_NOACTION = -2;
constexpr int REQ_EXIT = -3;

// Results of netbuf reads besides a byte (0..255).
constexpr int IO_OKAY = 1;
constexpr int IO_EOF = -1;
constexpr int IO_ERROR = -2;

// A client connection as the server library knows it.
using SYS_NETFD = void*;
// A critical section of the server library.
using CRITICAL = void*;

struct pb_param {
  char* name;
  char* value;
};

struct pb_entry {
  pb_param* param;
  pb_entry* next;
};

// A set of name = value parameters (names are case-sensitive).
struct pblock {
  int hsize;
  pb_entry** ht;
};

// Bytes of the request body, read ahead from the connection sd.
struct netbuf {
  SYS_NETFD sd;
  int pos, cursize, maxsize, rdtmout;
  unsigned char* inbuf;
  char* errmsg;
};

struct Session {
  pblock* client;  // "ip", "dns"
  SYS_NETFD csd;   // the connection the answer goes to
  netbuf* inbuf;   // the request body
  int csd_open;
};

struct Request {
  pblock* vars;   // the server's own values ("path-info", ...)
  pblock* reqpb;  // the request line: "method", "uri", "protocol", "query"
  int loadhdrs;
  pblock* headers;  // request headers, names in lower case
  int senthdrs;
  pblock* srvhdrs;  // response headers; "status" holds the status the answer will carry
};

// A service function, as the server calls it by the name its configuration gives.
using TNsapiServiceFunction = int (*)(pblock* pb, Session* sn, Request* rq);

}  // extern "C"
