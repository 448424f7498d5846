// Reading every field of a large form: a scan of the whole form data per field against the
// request's index, built once. Both sides read the same 12,000-pair form and must give the
// same text; they run alternately (bench/SideBySide.hpp), so that the machine's state
// favours neither.
// Usage: form_fields_bench [pairs] [rounds]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/SideBySide.hpp"
#include "engine/FormFields.hpp"
#include "engine/HttpEng.hpp"

using namespace Orvanta;

namespace {

std::string MakeForm(int Pairs) {
  std::string Data;
  for (int I = 0; I < Pairs; ++I) {
    if (I > 0) Data += '&';
    Data += "field" + std::to_string(I) + "=value+of+%22" + std::to_string(I) + "%22";
  }
  return Data;
}

// Every field's value, in name order, joined: what a program that reads the whole form sees.
template <typename Lookup>
std::string ReadEveryField(const TStringList& Names, Lookup Value) {
  std::string All;
  for (int I = 0; I < Names.Count(); ++I) All += Value(Names.Strings(I)) + "\n";
  return All;
}

}  // namespace

int main(int argc, char** argv) {
  const int Pairs = argc > 1 ? std::atoi(argv[1]) : 12000;
  const int Rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  OrvantaBench::SteadyAllocator();
  const std::string Data = MakeForm(Pairs);
  const auto Names = THttpEngine::GetFormVarNames(Data);
  const auto Figures = OrvantaBench::Compare(
      {{"scan per field",
        [&](std::string& Out) {
          Out = ReadEveryField(
              *Names, [&](const std::string& Name) { return URLParseString(Name, Data, ""); });
        },
        {}},
       {"index, built per request",
        [&](std::string& Out) {
          const TFormFields Index(Data, nullptr);
          Out = ReadEveryField(*Names,
                               [&](const std::string& Name) { return Index.Value(Name, ""); });
        },
        {}}},
      Rounds);
  OrvantaBench::Print(std::to_string(Pairs) + " pairs (" + std::to_string(Data.size()) +
                          " bytes), every field read, " + std::to_string(Rounds) +
                          " alternated rounds",
                      Figures, "scan per field");
  return 0;
}
