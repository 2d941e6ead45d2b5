#!/usr/bin/env bash
# After a trial run as root, nodetool check --as the BBS's user names every
# file the next run as that user fails on; the run as that user then fails
# as said; after the guide's fix (chown -R) the check passes and so does the
# run.  Needs root (it takes another user's ids); exits 77 (skipped) without.
#   check_as_user_e2e.sh NODETOOL DOORDRV TORNIQ SCRIPT
set -euo pipefail
nodetool=$1 doordrv=$2 torniq=$3 script=$4

if [ "$(id -u)" != 0 ]; then
  echo "SKIP: needs root to run the door as another user"
  exit 77
fi
command -v setpriv >/dev/null || { echo "SKIP: no setpriv"; exit 77; }

uid=4242
while getent passwd "$uid" >/dev/null || getent group "$uid" >/dev/null; do uid=$((uid + 1)); done
top=$(mktemp -d /tmp/nodecheck-as.XXXXXX)
trap 'rm -rf "$top"' EXIT
chmod 755 "$top"
node=$top/node
"$nodetool" make "$node" >/dev/null
printf '0\r\n5\r\n' >"$node/limits.cfg"  # a limit of 5 callbacks to one number
chown -R "$uid:$uid" "$node"

fail() { echo "FAIL: $*"; exit 1; }
run_door() {  # as the user given, or as root
  local as=$1
  local -a prefix=()
  [ "$as" = root ] || prefix=(setpriv --reuid "$uid" --regid "$uid" --clear-groups)
  (cd "$node" && "${prefix[@]}" "$doordrv" --fast --script "$script" \
     --door-output sysop-screen.txt -- "$torniq") >"$top/run.out" 2>&1
}

run_door root || fail "the trial run as root ended $?: $(tail -3 "$top/run.out")"

set +e
"$nodetool" check "$node" --as "$uid" >"$top/check.out"
checked=$?
set -e
[ "$checked" = 1 ] || fail "check --as $uid after the root run exited $checked"
for file in sysop-screen.txt torniq.log; do
  grep -q "^ERROR    $file ($node/$file): uid $uid can" "$top/check.out" ||
    grep -q "^ERROR    $file ($node/$file): uid $uid cannot" "$top/check.out" ||
    fail "no error for $file: $(cat "$top/check.out")"
done
grep -q "; fix: chown $uid:$uid $node/sysop-screen.txt" "$top/check.out" ||
  fail "no fix named: $(cat "$top/check.out")"

# The run as the user fails where the check said it would.
if run_door "$uid"; then fail "the run as uid $uid passed after the check said it would not"; fi
grep -q "cannot write $node/sysop-screen.txt" "$top/run.out" ||
  fail "the run as uid $uid ended otherwise: $(tail -3 "$top/run.out")"

# The guide's fix, then both pass.
chown -R "$uid:$uid" "$node"
"$nodetool" check "$node" --as "$uid" >"$top/check.out" ||
  fail "check --as $uid after the fix: $(grep -v '^ok\|^note' "$top/check.out")"
if grep -q "^warning" "$top/check.out"; then fail "warnings after the fix: $(grep '^warning' "$top/check.out")"; fi
lines=$(wc -l <"$node/torniq.log")
run_door "$uid" || fail "the run as uid $uid after the fix ended $?: $(tail -3 "$top/run.out")"
[ "$(wc -l <"$node/torniq.log")" -gt "$lines" ] || fail "the run as uid $uid logged nothing"
echo "ok: the check named what the run as uid $uid failed on, and passed after the fix"
