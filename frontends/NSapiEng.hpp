// The NSAPI engine: the application is a shared object that a server (or the NSAPI host in
// tools/) loads and calls through a service function with a parameter block, a session and a
// request, on many threads at once. The answer goes through the server's own library, which
// this unit binds at run time by name ("ns-httpd40.so", "ns-httpd30.so", "ns-httpd20.so")
// into exported function-pointer variables the application may use too.
#pragma once

#include <atomic>
#include <string>

#include "../engine/EngineSettings.hpp"
#include "../engine/HttpEng.hpp"
#include "NsapiTypes.hpp"

extern "C" {
// The types of the bound functions the engine calls.
using NsapiFunction = void (*)();
using NsapiVersionFunction = const char* (*)();
using NsapiCritInit = CRITICAL (*)();
using NsapiCritOperation = void (*)(CRITICAL id);
using NsapiNetWrite = int (*)(SYS_NETFD sd, const char* buf, int sz);
using NsapiNetbufNext = int (*)(netbuf* buf, int timeout);
using NsapiParamFree = int (*)(pb_param* pp);
using NsapiPblockFindval = char* (*)(const char* name, pblock* pb);
using NsapiPblockNvinsert = pb_param* (*)(const char* name, const char* value, pblock* pb);
using NsapiPblockFr = pb_param* (*)(const char* name, pblock* pb, int remove);
using NsapiRequestHeader = int (*)(char* name, char** value, Session* sn, Request* rq);
using NsapiStartResponse = int (*)(Session* sn, Request* rq);
using NsapiStatus = void (*)(Session* sn, Request* rq, int status, const char* reason);

// The service function a server's configuration names: serves the request through the NSAPI
// engine (REQ_PROCEED), or answers REQ_ABORTED when the library made no engine.
int ExecuteNsapi(pblock* pb, Session* sn, Request* rq);

// Functions standing for the server header's macros.
int server_fasttrack();   // the server names itself FastTrack 2.0b4; 0 when unknown
int server_enterprise();  // the server names itself Enterprise 2.0b4; 0 when unknown
pb_param* pblock_find(const char* name, pblock* pb);
pb_param* pblock_remove(const char* name, pblock* pb);
int netbuf_getc(netbuf* buf);  // the next byte (0..255), IO_EOF or IO_ERROR
int CINFO_HASH(const char* s);
int request_loadheaders(Session* sn, Request* rq);
}

// The binding table: null until InitNsapi has bound the server library. The variables keep the
// server's function names in a namespace of their own, so that none of them (sem_init, say)
// takes the place of a C library function of the same name.
namespace Orvanta::Nsapi {
#define NSAPI_ENTRY(Variable, Name, Type) extern Type Variable;
#include "NsapiBindings.hpp"
#undef NSAPI_ENTRY
}  // namespace Orvanta::Nsapi

namespace Orvanta {

// Binds the server library when the program is a library and it is not bound yet. True when
// net_write is bound afterwards. Safe to call from several threads.
bool InitNsapi();

class TNSAPIEngine : public THttpEngine {
 public:
  // Becomes the engine ExecuteNsapi serves through; binds the server library, and when that
  // succeeded (outside design time) becomes the current engine.
  explicit TNSAPIEngine(TComponent* AOwner);
  ~TNSAPIEngine() override;

  static TNSAPIEngine* CreateEngine(TComponent* AOwner, const TEngineSettings& Settings);

  // Serves one request on the calling thread; answers REQ_PROCEED.
  int ExecuteNsapi(pblock* pb, Session* sn, Request* rq);

  // The form text: a POST's body (no longer than AutoReadLimit), a GET's query string.
  std::string ReadStdin();

  bool ValidEngine() override;  // the server library is bound
  // Always: the header lines go into the request's header block, whatever the server's name.
  bool HeaderGoesApart() override { return true; }
  void InitRequest() override;
  std::string ServerVar(const std::string& Name) override;
  std::string FormVar(const std::string& Name, const std::string& Default = "") override;
  std::unique_ptr<TStringList> FormVarNames() override;
  void Put(const std::string& S) override;
  void PutBinary(const void* Buffer, int Len) override;
  int ReadBinary(void* Buffer, int Len) override;
  // Into the response-header block, replacing a header of the same name.
  void PutHttpHeader(const std::string& Name, const std::string& Value) override;
  // Starts the answer through the server (status 200, 302 with a Location header, or the
  // status a "Status" header names).
  void TerminateHttpHeader() override;
  void* CriticalCreate() override;
  void CriticalEnter(void* P) override;
  void CriticalExit(void* P) override;
  void CriticalTerminate(void* P) override;
  std::string GetRequestMethod() override;
  std::string GetQueryString() override;
  std::string GetExecutablePath() override;
  std::string GetScriptName() override;
  std::string GetServerProtocol() override;
  std::string GetUserAgent() override;
  std::string GetHttpCookie() override;
  std::string GetContentType() override;  // the request's own content type
  std::string GetRemoteAddr() override;
  std::string GetRemoteHost() override;
  int GetContentLength() override;  // 0 when absent or not a number

 private:
  void Write(const void* Buffer, int Len);
  std::atomic<bool> FFirstRequest{true};
};

// The engine ExecuteNsapi serves through: the one constructed last (null before).
TNSAPIEngine* NsapiEngine();

}  // namespace Orvanta
