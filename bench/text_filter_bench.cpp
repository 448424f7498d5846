// A 100 KB template with 2,000 entries filled through THttpMemoFilter, against writing the
// same output by string concatenation. Both look each value up in the same table and hand
// their output to the same in-memory engine; the filter also scans the text for entries and
// writes it in pieces between them. Target: the filter within 3 times of concatenation.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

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

void BM_MemoFilter(benchmark::State& State) {
  const Template& T = Page();
  OrvantaTest::TMemoryEngine& E = Engine();
  THttpMemoFilter Filter(nullptr);
  for (const std::string& Line : T.Lines) Filter.Text()->Add(Line);
  Filter.OnHttpEntry = [&T, &E](const std::string& Name, bool&) { E.Put(T.Values.at(Name)); };
  for (auto _ : State) {
    E.Output.clear();
    Filter.Put();
    benchmark::DoNotOptimize(E.Output.data());
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * T.Bytes));
  State.counters["template_bytes"] = static_cast<double>(T.Bytes);
  State.counters["output_bytes"] = static_cast<double>(E.Output.size());
}

void BM_Concatenation(benchmark::State& State) {
  const Template& T = Page();
  OrvantaTest::TMemoryEngine& E = Engine();
  for (auto _ : State) {
    E.Output.clear();
    std::string Out;
    for (int I = 0; I < Entries; ++I) {
      Out += T.Before[I];
      Out += T.Values.at(T.Names[I]);
      Out += T.After[I];
      Out += "\r\n";
    }
    E.Put(Out);
    benchmark::DoNotOptimize(E.Output.data());
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * T.Bytes));
  State.counters["output_bytes"] = static_cast<double>(E.Output.size());
}

BENCHMARK(BM_MemoFilter)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Concatenation)->Unit(benchmark::kMicrosecond);

}  // namespace
