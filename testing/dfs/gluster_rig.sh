#!/usr/bin/env bash
# The door's nodes on a shared directory seen through two clients:
#   gluster_rig.sh BUILD_DIR local     both "clients" are one local directory
#   gluster_rig.sh BUILD_DIR gluster   a one-brick GlusterFS volume mounted
#                                      twice through FUSE, standing in for
#                                      two machines
# On each: the lock point through the door's own file layer, nodetool
# locktest, and eight doors on each client verifying callers of one shared
# USER.SL2 while an outside writer on each client changes other fields of
# the same records, and all sixteen append to one exclude.cfg.
#
# The gluster run works inside namespaces of its own (mount, network, pid):
# glusterd listens on a veth pair inside the network namespace, and /run
# (its socket, its pid file), its state and its logs lie on tmpfs mounts
# inside the mount namespace, so a glusterd of the host's own keeps running
# untouched beside it and nothing is left on the host; when the run ends,
# however it ends, the kernel ends every process in it and drops its
# mounts.  Two volumes: one with the performance options the door needs
# off (must pass), one as created (its findings are printed: what a sysop
# must change).  Then the fault runs (fault_runs.sh): clients in network
# namespaces of their own, one cut off while its door flushes, a brick
# restarted while a door holds the lock.  Prints "SKIP: ..." and exits 77
# where it cannot run, and one "FAIL: ..." line for whatever stops it.
set -euo pipefail
# glusterd and the mount helper live in the system directories.
export PATH="$PATH:/usr/sbin:/sbin"
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: gluster_rig.sh BUILD_DIR local|gluster}" && pwd)
mode=${2:?usage: gluster_rig.sh BUILD_DIR local|gluster}
here="$root/testing/dfs"
# RIG_PROBE: a lock-point probe built from another tree (an older file layer).
probe=${RIG_PROBE:-"$build/testing/dfs/lockpoint_probe"}
nodetool="$build/nodetool/nodetool"
doordrv="$build/doordrv/run/doordrv"
door="$build/torniq"
doors_per_client=${RIG_DOORS:-8}
rate=20

skip() {
  echo "SKIP: $*"
  exit 77
}
# Whatever command stops the run says so, never silence.
trap 'echo "FAIL: gluster_rig.sh line $LINENO: \"$BASH_COMMAND\" exited $?"' ERR

# The options the door needs off: each keeps bytes in the client that a
# lock does not refresh, or answers a write before the brick has it.
fixed_options=(performance.write-behind off performance.io-cache off
               performance.read-ahead off performance.quick-read off
               performance.open-behind off performance.stat-prefetch off
               performance.readdir-ahead off performance.nl-cache off)
# RIG_OPTIONS: another set to try in their place ("name value name value").
[[ -n ${RIG_OPTIONS:-} ]] && read -r -a fixed_options <<<"$RIG_OPTIONS"

# --- the checks on one pair of client directories ----------------------------

# Eight doors on each client, outside writers on both; prints the faults.
shared_doors() {
  local a=$1 b=$2 work=$3 total=$((2 * doors_per_client)) n pids=() writers=()
  rm -rf "$work"
  mkdir -p "$work"
  rm -f "$a"/USER.SL2 "$a"/NODES.SL2 "$a"/CHAT.SL2 "$a"/exclude.cfg
  python3 "$here/shared_doors.py" setup "$work" "$a" "$nodetool" "$total" || return 1
  cp "$a/USER.SL2" "$work/USER.before"
  for ((n = 1; n <= total; n++)); do
    local node mount
    node=$(printf '%s/node%02d' "$work" "$n")
    if ((n <= doors_per_client)); then mount=$a; else mount=$b; fi
    python3 "$here/shared_doors.py" link "$node" "$mount" || return 1
    echo "$mount" >"$node/mount"
  done
  python3 "$here/shared_doors.py" writer "$a" 0 "$work/stop" "$work/writer0" &
  writers+=($!)
  python3 "$here/shared_doors.py" writer "$b" 1 "$work/stop" "$work/writer1" &
  writers+=($!)
  for ((n = 1; n <= total; n++)); do
    local node
    node=$(printf '%s/node%02d' "$work" "$n")
    DOSDRIVE_S=$(cat "$node/mount") TORNIQ_TESTING=1 TORNIQ_TEST_CLOCK_RATE=$rate \
      timeout 120 "$doordrv" -C "$node" --fast --answer-after 0 --number "$(printf '612555%04d' $((200 + n)))" \
      --script "$root/testing/e2e/scripts/verify.txt" --door-output "$node/sysop.txt" \
      -- "$door" 2>"$node/doordrv.err" &
    pids+=($!)
  done
  local failed=0
  for ((n = 1; n <= total; n++)); do
    if ! wait "${pids[n - 1]}"; then
      echo "  door $n ended with a failure:"
      sed 's/^/    /' "$(printf '%s/node%02d' "$work" "$n")/sysop.txt" | tail -4
      failed=1
    fi
  done
  touch "$work/stop"
  wait "${writers[@]}"
  python3 "$here/shared_doors.py" verify "$a" "$work/USER.before" "$total" \
    "$work/writer0" "$work/writer1" || failed=1
  return $failed
}

