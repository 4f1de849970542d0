#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs one of them.
#   scripts/fuzz.sh TARGET [SECONDS] [CORPUS-FORMAT]
#   scripts/fuzz.sh fuzz_bmp 120          seeds from ../shared/corpus/bmp
#   scripts/fuzz.sh fuzz_detect 120 jpeg  seeds from ../shared/corpus/jpeg
# Without a folder of that name the whole of ../shared/corpus seeds it.
# New inputs go to fuzz/corpus-TARGET/ (ignored by git); crashes to
# build-fuzz/crashes/.
set -euo pipefail
cd "$(dirname "$0")/.."

target=${1:?usage: scripts/fuzz.sh TARGET [SECONDS] [CORPUS-FORMAT]}
seconds=${2:-60}
format=${3:-${target#fuzz_}}

cmake -S . -B build-fuzz -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DPXM_FUZZ=ON -DPXM_BENCH=OFF -DPXM_GUI=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build-fuzz --target "$target"

seeds=()
shared="../shared/corpus/$format"
[ -d "$shared" ] || shared="../shared/corpus"
if [ -d "$shared" ]; then
  # libFuzzer reads seed folders one level deep: hand it every sub-folder.
  while IFS= read -r d; do seeds+=("$d"); done < <(find "$shared" -type d)
fi
corpus="fuzz/corpus-$target"
mkdir -p "$corpus" build-fuzz/crashes
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
exec "build-fuzz/bin/$target" -max_total_time="$seconds" -rss_limit_mb=4096 -max_len=1048576 \
  -artifact_prefix=build-fuzz/crashes/ "$corpus" "${seeds[@]}"
