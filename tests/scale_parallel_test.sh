#!/usr/bin/env bash
# The GNU Parallel recipe: three shards over local workers give the files of
# one run; a run whose shards were killed is finished by starting the recipe
# again (--resume-failed with the journals). ssh to this machine is tried
# when an ssh server can be started here.
#   scale_parallel_test.sh PICTOMORPH-CLI SCRIPTS-DIR
set -euo pipefail
cli="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"  # absolute: ssh starts in the home folder
scripts="$2"
source "$(dirname "$0")/scale_fixture.sh"
command -v parallel >/dev/null || skip "GNU parallel is not installed (scripts/setup installs it)"
command -v convert >/dev/null || skip "ImageMagick's convert is not installed"

work="$(mktemp -d)"
sshd_pid=""
trap '[ -z "$sshd_pid" ] || kill "$sshd_pid" 2>/dev/null; rm -rf "$work"' EXIT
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

# Over ssh to this machine, when a server can be started here: an sshd of
# the test's own on a free port, with keys made for it.
ssh_part() {
  command -v ssh >/dev/null && command -v ssh-keygen >/dev/null && [ -x /usr/sbin/sshd ] ||
    { echo "ssh part: not run: no ssh server (openssh-server) on this machine"; return 0; }
  [ "$(id -u)" -eq 0 ] || { echo "ssh part: not run: an sshd of the test's own needs root"; return 0; }
  local keys="$work/ssh" port
  mkdir -p "$keys" /run/sshd
  chmod 700 "$keys"
  ssh-keygen -q -t ed25519 -N "" -f "$keys/host" && ssh-keygen -q -t ed25519 -N "" -f "$keys/user"
  cp "$keys/user.pub" "$keys/authorized"
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  cat >"$keys/sshd_config" <<CONF
ListenAddress 127.0.0.1
Port $port
HostKey $keys/host
AuthorizedKeysFile $keys/authorized
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PidFile $keys/sshd.pid
CONF
  /usr/sbin/sshd -D -e -f "$keys/sshd_config" 2>"$keys/sshd.log" &
  sshd_pid=$!
  local login="ssh -p $port -i $keys/user -o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR"
  local up=0
  for ((i = 0; i < 40; i++)); do
    if $login root@127.0.0.1 true 2>/dev/null; then up=1; break; fi
    sleep 0.25
  done
  if [ "$up" -ne 1 ]; then
    echo "ssh part: not run: the test's sshd did not accept a login: $(tail -n 3 "$keys/sshd.log" | tr '\n' ' ')"
    return 0
  fi
  local status=0
  "$scripts/pictomorph-parallel.sh" --shards 3 --state "$work/ssh-state" --sshlogin "2/$login root@127.0.0.1" \
    --cli "$cli" -- --format png --jobs 1 --dest "$work/ssh-out" $(cat "$work/worklist.txt") >/dev/null || status=$?
  [ "$status" -eq 0 ] || { echo "FAIL: the shards over ssh ended with status $status" >&2; return 1; }
  same_files "$work/reference" "$work/ssh-out"
  [ "$(awk 'NR > 1 && $2 != ":"' "$work/ssh-state/joblog" | wc -l)" -eq 3 ] ||
    { echo "FAIL: not every shard ran over ssh" >&2; cat "$work/ssh-state/joblog" >&2; return 1; }
  echo "ssh part: three shards over ssh to 127.0.0.1 wrote the files of one run"
}
ssh_part
echo "PASS"
