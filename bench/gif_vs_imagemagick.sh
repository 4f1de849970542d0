#!/usr/bin/env bash
# A 12-megapixel 8-bit GIF (4000 x 3000, 256 colours): Pictomorph's reader
# and writer against ImageMagick's on the same file, measured in turn on
# the same machine.
#   bench/gif_vs_imagemagick.sh [RUNS]
# Ours: build/bin/pxbench BM_GifDecodeFile and BM_GifEncodeFile (in-process,
# file opened and decoded, or the picture written to a file, each
# iteration; median of RUNS repetitions). ImageMagick decoding: whole
# `convert FILE null:` runs minus the same on a 1 x 1 GIF (its start-up);
# encoding: `convert FILE OUT.gif` minus `convert FILE null:`; medians of
# RUNS each. Needs a built build/ and /usr/bin/convert.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
im=/usr/bin/convert
bench=build/bin/pxbench
[ -x "$bench" ] || { echo "build first: cmake --build build" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$im" -size 4000x3000 gradient:red-blue -swirl 90 -attenuate 0.3 +noise Uniform +dither -colors 256 "$work/big.gif"
"$im" -size 1x1 xc:white "$work/tiny.gif"
size=$(stat -c %s "$work/big.gif")

source bench/timing.sh

ours() {  # median real time of one of our benchmarks, in ms
  PXM_BENCH_GIF="$work/big.gif" "$bench" --benchmark_filter="$1" --benchmark_repetitions="$runs" \
    --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
    awk -F, '/_median"?,/ {printf "%.2f", $3}'
}

"$im" "$work/big.gif" null:  # warm the page cache
oursDecode=$(ours BM_GifDecodeFile)
oursEncode=$(ours BM_GifEncodeFile)
read=$(median_ms "$im" "$work/big.gif" null:)
start=$(median_ms "$im" "$work/tiny.gif" null:)
both=$(median_ms "$im" "$work/big.gif" "$work/out.gif")
theirsDecode=$(awk -v f="$read" -v s="$start" 'BEGIN {printf "%.2f", f - s}')
theirsEncode=$(awk -v b="$both" -v r="$read" 'BEGIN {printf "%.2f", b - r}')

awk -v n="$size" -v od="$oursDecode" -v td="$theirsDecode" -v oe="$oursEncode" -v te="$theirsEncode" \
  -v r="$read" -v s="$start" -v b="$both" 'BEGIN {
  printf "file: %d bytes (4000 x 3000, 256 colours)\n", n
  printf "decode  Pictomorph %8.2f ms   ImageMagick %8.2f ms  (whole run %.2f ms, start-up %.2f ms)  ratio %.2fx\n", od, td, r, s, td / od
  printf "encode  Pictomorph %8.2f ms   ImageMagick %8.2f ms  (read+write run %.2f ms)  ratio %.2fx\n", oe, te, b, te / oe
}'
