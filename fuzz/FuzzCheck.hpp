// The invariant checks of the fuzz targets: a broken invariant is reported and stops the run
// with abort, so that libFuzzer keeps the input as a finding.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace OrvantaFuzz {

inline void Check(bool Condition, const char* What) {
  if (!Condition) {
    std::fprintf(stderr, "invariant broken: %s\n", What);
    std::abort();
  }
}

}  // namespace OrvantaFuzz
