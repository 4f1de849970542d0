#!/usr/bin/env bash
# JPEG decode and encode of a 12-megapixel photograph (a corpus photograph
# enlarged to 4000 x 3000 and saved at quality 90): Pictomorph's codec
# against libjpeg-turbo's own djpeg and cjpeg, in turn on the same machine.
#   bench/jpeg_vs_djpeg.sh [RUNS]
# Ours: build/bin/pxbench BM_JpegDecodeFile (file opened and decoded into the
# image buffer each iteration) and BM_JpegEncode (quality 75, into memory),
# median of RUNS repetitions. Theirs: whole djpeg/cjpeg runs (output to
# /dev/null) minus the same runs on an 8 x 8 file (start-up), median of RUNS.
# cjpeg's time includes reading its 36 MB PPM input.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
bench=build/bin/pxbench
[ -x "$bench" ] || { echo "build first: cmake --build build" >&2; exit 1; }
photo=../shared/corpus/jpeg/image-rs/portrait_2.jpg

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/convert "$photo" -resize '4000x3000!' -quality 90 "$work/big.jpg"
/usr/bin/djpeg -ppm -outfile "$work/big.ppm" "$work/big.jpg"
/usr/bin/convert -size 8x8 xc:gray "$work/tiny.ppm"
/usr/bin/cjpeg -outfile "$work/tiny.jpg" "$work/tiny.ppm"

source bench/timing.sh
ours() {  # median real time in ms of one benchmark
  PXM_BENCH_JPEG="$work/big.jpg" "$bench" --benchmark_filter="^$1\$" --benchmark_repetitions="$runs" \
    --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
    awk -F, '/_median"?,/ {printf "%.2f", $3}'
}

decOurs=$(ours BM_JpegDecodeFile/real_time)
encOurs=$(ours BM_JpegEncode/real_time)
decFull=$(median_ms /usr/bin/djpeg -ppm -outfile /dev/null "$work/big.jpg")
decStart=$(median_ms /usr/bin/djpeg -ppm -outfile /dev/null "$work/tiny.jpg")
encFull=$(median_ms /usr/bin/cjpeg -quality 75 -outfile /dev/null "$work/big.ppm")
encStart=$(median_ms /usr/bin/cjpeg -quality 75 -outfile /dev/null "$work/tiny.ppm")
oursSize=$(PXM_BENCH_JPEG="$work/big.jpg" "$bench" --benchmark_filter='^BM_JpegEncode/real_time$' \
  --benchmark_format=csv 2>/dev/null | awk -F, '/BM_JpegEncode/ {print $NF+0}' | tail -1)
/usr/bin/cjpeg -quality 75 -outfile "$work/theirs.jpg" "$work/big.ppm"
theirsSize=$(stat -c %s "$work/theirs.jpg")

awk -v od="$decOurs" -v tf="$decFull" -v ts="$decStart" -v oe="$encOurs" -v ef="$encFull" -v es="$encStart" \
    -v os="$oursSize" -v tsz="$theirsSize" 'BEGIN {
  td = tf - ts; te = ef - es
  printf "12-megapixel photograph, 4000 x 3000\n"
  printf "decode: Pictomorph %8.2f ms   djpeg %8.2f ms (run %.2f, start-up %.2f)   Pictomorph reaches %.0f%% of djpeg\n", od, td, tf, ts, 100 * td / od
  printf "encode: Pictomorph %8.2f ms   cjpeg %8.2f ms (run %.2f, start-up %.2f)   Pictomorph reaches %.0f%% of cjpeg\n", oe, te, ef, es, 100 * te / oe
  printf "quality 75 file size: Pictomorph %d bytes, cjpeg %d bytes\n", os, tsz
}'
