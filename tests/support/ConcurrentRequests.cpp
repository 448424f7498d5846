/*
 * Serves a list of requests from several threads through one TRequestServer, and implements
 * TConcurrentMemoryEngine, whose per-request state lives on the serving thread's stack.
 * RunConcurrently hands out request indexes from an atomic counter. Serve publishes its
 * TServedRequest through a thread_local pointer, and the engine's overrides reach the current
 * request only through ServedRequest, so they work only inside Serve on the same thread.
 */
#include "ConcurrentRequests.hpp"

#include <atomic>
#include <exception>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace OrvantaTest {

std::vector<std::string> RunConcurrently(TRequestServer& Server,
                                         const std::vector<TTestRequest>& Requests, int Threads) {
  if (Threads < 1) throw std::invalid_argument("RunConcurrently: Threads must be at least 1");
  // Sized up front so each thread writes only the slot of the index it drew; no slot is shared, so
  // no lock is needed and responses keep the order of Requests.
  std::vector<std::string> Responses(Requests.size());
  std::atomic<size_t> Next{0};
  std::exception_ptr Failure;
  std::mutex FailureLock;
  // Every thread waits here until all exist, so that the first requests overlap as well.
  std::latch Start(Threads);

  auto Work = [&] {
    Start.arrive_and_wait();
    // Next++ returns the old value atomically, so each index is served once; with 3 requests and 2
    // threads, 0, 1 and 2 are drawn in some order, and any later draw of 3 or more ends the loop.
    for (size_t I = Next++; I < Requests.size(); I = Next++) {
      try {
        Responses[I] = Server.Serve(Requests[I]);
      } catch (...) {
        std::lock_guard<std::mutex> Lock(FailureLock);
        if (!Failure) Failure = std::current_exception();
        // Only the first exception is kept; later ones are dropped.
        Next = Requests.size();  // the others stop after their current request
      }
    }
  };
  std::vector<std::thread> Workers;
  Workers.reserve(static_cast<size_t>(Threads));
  for (int T = 0; T < Threads; ++T) Workers.emplace_back(Work);
  // Every thread is joined before rethrowing, because the lambda refers to this function's locals.
  for (std::thread& Worker : Workers) Worker.join();
  if (Failure) std::rethrow_exception(Failure);
  return Responses;
}

namespace {

// The request a thread is serving and what it has written so far. Owned by Serve, on its
// stack; the engine's overrides reach it through this pointer of the serving thread.
struct TServedRequest {
  const TTestRequest& Request;
  std::string Output;
};
// Null on a thread that is not inside Serve, which makes ServedRequest throw.
thread_local TServedRequest* Served = nullptr;

TServedRequest& ServedRequest() {
  if (Served == nullptr)
    throw std::logic_error("TConcurrentMemoryEngine: used outside Serve on this thread");
  return *Served;
}

}  // namespace

std::string TConcurrentMemoryEngine::Serve(const TTestRequest& Request) {
  TServedRequest This{Request, {}};
  // Restoring the previous pointer on both the normal and the throwing path lets a Serve nested on
  // this thread return to the outer request.
  TServedRequest* const Outer = Served;
  Served = &This;
  try {
    ExecuteRequest();
  } catch (...) {
    Served = Outer;
    throw;
  }
  Served = Outer;
  return std::move(This.Output);
}

void TConcurrentMemoryEngine::InitRequest() {
  // Only OnExecRequest fires for each request.
  if (OnExecRequest) OnExecRequest(this);
}

void TConcurrentMemoryEngine::Put(const std::string& S) {
  THttpEngine::Put(S);
  // The request's output grows only when output is unbuffered or IsFlashing() is true.
  if (!BufferedOutput || IsFlashing()) ServedRequest().Output += S;
}

void TConcurrentMemoryEngine::PutBinary(const void* Buffer, int Len) {
  THttpEngine::PutBinary(Buffer, Len);
  if (!BufferedOutput || IsFlashing())
    ServedRequest().Output.append(static_cast<const char*>(Buffer), static_cast<size_t>(Len));
}

std::string TConcurrentMemoryEngine::ServerVar(const std::string& Name) {
  const auto& Variables = ServedRequest().Request.Variables;
  auto It = Variables.find(Name);
  // A missing name gives an empty string.
  return It == Variables.end() ? std::string() : It->second;
}

std::string TConcurrentMemoryEngine::FormVar(const std::string& Name, const std::string& Default) {
  return Orvanta::URLParseString(Name, ServerVar("QUERY STRING"), Default);
}

std::unique_ptr<Orvanta::TStringList> TConcurrentMemoryEngine::FormVarNames() {
  return GetFormVarNames(ServerVar("QUERY STRING"));
}

}  // namespace OrvantaTest
