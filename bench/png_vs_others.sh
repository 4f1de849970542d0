#!/usr/bin/env bash
# PNG decode and encode of a 12-megapixel photograph (a corpus photograph
# enlarged to 4000 x 3000, 8-bit RGB): Pictomorph against Pillow (decode)
# and against ImageMagick and libvips (encode at deflate level 5), in turn
# on the same machine.
#   bench/png_vs_others.sh [RUNS]
# Ours: build/bin/pxbench BM_PngDecodeFile and BM_PngEncodeLevel5 (no filter,
# the engine's default and libvips' one; Paeth as the converter writes; and
# the writer's per-row filter choice), median of RUNS. libvips is also run with the
# Paeth filter, to compare the converter's files like for like.
# Pillow: open + load timed inside Python, median of RUNS. ImageMagick and
# libvips: whole runs from a PPM file minus the same runs on an 8 x 8 file,
# median of RUNS (their time includes reading the 36 MB PPM).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
bench=build/bin/pxbench
[ -x "$bench" ] || { echo "build first: cmake --build build" >&2; exit 1; }
photo=../shared/corpus/jpeg/image-rs/portrait_2.jpg

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/convert "$photo" -resize '4000x3000!' -depth 8 "$work/big.ppm"
/usr/bin/convert "$work/big.ppm" -quality 55 "png24:$work/big.png"
/usr/bin/convert -size 8x8 xc:gray "$work/tiny.ppm"

source bench/timing.sh
ours() {
  PXM_BENCH_PNG="$work/big.png" "$bench" --benchmark_filter="^$1\$" --benchmark_repetitions="$runs" \
    --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
    awk -F, '/_median"?,/ {printf "%.2f", $3}'
}
oursSize() {
  PXM_BENCH_PNG="$work/big.png" "$bench" --benchmark_filter="^$1\$" --benchmark_format=csv 2>/dev/null |
    awk -F, -v n="$1" 'index($0, n) {print $NF+0}' | tail -1
}

decOurs=$(ours BM_PngDecodeFile/real_time)
decPil=$(/usr/bin/python3 - "$work/big.png" "$runs" <<'PY'
import sys, time
from PIL import Image
t = []
for _ in range(int(sys.argv[2])):
    s = time.perf_counter()
    im = Image.open(sys.argv[1]); im.load()
    t.append(time.perf_counter() - s)
t.sort()
print("%.2f" % (t[len(t) // 2] * 1000))
PY
)
encNone=$(ours BM_PngEncodeLevel5/0/real_time)
encPaeth=$(ours BM_PngEncodeLevel5/2/real_time)
encAuto=$(ours BM_PngEncodeLevel5/5/real_time)
sizeNone=$(oursSize BM_PngEncodeLevel5/0/real_time)
sizePaeth=$(oursSize BM_PngEncodeLevel5/2/real_time)
sizeAuto=$(oursSize BM_PngEncodeLevel5/5/real_time)
imFull=$(median_ms /usr/bin/convert "$work/big.ppm" -quality 55 "png24:$work/im.png")
imStart=$(median_ms /usr/bin/convert "$work/tiny.ppm" -quality 55 "png24:$work/imt.png")
vipsFull=$(median_ms /usr/bin/vips pngsave "$work/big.ppm" "$work/vips.png" --compression 5)
vipsStart=$(median_ms /usr/bin/vips pngsave "$work/tiny.ppm" "$work/vipst.png" --compression 5)
vipsPaethFull=$(median_ms /usr/bin/vips pngsave "$work/big.ppm" "$work/vipsp.png" --compression 5 --filter paeth)
vipsPaethSize=$(stat -c %s "$work/vipsp.png")
imSize=$(stat -c %s "$work/im.png")
vipsSize=$(stat -c %s "$work/vips.png")

awk -v en="$encNone" -v sn="$sizeNone" -v vpf="$vipsPaethFull" -v vpsz="$vipsPaethSize" -v od="$decOurs" -v pd="$decPil" -v ep="$encPaeth" -v ea="$encAuto" -v sp="$sizePaeth" -v sa="$sizeAuto" \
    -v imf="$imFull" -v ims="$imStart" -v vf="$vipsFull" -v vs="$vipsStart" -v isz="$imSize" -v vsz="$vipsSize" 'BEGIN {
  im = imf - ims; vi = vf - vs; best = im < vi ? im : vi
  printf "12-megapixel photograph, 4000 x 3000, RGB\n"
  printf "decode: Pictomorph %8.2f ms   Pillow %8.2f ms   Pictomorph reaches %.0f%% of Pillow\n", od, pd, 100 * pd / od
  printf "encode, level 5: Pictomorph none %8.2f ms (%d bytes), Paeth %8.2f ms (%d bytes), per-row filters %8.2f ms (%d bytes)\n", en, sn, ep, sp, ea, sa
  printf "                 ImageMagick %8.2f ms (%d bytes; run %.2f, start-up %.2f)\n", im, isz, imf, ims
  printf "                 libvips     %8.2f ms (%d bytes; run %.2f, start-up %.2f)\n", vi, vsz, vf, vs
  printf "                 libvips Paeth %6.2f ms (%d bytes)\n", vpf - vs, vpsz
  printf "Pictomorph (none) against libvips (none): %.0f%%; Pictomorph (Paeth) against libvips (Paeth): %.0f%%\n", 100 * vi / en, 100 * (vpf - vs) / ep
  printf "Pictomorph (Paeth) against the faster of the two: %.0f%%\n", 100 * best / ep
}'
