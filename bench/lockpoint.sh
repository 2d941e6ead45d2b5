#!/usr/bin/env bash
# The cost of the coherence at the lock points on a local disk: the file
# calls of one verification on the shared files with it and without it
# (bench/lockpoint_bench), the extra CPU and wall time per verification, and
# the extra CPU as a share of a whole verification's CPU without it.
#   usage: lockpoint.sh BUILD_DIR [VERIFY_CPU_S]
#   VERIFY_CPU_S: a whole verification's CPU seconds (run.sh's row 1 gives
#   its real-time run); without it one verification on the test clock is run
#   here and its CPU taken.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/default}" && pwd)
bench="$build/bench/lockpoint_bench"
[[ -x $bench ]] || { echo "lockpoint.sh: no $bench (build the tree first)" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/torniq-lockpoint.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/nodetool/nodetool" make "$work/node" >/dev/null
echo "   on $(df -T "$work" | awk 'NR == 2 { print $2 }') at $work"
out=$("$bench" "$work/node" 300)
grep -v '^extra' <<<"$out"
# The last line: "extra_cpu_s=S extra_wall_s=S".
field() { grep '^extra' <<<"$out" | tr ' ' '\n' | sed -n "s/^$1=//p"; }
extra_cpu_s=$(field extra_cpu_s)
extra_wall_s=$(field extra_wall_s)
verify_cpu=${2:-}
where="the real-time verification above"
if [[ -z $verify_cpu ]]; then
  "$build/nodetool/nodetool" make "$work/verify" >/dev/null
  TIMEFORMAT='%U %S'
  { time TORNIQ_TESTING=1 TORNIQ_TEST_CLOCK_RATE=20 "$build/doordrv/run/doordrv" -C "$work/verify" \
      --fast --answer-after 0 --script "$root/testing/e2e/scripts/verify.txt" \
      --door-output "$work/sysop.txt" -- "$build/torniq" 2>"$work/doordrv.err"; } 2>"$work/time"
  read -r u s <"$work/time"
  verify_cpu=$(awk -v u="$u" -v s="$s" 'BEGIN { printf "%.4f", u + s }')
  where="one verification on the test clock (20x)"
fi
awk -v c="$extra_cpu_s" -v w="$extra_wall_s" -v v="$verify_cpu" -v where="$where" 'BEGIN {
  base = v - c
  printf "coherence at the lock points: +%.3f ms CPU, +%.3f ms wall per verification;\n", c * 1000, w * 1000
  printf "  %.4fx the CPU of a verification without it (%.3f s, %s)\n", c / base, base, where }'
