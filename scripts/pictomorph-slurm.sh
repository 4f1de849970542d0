#!/usr/bin/env bash
# Runs one conversion as a Slurm job array: task K converts shard K of N.
# Submitted again with the same arguments after tasks failed (a node lost,
# a time limit hit), every task skips the files its journal records as
# converted, so only the rest is done.
#
#   pictomorph-slurm.sh --shards N --state DIR [--cli PATH] [--sbatch OPTION]... [--wait] -- CONVERT-OPTIONS...
#
# DIR must be on storage every node sees, at the same path: it keeps the job
# script, one journal, report and log per task, and the output names of the
# run. The convert options are those of "pictomorph-cli convert"; paths in
# them must be the same on every node. --sbatch passes one option to sbatch
# (--sbatch --time=02:00:00 --sbatch --partition=batch); --wait waits for the
# whole array and ends with sbatch's status (non-zero when a task failed).
# Prints the job id.
set -euo pipefail

usage() {
  sed -n '2,/^set /p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
  exit 2
}

shards=""
state=""
cli="pictomorph-cli"
sbatch_options=()
while (($#)); do
  case "$1" in
    --shards) shards="$2"; shift 2 ;;
    --state) state="$2"; shift 2 ;;
    --cli) cli="$2"; shift 2 ;;
    --sbatch) sbatch_options+=("$2"); shift 2 ;;
    --wait) sbatch_options+=(--wait); shift ;;
    --) shift; break ;;
    *) usage ;;
  esac
done
[[ "$shards" =~ ^[1-9][0-9]*$ && -n "$state" && $# -gt 0 ]] || usage
command -v sbatch >/dev/null || { echo "pictomorph-slurm: sbatch (Slurm) is not installed" >&2; exit 2; }

mkdir -p "$state"
state="$(cd "$state" && pwd)"
job="$state/shard-job.sh"
{
  echo '#!/usr/bin/env bash'
  echo 'task="${SLURM_ARRAY_TASK_ID:?not run as a task of a job array}"'
  printf 'exec %q convert --shard "$task/%d" --journal %q/shard-"$task".jsonl --report %q/report-"$task".jsonl' \
    "$cli" "$shards" "$state" "$state"
  printf ' %q' "$@"
  echo
} >"$job.new"
mv "$job.new" "$job"
exec sbatch --parsable --array="1-$shards" --job-name=pictomorph --output="$state/task-%a.log" \
  ${sbatch_options[@]+"${sbatch_options[@]}"} "$job"
