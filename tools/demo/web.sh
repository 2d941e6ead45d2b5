#!/usr/bin/env bash
# You are the caller, in your browser: doordrv serves the caller's terminal
# as a web page on a loopback address and the door runs on the simulated
# phone line.  Open the address it prints; the page's modem answers the
# callback by itself.  The password of the sample caller is SECRET.  The
# sysop's screen goes to a file, shown at the end.
#   usage: web.sh BUILD_DIR [PORT] [doordrv options...]    (PORT: 8025)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/default}" && pwd)
port=${2:-8025}
shift 2 || shift $# || true
out="$build/web-run"
node="$out/node"
nodetool="$build/nodetool/nodetool"

if [ ! -f "$build/web/node_modules/@xterm/xterm/lib/xterm.js" ]; then
  echo "xterm.js is missing in $build/web/node_modules: the build installs it with npm ci" >&2
  echo "(install Node.js and npm, then build again)" >&2
  exit 1
fi
rm -rf "$out"
mkdir -p "$out"
"$nodetool" make "$node" >/dev/null
echo "== Open http://127.0.0.1:$port/ in a browser on this machine (Ctrl-C here ends the run)."
echo "   Password: SECRET.  The callback takes about a minute."
set +e
"$build/doordrv/run/doordrv" -C "$node" --web "127.0.0.1:$port" \
  --door-output "$out/sysop-screen.txt" "$@" -- "$build/torniq"
code=$?
set -e
echo
echo "== The door ended with exit code $code.  The sysop's screen:"
cat "$out/sysop-screen.txt" 2>/dev/null || true
echo "== The caller's user record now"
"$nodetool" show "$node"
exit "$code"
