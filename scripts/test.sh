#!/usr/bin/env bash
# Runs every test: a normal build with all tests, the libFuzzer targets for a bounded number
# of runs, then a build under AddressSanitizer and UndefinedBehaviorSanitizer with all tests.
# The last line printed is CTest's summary of the sanitizer run.
#   OSKIN_FUZZ_RUNS   runs per fuzz target (default 100000)
#   OSKIN_SKIP_FUZZ=1 / OSKIN_SKIP_SANITIZE=1  leave a stage out (local use)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc)
export CTEST_OUTPUT_ON_FAILURE=1

stage() { printf '\n==== %s ====\n' "$*"; }

stage "release build and tests"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build/release" -j "$jobs"
(cd "$root/build/release" && ctest -j "$jobs" --timeout 900)

if [ "${OSKIN_SKIP_FUZZ:-0}" != 1 ]; then
  stage "fuzz targets"
  CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$root/build/fuzz" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSKIN_FUZZ=ON -DOSKIN_TESTS=OFF -DOSKIN_BENCH=OFF >/dev/null
  cmake --build "$root/build/fuzz" --target fuzzers -j "$jobs"
  runs=${OSKIN_FUZZ_RUNS:-100000}
  while IFS='|' read -r name bin corpus; do
    [ -n "$name" ] || continue
    work=$(mktemp -d)
    [ -d "$corpus" ] && cp -r "$corpus/." "$work/"
    echo "fuzz $name: $runs runs"
    # A crashing input is kept beside the fuzz build (not in the working directory).
    "$bin" -runs="$runs" -max_total_time=120 -timeout=10 -rss_limit_mb=4096 \
      -artifact_prefix="$root/build/fuzz/$name-" "$work" 2>"$work.log" \
      || { tail -n 60 "$work.log"; echo "fuzz $name failed; input kept as $root/build/fuzz/$name-*"; exit 1; }
    tail -n 1 "$work.log"
    rm -rf "$work" "$work.log"
  done < "$root/build/fuzz/fuzzers.txt"
fi

if [ "${OSKIN_SKIP_SANITIZE:-0}" != 1 ]; then
  stage "sanitizer build and tests"
  cmake -S "$root" -B "$root/build/sanitize" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DOSKIN_SANITIZE=ON -DOSKIN_BENCH=OFF >/dev/null
  cmake --build "$root/build/sanitize" -j "$jobs"
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  (cd "$root/build/sanitize" && ctest -j "$jobs" --timeout 1800)
fi
