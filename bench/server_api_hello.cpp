// The hello page of the FastCGI benchmark as a server-API application: a shared object that
// the ISAPI host (built with ORVANTA_HELLO_ISAPI) or the NSAPI host loads. It writes the same
// bytes as fastcgi_hello.cpp.
#include <orvanta/Orvanta.hpp>

#include "frontends/LibraryModule.hpp"

using namespace Orvanta;

ORVANTA_LIBRARY_MODULE();

namespace {
void Answer(TObject* Sender) {
  auto* Engine = static_cast<THttpEngine*>(Sender);
  Engine->PutLine("<HTML><HEAD><TITLE>Hello</TITLE></HEAD><BODY>");
  Engine->PutLine("<P>Hello, world</P>");
  Engine->PutLine("</BODY></HTML>");
}

const bool Started = [] {
  auto* Module = Application->CreateForm<TDataModule>();
  const TEngineSettings Settings{.OnExecRequest = Answer,
                                 .AutoContentType = "text/html; charset=utf-8"};
#ifdef ORVANTA_HELLO_ISAPI
  TISAPIEngine::CreateEngine(Module, Settings);
#else
  TNSAPIEngine::CreateEngine(Module, Settings);
#endif
  return true;
}();
}  // namespace
