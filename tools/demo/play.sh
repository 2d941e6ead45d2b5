#!/usr/bin/env bash
# You are the caller: the door runs on the simulated phone line and your
# terminal is the caller's terminal.  When the door calls you back, RING
# shows; type ATA and Enter to answer (the modem also answers by itself
# after two rings).  The password of the sample caller is SECRET.  Ctrl-]
# hangs up.  The sysop's screen goes to a file, shown at the end; while the
# door waits, the bottom row says what for.
#   usage: play.sh BUILD_DIR [doordrv options...]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/default}" && pwd)
shift || true
out="$build/play"
node="$out/node"
nodetool="$build/nodetool/nodetool"
# shellcheck source=tools/demo/progress.sh
source "$root/tools/demo/progress.sh"

rm -rf "$out"
mkdir -p "$out"
"$nodetool" make "$node" >/dev/null
"$nodetool" show "$node"
echo "Password: SECRET.  Your modem answers the callback after two rings (or type ATA).  Ctrl-] hangs up.  Press Enter to start."
read -r _
: >"$out/caller.log"
"$build/doordrv/run/doordrv" -C "$node" --fast --door-output "$out/sysop-screen.txt" \
  --caller-log "$out/caller.log" "$@" -- "$build/torniq" <&0 &
pid=$!
# The terminal is the caller's screen: the status shows on its bottom row
# while the door is quiet (the hang-up, the dial window).
follow_door "$pid" "$out/sysop-screen.txt" "$out/caller.log" status
set +e
wait "$pid"
code=$?
set -e
echo
echo "== The door ended with exit code $code.  The sysop's screen:"
cat "$out/sysop-screen.txt"
echo "== Your user record now"
"$nodetool" show "$node"
exit "$code"
