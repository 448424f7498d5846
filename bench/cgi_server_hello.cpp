// The program of the persistent-server benchmark. Its installed name chooses how it serves:
// a name containing "server" hands each request to a persistent server, any other serves it
// in its own process; a name starting with "slow" spends 200 ms on start-up work before its
// first request, as an application that loads its data would.
#include <chrono>
#include <thread>

#include "engine/HttpEng.hpp"
#include "framework/Forms.hpp"
#include "frontends/cgi/CgiSEng.hpp"

using namespace Orvanta;

int main(int argc, char* argv[]) {
  Application->Initialize(argc, argv);
  auto* Module = Application->CreateForm<TDataModule>();
  const std::string Name = ExtractFileName(ExeOrDllPath());
  const TCGIMode Mode = Name.find("server") != std::string::npos ? ServerMode : NormalMode;
  TFirstExecRequestEvent StartUp;
  if (Name.rfind("slow", 0) == 0)
    StartUp = [](TObject*) { std::this_thread::sleep_for(std::chrono::milliseconds(200)); };
  TCGIStdEngine::CreateEngine(
      Module, {.OnFirstExecRequest = StartUp,
               .OnExecRequest = [](TObject*) { PutLine("<P>Hello " + FormVar("name", "world")); },
               .AutoTerminate = true,
               .CGIMode = Mode});
  if (CgiServerProcess() && Mode != NormalMode) Application->Run();
  return 0;
}
