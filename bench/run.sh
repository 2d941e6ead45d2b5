#!/usr/bin/env bash
# Benchmarks of the door under doordrv (figures, no pass/fail test), each row
# beside its anchor measured in the same run:
#  1. a caller who walks away at the title's key wait: the CPU share of torniq
#     and doordrv together (anchor: the whole verification's share, row 2),
#     and the key latency from a key written on the caller's side to the
#     function-4 answer that hands it to the door (goal: median <= 1 ms);
#  2. a whole verification with the scripted caller on real time: the CPU
#     share (goal <= 0.3 %);
#  3. the driver link's cost per character: ShowText to the line through the
#     real socket, against a bare request-reply round trip twice (goal <=
#     1.5x) and the 3,360 characters per second of a 33,600 bit/s line;
#  4. the exclusion check against grep, by bench/exclusion.sh when it exists;
#  5. the coherence at the lock points against a verification's CPU (bench/lockpoint.sh).
#   usage: run.sh BUILD_DIR        (make bench runs it on build/default)
#   BENCH_IDLE_S: seconds of the walk-away wait (60)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/default}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/torniq-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
nodetool="$build/tools/nodetool/nodetool"
doordrv="$build/doordrv/run/doordrv"
idle_s=${BENCH_IDLE_S:-60}

# A status line that rewrites itself on a terminal, plain lines otherwise.
status() {
  if [ -t 1 ]; then printf '\r  %s\033[K' "$1"; else printf '  %s\n' "$1"; fi
}
status_done() { if [ -t 1 ]; then printf '\r\033[K'; fi; }

# Waits for process $1, showing the seconds passed against about $2.
wait_with_progress() {
  local pid=$1 about=$2 what=$3 start=$SECONDS
  while kill -0 "$pid" 2>/dev/null; do
    status "$what: $((SECONDS - start)) of about $about s"
    sleep 5 &
    wait $! || true
  done
  status_done
  wait "$pid"
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

echo "== 2. a whole verification on real time (about a minute)"
"$nodetool" make "$work/node" >/dev/null
TIMEFORMAT='%R %U %S'
# bash's time reports the children it waited for: doordrv, and the door
# that doordrv waited for.
( { time "$doordrv" -C "$work/node" --fast --answer-after 0 --stats \
      --script "$root/tools/e2e/scripts/verify.txt" \
      --door-output "$work/sysop.txt" -- "$build/torniq" 2>"$work/doordrv.err" ; } \
    2>"$work/verify.time" ) &
wait_with_progress $! 62 "verification"
read -r wall user sys <"$work/verify.time"
verify_pct=$(awk -v w="$wall" -v u="$user" -v s="$sys" 'BEGIN { printf "%.4f", 100 * (u + s) / w }')
awk -v w="$wall" -v u="$user" -v s="$sys" -v p="$verify_pct" 'BEGIN {
  printf "wall %.1f s, CPU %.2f s (user %.2f, system %.2f): %.3f%% of the wall time: %.2fx the goal of 0.3%%\n",
         w, u + s, u, s, p, p / 0.3 }'
grep -E "driver calls|CPU s" "$work/doordrv.err" || true

# Waits at the title for $1 seconds and types $2 keys, doordrv with the
# options that follow; the figures in $work/idle.out.
idle_run() {
  local seconds=$1 keys=$2
  shift 2
  rm -rf "$work/idle" "$work/keys.txt"
  "$nodetool" make "$work/idle" >/dev/null
  local port
  port=$(free_port)
  "$doordrv" -C "$work/idle" --telnet "$port" --key-times "$work/keys.txt" "$@" \
    --door-output "$work/idle-sysop.txt" -- "$build/torniq" 2>"$work/idle.err" &
  local drv=$!
  "$build/bench/key_wait_bench" "$port" "$drv" "$work/keys.txt" "$seconds" "$keys" \
    >"$work/idle.out" 2> >(while read -r line; do status "$line"; done)
  wait "$drv" || true
  status_done
  grep -v '^result' "$work/idle.out"
  eval "$(sed -n 's/^result //p' "$work/idle.out")"
}

echo
echo "== 1. a caller who walks away at the title's key wait ($idle_s s)"
idle_run "$idle_s" 60
awk -v i="$idle_percent" -v v="$verify_pct" -v m="$median_ms" -v w="$worst_ms" 'BEGIN {
  printf "CPU share waiting: %.3f%%: %.2fx the whole verification'"'"'s %.3f%% (goal <= 0.1%%)\n", i, i / v, v
  printf "key latency: median %.3f ms (%.2fx the goal of 1 ms), worst %.3f ms\n", m, m, w }'
held=$idle_percent
echo "-- the same wait with the earlier 5 ms key answer, for comparison (15 s)"
idle_run 15 10 --key-wait-ms 5
awk -v h="$held" -v e="$idle_percent" 'BEGIN {
  printf "the held answer costs %.3fx the 5 ms answer'"'"'s %.3f%%\n", h / e, e }'

echo
echo "== 3. the driver link's cost per character"
mkdir -p "$work/link"
: >"$work/empty.txt"
"$doordrv" -C "$work/link" --script "$work/empty.txt" -- "$build/bench/link_bench" 300000

echo
echo "== 4. the exclusion check against grep"
if [ -f "$root/bench/exclusion.sh" ]; then
  bash "$root/bench/exclusion.sh" "$build"
else
  echo "skipped: bench/exclusion.sh is not in this tree"
fi

echo
echo "== 5. the coherence at the lock points (bench/lockpoint.sh)"
bash "$root/bench/lockpoint.sh" "$build" "$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')"
