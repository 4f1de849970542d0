#!/usr/bin/env bash
# Runs one conversion as N shards with GNU Parallel, on this machine or on
# several over ssh. Started again with the same arguments, it runs only the
# shards that did not end well (--joblog with --resume-failed), and each of
# them skips the files its journal records as converted.
#
#   pictomorph-parallel.sh --shards N --state DIR [--sshlogin LOGIN]... [--cli PATH] -- CONVERT-OPTIONS...
#
# DIR (on storage every host sees, at the same path) keeps the joblog, one
# journal and one report per shard, and the output names of the run. The
# convert options (format, destination, files or --worklist ...) are those
# of "pictomorph-cli convert" and are given to every shard; paths in them
# must be the same on every host. A shard ends with status 0 when all its
# files were converted cleanly; any other status makes it a failed job that
# the next start runs again.
set -euo pipefail

usage() {
  sed -n '2,/^set /p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
  exit 2
}

shards=""
state=""
cli="pictomorph-cli"
sshlogins=()
while (($#)); do
  case "$1" in
    --shards) shards="$2"; shift 2 ;;
    --state) state="$2"; shift 2 ;;
    --sshlogin) sshlogins+=(--sshlogin "$2"); shift 2 ;;
    --cli) cli="$2"; shift 2 ;;
    --) shift; break ;;
    *) usage ;;
  esac
done
[[ "$shards" =~ ^[1-9][0-9]*$ && -n "$state" && $# -gt 0 ]] || usage
command -v parallel >/dev/null || { echo "pictomorph-parallel: GNU parallel is not installed" >&2; exit 2; }

mkdir -p "$state"
state="$(cd "$state" && pwd)"
# -q: every argument reaches the shard as it is, spaces and all.
# --halt never: one failed shard does not stop the others.
parallel -q --joblog "$state/joblog" --resume-failed --halt never --line-buffer --tag \
  ${sshlogins[@]+"${sshlogins[@]}"} \
  "$cli" convert --shard "{}/$shards" --journal "$state/shard-{}.jsonl" --report "$state/report-{}.jsonl" "$@" \
  ::: $(seq 1 "$shards")
