#!/usr/bin/env bash
# The main job, from a fresh Debian 12 machine: installs the packages, builds oskin and the
# development stand-in for the fendra service (release), lays out a demo folder with both
# side by side, and delivers a command. oskin finds nothing on 127.0.0.1:7999, starts the
# "fendra" beside itself with -faceless, and hands it the frame; the stand-in's log shows what
# arrived. A version request and a shutdown follow, and the stand-in stops.
#   OSKIN_DEMO_DIR  where the demo folder goes (default: build/demo/run)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/demo"
demo=${OSKIN_DEMO_DIR:-$build/run}

step() { printf '\n==== %s ====\n' "$*"; }

step "packages"
"$root/scripts/install_deps.sh"

step "build (release)"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSKIN_TESTS=OFF -DOSKIN_BENCH=OFF >/dev/null
cmake --build "$build" --target oskin fendra -j "$(nproc)"

step "demo folder $demo"
if (exec 3<>/dev/tcp/127.0.0.1/7999) 2>/dev/null; then
  echo "Something already listens on 127.0.0.1:7999; stop it and run the demo again." >&2
  exit 1
fi
mkdir -p "$demo"
cp "$build/app/frontend/oskin" "$build/tools/fendra_standin/fendra" "$demo/"
log="$demo/fendra-standin.log"
rm -f "$log"
ls -l "$demo"
# The stand-in stops by itself after a minute without connections, should anything below fail.
export FENDRA_STANDIN_IDLE_EXIT_MS=60000

run() {
  printf '\n$ oskin'
  for a in "$@"; do
    case $a in *" "* | "") printf " '%s'" "$a" ;; *) printf ' %s' "$a" ;; esac
  done
  echo
  local rc=0
  (cd "$demo" && ./oskin "$@") || rc=$?
  [ "$rc" -eq 255 ] && rc=-1
  echo "(exit code $rc)"
}

step "a command; oskin starts the stand-in itself"
run -p ssl:depot:1666 -u alice -c ws1 submit -c 42
step "what the stand-in received (its log: $log)"
cat "$log"

step "more commands"
run -p ssl:depot:1666 -u alice diff "notes/caf$(printf '\xc3\xa9').txt" "two words.txt"
run -V
run help submit
run -p ssl:depot:1666 -u alice submit
run -p ssl:depot:1666 -u alice -c ws1 shutdown

step "the stand-in's log"
cat "$log"
sleep 0.5
if (exec 3<>/dev/tcp/127.0.0.1/7999) 2>/dev/null; then
  echo "the stand-in is still listening" >&2
  exit 1
fi
echo
echo "The stand-in has stopped; port 7999 is free."
