#!/usr/bin/env bash
# Whole-process conversions of one 12-megapixel photograph (4000 x 3000)
# between PPM, Targa (raw and run-length) and PCX: pictomorph-cli against
# ImageMagick's convert on the same files, in turn on the same machine.
#   bench/pcx_tga_pnm_vs_imagemagick.sh [RUNS]
# Prints the median wall time of RUNS runs (default 5) of each and the ratio.
# Needs a built build/ and /usr/bin/convert (scripts/setup installs it).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
im=/usr/bin/convert
cli=build/bin/pictomorph-cli
[ -x "$cli" ] || { echo "build first: cmake --build build" >&2; exit 1; }
[ -x "$im" ] || { echo "ImageMagick is missing: scripts/setup" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src"
# A photograph-like picture: a plasma fractal with noise, as 24-bit colour.
"$im" -seed 7 -size 800x600 plasma:fractal -resize '4000x3000!' -attenuate 0.5 +noise Gaussian \
  -type TrueColor "$work/src/photo.ppm"
"$im" "$work/src/photo.ppm" -compress None "$work/src/photo.tga"
"$im" "$work/src/photo.ppm" -compress RLE "$work/src/photorle.tga"
"$im" "$work/src/photo.ppm" "$work/src/photo.pcx"

source bench/timing.sh

printf '%-26s %12s %12s %8s\n' conversion "Pictomorph" "ImageMagick" ratio
for pair in photo.ppm:tga photo.tga:pcx photorle.tga:ppm photo.pcx:ppm photo.ppm:pcx photo.pcx:tga; do
  src=${pair%%:*}
  fmt=${pair##*:}
  rm -rf "$work/out"
  mkdir -p "$work/out"
  ours=$(median_ms "$cli" convert --format "$fmt" --overwrite --jobs 1 --dest "$work/out" "$work/src/$src")
  [ -s "$work/out/${src%.*}.$fmt" ] || { echo "pictomorph-cli wrote no $fmt from $src" >&2; exit 1; }
  theirs=$(median_ms "$im" "$work/src/$src" "$work/out/im.$fmt")
  printf '%-26s %9.0f ms %9.0f ms %7.1fx\n' "$src -> $fmt" "$ours" "$theirs" "$(awk -v a="$theirs" -v b="$ours" 'BEGIN {print a / b}')"
done
