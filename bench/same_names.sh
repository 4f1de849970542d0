#!/usr/bin/env bash
# Time to convert N same-named files (every album's cover, every camera
# folder's IMG_0001) into one folder, where each output needs a numbered
# name: 1,000, 10,000 and 100,000 tiny BMPs, one per folder, to GIF with two
# jobs. The time per file should stay flat as N grows.
#   bench/same_names.sh [COUNTS...]     default: 1000 10000 100000
set -euo pipefail
cd "$(dirname "$0")/.."
cli=build/bin/pictomorph-cli
[ -x "$cli" ] || { echo "build $cli first" >&2; exit 1; }
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1000 10000 100000)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A 2 x 2 24-bit BMP.
printf 'BM\x46\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x02\0\0\0\x02\0\0\0\x01\0\x18\0\0\0\0\0\x10\0\0\0\x13\x0b\0\0\x13\x0b\0\0\0\0\0\0\0\0\0\0\xff\0\0\0\xff\0\0\0\0\0\0\0\xff\0\0\xff\xff\0\0\0' >"$work/cover.bmp"

printf '%10s %10s %12s\n' files seconds "us per file"
for n in "${counts[@]}"; do
  rm -rf "$work/in" "$work/out" "$work/list.wkl"
  mkdir -p "$work/out"
  # Copies, not hard links: links would be one file, converted once.
  python3 - "$work" "$n" <<'PY'
import os, sys
work, n = sys.argv[1], int(sys.argv[2])
data = open(os.path.join(work, "cover.bmp"), "rb").read()
with open(os.path.join(work, "list.wkl"), "w", newline="") as wkl:
    for i in range(n):
        folder = os.path.join(work, "in", str(i))
        os.makedirs(folder)
        with open(os.path.join(folder, "cover.bmp"), "wb") as f:
            f.write(data)
        wkl.write(os.path.join(folder, "cover.bmp") + "\r\n")
PY
  start=$(date +%s%N)
  "$cli" convert --format gif --dest "$work/out" --jobs 2 --worklist "$work/list.wkl" >/dev/null
  end=$(date +%s%N)
  made=$(find "$work/out" -type f | wc -l)
  [ "$made" -eq "$n" ] || { echo "only $made of $n outputs" >&2; exit 1; }
  awk -v n="$n" -v ns=$((end - start)) 'BEGIN { printf "%10d %10.2f %12.1f\n", n, ns / 1e9, ns / 1e3 / n }'
done
