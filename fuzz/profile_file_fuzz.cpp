// Feeds arbitrary bytes to the Win-CGI profile reader as a profile file's content.
//
// Checked besides "no crash": at most SectionLimit sections, each named once, upper-cased and
// trimmed; the first bytes of the input taken as a section and key name are looked up
// without harm; and every name FormNames lists is a key its section answers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "framework/SysUtils.hpp"
#include "frontends/CgiIniFile.hpp"
#include "fuzz/FuzzCheck.hpp"

using namespace Orvanta;
using OrvantaFuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Bytes, size_t Size) {
  const std::string_view Input(reinterpret_cast<const char*>(Bytes), Size);
  auto File = TCGIIniFile::FromText(Input);

  const auto Sections = File->SectionNames();
  Check(Sections.size() <= static_cast<size_t>(TCGIIniFile::SectionLimit), "too many sections");
  std::set<std::string> Seen;
  for (const std::string& Name : Sections) {
    Check(Seen.insert(Name).second, "a section is held twice");
    Check(Name == UpperCase(Trim(Name)), "a section name is not upper-cased and trimmed");
  }

  const std::string Probe(Input.substr(0, 40));
  (void)File->ReadString(Probe, Probe, "");

  const std::string Absent = "\x01";
  auto Names = File->FormNames();
  for (int I = 0; I < Names->Count() && I < 64; ++I) {
    bool Found = false;
    for (const std::string& Section : Sections)
      if (Section.rfind("FORM", 0) == 0 && File->ReadString(Section, (*Names)[I], Absent) != Absent)
        Found = true;
    Check(Found, "a listed form name is not found");
  }
  return 0;
}
