#!/usr/bin/env bash
# Benchmarks of a run on the simulated line (figures, no pass/fail test):
#  1. a full verification with the scripted caller: the CPU time of torniq
#     and doordrv together as a share of the wall time (target: at most 1%);
#  2. the driver link's cost per character: ShowText to the line through the
#     real socket, beside a bare request-reply round trip measured in the
#     same run and the 3,360 characters per second of a 33,600 bit/s line.
#   usage: run.sh BUILD_DIR        (make bench runs it on build/default)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/default}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/torniq-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
nodetool="$build/tools/nodetool/nodetool"
doordrv="$build/doordrv/run/doordrv"

echo "== 1. CPU share of a full verification (about a minute of real time)"
"$nodetool" make "$work/node" >/dev/null
TIMEFORMAT='%R %U %S'
# bash's time reports the children it waited for: doordrv, and the door
# that doordrv waited for.
times=$( { time "$doordrv" -C "$work/node" --fast --answer-after 0 --stats \
             --script "$root/tools/e2e/scripts/verify.txt" \
             --door-output "$work/sysop.txt" -- "$build/torniq" 2>"$work/doordrv.err" ; } 2>&1 )
read -r wall user sys <<<"$times"
awk -v w="$wall" -v u="$user" -v s="$sys" 'BEGIN {
  printf "wall %.1f s, CPU %.2f s (user %.2f, system %.2f): %.2f%% of the wall time (target <= 1%%)\n",
         w, u + s, u, s, 100 * (u + s) / w }'
grep -E "driver calls|CPU s" "$work/doordrv.err" || true

echo
echo "== 2. Driver link cost per character"
mkdir -p "$work/link"
: >"$work/empty.txt"
"$doordrv" -C "$work/link" --script "$work/empty.txt" -- "$build/doordrv/link/link_bench" 300000
