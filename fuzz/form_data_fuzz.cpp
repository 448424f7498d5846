// Feeds arbitrary bytes to the form-data scans and the URL coding.
//
// The input is split at its first NUL byte: the part before it is the name looked up, the
// rest the form data (with no NUL, the whole input is both). Checked besides "no crash":
//  - every name GetFormVarNames lists is found by URLParseString (both walk the same pairs);
//  - URLDecode undoes URLEncode for any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/HttpEng.hpp"

using namespace Orvanta;

namespace {
void Check(bool Condition, const char* What) {
  if (!Condition) {
    std::fprintf(stderr, "form_data_fuzz: %s\n", What);
    std::abort();
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Bytes, size_t Size) {
  const std::string Input(reinterpret_cast<const char*>(Bytes), Size);
  size_t Nul = Input.find('\0');
  const std::string Name = Nul == std::string::npos ? Input : Input.substr(0, Nul);
  const std::string Data = Nul == std::string::npos ? Input : Input.substr(Nul + 1);

  // A lookup's result starts with a trimmed value (or with CR when the first value is empty),
  // so a lone blank can never be a value found: it tells absent from present.
  const std::string Absent = " ";
  (void)URLParseString(Name, Data, Absent);

  auto Names = THttpEngine::GetFormVarNames(Data);
  for (int I = 0; I < Names->Count() && I < 64; ++I)
    Check(URLParseString((*Names)[I], Data, Absent) != Absent,
          "a listed name is not found by URLParseString");

  Check(URLDecode(URLEncode(Input)) == Input, "URLDecode(URLEncode(x)) != x");
  Check(URLEncode(Input).size() <= 3 * Input.size(), "URLEncode grew more than threefold");
  Check(URLDecode(Input).size() <= Input.size(), "URLDecode grew its input");
  return 0;
}
