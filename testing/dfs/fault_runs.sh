# shellcheck shell=bash disable=SC2154  # the rig sets the names this uses
# The rig's fault runs, sourced by gluster_rig.sh inside its namespaces
# (it gives work, host, here, root, nodetool, doordrv, door, fixed_options).
#
# Each client of a fault volume mounts from a network namespace of its own,
# joined to the server's by a veth pair, so that one client can be cut off
# alone.  Three runs, one door each, judged from the brick's own files
# against what the door told its caller and its log:
#   1. client A is cut off the moment its door's raised record reaches the
#      brick, before the flush is answered (strict locks on);
#   2. and 3. the brick is restarted while the door holds the USER.SL2 lock
#      between its read of the record and its write (the door is held there
#      by a delayed system call), and an outside writer on client B updates
#      the record meanwhile: with strict locks on, then off.
#
# The figures: RIG_CUT_SECONDS (12) for the cut, RIG_PING_TIMEOUT (5) for
# the volumes' network.ping-timeout, the time after which a client gives up
# on an unanswered call and the brick drops a silent client's locks.  The
# long form, as a sysop's volume behaves, with the doors on a real-time clock:
#   RIG_FAULTS=only RIG_CUT_SECONDS=60 RIG_PING_TIMEOUT=42 RIG_FAULT_RATE=1
# (about six minutes).

cut_seconds=${RIG_CUT_SECONDS:-12}
ping_timeout=${RIG_PING_TIMEOUT:-5}
# The door's clock runs this many times as fast in the fault runs: a whole
# call in about 15 s, and the door's minute of looking at a file that did
# not confirm a write in about 15 s too, which outlasts the short cut.
fault_rate=${RIG_FAULT_RATE:-4}

# A network namespace cl$1 for a client, 10.199.$1.2, routed to the server.
client_namespace() {
  local i=$1 ns=cl$1
  ip netns add "$ns"
  ip link add "fs$i" type veth peer name "fc$i"
  ip link set "fc$i" netns "$ns"
  ip addr add "10.199.$i.1/24" dev "fs$i"
  ip link set "fs$i" up
  ip -n "$ns" link set lo up
  ip -n "$ns" addr add "10.199.$i.2/24" dev "fc$i"
  ip -n "$ns" link set "fc$i" up
  ip -n "$ns" route add 10.199.0.0/24 via "10.199.$i.1"
}

