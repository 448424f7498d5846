#include "RequestContext.hpp"

#include "../platform/Files.hpp"
#include "../platform/Process.hpp"

namespace Orvanta {

namespace {
thread_local TRequestContext* Current = nullptr;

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
    : FContext(std::make_unique<TRequestContext>(
          Engine, Tag >= 0 ? Tag : static_cast<int>(Platform::OsRandom32() % 1000))),
      FPrevious(Current) {
  FContext->FrontEnd = std::move(FrontEnd);
  Current = FContext.get();
}

TRequestScope::~TRequestScope() {
  Current = FPrevious;
}

}  // namespace Orvanta
