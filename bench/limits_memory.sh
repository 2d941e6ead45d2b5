#!/usr/bin/env bash
# The door's memory and time with limits on and a hostile torniq.log: one
# line of 100 MiB of k=v pairs within the 24-hour window, then a 5 GiB
# sparse log.  Each is a whole verification under doordrv (the test clock
# rate, the sample node's caller); /usr/bin/time -v gives the door's peak
# resident size.  Prints the peak (goal: under 64 MB), the wall time, and
# where the run's lines landed in the 5 GiB log (goal: at its end).
#   usage: limits_memory.sh BUILD_DIR      (a build with torniq, doordrv, nodetool)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/default}" && pwd)
torniq=$build/torniq
doordrv=$build/doordrv/run/doordrv
nodetool=$build/nodetool/nodetool
for p in "$torniq" "$doordrv" "$nodetool"; do
  [[ -x $p ]] || { echo "limits_memory.sh: no $p (build the tree first)" >&2; exit 2; }
done
[[ -x /usr/bin/time ]] || { echo "limits_memory.sh: /usr/bin/time is needed (Debian: time)" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/torniq-limits-memory.XXXXXX")
trap 'rm -rf "$work"' EXIT
node=$work/node

fresh_node() {
  rm -rf "$node"
  "$nodetool" make "$node" >/dev/null
  printf '5\r\n5\r\n\r\n50\r\n' >"$node/limits.cfg"
}

# "met" for a peak (kB) under 64 MB, else "NOT met".
verdict() { if (($1 < 64 * 1024)); then echo "met (goal < 64 MB)"; else echo "NOT met (goal < 64 MB)"; fi; }

# One verification; prints "peak_kb seconds".
run_door() {
  local start end
  start=$(date +%s.%N)
  (cd "$node" && TORNIQ_TESTING=1 TORNIQ_TEST_CLOCK_RATE=20 "$doordrv" -C "$node" --fast \
    --answer-after 0 --script "$root/testing/e2e/scripts/verify.txt" \
    --caller-log "$work/caller.log" --door-output "$work/sysop.txt" \
    -- /usr/bin/time -v -o "$work/time.txt" "$torniq" 2>"$work/doordrv.err") ||
    { echo "the run failed: $(cat "$work/doordrv.err")" >&2; exit 1; }
  end=$(date +%s.%N)
  local kb
  kb=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")
  echo "$kb $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }')"
}

echo "-- a line of 100 MiB within the window"
fresh_node
now=$(date +%Y-%m-%dT%H:%M:%S%:z)
{
  printf 'time=%s' "$now"
  head -c $((100 * 1024 * 1024)) /dev/zero | tr '\0' 'k' | sed 's/kkkk/ k=v/g'
  printf ' user=2 tries=1\n'
} >"$node/torniq.log"
echo "   torniq.log: $(stat -c %s "$node/torniq.log") bytes"
read -r kb secs < <(run_door)
echo "   door peak: $((kb / 1024)) MB ($kb kB), whole run ${secs} s: $(verdict "$kb")"
grep -a -c "outcome=verified" "$node/torniq.log" | sed 's/^/   verified lines: /'

echo "-- a sparse torniq.log of 5 GiB"
fresh_node
size=$((5 * 1024 * 1024 * 1024))
truncate -s "$size" "$node/torniq.log"
read -r kb secs < <(run_door)
echo "   door peak: $((kb / 1024)) MB ($kb kB), whole run ${secs} s: $(verdict "$kb")"
after=$(stat -c %s "$node/torniq.log")
landed="NOT met"
tail -c +$((size + 2)) "$node/torniq.log" | head -c 5 | grep -q '^time=' && landed=met
echo "   torniq.log grew from $size to $after bytes, the lines at its end: $landed"
# The last byte was no line end, so the first line begins one byte later.
echo "   from 5 GiB on (a LF, then the run's lines):"
tail -c +$((size + 1)) "$node/torniq.log" | cut -c 1-120 | sed 's/^/     /'
if grep -a -q "its callbacks are not counted" "$work/sysop.txt"; then
  echo "   console: the log's length cannot be told (past 4 GiB): its callbacks are not counted"
fi
