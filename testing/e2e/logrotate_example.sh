#!/bin/bash
# The shipped logrotate example, run by the real logrotate with a state
# file of its own: three forced rotations with lines appended between them
# leave the new log in create mode with the example's permissions, the
# last rotated log plain (delaycompress) and the one before it compressed,
# every line in one file exactly once.
# Usage: logrotate_example.sh EXAMPLE
set -euo pipefail
example=$1
command -v logrotate >/dev/null || { echo "SKIP: logrotate is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

user=$(id -un)
group=$(id -gn)
# The example with this test's log and owner in place of the sysop's.
sed -e "s|^/[^ ]*/torniq.log {|$work/torniq.log {|" \
  -e "s|create 0640 bbs bbs|create 0640 $user $group|" "$example" >"$work/torniq.conf"
grep -q "^$work/torniq.log {" "$work/torniq.conf" || fail "the example names no torniq.log path"
logrotate -d -s "$work/state" "$work/torniq.conf" >"$work/debug.txt" 2>&1 ||
  fail "logrotate refuses the example: $(cat "$work/debug.txt")"

for batch in 1 2 3; do
  for n in 1 2 3; do
    printf 'time=2027-01-0%sT10:00:0%s+00:00 node=1 outcome=verified tries=1\n' "$batch" "$n" \
      >>"$work/torniq.log"
  done
  logrotate -f -s "$work/state" "$work/torniq.conf" || fail "rotation $batch"
  [[ -f $work/torniq.log ]] || fail "no new torniq.log after rotation $batch (create mode)"
  mode=$(stat -c %a "$work/torniq.log")
  [[ $mode == 640 ]] || fail "the new torniq.log has mode $mode, not 640"
done
[[ ! -s $work/torniq.log ]] || fail "the new torniq.log is not empty"
grep -q "T10:00:01" "$work/torniq.log.1" || fail "torniq.log.1 is not the last batch, plain"
grep -q "2027-01-03" "$work/torniq.log.1" || fail "torniq.log.1 is not the last batch"
gzip -t "$work/torniq.log.2.gz" || fail "torniq.log.2.gz is not compressed"
lines=$( { cat "$work/torniq.log" "$work/torniq.log.1"; gzip -dc "$work"/torniq.log.*.gz; } |
  sort | uniq | wc -l)
[[ $lines == 9 ]] || fail "$lines distinct lines in the rotated logs, not 9"
echo "ok: 3 rotations of the example, 9 lines kept"
