// Form-variable lookups and the name list on a form of about 10 KB: every FormVar call scans
// the whole form data, so this is what a page that reads many fields pays per field.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/HttpEng.hpp"

namespace {

constexpr int Fields = 400;  // 400 pairs of about 25 bytes: a 10 KB form

// "field0=value+of+field+0&field1=..." with every name distinct.
const std::string& Form() {
  static const std::string Data = [] {
    std::string D;
    for (int I = 0; I < Fields; ++I) {
      if (I > 0) D += '&';
      D += "field" + std::to_string(I) + "=value+of+%22" + std::to_string(I) + "%22";
    }
    return D;
  }();
  return Data;
}

void Lookup(benchmark::State& State, const std::string& Name) {
  const std::string& Data = Form();
  for (auto _ : State) benchmark::DoNotOptimize(Orvanta::URLParseString(Name, Data, ""));
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) *
                          static_cast<int64_t>(Data.size()));
  State.counters["form_bytes"] = static_cast<double>(Data.size());
}

void BM_URLParseString_First(benchmark::State& State) {
  Lookup(State, "field0");
}
void BM_URLParseString_Middle(benchmark::State& State) {
  Lookup(State, "field" + std::to_string(Fields / 2));
}
void BM_URLParseString_Last(benchmark::State& State) {
  Lookup(State, "field" + std::to_string(Fields - 1));
}
void BM_URLParseString_Missing(benchmark::State& State) {
  Lookup(State, "nosuchfield");
}

void BM_GetFormVarNames(benchmark::State& State) {
  const std::string& Data = Form();
  for (auto _ : State) benchmark::DoNotOptimize(Orvanta::THttpEngine::GetFormVarNames(Data));
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) *
                          static_cast<int64_t>(Data.size()));
}

BENCHMARK(BM_URLParseString_First);
BENCHMARK(BM_URLParseString_Middle);
BENCHMARK(BM_URLParseString_Last);
BENCHMARK(BM_URLParseString_Missing);
BENCHMARK(BM_GetFormVarNames);

}  // namespace
