#!/bin/sh
# Builds the fuzz targets with clang (library instrumented as well) in build-fuzz/ beside
# this folder's parent and runs each one for a bounded time.
#   fuzz/run.sh [seconds per target, default 60]
set -eu

SECONDS_EACH=${1:-60}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build-fuzz

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DORVANTA_BUILD_FUZZERS=ON -DORVANTA_BUILD_TESTS=OFF -DORVANTA_BUILD_EXAMPLES=OFF \
  -DORVANTA_BUILD_BENCHMARKS=OFF >/dev/null

ninja -C "$BUILD" fuzzers
TARGETS=$(cd "$ROOT/fuzz" && ls ./*_fuzz.cpp | sed 's|^\./||; s|\.cpp$||')

status=0
for target in $TARGETS; do
  corpus=$BUILD/corpus/$target
  mkdir -p "$corpus"
  seeds=$ROOT/fuzz/seeds/$target
  [ -d "$seeds" ] || seeds=
  # Inputs up to 4 KB; the multipart reader's also reach past its smaller buffers.
  max_len=4096
  [ "$target" = multipart_fuzz ] && max_len=16384
  echo "== $target: $SECONDS_EACH s"
  # Findings (crash-*, leak-*, timeout-*) are written to the build folder; new inputs go to
  # the first folder, the seeds stay as they are.
  if ! "$BUILD/fuzz/$target" -max_total_time="$SECONDS_EACH" -max_len="$max_len" \
      -artifact_prefix="$BUILD/$target-" -print_final_stats=1 "$corpus" $seeds; then
    status=1
  fi
done
exit $status
