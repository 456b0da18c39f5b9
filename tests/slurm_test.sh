#!/usr/bin/env bash
# The Slurm script in docs/cluster, unmodified, on a real single-node cluster that this test
# starts itself (munged, slurmctld and slurmd from Debian's slurm-wlm, as root, on ports and
# files of its own) with the machine's own node: fewer processors than the script's default
# asks for where the machine has fewer than 4. Its result must be the bytes of the default
# single run, and a failed step must leave no job pending.
# Usage: slurm_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1 build=$2
skip() { echo "skipped: $*"; exit 77; }
[ "$(id -u)" = 0 ] || skip "a Slurm cluster of its own needs root"
for tool in munged slurmctld slurmd sbatch squeue sinfo; do
  command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] ||
    skip "$tool is not installed (Debian's slurm-wlm and munge)"
done
export PATH="$build/src:$PATH:/usr/sbin"
work=$(mktemp -d /var/tmp/sonvera-slurm.XXXXXX)
chmod 0755 "$work"
stop() {
  for daemon in slurmd slurmctld munged; do
    [ -f "$work/$daemon.pid" ] && kill "$(cat "$work/$daemon.pid")" 2>/dev/null || true
  done
  sleep 0.5 2>/dev/null || true
  rm -rf "$work"
}
trap stop EXIT

# munge, with a key and socket of its own.
mkdir -m 0700 "$work/munge"
dd if=/dev/urandom of="$work/munge/munge.key" bs=1024 count=1 status=none
chmod 0400 "$work/munge/munge.key"
munged --force --key-file="$work/munge/munge.key" --socket="$work/munge/socket" \
  --pid-file="$work/munged.pid" --log-file="$work/munge/munged.log" \
  --seed-file="$work/munge/seed" || skip "munged does not start: $(tail -3 "$work/munge/munged.log")"

node=$(hostname -s)
hardware=$(slurmd -C | head -1 | sed 's/^NodeName=[^ ]* //')
mkdir -p "$work/state" "$work/spool"
export SLURM_CONF="$work/slurm.conf"
cat > "$SLURM_CONF" <<CONF
ClusterName=sonvera-test
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=16817
SlurmdPort=16818
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/munge/socket
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/pgid
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
MpiDefault=none
ReturnToService=2
MailProg=/bin/true
NodeName=$node NodeAddr=127.0.0.1 $hardware State=UNKNOWN
PartitionName=test Nodes=ALL Default=YES MaxTime=INFINITE State=UP
CONF
slurmctld -c -f "$SLURM_CONF" || skip "slurmctld does not start: $(tail -3 "$work/slurmctld.log")"
slurmd -f "$SLURM_CONF" || skip "slurmd does not start: $(tail -3 "$work/slurmd.log")"
for _ in $(seq 1 60); do
  state=$(sinfo --noheader --format=%T 2>/dev/null | head -1 || true)
  [ "$state" = idle ] && break
  sleep 1
done
[ "$state" = idle ] || skip "the node never became idle (state '$state'): $(tail -3 "$work/slurmd.log")"
cpus=$(sinfo --noheader --format=%c)
echo "a single-node cluster: $node, $cpus processors"

# Everything the jobs write is under WORK; HOME holds the settings both runs read.
export HOME="$work/home" SONVERA_REGISTRY="$work/user.reg"
mkdir -p "$HOME/Documents"
"$source_dir/tests/make-melodies.sh" "$work/music" 24 "$work/names" "$work/list.txt"
env DISPLAY= WAYLAND_DISPLAY= "$build/src/sonvera" -src_list "$work/list.txt" \
  -log "$work/single.txt" -db "$work/single/cache.db" || [ $? -eq 1 ]
[ -s "$work/single.txt" ] || { echo "the single run found nothing"; exit 1; }

# Waits until none of the run's jobs is left in the queue; fails after `limit` seconds.
drained() {
  local limit=$1 left
  for _ in $(seq 1 "$limit"); do
    left=$(squeue --noheader --format='%i %j %T %r' | grep sonvera- || true)
    [ -z "$left" ] && return 0
    sleep 1
  done
  echo "still queued after $limit s:"
  echo "$left"
  return 1
}

LIST="$work/list.txt" WORK="$work/run" SHARDS=3 \
  bash "$source_dir/docs/cluster/sonvera-sharded.sbatch" submit
drained 300 || { tail -5 "$work"/run/logs/*; exit 1; }
cmp "$work/single.txt" "$work/run/result.txt" || { tail -5 "$work"/run/logs/*; exit 1; }
echo "the sharded run wrote the default single run's result"
logs=$(ls "$work/run/logs")
[ "$(echo "$logs" | grep -c '^sonvera-merge-.*-[0-9]*\.out$')" = 2 ] &&
  ! echo "$logs" | grep -q 4294967294 || { echo "log names: $logs"; exit 1; }

# More processors than any node has: refused at once, nothing queued.
if LIST="$work/list.txt" WORK="$work/big" SHARDS=2 CPUS=$((cpus + 1)) \
  bash "$source_dir/docs/cluster/sonvera-sharded.sbatch" submit; then
  echo "CPUS=$((cpus + 1)) on a $cpus-processor node was submitted"
  exit 1
fi
drained 5

# A step that fails: the jobs after it are cancelled, not left pending.
LIST="$work/list.txt" WORK="$work/failed" SHARDS=2 SONVERA_CLI=false \
  bash "$source_dir/docs/cluster/sonvera-sharded.sbatch" submit
drained 120
[ ! -e "$work/failed/result.txt" ] || { echo "a failed run wrote a result"; exit 1; }
echo "a failed step cancelled the jobs after it"
