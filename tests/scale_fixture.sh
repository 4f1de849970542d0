# Shared by the scale-out script tests (sourced): a worklist of small images
# whose names clash across folders, the output of one unsharded run to
# compare with, and the comparison.

# make_sources DIR: images under DIR/src, listed in DIR/worklist.txt.
make_sources() {
  local dir="$1" i=0
  mkdir -p "$dir/src"
  : >"$dir/worklist.txt"
  for folder in a b c d e; do
    for name in x y z w; do
      mkdir -p "$dir/src/$folder"
      i=$((i + 1))
      convert -size "$((3 + i % 7))x$((2 + i % 5))" "plasma:fractal" -seed "$i" "BMP3:$dir/src/$folder/$name.bmp" 2>/dev/null ||
        convert -size "$((3 + i % 7))x$((2 + i % 5))" "xc:rgb($((i * 9 % 256)),$((i * 37 % 256)),40)" "BMP3:$dir/src/$folder/$name.bmp"
      echo "$dir/src/$folder/$name.bmp" >>"$dir/worklist.txt"
    done
  done
}

# reference CLI DIR: one unsharded run of the worklist into DIR/reference.
reference() {
  "$1" convert --format png --jobs 1 --dest "$2/reference" $(cat "$2/worklist.txt") >/dev/null
}

# same_files A B: both folders hold the same names with the same bytes.
same_files() {
  if ! diff -r "$1" "$2" >/dev/null; then
    echo "FAIL: $2 differs from $1:" >&2
    diff -r "$1" "$2" >&2 || true
    return 1
  fi
}

# skip REASON: the test cannot run here (CTest counts status 77 as skipped).
skip() {
  echo "SKIPPED: $*"
  exit 77
}
