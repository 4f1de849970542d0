#!/bin/sh
# Times our ReduceColors against ImageMagick's colour reduction on the same
# synthetic 12-megapixel photograph-like picture, whole runs side by side:
#   pxquantize reduce picture.ppm N out.ppm      (read PPM, ReduceColors, write PPM)
#   /usr/bin/convert picture.ppm +dither -colors N out.ppm
# for N = 256 (NeuQuant network) and N = 16 (box split). The two commands run
# alternately RUNS times each (default 5); the medians of wall-clock and user
# CPU seconds are printed, then the in-process benchmark of ReduceColors.
#
# usage: bench/quantize_vs_imagemagick.sh [BUILD_BIN_DIR]   (default build/bin)
set -eu

BIN=${1:-build/bin}
RUNS=${RUNS:-5}
CONVERT=/usr/bin/convert
TIME=/usr/bin/time
for tool in "$BIN/pxquantize" "$CONVERT" "$TIME"; do
  [ -x "$tool" ] || { echo "missing $tool" >&2; exit 1; }
done

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT INT TERM
"$BIN/pxquantize" picture 4000 3000 "$WORK/picture.ppm"
echo "picture: 4000 x 3000, $($CONVERT "$WORK/picture.ppm" -format %k info:) distinct colours"

# Runs a command once and appends "wall user" seconds to a file.
timed() {
  out=$1
  shift
  "$TIME" -f "%e %U" -o "$WORK/t" "$@" >/dev/null 2>&1
  cat "$WORK/t" >>"$out"
}

# Median of one column of a file of numbers.
median() {
  cut -d' ' -f"$2" "$1" | sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}

printf '\n%-50s %10s %10s %8s\n' "command (median of $RUNS runs)" "wall s" "user s" "colours"
for colors in 256 16; do
  : >"$WORK/ours"
  : >"$WORK/theirs"
  i=0
  while [ "$i" -lt "$RUNS" ]; do
    timed "$WORK/ours" "$BIN/pxquantize" reduce "$WORK/picture.ppm" "$colors" "$WORK/ours.ppm"
    timed "$WORK/theirs" "$CONVERT" "$WORK/picture.ppm" +dither -colors "$colors" "$WORK/theirs.ppm"
    i=$((i + 1))
  done
  printf '%-50s %10s %10s %8s\n' "pxquantize reduce picture.ppm $colors out.ppm" \
    "$(median "$WORK/ours" 1)" "$(median "$WORK/ours" 2)" "$($CONVERT "$WORK/ours.ppm" -format %k info:)"
  printf '%-50s %10s %10s %8s\n' "convert picture.ppm +dither -colors $colors out.ppm" \
    "$(median "$WORK/theirs" 1)" "$(median "$WORK/theirs" 2)" "$($CONVERT "$WORK/theirs.ppm" -format %k info:)"
done

if [ -x "$BIN/pxbench" ]; then
  echo
  "$BIN/pxbench" --benchmark_filter=ReduceColors --benchmark_min_time=2
fi
