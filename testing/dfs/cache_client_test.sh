#!/usr/bin/env bash
# The door's lock points against a client that keeps caches of its own
# (cache_client_preload.so over a local directory): the lock-point probe,
# nodetool locktest and the flush probe must all pass; each lock point left
# out of the file layer makes one of them fail.
#   cache_client_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: cache_client_test.sh BUILD_DIR}" && pwd)
preload="$build/testing/dfs/libcache_client_preload.so"
[[ -f $preload ]] || { echo "FAIL: no $preload (build the tree first)"; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/torniq-cache.XXXXXX")
trap 'rm -rf "$work"' EXIT
status=0
# Its lines, each two blanks in.
indent() {
  local line
  while IFS= read -r line; do printf '  %s\n' "$line"; done <<<"$1"
}

run() {
  local what=$1 out
  shift
  if out=$(CACHE_CLIENT_DIR="$work" LD_PRELOAD="$preload" "$@" 2>&1); then
    echo "ok   $what"
  else
    echo "FAIL $what:"
    indent "$out"
    status=1
  fi
}
run "lock point through the door's file layer" "$build/testing/dfs/lockpoint_probe" "$work" "$work"
run "nodetool locktest" "$build/nodetool/nodetool" locktest "$work" "$work"
run "flushes at the write, the unlock and the close; a record across pages" "$build/testing/dfs/flush_probe" "$work"
# A client whose lengths nothing refreshes: locktest must say so (its reads
# past the old length come out short, so stale data is found as well).
out=$(CACHE_CLIENT_DIR="$work" CACHE_CLIENT_STALE_LENGTH=1 LD_PRELOAD="$preload" \
  "$build/nodetool/nodetool" locktest "$work" "$work" 2>&1) && status=1
if grep -q '^error: a file grown under a lock .* showed its old length' <<<"$out"; then
  echo "ok   nodetool locktest finds a client whose lengths are never refreshed"
else
  echo "FAIL nodetool locktest on a client whose lengths are never refreshed:"
  indent "$out"
  status=1
fi
# The client really caches: without the door's file layer's lock points the
# same reads go stale (a read past a lock with no page dropped).
if CACHE_CLIENT_DIR="$work" LD_PRELOAD="$preload" python3 - "$work" <<'PY'
import fcntl, os, sys
path = os.path.join(sys.argv[1], "PLAIN.DAT")
with open(path, "wb") as f:
    f.write(b"0" * 64)
b = os.open(path, os.O_RDWR)
os.read(b, 64)
a = os.open(path, os.O_RDWR)
os.pwrite(a, b"1" * 64, 0)
os.close(a)
fcntl.lockf(b, fcntl.LOCK_EX, 12, 0)
os.lseek(b, 0, os.SEEK_SET)
stale = os.read(b, 64) == b"0" * 64
os.close(b)
os.remove(path)
sys.exit(0 if stale else 1)
PY
then
  echo "ok   the client keeps what it read past a plain lock"
else
  echo "FAIL the caching client did not cache: the checks above prove nothing"
  status=1
fi
exit $status
