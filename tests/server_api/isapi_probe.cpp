// The test program as an ISAPI application: a shared object that the ISAPI host loads. It
// answers with the same handler as the CGI program, and is a filter as well: from the raw
// request it reads the form's "token" and, from the server, the cookie, and adds both to the
// answer as header lines ("X-Filter-Token", "X-Filter-Cookie", URL-encoded).
#include "ProbeHandler.hpp"
#include "engine/HttpEng.hpp"
#include "framework/Forms.hpp"
#include "frontends/IsapiEng.hpp"
#include "frontends/LibraryModule.hpp"

using namespace Orvanta;

ORVANTA_LIBRARY_MODULE();

namespace {
void AskForNotifications(int&, int&, std::string& Description, int& Flags, bool&) {
  Description = "probe filter";
  Flags = SF_NOTIFY_READ_RAW_DATA | SF_NOTIFY_PREPROC_HEADERS;
}

void Filter(THTTP_FILTER_CONTEXT& Context, int Type, void*, int&) {
  THttpEngine& Engine = RequireCurrentHttpEngine();
  if (Type == static_cast<int>(SF_NOTIFY_READ_RAW_DATA)) {
    const std::string Lines = "X-Filter-Token:" + URLEncode(Engine.FormVar("token", "none")) +
                              "\r\nX-Filter-Cookie:" + URLEncode(Engine.ServerVar("HTTP COOKIE")) +
                              "\r\n";
    Context.AddResponseHeaders(&Context, Lines.c_str(), 0);
  }
}

// The application's start: its module and engine exist before the host's first call.
const bool Started = [] {
  auto* Module = Application->CreateForm<TDataModule>();
  TISAPIEngine::CreateEngine(Module,
                             {.OnExecRequest = ProbeHandleRequest,
                              .AutoReadLimit = 8 << 20,
                              .SessionName = "ProbeSession",
                              .TempDir = GetEnvVar("ORVANTA_PROBE_TEMP")},
                             nullptr, Filter, AskForNotifications);
  return true;
}();
}  // namespace