# Runs every check on the clients $2 and $3; $1 names them.  0 when all pass.
# Standard input, each line two spaces in.
indent() { sed 's/^/  /'; }

checks() {
  local name=$1 a=$2 b=$3 slug=$4 bad=0 out
  echo "-- $name"
  if out=$("$probe" "$a" "$b"); then
    echo "ok   lock point through the door's file layer: ${out#lockpoint: }"
  else
    echo "FAIL lock point through the door's file layer:"
    indent <<<"$out"
    bad=1
  fi
  if out=$("$nodetool" locktest "$a" "$b" 2>&1 | tee "$work/locktest-$slug.txt"; exit "${PIPESTATUS[0]}"); then
    echo "ok   nodetool locktest"
  else
    echo "FAIL nodetool locktest:"
    indent <<<"$out"
    bad=1
  fi
  # Two "machines" at once, one through each client, meeting through files.
  "$nodetool" locktest --peer "$a" >"$work/peer-a.txt" 2>&1 &
  local peer_a=$!
  if "$nodetool" locktest --peer "$b" >"$work/peer-b.txt" 2>&1 && wait $peer_a; then
    echo "ok   nodetool locktest --peer from both clients at once"
  else
    wait $peer_a || true
    echo "FAIL nodetool locktest --peer from both clients at once:"
    grep -h '^error' "$work/peer-a.txt" "$work/peer-b.txt" | indent
    bad=1
  fi
  if [[ -n $(find "$a" -maxdepth 1 -name 'TLOCK*' -print -quit) ]]; then
    echo "FAIL nodetool locktest left files behind in $a"
    bad=1
  fi
  if out=$(shared_doors "$a" "$b" "$work/doors-$slug" 2>&1); then
    echo "ok   $((2 * doors_per_client)) doors and 2 outside writers on one USER.SL2 and" \
      "exclude.cfg: no lost update, no torn record or entry"
  else
    echo "FAIL $((2 * doors_per_client)) doors and 2 outside writers:"
    indent <<<"$out"
    bad=1
  fi
  return $bad
}

for f in "$probe" "$nodetool" "$doordrv" "$door"; do
  [[ -x $f ]] || { echo "gluster_rig.sh: no $f (build the tree first)" >&2; exit 2; }
done

if [[ $mode == local ]]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/torniq-rig.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  mkdir "$work/shared"
  checks "a local directory" "$work/shared" "$work/shared" local
  exit $?
fi
[[ $mode == gluster ]] || { echo "gluster_rig.sh: mode local or gluster" >&2; exit 2; }

# --- GlusterFS ------------------------------------------------------------------

if [[ ${RIG_INSIDE:-} != 1 ]]; then
  [[ $(id -u) -eq 0 ]] || skip "the GlusterFS rig needs root (namespaces, glusterd, FUSE mounts)"
  [[ -c /dev/fuse ]] || skip "the GlusterFS rig needs /dev/fuse"
  for c in glusterd gluster mount.glusterfs unshare ip python3; do
    command -v "$c" >/dev/null || skip "the GlusterFS rig needs $c (glusterfs-server, glusterfs-client)"
  done
  unshare --mount --net --pid --fork true 2>/dev/null ||
    skip "the GlusterFS rig cannot make mount, network and pid namespaces here"
  RIG_INSIDE=1 exec unshare --mount --net --pid --fork --mount-proc --kill-child \
    bash "$0" "$build" gluster
fi

