#!/usr/bin/env bash
# The exclusion check on a 1,000,000-line exclude.cfg (12.5 MB, CR LF) beside
# `grep -F -x -m1 -q` on the same file, as whole processes: a dial string
# that no line begins (the whole list is read) and one that the last line
# excludes.  Warm cache, then cold when the page cache can be dropped (root).
# Prints the median wall time of each and the ratio to grep (goal: <= 1.0).
#   usage: exclusion.sh BUILD_DIR      (the build with bench/exclusion_bench)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/default}" && pwd)
bench="$build/bench/exclusion_bench"
[[ -x $bench ]] || { echo "exclusion.sh: no $bench (build the tree first)" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/torniq-exclusion.XXXXXX")
trap 'rm -rf "$work"' EXIT
list="$work/exclude.cfg"
warm_runs=21
cold_runs=11

echo "-- exclusion check: generating a 1,000,000-line exclude.cfg"
# Five of six lines a long-distance dial string (11 digits), one of six a
# form-2 one (8 digits): 12.5 bytes a line with CR LF.  No line begins with
# 19 but the last, so only the last line can exclude the numbers below.
awk 'BEGIN {
  srand(7)
  for (i = 1; i < 1000000; i++) {
    a = 2 + int(rand() * 7)
    if (i % 6 == 0) printf "1%d%06d\r\n", a, int(rand() * 1000000)
    else printf "1%d%09d\r\n", a, int(rand() * 1000000000)
  }
  printf "19995550142\r\n"
}' >"$list"
echo "   $(wc -l <"$list") lines, $(wc -c <"$list") bytes"

# The median of the wall times, in ms, of running "$@" once per line of
# input; $1 is "cold" to drop the page cache before each run.
median_ms() {
  sort -n | awk '{ t[NR] = $1 } END { printf "%.1f", t[int((NR + 1) / 2)] * 1000 }'
}

# Runs the door's check and grep in turn, $2 times each; prints "door_ms
# grep_ms".  grep keeps the CR of each line as part of it, so its pattern
# ends in one.
time_pair() {
  local mode=$1 runs=$2 dial=$3 pattern=$3$'\r' i start got a_times="" b_times="" want
  want=$(grep -F -x -m1 -q "$pattern" "$list" && echo 0 || echo 1)
  for ((i = 0; i < runs; i++)); do
    [[ $mode == cold ]] && drop_cache
    start=$EPOCHREALTIME
    "$bench" "$work" "$dial" && got=0 || got=$?
    a_times+="$(awk -v s="$start" -v e="$EPOCHREALTIME" 'BEGIN { print e - s }')"$'\n'
    [[ $got == "$want" ]] || { echo "exclusion.sh: the check answered $got, grep $want" >&2; exit 1; }
    [[ $mode == cold ]] && drop_cache
    start=$EPOCHREALTIME
    grep -F -x -m1 -q "$pattern" "$list" || true
    b_times+="$(awk -v s="$start" -v e="$EPOCHREALTIME" 'BEGIN { print e - s }')"$'\n'
  done
  echo "$(printf %s "$a_times" | median_ms) $(printf %s "$b_times" | median_ms)"
}

drop_cache() { sync; echo 3 >/proc/sys/vm/drop_caches; }

report() {
  local label=$1 door=$2 grep_ms=$3
  awk -v l="$label" -v a="$door" -v b="$grep_ms" 'BEGIN {
    printf "   %-26s check %7.1f ms   grep %7.1f ms   ratio %.2f (goal <= 1.0): %s\n", l, a, b, a / b,
           a <= b ? "met" : "NOT met" }'
}

for cache in warm cold; do
  runs=$warm_runs
  if [[ $cache == cold ]]; then
    runs=$cold_runs
    if ! (drop_cache) 2>/dev/null; then
      echo "-- cold: skipped (the page cache cannot be dropped without root)"
      continue
    fi
  fi
  # No line begins 19995550143; the last line is 19995550142.
  for kind in "no match=19995550143" "last line=19995550142"; do
    dial=${kind#*=}
    echo "-- $cache cache, ${kind%=*}: $runs runs of each, in turn (dial string $dial)"
    read -r door grep_ms < <(time_pair "$cache" "$runs" "$dial")
    report "$cache, ${kind%=*}:" "$door" "$grep_ms"
  done
done
