// The test program of the general engine, built from this one source as a program (which
// serves standard CGI, Win-CGI or FastCGI, as it was started) and as a shared object for the
// ISAPI and NSAPI hosts (ORVANTA_SHARED_OBJECT). Each answer names the interface that serves
// it and the engines its module holds; the program also prints those engines, and how many of
// them are persistent servers, after its module is loaded (when no engine ended it first).
// Started as the persistent CGI server it then serves until it is stopped.
#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <typeinfo>

#include "engine/HttpEng.hpp"
#include "framework/Forms.hpp"
#include "frontends/GenEng.hpp"
#include "frontends/LibraryModule.hpp"
#include "frontends/cgi/CgiSEng.hpp"

using namespace Orvanta;

namespace {

const char* InterfaceName(THttpInterface Interface) {
  switch (Interface) {
    case THttpInterface::Isapi:
      return "Isapi";
    case THttpInterface::Nsapi:
      return "Nsapi";
    case THttpInterface::WinCgi:
      return "WinCgi";
    case THttpInterface::StdCgi:
      return "StdCgi";
    case THttpInterface::FastCgi:
      return "FastCgi";
    case THttpInterface::ifUnknown:
      break;
  }
  return "ifUnknown";
}

// The class names of the engines Module owns, in the order they were made.
std::string EngineNames(const TComponent& Module) {
  std::string Names;
  for (int I = 0; I < Module.ComponentCount(); ++I) {
    const TComponent* Component = Module.Components(I);
    if (dynamic_cast<const THttpEngine*>(Component) == nullptr) continue;
    int Status = 0;
    char* Name = abi::__cxa_demangle(typeid(*Component).name(), nullptr, nullptr, &Status);
    std::string Plain = Status == 0 ? Name : typeid(*Component).name();
    std::free(Name);
    if (const size_t Colon = Plain.rfind(':'); Colon != std::string::npos)
      Plain.erase(0, Colon + 1);
    Names += (Names.empty() ? "" : ",") + Plain;
  }
  return Names;
}

class TGeneralProbe : public TDataModule {
 public:
  TGeneralHttpEngine* Engine = new TGeneralHttpEngine(this);
  explicit TGeneralProbe(TComponent* AOwner) : TDataModule(AOwner) {
    Engine->TempDir = GetEnvVar("ORVANTA_PROBE_TEMP");
    // The program stays after its request, so that it can tell which engines it made.
    Engine->CgiAutoTerminate = false;
    Engine->OnExecRequest = [this](TObject*) { Answer(); };
  }

 private:
  // Written through the general engine, so the answer also shows that it reaches the engine
  // serving this thread's request.
  void Answer() {
    Engine->PutLine("<PRE>");
    Engine->PutLine(std::string("interface=") + InterfaceName(HttpInterface()));
    Engine->PutLine("engines=" + EngineNames(*this));
    Engine->PutLine("name=" + EncodeSpecChar(Engine->FormVar("name", "none")));
    Engine->PutLine("</PRE>");
  }
};

}  // namespace

#ifdef ORVANTA_SHARED_OBJECT
ORVANTA_LIBRARY_MODULE();
namespace {
const bool Started = (Application->CreateForm<TGeneralProbe>(), true);
}
#else
int main(int argc, char* argv[]) {
  Application->Initialize(argc, argv);
  const auto* Module = Application->CreateForm<TGeneralProbe>();
  int Servers = 0;
  for (int I = 0; I < Module->ComponentCount(); ++I)
    if (const auto* Engine = dynamic_cast<const THttpEngine*>(Module->Components(I)))
      Servers += Engine->CGIMode == ServerMode ? 1 : 0;
  std::printf("\nengines made: %s\nservers: %d\n", EngineNames(*Module).c_str(), Servers);
  std::fflush(stdout);
  if (CgiServerProcess()) Application->Run();
  return 0;
}
#endif
