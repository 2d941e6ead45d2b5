#!/usr/bin/env bash
# One whole verification on the simulated phone line, with a scripted caller:
# the sample node's user 2 confirms the number, is called back, answers with
# ATA, types the password and is upgraded.  Shows the sysop's screen, what
# the caller saw (as text through a terminal emulator, and as PNG pictures
# when ansilove is installed), the user record before and after, and the
# run's line in the verification log.
#   usage: demo.sh BUILD_DIR        (make demo runs it on build/default)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/default}" && pwd)
out="$build/demo"
node="$out/node"
nodetool="$build/nodetool/nodetool"
doordrv="$build/doordrv/run/doordrv"
vtrender="$build/testing/e2e/vtrender"
door="$build/torniq"
# shellcheck source=tools/demo/progress.sh
source "$root/tools/demo/progress.sh"

rm -rf "$out"
mkdir -p "$out"
"$nodetool" make "$node" >/dev/null

echo "== The caller's user record before the run (nodetool show)"
"$nodetool" show "$node"
echo
echo "== The run: torniq as the door, doordrv as its driver on the simulated line."
echo "   The door hangs up, keeps 10 s of quiet, dials and waits out its 45-second"
echo "   window before it asks for the password: about a minute in all.  Below: the"
echo "   sysop's screen as the door writes it, and what the door is waiting for."
echo "   Script: testing/e2e/scripts/verify.txt"
start=$(date +%s)
: >"$out/caller.log"
"$doordrv" -C "$node" --fast --answer-after 0 --script "$root/testing/e2e/scripts/verify.txt" \
  --caller-log "$out/caller.log" --door-output "$out/sysop-screen.txt" -- "$door" &
pid=$!
follow_door "$pid" "$out/sysop-screen.txt" "$out/caller.log" screen
set +e
wait "$pid"
code=$?
set -e
echo "   the door ended with exit code $code after $(( $(date +%s) - start )) s"
echo "   (the sysop's screen is kept in $out/sysop-screen.txt)"
echo
echo "== What the caller saw, screen by screen (libvterm, 80x25)"
"$vtrender" --all "$out/caller.log"
echo
if command -v ansilove >/dev/null; then
  n=$("$vtrender" --split "$out/caller" "$out/caller.log")
  for f in "$out"/caller-*.ans; do ansilove -q -o "${f%.ans}.png" "$f" >/dev/null; done
  echo "== The caller's screens as PNG (ansilove, code page 437): $n pictures"
  ls "$out"/caller-*.png
else
  echo "== (install ansilove for PNG pictures of the caller's screens: apt-get install ansilove)"
fi
echo
echo "== The caller's user record after the run"
"$nodetool" show "$node"
echo
echo "== exclude.cfg after the run"
cat -v "$node/exclude.cfg"
echo
echo "== The verification log after the run (nodetool log; the line itself in $node/torniq.log)"
"$nodetool" log "$node"
exit "$code"
