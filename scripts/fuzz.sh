#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs them with limits on
# memory and time per input, so that a small file that costs gigabytes or
# minutes is a finding like a crash.
#   scripts/fuzz.sh TARGET [SECONDS] [CORPUS-FORMAT]
#   scripts/fuzz.sh fuzz_bmp 120          seeds from ../shared/corpus/bmp
#   scripts/fuzz.sh fuzz_detect 120 jpeg  seeds from ../shared/corpus/jpeg
#   scripts/fuzz.sh all [SECONDS]         every target in turn (default 20 s)
# Without a folder of that name the whole of ../shared/corpus seeds it.
# Every file in fuzz/regressions/TARGET/ (earlier findings, kept in git) is
# replayed first and seeds the run. New inputs go to fuzz/corpus-TARGET/
# (ignored by git); findings to build-fuzz/crashes/.
set -euo pipefail
cd "$(dirname "$0")/.."

target=${1:?usage: scripts/fuzz.sh TARGET|all [SECONDS] [CORPUS-FORMAT]}
seconds=${2:-60}

# The limits: a decoder may hold 64 MiB plus 48 bytes per input byte, and an
# input of 1 MiB may therefore justify about 112 MiB; 512 MiB of resident
# memory or 10 seconds on one input is a finding.
LIMITS=(-rss_limit_mb=512 -malloc_limit_mb=512 -timeout=10 -max_len=1048576)

targets=()
if [ "$target" = all ]; then
  seconds=${2:-20}
  # The short runs of every target take a fixed seed, so that a run that
  # passed here passes again on a clean checkout instead of failing by chance
  # on a new finding; long runs of one target explore with fresh seeds.
  LIMITS+=(-seed="${FUZZ_SEED:-1}")
  for f in fuzz/fuzz_*.cpp; do targets+=("$(basename "$f" .cpp)"); done
else
  targets=("$target")
fi

cmake -S . -B build-fuzz -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DPXM_FUZZ=ON -DPXM_BENCH=OFF -DPXM_GUI=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build-fuzz --target "${targets[@]}"

# A small quarantine: freed blocks the sanitizer holds back would otherwise
# count hundreds of megabytes against the memory limit.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:quarantine_size_mb=32}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# System libraries' process-long caches are not leaks of ours.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp}
mkdir -p build-fuzz/crashes

run_one() {
  local t=$1 format=${3:-${1#fuzz_}}
  local regressions="fuzz/regressions/$t"
  local seeds=()
  if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
    echo "== $t: replaying $(ls "$regressions" | wc -l) kept findings"
    "build-fuzz/bin/$t" "${LIMITS[@]}" "$regressions"/* >/dev/null 2>"build-fuzz/$t.replay.log" || {
      tail -40 "build-fuzz/$t.replay.log"
      return 1
    }
    seeds+=("$regressions")
  fi
  local shared="../shared/corpus/$format"
  [ -d "$shared" ] || shared="../shared/corpus"
  # libFuzzer reads seed folders one level deep: hand it every sub-folder.
  if [ -d "$shared" ]; then
    while IFS= read -r d; do seeds+=("$d"); done < <(find "$shared" -type d)
  fi
  local corpus="fuzz/corpus-$t"
  mkdir -p "$corpus"
  echo "== $t: fuzzing for $2 s"
  "build-fuzz/bin/$t" -max_total_time="$2" "${LIMITS[@]}" -print_final_stats=1 \
    -artifact_prefix="build-fuzz/crashes/$t-" "$corpus" "${seeds[@]}" 2>"build-fuzz/$t.log" || {
    tail -60 "build-fuzz/$t.log"
    # The finding itself, so that a run on another machine can be kept.
    for f in build-fuzz/crashes/"$t"-*; do [ -f "$f" ] && echo "finding $f (base64): $(base64 -w0 <"$f" | head -c 4096)"; done
    return 1
  }
  grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "build-fuzz/$t.log" | tr '\n' ' ' | sed "s/^/   /"; echo
}

status=0
for t in "${targets[@]}"; do
  if [ "$target" = all ]; then run_one "$t" "$seconds" || status=1
  else run_one "$t" "$seconds" "${3:-}" || status=1; fi
done
exit $status
