#!/usr/bin/env bash
# Pictomorph against libtiff's tiffcp on the same files, measured in turn
# on the same machine: a 12-megapixel RGB TIFF (4000 x 3000) decoded from
# LZW and written uncompressed (`tiffcp -c none`), encoded from
# uncompressed to LZW (`tiffcp -c lzw`), a 4000 x 3000 Deflate TIFF from
# ImageMagick (`convert -size 4000x3000 plasma: -compress zip`) written
# uncompressed and the uncompressed picture written as Deflate with the
# predictor (`tiffcp -c zip:2`), and a 300 dpi A4 Group 4 page written
# uncompressed (`tiffcp -c none`).
#   bench/tiff_vs_tiffcp.sh [RUNS]
# Ours: build/bin/pxbench BM_TiffLzwToNone, BM_TiffNoneToLzw,
# BM_TiffDeflateToNone, BM_TiffNoneToDeflate and BM_TiffG4ToNone (in-process: file read, decoded, encoded and written each
# iteration; median of RUNS repetitions). tiffcp: whole runs (its start-up
# is a millisecond or two), median of RUNS. Needs a built build/,
# /usr/bin/tiffcp and /usr/bin/convert.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
bench=build/bin/pxbench
[ -x "$bench" ] || { echo "build first: cmake --build build" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/convert -size 4000x3000 gradient:red-blue -swirl 90 -attenuate 0.3 +noise Uniform -depth 8 \
  -compress none "$work/raw.tif"
/usr/bin/tiffcp -c lzw:2 "$work/raw.tif" "$work/lzw.tif"
/usr/bin/convert -seed 7 -size 4000x3000 plasma: -compress zip "$work/zip.tif"
# The fax page: 90 lines of word-sized black blocks with ragged edges.
draw=()
for line in $(seq 0 89); do
  y=$((250 + line * 34))
  x=200
  for word in $(seq 0 13); do
    w=$((40 + (line * 7 + word * 13) % 110))
    draw+=(-draw "rectangle $x,$y $((x + w)),$((y + 18))")
    x=$((x + w + 25))
  done
done
/usr/bin/convert -size 2480x3508 xc:white -fill black "${draw[@]}" -spread 2 -density 300 -monochrome \
  -compress Group4 "$work/g4.tif"

source bench/timing.sh

ours() {  # median real time of one of our benchmarks, in ms
  PXM_BENCH_TIFF_LZW="$work/lzw.tif" PXM_BENCH_TIFF_RAW="$work/raw.tif" PXM_BENCH_TIFF_G4="$work/g4.tif" \
    PXM_BENCH_TIFF_ZIP="$work/zip.tif" \
    "$bench" --benchmark_filter="$1" --benchmark_repetitions="$runs" \
    --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
    awk -F, '/_median"?,/ {printf "%.2f", $3}'
}

cat "$work"/*.tif >/dev/null  # warm the page cache
oursLzwDecode=$(ours BM_TiffLzwToNone)
oursLzwEncode=$(ours BM_TiffNoneToLzw)
oursG4=$(ours BM_TiffG4ToNone)
oursZipDecode=$(ours BM_TiffDeflateToNone)
oursZipEncode=$(ours BM_TiffNoneToDeflate)
theirsLzwDecode=$(median_ms /usr/bin/tiffcp -c none "$work/lzw.tif" "$work/out1.tif")
theirsLzwEncode=$(median_ms /usr/bin/tiffcp -c lzw:2 "$work/raw.tif" "$work/out2.tif")
theirsG4=$(median_ms /usr/bin/tiffcp -c none "$work/g4.tif" "$work/out3.tif")
theirsZipDecode=$(median_ms /usr/bin/tiffcp -c none "$work/zip.tif" "$work/out4.tif")
theirsZipEncode=$(median_ms /usr/bin/tiffcp -c zip:2 "$work/raw.tif" "$work/out5.tif")

printf 'files: LZW %d bytes, uncompressed %d bytes, Deflate %d bytes, G4 %d bytes\n' "$(stat -c %s "$work/lzw.tif")" \
  "$(stat -c %s "$work/raw.tif")" "$(stat -c %s "$work/zip.tif")" "$(stat -c %s "$work/g4.tif")"
awk -v a="$oursLzwDecode" -v b="$theirsLzwDecode" -v c="$oursLzwEncode" -v d="$theirsLzwEncode" \
  -v e="$oursG4" -v f="$theirsG4" -v g="$oursZipDecode" -v h="$theirsZipDecode" -v i="$oursZipEncode" \
  -v j="$theirsZipEncode" 'BEGIN {
  printf "LZW -> none   Pictomorph %8.2f ms   tiffcp %8.2f ms   ratio %.2fx\n", a, b, b / a
  printf "none -> LZW   Pictomorph %8.2f ms   tiffcp %8.2f ms   ratio %.2fx\n", c, d, d / c
  printf "G4 -> none    Pictomorph %8.2f ms   tiffcp %8.2f ms   ratio %.2fx\n", e, f, f / e
  printf "zip -> none   Pictomorph %8.2f ms   tiffcp %8.2f ms   ratio %.2fx\n", g, h, h / g
  printf "none -> zip   Pictomorph %8.2f ms   tiffcp %8.2f ms   ratio %.2fx\n", i, j, j / i
}'
