// The hello page of the FastCGI benchmark, written with the library as an ordinary CGI
// program. Linked with the FastCGI front end it serves FastCGI when started as a FastCGI
// application; linked with the core alone it is the per-request CGI program it is compared
// with. fastcgi_hello_c.c, fastcgi_hello.go and fastcgi_hello.php write the same bytes.
#include <orvanta/Orvanta.hpp>

using namespace Orvanta;

namespace {
void Answer(TObject* Sender) {
  auto* Engine = static_cast<THttpEngine*>(Sender);
  Engine->PutLine("<HTML><HEAD><TITLE>Hello</TITLE></HEAD><BODY>");
  Engine->PutLine("<P>Hello, world</P>");
  Engine->PutLine("</BODY></HTML>");
}
}  // namespace

int main(int argc, char* argv[]) {
  Application->Initialize(argc, argv);
  auto* Module = Application->CreateForm<TDataModule>();
  TCGIStdEngine::CreateEngine(Module, {.OnExecRequest = Answer,
                                       .AutoContentType = "text/html; charset=utf-8",
                                       .AutoTerminate = true});
  Application->Run();
}
