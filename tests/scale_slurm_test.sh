#!/usr/bin/env bash
# The Slurm recipe on a one-node cluster started here: munged with a key
# made for the test, slurmctld and slurmd in the foreground with a
# slurm.conf in a temporary folder. A job array of three shards whose tasks
# were killed is finished by submitting it again; the files equal those of
# one unsharded run. Every wait is bounded.
#   scale_slurm_test.sh PICTOMORPH-CLI SCRIPTS-DIR
set -euo pipefail
cli="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
scripts="$2"
source "$(dirname "$0")/scale_fixture.sh"
for tool in munged slurmctld slurmd sbatch sinfo; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/setup installs slurm-wlm and munge)"
done
[ "$(id -u)" -eq 0 ] || skip "starting slurmd needs root (as in CI)"
command -v convert >/dev/null || skip "ImageMagick's convert is not installed"

work="$(mktemp -d)"
chmod 700 "$work"
pids=()
cleanup() {
  for pid in ${pids[@]+"${pids[@]}"}; do kill "$pid" 2>/dev/null || true; done
  for pid in ${pids[@]+"${pids[@]}"}; do timeout 10 tail --pid="$pid" -f /dev/null 2>/dev/null || kill -9 "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# wait_for SECONDS WHAT COMMAND...: until COMMAND succeeds, at most SECONDS.
wait_for() {
  local seconds="$1" what="$2"
  shift 2
  for ((i = 0; i < seconds * 4; i++)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.25
  done
  echo "FAIL: $what not within $seconds s" >&2
  tail -n 20 "$work"/*.log >&2 || true
  return 1
}

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# munge: a key of our own, a socket in the temporary folder.
dd if=/dev/urandom of="$work/munge.key" bs=1024 count=1 status=none
chmod 400 "$work/munge.key"
munged -F -f --key-file="$work/munge.key" --socket="$work/munge.socket" --log-file="$work/munged.log" \
  --pid-file="$work/munged.pid" --seed-file="$work/munged.seed" >"$work/munged-out.log" 2>&1 &
pids+=($!)
wait_for 20 "munged" test -S "$work/munge.socket"

node="$(hostname -s)"
mkdir -p "$work/state" "$work/spool"
cat >"$work/slurm.conf" <<CONF
ClusterName=pxtest
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/munge.socket
SlurmUser=root
SlurmdUser=root
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
MpiDefault=none
ReturnToService=2
SlurmdTimeout=30
NodeName=$node NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=test Nodes=$node Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF="$work/slurm.conf"
slurmctld -D -i -f "$SLURM_CONF" -L "$work/slurmctld.log" >"$work/slurmctld-out.log" 2>&1 &
pids+=($!)
slurmd -D -f "$SLURM_CONF" -L "$work/slurmd.log" -N "$node" >"$work/slurmd-out.log" 2>&1 &
pids+=($!)
node_idle() { [ "$(sinfo -h -n "$node" -o %t 2>/dev/null)" = idle ]; }
wait_for 60 "an idle Slurm node" node_idle

make_sources "$work"
reference "$cli" "$work"
submit() {
  timeout 120 "$scripts/pictomorph-slurm.sh" --shards 3 --state "$work/run" --cli "$cli" --wait \
    -- --format png --jobs 1 --dest "$work/out" $(cat "$work/worklist.txt")
}

# Every task is killed at its first finished save: the array fails.
status=0
PXM_CRASH_AT=saved:1 submit >/dev/null 2>&1 || status=$?
[ "$status" -ne 0 ] || { echo "FAIL: the killed tasks were reported as a success" >&2; exit 1; }
[ "$status" -ne 124 ] || { echo "FAIL: the job array did not end within 120 s" >&2; exit 1; }
# Submitted again, the array finishes the work.
submit >/dev/null || { echo "FAIL: the resubmitted array failed" >&2; cat "$work"/run/task-*.log >&2; exit 1; }
same_files "$work/reference" "$work/out"
converted=$(cat "$work"/run/shard-*.jsonl | grep -c '"outcome":"converted"')
[ "$converted" -eq 20 ] || { echo "FAIL: $converted converted records, not 20" >&2; exit 1; }
echo "PASS"
