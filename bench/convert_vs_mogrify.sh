#!/usr/bin/env bash
# Converts a folder of generated photographs to BMP with pictomorph-cli and
# with ImageMagick's mogrify, side by side, and prints the time ratio.
#
#   bench/convert_vs_mogrify.sh [COUNT] [FOLDER]
#
# COUNT photographs (default 100) of 2 to 12 megapixels are generated once
# into FOLDER/src (default build/bench-photos) as 24-bit BMP files, by
# ImageMagick from a plasma fractal with Gaussian noise, and reused by later
# runs. Each converter then writes BMP files into its own empty folder, ROUNDS
# times (default 3); the best time of each is compared.
# Environment: JOBS (pictomorph-cli --jobs, default the number of cores),
# ROUNDS, PXM_CLI (the converter to time, default build/bin/pictomorph-cli).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
count="${1:-100}"
folder="${2:-$root/build/bench-photos}"
cli="${PXM_CLI:-$root/build/bin/pictomorph-cli}"
jobs="${JOBS:-$(nproc)}"
rounds="${ROUNDS:-3}"
# The distribution's ImageMagick, whatever else is first on PATH.
im_convert=/usr/bin/convert
im_mogrify=/usr/bin/mogrify

for tool in "$cli" "$im_convert" "$im_mogrify"; do
  if [ ! -x "$tool" ]; then
    echo "convert_vs_mogrify: $tool is missing (build first; ImageMagick comes from scripts/setup)" >&2
    exit 1
  fi
done

mkdir -p "$folder/src"
echo "Generating $count photographs in $folder/src (kept for later runs)..."
for i in $(seq 1 "$count"); do
  file="$(printf '%s/src/photo%03d.bmp' "$folder" "$i")"
  [ -s "$file" ] && continue
  # 2..12 megapixels in a 3:2 frame, spread evenly over the set.
  mp=$((2 + (i * 7) % 11))
  width=$(awk -v mp="$mp" 'BEGIN { printf "%d", sqrt(mp * 1000000 * 3 / 2) }')
  height=$((mp * 1000000 / width))
  "$im_convert" -seed "$i" -size 600x400 plasma:fractal -resize "${width}x${height}!" \
    -attenuate 0.5 +noise Gaussian -type TrueColor "BMP3:$file.part"
  mv "$file.part" "$file"
done
sources=("$folder"/src/photo*.bmp)
sources=("${sources[@]:0:$count}")

# Seconds taken by a command, to the millisecond.
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}

best_of() {
  local best="" t
  for _ in $(seq 1 "$rounds"); do
    rm -rf "$folder/out"
    mkdir -p "$folder/out"
    t=$(seconds "$@")
    if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
  done
  echo "$best"
}

echo "Converting ${#sources[@]} files to BMP, best of $rounds rounds each..."
pxm=$(best_of "$cli" convert --format bmp --overwrite --jobs "$jobs" --dest "$folder/out" "${sources[@]}")
converted=$(find "$folder/out" -name '*.bmp' | wc -l)
im=$(best_of "$im_mogrify" -path "$folder/out" -format bmp "${sources[@]}")
rm -rf "$folder/out"

printf 'pictomorph-cli (--jobs %s): %8.3f s  (%s of %s files written)\n' "$jobs" "$pxm" "$converted" "${#sources[@]}"
printf 'mogrify -format bmp:       %8.3f s\n' "$im"
awk -v a="$pxm" -v b="$im" 'BEGIN { printf "ratio pictomorph-cli / mogrify: %.2f\n", a / b }'
