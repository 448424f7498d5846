// The Win-CGI program of wincgi_bench: a hello page. Installed under a name ending in
// "_server" it hands its requests to a persistent server; a name starting with "slow" gives it
// 200 ms of start-up work before its first request (OnFirstExecRequest), as an application
// that loads its data once would have.
#include <chrono>
#include <string>
#include <thread>

#include "framework/Forms.hpp"
#include "frontends/CgiWEng.hpp"

using namespace Orvanta;

int main(int argc, char* argv[]) {
  Application->Initialize(argc, argv);
  auto* Module = Application->CreateForm<TDataModule>();
  const std::string Name = ExtractFileName(ExeOrDllPath());
  const bool Server = Name.size() > 7 && Name.compare(Name.size() - 7, 7, "_server") == 0;
  TEngineSettings Settings{
      .OnExecRequest =
          [](TObject*) {
            PutLine("<P>Hello " + EncodeSpecChar(FormVar("name", "world")) + "</P>");
          },
      .AutoTerminate = true,
      .CGIMode = Server ? ServerMode : NormalMode};
  if (Name.rfind("slow", 0) == 0)
    Settings.OnFirstExecRequest = [](TObject*) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    };
  TCGIWinEngine::CreateEngine(Module, Settings);
  if (WinCgiServerProcess() && Server) Application->Run();
  return 0;
}
