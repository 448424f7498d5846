// Feeds arbitrary request bodies, announced lengths and limits to the standard CGI engine's
// body reader and checks the exact form text: the query string without a positive length,
// nothing beyond the limit, else the body's first Length bytes up to a NUL byte. Then looks
// the result up as form data.
// Input layout: first line = the CONTENT_LENGTH text, second line = AutoReadLimit (decimal),
// the rest = the body.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/HttpEng.hpp"
#include "frontends/cgi/CgiSEng.hpp"

using namespace Orvanta;

namespace {
std::string TakeLine(std::string& Rest) {
  size_t End = Rest.find('\n');
  std::string Line = Rest.substr(0, End);
  Rest = End == std::string::npos ? std::string() : Rest.substr(End + 1);
  return Line;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static TCGIStdEngine* Engine = [] {
    setenv("SERVER_SOFTWARE", "fuzz", 1);
    setenv("QUERY_STRING", "q=1", 1);
    // Refused lengths are logged; keep those lines out of the source tree.
    static char LogDir[] = "/tmp/orvanta-fuzz-log-XXXXXX";
    if (mkdtemp(LogDir) != nullptr) setenv("CGI_LOG_DIR", LogDir, 1);
    return new TCGIStdEngine(nullptr);
  }();
  std::string Rest(reinterpret_cast<const char*>(Data), Size);
  const std::string Length = TakeLine(Rest);
  const std::string Limit = TakeLine(Rest);
  if (Length.find('\0') != std::string::npos) return 0;  // not a possible environment value
  setenv("CONTENT_LENGTH", Length.c_str(), 1);
  // Bounded so that a huge announced length does not make the reader allocate gigabytes.
  Engine->AutoReadLimit = StrToIntDef(Limit, 10000) % 65536;

  auto Body = std::make_unique<TMemoryStream>();
  Body->WriteString(Rest);
  Body->SetPosition(0);
  Engine->SetRequestStreams(std::move(Body), nullptr);
  try {
    const std::string Form = Engine->ReadStdin();
    const int Announced = Length.empty() ? 0 : StrToInt(Length);  // as the engine reads it
    std::string Expected;
    if (Announced <= 0) {
      Expected = "q=1";
    } else if (Announced <= Engine->AutoReadLimit) {
      Expected = Rest.substr(0, static_cast<size_t>(Announced));
      Expected = Expected.substr(0, Expected.find('\0'));
    }
    if (Form != Expected) std::abort();
    auto Names = THttpEngine::GetFormVarNames(Form);
    for (int I = 0; I < Names->Count() && I < 8; ++I)
      URLParseString(Names->Strings(I), Form, NotAvailable);
  } catch (const EConvertError&) {
    // A non-numeric length is refused by raising; the request's error path reports it.
  }
  return 0;
}
