#!/usr/bin/env bash
# Runs every test: a normal build (gcc) with all tests, the libFuzzer targets for a bounded
# number of runs and a bounded time each, then a build (clang) under AddressSanitizer and
# UndefinedBehaviorSanitizer with all tests. Each stage's time is printed at its end, and
# a table of all stages with the total at the very end, followed by one line that adds up
# the test cases of both CTest runs.
#   OSKIN_FUZZ_RUNS     runs per fuzz target (default 100000)
#   OSKIN_FUZZ_SECONDS  time limit per fuzz target (default 60)
#   OSKIN_SKIP_FUZZ=1 / OSKIN_SKIP_SANITIZE=1  leave a stage out (local use)
#   OSKIN_CI_START      when the whole run began (seconds since the epoch; .ci/run sets it
#                       so that the total includes installing the packages)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc)
export CTEST_OUTPUT_ON_FAILURE=1
logs="$root/build/logs"
mkdir -p "$logs"

# --- stage clock ------------------------------------------------------------------------
run_start=${OSKIN_CI_START:-$(date +%s)}
stage_names=()
stage_secs=()
current=""
current_start=0
[ -n "${OSKIN_CI_DEPS_SECONDS:-}" ] && { stage_names+=("packages"); stage_secs+=("$OSKIN_CI_DEPS_SECONDS"); }

mmss() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }
end_stage() {
  [ -n "$current" ] || return 0
  local secs=$(($(date +%s) - current_start))
  stage_names+=("$current")
  stage_secs+=("$secs")
  printf -- '---- %s: %s\n' "$current" "$(mmss "$secs")"
  current=""
}
stage() {
  end_stage
  current="$*"
  current_start=$(date +%s)
  printf '\n==== %s ====\n' "$*"
}

passed=0
failed=0
# ctest_in DIR ARGS...: runs CTest in DIR, keeps its output in the log folder and adds its
# counts to the totals.
ctest_in() {
  local dir=$1 log
  shift
  log="$logs/ctest-$(basename "$dir").log"
  local rc=0
  (cd "$dir" && ctest "$@") 2>&1 | tee "$log" || rc=$?
  local summary
  summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [ -n "$summary" ]; then
    local f t
    f=$(sed -E 's/.* ([0-9]+) tests? failed.*/\1/' <<<"$summary")
    t=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
    passed=$((passed + t - f))
    failed=$((failed + f))
  fi
  return "$rc"
}

report() {
  local rc=$?
  end_stage
  printf '\n==== stage times ====\n'
  local i
  for i in "${!stage_names[@]}"; do
    printf '  %-34s %8s\n' "${stage_names[$i]}" "$(mmss "${stage_secs[$i]}")"
  done
  printf '  %-34s %8s\n' "total" "$(mmss $(($(date +%s) - run_start)))"
  # CPU time of everything this script ran (the second line of "times"): unlike the wall
  # time it hardly moves when other work shares the machine.
  times >"$logs/times.txt"
  printf '  %-34s %s\n' "CPU (user, system)" "$(tail -n 1 "$logs/times.txt")"
  [ "$rc" -eq 0 ] || echo "FAILED (exit status $rc)"
  echo "tests: $passed passed, $failed failed"
}
trap report EXIT

# --- release build and tests ------------------------------------------------------------
stage "release build"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build/release" -j "$jobs"

stage "release tests"
ctest_in "$root/build/release" -j "$jobs" --timeout 900

# --- fuzz targets -----------------------------------------------------------------------
if [ "${OSKIN_SKIP_FUZZ:-0}" != 1 ]; then
  stage "fuzz build"
  CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$root/build/fuzz" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSKIN_FUZZ=ON -DOSKIN_TESTS=OFF -DOSKIN_BENCH=OFF >/dev/null
  cmake --build "$root/build/fuzz" --target fuzzers -j "$jobs"

  stage "fuzz runs"
  runs=${OSKIN_FUZZ_RUNS:-100000}
  seconds=${OSKIN_FUZZ_SECONDS:-60}
  while IFS='|' read -r name bin corpus; do
    [ -n "$name" ] || continue
    work=$(mktemp -d)
    [ -d "$corpus" ] && cp -r "$corpus/." "$work/"
    echo "fuzz $name: up to $runs runs or ${seconds} s"
    # A crashing input is kept beside the fuzz build (not in the working directory).
    "$bin" -runs="$runs" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
      -artifact_prefix="$root/build/fuzz/$name-" "$work" 2>"$work.log" \
      || { tail -n 60 "$work.log"; echo "fuzz $name failed; input kept as $root/build/fuzz/$name-*"; exit 1; }
    tail -n 1 "$work.log"
    rm -rf "$work" "$work.log"
  done < "$root/build/fuzz/fuzzers.txt"
fi

# --- sanitizer build and tests ----------------------------------------------------------
if [ "${OSKIN_SKIP_SANITIZE:-0}" != 1 ]; then
  # clang builds this tree in about a third of the time gcc takes with the sanitizers on,
  # and its warnings differ from gcc's, so the code is checked by both compilers.
  stage "sanitizer build"
  CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$root/build/sanitize" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSKIN_SANITIZE=ON -DOSKIN_BENCH=OFF >/dev/null
  cmake --build "$root/build/sanitize" -j "$jobs"

  stage "sanitizer tests"
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  ctest_in "$root/build/sanitize" -j "$jobs" --timeout 1800
fi
