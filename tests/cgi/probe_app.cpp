// A CGI program for the tests. The path info chooses the engine's settings
// ("/buffered", "/nocache", "/plain" for no automatic header, "/upload" for a read limit of
// 8 MB); the form variable "action" chooses what the handler does. The environment variable
// ORVANTA_PROBE_CGI_MODE ("server", "thread") has it hand its requests to a persistent server.
#include <string>

#include "ProbeHandler.hpp"
#include "engine/HttpEng.hpp"
#include "framework/Forms.hpp"
#include "frontends/cgi/CgiSEng.hpp"

using namespace Orvanta;

int main(int argc, char* argv[]) {
  Application->Initialize(argc, argv);
  auto* Module = Application->CreateForm<TDataModule>();
  const std::string Mode = GetEnvVar("PATH_INFO");
  // Started as a FastCGI program, it has no request yet and one engine serves them all with
  // the same settings: it takes the largest read limit, so that uploads work there too. So
  // does the persistent CGI server, whose environment is that of the client that started it.
  const std::string ServerKind = GetEnvVar("ORVANTA_PROBE_CGI_MODE");
  const bool ServesMany = GetEnvVar("REQUEST_METHOD").empty() || !ServerKind.empty();
  const TCGIMode CGIMode = ServerKind == "server"   ? ServerMode
                           : ServerKind == "thread" ? ServerThreadMode
                                                    : NormalMode;
  TCGIStdEngine::CreateEngine(
      Module, nullptr, ProbeHandleRequest, nullptr, nullptr,
      /*AutoHttpHeader=*/Mode != "/plain", "text/html",
      /*AutoReadInput=*/true, /*AutoReadLimit=*/Mode == "/upload" || ServesMany ? 8 << 20 : 10000,
      "ProbeSession", "sessions",
      /*NoCache=*/Mode == "/nocache",
      /*BufferedOutput=*/Mode == "/buffered", /*AutoTerminate=*/true, CGIMode, false);
  // The persistent server serves from the event loop until its queue file is removed.
  if (CgiServerProcess() && CGIMode != NormalMode) Application->Run();
  return 0;
}