# Inside the namespaces from here on.  Mounts made here stay here.
mount --make-rprivate /
work=$(mktemp -d "${TMPDIR:-/tmp}/torniq-rig.XXXXXX")
# shellcheck disable=SC2317  # run by the EXIT trap below
cleanup() {
  local m
  for m in "$work"/mnt/*; do umount -l "$m" 2>/dev/null || true; done
  pkill -TERM -P 1 2>/dev/null || true
  rm -rf "$work" 2>/dev/null || true
}
trap cleanup EXIT
# /run first: the host's glusterd socket and pid file stay out of sight.
for d in /run /var/lib/glusterd /var/log/glusterfs; do
  mkdir -p "$d"
  mount -t tmpfs tmpfs "$d"
done
mkdir -p /run/gluster /run/netns
ip link set lo up
ip link add rig0 type veth peer name rig1
ip addr add 10.199.0.1/24 dev rig0
ip addr add 10.199.0.2/24 dev rig1
ip link set rig0 up
ip link set rig1 up
host=10.199.0.1

glusterd -p /run/gluster/glusterd.pid -l /var/log/glusterfs/glusterd.log ||
  { echo "FAIL: glusterd did not start:"; tail -5 /var/log/glusterfs/glusterd.log; exit 1; }
ready=0
for ((i = 0; i < 300; i++)); do
  if gluster --mode=script pool list >/dev/null 2>&1; then
    ready=1
    break
  fi
  sleep 0.1
done
((ready)) || { echo "FAIL: glusterd did not answer within 30 s"; tail -5 /var/log/glusterfs/glusterd.log; exit 1; }

# A volume with one brick, mounted at $work/mnt/NAME-a and NAME-b.
volume() {
  local name=$1 i
  shift
  mkdir -p "$work/bricks/$name" "$work/mnt/$name-a" "$work/mnt/$name-b"
  gluster --mode=script volume create "$name" "$host:$work/bricks/$name" force >/dev/null
  while (($# > 0)); do
    gluster --mode=script volume set "$name" "$1" "$2" >/dev/null
    shift 2
  done
  gluster --mode=script volume start "$name" >/dev/null
  for side in a b; do
    for ((i = 0; i < 100; i++)); do
      mount -t glusterfs "$host:/$name" "$work/mnt/$name-$side" 2>/dev/null && break
      sleep 0.2
    done
    mountpoint -q "$work/mnt/$name-$side" || { echo "FAIL: cannot mount $name"; exit 1; }
  done
}

echo "GlusterFS $(glusterd --version | head -1 | awk '{print $2}'): one brick, two FUSE clients"
status=0
# RIG_FAULTS=only: the fault runs alone.
if [[ ${RIG_FAULTS:-1} != only ]]; then
  volume fixed "${fixed_options[@]}"
  volume defaults
  checks "volume with ${fixed_options[*]}" "$work/mnt/fixed-a" "$work/mnt/fixed-b" fixed || status=1
  # The volume as created: its findings are what a sysop must change; the
  # locktest must find them.
  echo "(the volume's default options: the findings below are expected)"
  checks "volume with the default options" "$work/mnt/defaults-a" "$work/mnt/defaults-b" defaults &&
    { echo "FAIL nothing found on the default options: the rig no longer shows the fault"; status=1; }
  # The two faults of the default options each have their finding; which
  # of them a run catches depends on how long its rereads take against the
  # client's one-second caches (a loaded or sanitized build is slower), so
  # the rig needs at least one and never a pass.  The caching-client test
  # (cache_client_test.sh) holds each finding on its own, on every run.
  found=0
  for finding in "was read stale under the next lock" "showed its old length"; do
    if grep -q "$finding" "$work/locktest-defaults.txt"; then
      echo "ok   nodetool locktest on the default options: \"$finding\""
      found=1
    else
      echo "note nodetool locktest on the default options did not say \"$finding\" this run"
    fi
  done
  if [[ $found == 0 ]] || grep -q '^ok: a write and a length' "$work/locktest-defaults.txt"; then
    echo "FAIL nodetool locktest did not flag the default options"
    status=1
  fi
  # The same with every file call of locktest 50 ms late (a 100 ms round
  # trip for a call and its answer, as over a slow link): the caches' second
  # has passed by the reread, and locktest must not call that a pass.
  if command -v strace >/dev/null; then
    slow_calls=read,write,pread64,pwrite64,lseek,fcntl,openat,statx,fadvise64,fdatasync,close
    strace -f -o /dev/null -e trace="$slow_calls" -e inject="$slow_calls":delay_exit=50000 \
      "$nodetool" locktest "$work/mnt/defaults-a" "$work/mnt/defaults-b" >"$work/locktest-slow.txt" 2>&1 || true
    if grep -q '^ok: a write and a length' "$work/locktest-slow.txt"; then
      echo "FAIL nodetool locktest passed the default options with 50 ms calls:"
      sed 's/^/  /' "$work/locktest-slow.txt"
      status=1
    else
      echo "ok   nodetool locktest with 50 ms calls on the default options: $(grep -o -E '^(error|inconclusive): .{0,60}' "$work/locktest-slow.txt" | tail -2 | paste -sd ';' -)"
    fi
  fi
fi
if [[ ${RIG_FAULTS:-1} != 0 ]]; then
  # shellcheck source=testing/dfs/fault_runs.sh
  source "$here/fault_runs.sh"
  fault_runs || status=1
fi
((status == 0)) || echo "FAIL: the GlusterFS rig found faults (above)"
exit $status
