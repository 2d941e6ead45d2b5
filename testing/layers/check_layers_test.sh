#!/bin/bash
# check_layers.sh on small trees: it passes a clean one and names every
# include of a dirty one that breaks the layers, in either spelling.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mk() {  # mk FILE LINE...
  mkdir -p "$(dirname "$work/$1")"
  local f=$1
  shift
  printf '%s\n' "$@" >"$work/$f"
}

mk callback/door.cc '#include "callback/door.h"' '#include "platform/dos.h"'
mk doordrv/link/driver.cc '#include "doordrv/line/line.h"' '#include "platform/dos.h"'
mk testing/testbridge/rig.h '#include "doordrv/line/sim_line.h"' '#include "callback/door.h"'
mk bench/link_bench.cc '#include "terminal/colour_output.h"'
mk callback/notes.txt '#include "doordrv/line/line.h"'
mk bench/link_bench_test.cc '#include <gtest/gtest.h>' '#include "callback/door.h"'
mk doordrv/line/CMakeLists.txt '# a module of its own'
# Allowed: the door's tests reach the test rigs; nodetool reaches the door and
# doordrv's line; testing/ reaches everything; base reaches only itself
# (folders that are not in the tree, hostdata/ here, are not in the graph).
mk callback/door_run_test.h '#include "testing/testbridge/rig.h"'
mk nodetool/door_host.h '#include "hostdata/host_files.h"' '#include "doordrv/line/serial_rate.h"'
mk testing/e2e/run.cc '#include "nodetool/door_host.h"' '#include "callback/door.h"'
mk base/cp437.cc '#include "base/cp437.h"' '#include <string>'
mk platform/dos.h '#include "base/types.h"'
out=$(bash "$here/check_layers.sh" "$work") || { echo "FAIL: a clean tree was refused"; exit 1; }
# The graph: modules by their own CMakeLists.txt or top-level folder; only
# folders of the tree count (platform/ and terminal/ are not in this one);
# what only tests reach is in brackets.
for want in "  bench: (nothing) [callback]" "  callback: platform [testing]" "  doordrv: doordrv/line platform" \
  "  testing: callback doordrv/line nodetool" "  nodetool: doordrv/line" "  base: (nothing)" \
  "  platform: base"; do
  grep -qxF -- "$want" <<<"$out" || { echo "FAIL: no line \"$want\" in:"; echo "$out"; exit 1; }
done

mk callback/door_test.h '#include "doordrv/line/clock.h"'
mk terminal/x.cc '  #  include <doordrv/line/line.h>'
mk doordrv/line/y.h '#include "hostdata/user_data.h"'
mk doordrv/run/z.cc '#include "multitask/multitasker.h"'
mk base/screen_model.h '#include "platform/dos.h"'
mk platform/console_posix.cc '#include "terminal/colour_output.h"'
mk callback/door.cc '#include "testing/testbridge/rig.h"'
mk doordrv/run/options.cc '#include "nodetool/door_host.h"'
mk hostdata/host_files.h '#include "nodetool/door_host.h"'
mk extras/tool.cc '#include "platform/dos.h"'
if out=$(bash "$here/check_layers.sh" "$work" 2>&1); then
  echo "FAIL: a tree with crossing includes passed"
  exit 1
fi
for want in callback/door_test.h:1: terminal/x.cc:1: doordrv/line/y.h:1: doordrv/run/z.cc:1: \
  base/screen_model.h:1: platform/console_posix.cc:1: callback/door.cc:1: doordrv/run/options.cc:1: \
  hostdata/host_files.h:1: extras/tool.cc:1:; do
  case "$out" in
    *"$want"*) ;;
    *) echo "FAIL: $want is not named in:"; echo "$out"; exit 1 ;;
  esac
done
echo "check_layers_test: ok"
