// Many requests at once through one engine object, as a multi-threaded front end serves them:
// a request's data and its response belong to the request, never to the engine or to the
// components that write it. Front ends' tests hand their own TRequestServer to
// RunConcurrently; TConcurrentMemoryEngine is the one without a web server.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/HttpEng.hpp"

namespace OrvantaTest {

// One request as a test states it: server variables by spaced name ("REMOTE ADDR"). The form
// data is the variable "QUERY STRING" (URL-encoded pairs).
struct TTestRequest {
  std::map<std::string, std::string> Variables;
};

// Serves one request on the calling thread and gives back everything it wrote. Serve may run
// on several threads at once.
class TRequestServer {
 public:
  virtual ~TRequestServer() = default;
  virtual std::string Serve(const TTestRequest& Request) = 0;
};

// Serves every request of Requests through Server from Threads threads at once and returns
// the responses in the order of Requests. The threads start together and take the next
// request from a shared counter, so that requests of different threads overlap. A failure in
// Serve is raised here once every thread has stopped.
std::vector<std::string> RunConcurrently(TRequestServer& Server,
                                         const std::vector<TTestRequest>& Requests, int Threads);

// An in-memory front end that serves concurrent requests: Serve runs the engine's whole
// request (ExecuteRequest, and OnExecRequest for the application) with the request's
// variables and output in an object of the request's own, which the engine's overrides find
// through the serving thread. OnFirstExecRequest and OnLastExecRequest belong to a server's
// life, not to a request, and are not fired.
class TConcurrentMemoryEngine : public Orvanta::THttpEngine, public TRequestServer {
 public:
  using THttpEngine::THttpEngine;

  std::string Serve(const TTestRequest& Request) override;

  void InitRequest() override;
  void Put(const std::string& S) override;
  void PutBinary(const void* Buffer, int Len) override;
  std::string ServerVar(const std::string& Name) override;
  std::string FormVar(const std::string& Name, const std::string& Default) override;
  std::unique_ptr<Orvanta::TStringList> FormVarNames() override;
  bool ValidEngine() override { return true; }
};

}  // namespace OrvantaTest
