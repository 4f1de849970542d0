#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
#   ./test.sh          normal build in build/
#   ./test.sh --asan   AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
#   ./test.sh --fuzz   the normal tests, then every fuzz target for 20 s (always under CI)
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup

builddir=build
extra=()
fuzz=${CI:+yes}
if [ "${1:-}" = "--fuzz" ]; then fuzz=yes; fi
if [ "${1:-}" = "--asan" ]; then
  builddir=build-asan
  extra=(-DPXM_SANITIZE=ON -DPXM_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug)
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi

cmake -S . -B "$builddir" -G Ninja "${extra[@]}" >/dev/null
cmake --build "$builddir"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
ctest --test-dir "$builddir" --output-on-failure -j "$(nproc)"
# Each decoder's fuzz target with its memory and time limits, after its kept
# findings are replayed (scripts/fuzz.sh).
if [ "$fuzz" = yes ]; then scripts/fuzz.sh all 20; fi
