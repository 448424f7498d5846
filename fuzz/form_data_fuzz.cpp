// Feeds arbitrary bytes to the form-data scans and the URL coding.
//
// The input is split at its first NUL byte: the part before it is the name looked up, the
// rest the form data (with no NUL, the whole input is both). Checked besides "no crash":
//  - every name GetFormVarNames lists is found by URLParseString (both walk the same pairs);
//  - the request's form index answers every lookup and lists the names exactly as the scans
//    do (no "_FILENAME" pair counts without uploads, so those names are compared only when
//    they do not end so);
//  - URLDecode undoes URLEncode for any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/FormFields.hpp"
#include "engine/HttpEng.hpp"
#include "fuzz/FuzzCheck.hpp"

using namespace Orvanta;
using OrvantaFuzz::Check;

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

  const TFormFields Index(Data, nullptr);
  const std::string Key = UpperCase(Trim(Name));
  if (Key.size() < 9 || Key.compare(Key.size() - 9, 9, "_FILENAME") != 0)
    Check(Index.Value(Name, Absent) == URLParseString(Name, Data, Absent),
          "the index answers a lookup unlike URLParseString");
  if (UpperCase(Data).find("_FILENAME") == std::string::npos &&
      Data.find('%') == std::string::npos) {
    auto Listed = Index.Names();
    bool Same = Listed->Count() == Names->Count();
    for (int I = 0; Same && I < Names->Count(); ++I) Same = (*Listed)[I] == (*Names)[I];
    Check(Same, "the index lists names unlike GetFormVarNames");
  }

  Check(URLDecode(URLEncode(Input)) == Input, "URLDecode(URLEncode(x)) != x");
  Check(URLEncode(Input).size() <= 3 * Input.size(), "URLEncode grew more than threefold");
  Check(URLDecode(Input).size() <= Input.size(), "URLDecode grew its input");
  return 0;
}
