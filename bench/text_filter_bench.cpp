// A 100 KB template with 2,000 entries filled through THttpMemoFilter, against writing the
// same output by string concatenation. Both look each value up in the same table and hand
// their output to the same in-memory engine; the filter also scans the text for entries and
// writes it in pieces between them. Both outputs are compared byte for byte and the sides
// alternate (bench/SideBySide.hpp). Usage: text_filter_bench [rounds]
#include <cstdlib>

#include <string>
#include <unordered_map>
#include <vector>

#include "bench/SideBySide.hpp"
#include "html/HUtils.hpp"
#include "tests/support/MemoryEngine.hpp"

namespace {

using namespace Orvanta;

constexpr int Entries = 2000;

// One table row per entry, about 50 bytes each: a 100 KB template.
struct Template {
  std::vector<std::string> Lines;
  std::vector<std::string> Before, Names, After;  // each line = Before %Name% After
  std::unordered_map<std::string, std::string> Values;
  size_t Bytes = 0;
};

const Template& Page() {
  static const Template T = [] {
    Template P;
    for (int I = 0; I < Entries; ++I) {
      const std::string Name = "FIELD" + std::to_string(I);
      P.Before.push_back("<TR><TD>Row no " + std::to_string(I) + "</TD><TD>");
      P.Names.push_back(Name);
      P.After.push_back("</TD></TR>");
      P.Lines.push_back(P.Before.back() + "%" + Name + "%" + P.After.back());
      P.Values[Name] = "value " + std::to_string(I * 7);
      P.Bytes += P.Lines.back().size() + 2;
    }
    return P;
  }();
  return T;
}

OrvantaTest::TMemoryEngine& Engine() {
  static OrvantaTest::TMemoryEngine* E = [] {
    auto* New = new OrvantaTest::TMemoryEngine(nullptr);
    New->AutoHttpHeader = false;
    SetCurrentHttpEngine(New);
    return New;
  }();
  return *E;
}

}  // namespace

int main(int argc, char** argv) {
  const int Rounds = argc > 1 ? std::atoi(argv[1]) : 200;
  OrvantaBench::SteadyAllocator();
  const Template& T = Page();
  OrvantaTest::TMemoryEngine& E = Engine();
  THttpMemoFilter Filter(nullptr);
  for (const std::string& Line : T.Lines) Filter.Text()->Add(Line);
  Filter.OnHttpEntry = [&T, &E](const std::string& Name, bool&) { E.Put(T.Values.at(Name)); };
  // Both sides write into the engine's output, handed over afterwards as the side's output.
  auto Filled = [&E](std::string& Out) {
    Out.swap(E.Output);
    E.Output.clear();
  };
  const auto Figures = OrvantaBench::Compare({{"concatenation",
                                               [&](std::string& Out) {
                                                 std::string Page;
                                                 for (int I = 0; I < Entries; ++I) {
                                                   Page += T.Before[I];
                                                   Page += T.Values.at(T.Names[I]);
                                                   Page += T.After[I];
                                                   Page += "\r\n";
                                                 }
                                                 E.Put(Page);
                                                 Filled(Out);
                                               },
                                               {}},
                                              {"THttpMemoFilter",
                                               [&](std::string& Out) {
                                                 Filter.Put();
                                                 Filled(Out);
                                               },
                                               {}}},
                                             Rounds);
  OrvantaBench::Print("a " + std::to_string(T.Bytes) + "-byte template with " +
                          std::to_string(Entries) + " entries, the same output, " +
                          std::to_string(Rounds) + " alternated rounds, in-process",
                      Figures, "concatenation");
  return 0;
}
