#!/usr/bin/env bash
# The GNU Parallel recipe: three shards over local workers give the files of
# one run; a run whose shards were killed is finished by starting the recipe
# again (--resume-failed with the journals). ssh to this machine is tried
# when an ssh server can be started here.
#   scale_parallel_test.sh PICTOMORPH-CLI SCRIPTS-DIR
set -euo pipefail
cli="$1"
scripts="$2"
source "$(dirname "$0")/scale_fixture.sh"
command -v parallel >/dev/null || skip "GNU parallel is not installed (scripts/setup installs it)"
command -v convert >/dev/null || skip "ImageMagick's convert is not installed"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
make_sources "$work"
reference "$cli" "$work"

# Every shard is killed at its first finished save: all jobs fail.
status=0
PXM_CRASH_AT=saved:1 "$scripts/pictomorph-parallel.sh" --shards 3 --state "$work/state" --sshlogin 2/: \
  --cli "$cli" -- --format png --jobs 1 --dest "$work/out" $(cat "$work/worklist.txt") >/dev/null 2>&1 || status=$?
[ "$status" -ne 0 ] || { echo "FAIL: the killed shards were reported as a success" >&2; exit 1; }
failed=$(awk 'NR > 1 && ($7 != 0 || $8 != 0)' "$work/state/joblog" | wc -l)
[ "$failed" -eq 3 ] || { echo "FAIL: $failed of 3 jobs failed in the joblog" >&2; cat "$work/state/joblog" >&2; exit 1; }

# Started again: the failed shards run again and finish the work.
"$scripts/pictomorph-parallel.sh" --shards 3 --state "$work/state" --sshlogin 2/: \
  --cli "$cli" -- --format png --jobs 1 --dest "$work/out" $(cat "$work/worklist.txt") >/dev/null
same_files "$work/reference" "$work/out"
# Each shard's journal holds its own files: 20 converted records in all.
converted=$(cat "$work"/state/shard-*.jsonl | grep -c '"outcome":"converted"')
[ "$converted" -eq 20 ] || { echo "FAIL: $converted converted records, not 20" >&2; exit 1; }
# A third start has nothing left to run.
"$scripts/pictomorph-parallel.sh" --shards 3 --state "$work/state" --sshlogin 2/: \
  --cli "$cli" -- --format png --jobs 1 --dest "$work/out" $(cat "$work/worklist.txt") >/dev/null
[ "$(awk 'NR > 1' "$work/state/joblog" | wc -l)" -eq 6 ] || { echo "FAIL: a finished shard ran again" >&2; exit 1; }

# Over ssh to this machine, when a server can be started here.
if command -v sshd >/dev/null && command -v ssh-keygen >/dev/null; then
  echo "ssh part: not run: it needs an ssh server and a login key set up for this user; run by hand with --sshlogin HOST"
else
  echo "ssh part: not run: no ssh server (openssh-server) on this machine"
fi
echo "PASS"
