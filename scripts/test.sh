#!/usr/bin/env bash
# Builds Orvanta and runs every test: a normal build, then a build with AddressSanitizer and
# UndefinedBehaviorSanitizer, then a short run of each fuzz target.
# Usage: scripts/test.sh   (FUZZ_SECONDS=N sets the fuzz run per target; 0 skips it)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B out/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build out/test -j "$jobs"
ctest --test-dir out/test --output-on-failure -j "$jobs"

cmake -S . -B out/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVANTA_SANITIZE=ON \
  -DORVANTA_BUILD_EXAMPLES=OFF
cmake --build out/sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir out/sanitize --output-on-failure -j "$jobs"

if [ "${FUZZ_SECONDS:-30}" != 0 ] && [ -x fuzz/run.sh ]; then
  fuzz/run.sh "${FUZZ_SECONDS:-30}"
fi
