#!/usr/bin/env bash
# Installs what the build, the tests, the fuzzers and the benchmarks need from Debian's
# packages. Runs as root (or through sudo) on a fresh Debian 12 machine.
set -euo pipefail
packages=(
  cmake ninja-build g++ pkg-config ccache mold python3
  clang-14 libclang-rt-14-dev          # libFuzzer targets
  qtbase5-dev                          # QtCore, QtNetwork (the program only)
  libssl-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  gzip coreutils diffutils patch libc-bin  # reference tools the tests compare against
  openssl                              # real TLS peers (s_server, s_client) and test keys in the network tests
  git                                  # git check-ignore: the witness for the ignore rules (tests, bench_ignore)
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install_deps: all packages present"
  exit 0
fi
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
