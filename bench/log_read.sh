#!/usr/bin/env bash
# nodetool log's peak memory and time on logs that would not fit in it: a
# 100 MiB line among ordinary ones, a 5 GiB sparse torniq.log (a hole, then
# the newest lines), and a rotated set with a gzipped file of 200,000 runs.
# Each view (the default last 20, --summary, --json --last 0 of one user) is
# run under /usr/bin/time -v; prints its peak resident set and wall time.
# Goal: peak under 64 MB whatever the log's size.
#   usage: log_read.sh BUILD_DIR      (the build with nodetool)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/default}" && pwd)
nodetool="$build/nodetool/nodetool"
[[ -x $nodetool ]] || { echo "log_read.sh: no $nodetool (build the tree first)" >&2; exit 2; }
[[ -x /usr/bin/time ]] || { echo "log_read.sh: needs /usr/bin/time (GNU time)" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/torniq-logread.XXXXXX")
trap 'rm -rf "$work"' EXIT
node="$work/node"
"$nodetool" make "$node" >/dev/null
log="$node/torniq.log"

line() {  # time node outcome
  printf 'time=%s node=%s user=2 name="ALICE CALLER" phone=612-555-0142 dial=15550142 outcome=%s tries=1 seconds=71\n' "$1" "$2" "$3"
}

measure() {  # label, then nodetool log's arguments
  local label=$1
  shift
  /usr/bin/time -v -o "$work/time" "$nodetool" log "$node" "$@" >/dev/null 2>"$work/err" || true
  local rss wall
  rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time")
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { print $2 }' "$work/time")
  local verdict="met"
  [ "$rss" -lt $((64 * 1024)) ] || verdict="NOT met"
  printf '   %-44s peak %6.1f MB (goal < 64 MB: %s)   wall %s\n' "$label" \
    "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')" "$verdict" "$wall"
}

echo "-- a 100 MiB line between ordinary lines"
{
  for _ in $(seq 1 50); do line "2026-12-22T10:00:00+01:00" 1 verified; done
  head -c $((100 << 20)) /dev/zero | tr '\0' 'k'
  printf '\n'
  for _ in $(seq 1 50); do line "2026-12-22T11:00:00+01:00" 2 quit; done
} >"$log"
echo "   $(wc -c <"$log") bytes"
measure "log (the last 20)"
measure "log --summary" --summary
measure "log --json --last 0 --node 1" --json --last 0 --node 1

echo "-- a 5 GiB sparse torniq.log: a hole, then 100 lines"
rm -f "$log"
truncate -s 5G "$log"
for _ in $(seq 1 100); do line "2026-12-22T12:00:00+01:00" 3 verified; done >>"$log"
echo "   $(stat -c %s "$log") bytes, $(du -k "$log" | cut -f1) KiB on disk"
measure "log (the last 20)"
measure "log --summary" --summary

echo "-- torniq.log, .1 and a gzipped .2.gz of 200,000 runs each"
rm -f "$log"
awk 'BEGIN { for (i = 0; i < 200000; i++) printf "time=2026-12-%02dT10:%02d:00+01:00 node=%d user=%d name=\"ALICE CALLER\" phone=612-555-0142 dial=15550142 outcome=verified tries=1 seconds=71\n", 1 + i % 28, i % 60, 1 + i % 4, i % 50 }' >"$log.2"
gzip -f "$log.2"
cp "$log.2.gz" "$work/x.gz" && gzip -dc "$work/x.gz" >"$log.1" && cp "$log.1" "$log"
echo "   $(wc -c <"$log") bytes each, $(wc -c <"$log.2.gz") gzipped"
measure "log (the last 20)"
measure "log --summary (all three)" --summary
measure "log --user 7 --last 5000 (into the .gz)" --user 7 --last 5000
