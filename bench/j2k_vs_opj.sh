#!/usr/bin/env bash
# A 12-megapixel photograph-like picture (4000 x 3000) as a lossy JP2 at
# rate 0.05 (compression ratio 20, one layer, 5/3 wavelet): Pictomorph's
# JPEG 2000 reader and writer against OpenJPEG's own opj_decompress and
# opj_compress on the same file with the same settings, in turn on the same
# machine.
#   bench/j2k_vs_opj.sh [RUNS]
# Ours: build/bin/pxbench BM_J2kDecodeFile and BM_J2kEncodeFile (file opened
# and decoded, or the picture written to a JP2 file, each iteration; median
# of RUNS repetitions). Theirs: the "decode time" opj_decompress prints
# (header and decoding, without writing its output) and the "encode time"
# opj_compress prints (which also counts reading the PPM it is given);
# medians of RUNS runs. The OpenJPEG tools time themselves in processor time
# (getrusage), so our side is taken in processor time too: on a busy
# machine wall time would count other programs' turns against us only. Both sides use one thread. Needs a built build/,
# opj_compress, opj_decompress (libopenjp2-tools) and ImageMagick's convert.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
bench=build/bin/pxbench
[ -x "$bench" ] || { echo "build first: cmake --build build" >&2; exit 1; }
unset OPJ_NUM_THREADS

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
convert -size 4000x3000 gradient:red-blue -swirl 90 -attenuate 0.3 +noise Uniform -depth 8 "$work/big.ppm"
opj_compress -i "$work/big.ppm" -o "$work/big.jp2" -r 20 >/dev/null
size=$(stat -c %s "$work/big.jp2")

median() { sort -n | awk '{a[NR]=$1} END {printf "%.2f", a[int((NR+1)/2)]}'; }

theirs() {  # median of the "<what> time: N ms" lines of RUNS runs
  local what=$1
  shift
  for _ in $(seq "$runs"); do "$@" 2>&1 | awk -v w="$what time:" 'index($0, w) {print $3}'; done | median
}

ours() {  # median processor time of one of our benchmarks, in ms
  PXM_BENCH_J2K="$work/big.jp2" PXM_BENCH_J2K_RATE=0.05 "$bench" --benchmark_filter="$1" \
    --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
    awk -F, '/_median"?,/ {printf "%.2f", $4}'
}

# Both encoders start from the same pixels: the decoded lossy file.
opj_decompress -i "$work/big.jp2" -o "$work/same.ppm" >/dev/null
oursDecode=$(ours BM_J2kDecodeFile)
oursEncode=$(ours BM_J2kEncodeFile)
theirsDecode=$(theirs decode opj_decompress -i "$work/big.jp2" -o "$work/out.ppm")
theirsEncode=$(theirs encode opj_compress -i "$work/same.ppm" -o "$work/out.jp2" -r 20)

awk -v n="$size" -v od="$oursDecode" -v td="$theirsDecode" -v oe="$oursEncode" -v te="$theirsEncode" 'BEGIN {
  printf "file: %d bytes (4000 x 3000, rate 0.05)\n", n
  printf "decode  Pictomorph %8.2f ms   opj_decompress %8.2f ms   Pictomorph / OpenJPEG %.0f %%\n", od, td, 100 * od / td
  printf "encode  Pictomorph %8.2f ms   opj_compress   %8.2f ms   Pictomorph / OpenJPEG %.0f %%\n", oe, te, 100 * oe / te
}'
