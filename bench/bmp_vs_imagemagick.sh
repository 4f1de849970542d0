#!/usr/bin/env bash
# Decoding a 24-bit 4000 x 3000 BMP: Pictomorph's reader against
# ImageMagick's on the same file, measured on the same machine in turn.
#   bench/bmp_vs_imagemagick.sh [RUNS]
# Ours: build/bin/pxbench BM_BmpDecodeFile (in-process, file opened and
# decoded each iteration; median of RUNS repetitions). ImageMagick: whole
# `convert FILE null:` runs minus the same runs on a 1 x 1 BMP (its start-up),
# median of RUNS each. Needs a built build/ and /usr/bin/convert.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}
im=/usr/bin/convert
bench=build/bin/pxbench
[ -x "$bench" ] || { echo "build first: cmake --build build" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$im" -size 4000x3000 gradient:red-blue -swirl 90 -type TrueColor "bmp3:$work/big.bmp"
"$im" -size 1x1 xc:white -type TrueColor "bmp3:$work/tiny.bmp"
size=$(stat -c %s "$work/big.bmp")

source bench/timing.sh

"$im" "$work/big.bmp" null:  # warm the page cache
ours=$(PXM_BENCH_BMP="$work/big.bmp" "$bench" --benchmark_filter=BM_BmpDecodeFile \
  --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
  awk -F, '/_median"?,/ {printf "%.2f", $3}')  # real time, in the benchmark's unit (ms)
full=$(median_ms "$im" "$work/big.bmp" null:)
start=$(median_ms "$im" "$work/tiny.bmp" null:)
theirs=$(awk -v f="$full" -v s="$start" 'BEGIN {printf "%.2f", f - s}')

awk -v n="$size" -v o="$ours" -v t="$theirs" -v f="$full" -v s="$start" 'BEGIN {
  printf "file: %d bytes (4000 x 3000, 24-bit)\n", n
  printf "Pictomorph ReadBmp:   %8.2f ms  %6.2f GB/s\n", o, n / (o / 1000) / 1e9
  printf "ImageMagick decode:   %8.2f ms  %6.2f GB/s  (whole run %.2f ms, start-up %.2f ms)\n", t, n / (t / 1000) / 1e9, f, s
  printf "ImageMagick / Pictomorph: %.1fx\n", t / o
}'
