// An Orvanta CGI program that answers an empty request: the automatic header only.
#include "engine/HttpEng.hpp"
#include "framework/Forms.hpp"
#include "frontends/cgi/CgiSEng.hpp"

using namespace Orvanta;

int main(int argc, char* argv[]) {
  Application->Initialize(argc, argv);
  auto* Module = Application->CreateForm<TDataModule>();
  TCGIStdEngine::CreateEngine(Module, nullptr, [](TObject*) {}, nullptr, nullptr, true,
                              "text/html", true, 10000, "", "", false, false, true, NormalMode,
                              false);
  return 0;
}
