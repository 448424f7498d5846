// The test program as an NSAPI application: a shared object whose service function
// (ExecuteNsapi, exported by the NSAPI unit) the NSAPI host calls, answering with the same
// handler as the CGI program.
#include "ProbeHandler.hpp"
#include "engine/HttpEng.hpp"
#include "framework/Forms.hpp"
#include "frontends/LibraryModule.hpp"
#include "frontends/NSapiEng.hpp"

using namespace Orvanta;

ORVANTA_LIBRARY_MODULE();

namespace {
const bool Started = [] {
  auto* Module = Application->CreateForm<TDataModule>();
  TNSAPIEngine::CreateEngine(Module, {.OnExecRequest = ProbeHandleRequest,
                                      .AutoReadLimit = 8 << 20,
                                      .SessionName = "ProbeSession",
                                      .TempDir = GetEnvVar("ORVANTA_PROBE_TEMP")});
  return true;
}();
}  // namespace
