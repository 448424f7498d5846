#include "RequestContext.hpp"

#include <random>

#include "../platform/Files.hpp"
#include "../platform/Process.hpp"

namespace Orvanta {

namespace {
thread_local TRequestContext* Current = nullptr;

// A request's log tag, 0..999. It only tells log lines of different requests apart, so a
// generator seeded once per thread from the system serves: a persistent server then makes no
// system call per request for it.
int NewTag() {
  thread_local std::minstd_rand Generator(Platform::OsRandom32());
  return static_cast<int>(Generator() % 1000);
}

TRequestContext& IdleContext() {
  thread_local TRequestContext Idle(nullptr, 0);
  return Idle;
}
}  // namespace

TRequestContext::TRequestContext(THttpEngine* AEngine, int ATag) : Engine(AEngine), Tag(ATag) {}

// A request that ends without its usual end (an engine's ExitRequest not reached) still
// releases what it holds: its upload files are deleted, the session lock is let go.
TRequestContext::~TRequestContext() {
  Uploads.reset();
  Session.ReleaseLock();
}

TRequestContext& CurrentRequest() {
  return Current != nullptr ? *Current : IdleContext();
}

TRequestScope::TRequestScope(THttpEngine* Engine, std::unique_ptr<TFrontEndRequest> FrontEnd,
                             int Tag)
    : FContext(std::make_unique<TRequestContext>(Engine, Tag >= 0 ? Tag : NewTag())),
      FPrevious(Current) {
  FContext->FrontEnd = std::move(FrontEnd);
  Current = FContext.get();
}

TRequestScope::~TRequestScope() {
  Current = FPrevious;
}

}  // namespace Orvanta