# A one-brick volume NAME with the fixed options and the given ones, mounted
# at $work/mnt/NAME-a from cl1 and NAME-b from cl2.
fault_volume() {
  local name=$1 side ns i
  shift
  mkdir -p "$work/bricks/$name" "$work/mnt/$name-a" "$work/mnt/$name-b"
  gluster --mode=script volume create "$name" "$host:$work/bricks/$name" force >/dev/null
  set -- "${fixed_options[@]}" network.ping-timeout "$ping_timeout" "$@"
  while (($# > 0)); do
    gluster --mode=script volume set "$name" "$1" "$2" >/dev/null
    shift 2
  done
  gluster --mode=script volume start "$name" >/dev/null
  for side in a b; do
    if [[ $side == a ]]; then ns=cl1; else ns=cl2; fi
    for ((i = 0; i < 100; i++)); do
      nsenter --net="/run/netns/$ns" mount -t glusterfs "$host:/$name" "$work/mnt/$name-$side" \
        2>/dev/null && break
      sleep 0.2
    done
    mountpoint -q "$work/mnt/$name-$side" || { echo "FAIL: cannot mount $name from $ns"; return 1; }
  done
}

# The shared files of a two-node host on volume $1 and its node 1 in $2;
# one door runs, on node 1 (caller 1).
one_door_setup() {
  local mount=$1 run=$2
  rm -rf "$run"
  mkdir -p "$run"
  python3 "$here/shared_doors.py" setup "$run" "$mount" "$nodetool" 2 >/dev/null
  python3 "$here/shared_doors.py" link "$run/node01" "$mount"
}

# The door's own lines about the fault (its error lines and what it learned),
# joined, from its screen file $1.
door_said() {
  grep -a -o -E '(READ|WRITE|LOCK|UNLOCK) (Error [0-9]+|lost) on file [^ ]+|USER.SL2 holds[^.]*|What USER.SL2 holds[^:]*' \
    "$1" | sort -u | paste -sd ';' - | sed 's/;/; /g'
}

# Starts door 1 on the mount $1 with node $2, the door's command after it.
start_door() {
  local mount=$1 node=$2
  shift 2
  DOSDRIVE_S=$mount TORNIQ_TESTING=1 TORNIQ_TEST_CLOCK_RATE=$fault_rate \
    timeout 300 "$doordrv" -C "$node" --fast --answer-after 0 --number 6125550201 \
    --script "$root/testing/e2e/scripts/verify.txt" --door-output "$node/sysop.txt" \
    -- "$@" 2>"$node/doordrv.err" &
  door_pid=$!
}

# Run 1: client A cut off for $cut_seconds from the moment the door's raised
# record reaches the brick, before its flush is answered.
fault_cut_during_flush() {
  local vol=faults-strict run="$work/fault-cut" brick="$work/bricks/faults-strict" verdict i
  one_door_setup "$work/mnt/$vol-a" "$run"
  # The door's flush of the record is held back 3 s (a delayed system
  # call), so that the cut falls between the write reaching the brick and
  # the flush's answer.
  start_door "$work/mnt/$vol-a" "$run/node01" strace -f -o /dev/null -P "$work/mnt/$vol-a/USER.SL2" \
    -e trace=fdatasync -e inject=fdatasync:delay_enter=3000000:when=1 "$door"
  if python3 "$here/shared_doors.py" raised "$brick/USER.SL2" 1 120; then
    ip -n cl1 link set fc1 down
    sleep "$cut_seconds"
    ip -n cl1 link set fc1 up
    # The link's way to the server went with it.
    ip -n cl1 route replace 10.199.0.0/24 via 10.199.1.1
  fi
  wait "$door_pid" || true
  # The client back before anything else goes through it.
  for ((i = 0; i < 120; i++)); do
    stat "$work/mnt/$vol-a/USER.SL2" >/dev/null 2>&1 && break
    sleep 0.5
  done
  if verdict=$(python3 "$here/shared_doors.py" judge "$brick" 1 "$run/node01/sysop.txt" 0); then
    echo "ok   client A cut for $cut_seconds s while its door flushed the raised record: $verdict"
    echo "       the door said: $(door_said "$run/node01/sysop.txt")"
  else
    echo "FAIL client A cut for $cut_seconds s while its door flushed the raised record: $verdict"
    sed 's/^/    /' "$run/node01/sysop.txt" | grep -a -v '^ *$' | tail -8
    return 1
  fi
}

# Runs 2 and 3: the brick of $1 restarted while the door holds the lock
# between its read of the record under it and the look just before its
# write (the third fadvise on USER.SL2: after the header's at start-up and
# the write-back's read), and an outside update through client B meanwhile.
fault_restart_during_hold() {
  local vol=$1 what=$2 run="$work/fault-$1" brick="$work/bricks/$1" verdict pidfile i
  one_door_setup "$work/mnt/$vol-a" "$run"
  local trace="$run/trace"
  start_door "$work/mnt/$vol-a" "$run/node01" strace -f -o "$trace" -P "$work/mnt/$vol-a/USER.SL2" \
    -e trace=fadvise64 -e inject=fadvise64:delay_enter=15000000:when=3 "$door"
  for ((i = 0; i < 1200; i++)); do
    [[ -f $trace ]] && (($(grep -c 'fadvise64(' "$trace") >= 2)) && break
    sleep 0.1
  done
  if ((i == 1200)); then
    echo "FAIL: the door never reached its write-back on $vol"
    kill "$door_pid" 2>/dev/null || true
    return 1
  fi
  sleep 0.5  # into the delayed call
  pidfile=$(find /run/gluster/vols/"$vol" -name '*.pid' | head -1)
  kill -KILL "$(cat "$pidfile")"
  gluster --mode=script volume start "$vol" force >/dev/null
  python3 "$here/shared_doors.py" bump "$work/mnt/$vol-b" 1 "$run/bumped" || true
  wait "$door_pid" || true
  if verdict=$(python3 "$here/shared_doors.py" judge "$brick" 1 "$run/node01/sysop.txt" \
    "$(cat "$run/bumped")"); then
    echo "ok   brick restarted during the door's hold, $what: $verdict"
    echo "       the door said: $(door_said "$run/node01/sysop.txt")"
  else
    echo "FAIL brick restarted during the door's hold, $what: $verdict"
    sed 's/^/    /' "$run/node01/sysop.txt" | grep -a -v '^ *$' | tail -8
    return 1
  fi
}

fault_runs() {
  local bad=0 c
  for c in nsenter strace; do
    command -v "$c" >/dev/null || { echo "SKIP: the fault runs need $c"; return 0; }
  done
  echo "-- fault runs: clients in network namespaces of their own," \
    "network.ping-timeout $ping_timeout"
  client_namespace 1
  client_namespace 2
  fault_volume faults-strict client.strict-locks on || return 1
  fault_volume faults-plain || return 1
  fault_cut_during_flush || bad=1
  fault_restart_during_hold faults-strict "strict locks on" || bad=1
  fault_restart_during_hold faults-plain "strict locks off" || bad=1
  return $bad
}
