// Feeds arbitrary text to the template scanner (THttpTextFilterComponent::PutString).
// Checks: without a handler the text is written unchanged; a handler that writes each entry
// back as it stood reproduces the text exactly; cutting the text after a character that
// cannot belong to an entry (as the file filter does) changes nothing; declined entries go
// through the variable lookups without failing.
#include <stdlib.h>

#include <cstdint>
#include <string>

#include "html/HUtils.hpp"
#include "tests/support/MemoryEngine.hpp"

using namespace Orvanta;

namespace {
OrvantaTest::TMemoryEngine& Engine() {
  static OrvantaTest::TMemoryEngine* Instance = [] {
    auto* E = new OrvantaTest::TMemoryEngine(nullptr);
    E->AutoHttpHeader = false;
    E->Variables["REMOTE_ADDR"] = "127.0.0.1";
    E->Variables["QUERY STRING"] = "city=Paris&empty=&a=%3C%22";
    SetCurrentHttpEngine(E);
    return E;
  }();
  return *Instance;
}

std::string Filtered(THttpMemoFilter& Filter, const std::string& Text) {
  Engine().Output.clear();
  Filter.PutString(Text);
  return Engine().Output;
}

bool EndsPiece(char C) {
  return C != '%' && C != '#' && THttpTextFilterComponent::IsTerminator(C);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  Engine();
  const std::string Text(reinterpret_cast<const char*>(Data), Size);
  THttpMemoFilter Filter(nullptr);
  if (Filtered(Filter, Text) != Text) abort();

  Filter.OnHttpEntry = [&Filter](const std::string& Name, bool&) {
    const std::string Delimiter(1, Filter.CurrentDelimiter());
    Put(Delimiter + Name + Delimiter);
  };
  const std::string Same = Filtered(Filter, Text);
  if (Same != Text) abort();

  // The same scan over pieces cut after every n-th safe character gives what the whole
  // text gives.
  Filter.OnHttpEntry = [](const std::string& Name, bool&) { Put("[" + Name + "]"); };
  const std::string Whole = Filtered(Filter, Text);
  const size_t Every = Size > 0 ? Data[0] % 7 + 1 : 1;
  std::string Pieces;
  size_t Start = 0, Seen = 0;
  for (size_t I = 0; I < Text.size(); ++I)
    if (EndsPiece(Text[I]) && ++Seen % Every == 0) {
      Pieces += Filtered(Filter, Text.substr(Start, I + 1 - Start));
      Start = I + 1;
    }
  Pieces += Filtered(Filter, Text.substr(Start));
  if (Pieces != Whole) abort();

  Filter.OnHttpEntry = [](const std::string& Name, bool& Handled) {
    Handled = !Name.empty() && Name[0] == 'h';
  };
  Filtered(Filter, Text);
  return 0;
}
