// Reading every field of a large form: a scan of the whole form data per field against the
// request's index, built once. Both sides read the same 12,000-pair form and must give the
// same text; they run alternately, so that the machine's state favours neither.
// Usage: form_fields_bench [pairs] [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

double Seconds(std::chrono::steady_clock::time_point Start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int Pairs = argc > 1 ? std::atoi(argv[1]) : 12000;
  const int Rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  const std::string Data = MakeForm(Pairs);
  const auto Names = THttpEngine::GetFormVarNames(Data);
  std::vector<double> ScanTimes, IndexTimes;
  for (int Round = 0; Round < Rounds; ++Round) {
    auto Start = std::chrono::steady_clock::now();
    const std::string Scanned = ReadEveryField(
        *Names, [&](const std::string& Name) { return URLParseString(Name, Data, ""); });
    ScanTimes.push_back(Seconds(Start));

    Start = std::chrono::steady_clock::now();
    const TFormFields Index(Data, nullptr);  // built per request: its cost is counted
    const std::string Indexed =
        ReadEveryField(*Names, [&](const std::string& Name) { return Index.Value(Name, ""); });
    IndexTimes.push_back(Seconds(Start));

    if (Scanned != Indexed) {
      std::fprintf(stderr, "the two sides read different values\n");
      return 1;
    }
  }
  std::sort(ScanTimes.begin(), ScanTimes.end());
  std::sort(IndexTimes.begin(), IndexTimes.end());
  std::printf("%d pairs (%zu bytes), every field read, best of %d alternated rounds\n", Pairs,
              Data.size(), Rounds);
  std::printf("scan per field:   %10.3f ms\n", ScanTimes[0] * 1e3);
  std::printf("index, built once: %9.3f ms\n", IndexTimes[0] * 1e3);
  std::printf("speed-up:         %10.0fx\n", ScanTimes[0] / IndexTimes[0]);
  return 0;
}
