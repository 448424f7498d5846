// A CGI program for the image tests: the path info chooses the answer. "/gif" and "/jpeg"
// send the sample chart through THttpTeeChart in that format, "/nochart" sends a component
// without a chart (its error goes to the log).
#include "SampleChart.hpp"
#include "framework/Forms.hpp"
#include "frontends/cgi/CgiSEng.hpp"
#include "images/HTeeCh.hpp"

using namespace Orvanta;

// Fontconfig (through Cairo) loses a few small blocks for good; the sanitizer build's leak
// checker passes over them only.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

namespace {
void HandleRequest(TObject* Sender) {
  auto* Engine = static_cast<THttpEngine*>(Sender);
  const std::string Path = Engine->GetPathInfo();
  TChart Chart(nullptr);
  ImageKit::FillSampleChart(Chart);
  THttpTeeChart Image(nullptr);
  Image.SetName("ChartImage");
  if (Path != "/nochart") Image.SetChart(&Chart);
  Image.ChartFormat = Path == "/jpeg" ? JpegFormat : GifFormat;
  Image.Put();
}
}  // namespace

int main(int argc, char* argv[]) {
  Application->Initialize(argc, argv);
  auto* Module = Application->CreateForm<TDataModule>();
  TCGIStdEngine::CreateEngine(Module, nullptr, HandleRequest, nullptr, nullptr,
                              /*AutoHttpHeader=*/true, "text/html", /*AutoReadInput=*/true,
                              /*AutoReadLimit=*/10000, "ChartSession", "sessions",
                              /*NoCache=*/false, /*BufferedOutput=*/false,
                              /*AutoTerminate=*/true, NormalMode, false);
  return 0;
}
