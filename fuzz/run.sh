#!/usr/bin/env bash
# Builds the fuzz targets with clang in build/fuzz (every library
# instrumented for libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs each target for a fixed time, at most JOBS at once.  The
# committed seeds (fuzz/corpus/<target>/) are read; what a run learns goes
# to build/fuzz/corpus/<target>/, so a later run goes on from there.  Exits
# non-zero when any target found something: its input is saved under
# build/fuzz/findings/ and the log's end is shown.
#
#   fuzz/run.sh [--time SECONDS] [--jobs N] [TARGET...]
#
# Default: every target, 60 seconds each, 4 at once.  A status line every
# minute shows what is still running.
set -euo pipefail
cd "$(dirname "$0")/.."

time=60
jobs=4
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --time) time=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    -h|--help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "fuzz/run.sh: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/*_fuzz.cc; do
    t=$(basename "$f" _fuzz.cc)
    targets+=("$t")
  done
fi

build=build/fuzz
mkdir -p "$build"
# One run at a time per build directory: runs share its corpus, logs and
# temporary directories.
exec 9>"$build/.run.lock"
if ! flock -n 9; then
  echo "fuzz: another fuzz/run.sh is using $build" >&2
  exit 2
fi
if [ ! -f "$build/build.ninja" ]; then
  echo "fuzz: configuring $build with ${FUZZ_CXX:-clang++}"
  cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="${FUZZ_CXX:-clang++}" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORNIQ_FUZZ=ON >/dev/null
fi
echo "fuzz: building the targets"
cmake --build "$build" --target fuzz_targets -j4 | grep -v '^\[' || true
for t in "${targets[@]}"; do
  [ -x "$build/fuzz/${t}_fuzz" ] || { echo "fuzz: no target $t" >&2; exit 2; }
done

mkdir -p "$build/logs" "$build/findings"
start_one() {
  local t=$1
  mkdir -p "$build/corpus/$t" "$build/tmp/$t" "fuzz/corpus/$t"
  # The fake platform makes a node directory per input; a crash leaves it
  # here, not in /tmp.
  TMPDIR="$PWD/$build/tmp/$t" "$build/fuzz/${t}_fuzz" -max_total_time="$time" -timeout=60 \
    -rss_limit_mb=2560 -print_final_stats=1 -artifact_prefix="$build/findings/$t-" \
    "$build/corpus/$t" "fuzz/corpus/$t" >"$build/logs/$t.log" 2>&1 &
  pids[$t]=$!
  echo "fuzz: $t started (${time} s)"
}

declare -A pids=()
failed=()
queue=("${targets[@]}")
began=$SECONDS
last_status=$SECONDS
while [ ${#queue[@]} -gt 0 ] || [ ${#pids[@]} -gt 0 ]; do
  while [ ${#queue[@]} -gt 0 ] && [ ${#pids[@]} -lt "$jobs" ]; do
    start_one "${queue[0]}"
    queue=("${queue[@]:1}")
  done
  sleep 1
  for t in "${!pids[@]}"; do
    kill -0 "${pids[$t]}" 2>/dev/null && continue
    rc=0
    wait "${pids[$t]}" || rc=$?
    unset "pids[$t]"
    rm -rf "$build/tmp/$t"
    runs=$(grep -o 'Done [0-9]* runs' "$build/logs/$t.log" | tail -1 || true)
    if [ "$rc" -eq 0 ]; then
      echo "fuzz: $t: no finding (${runs:-no run count})"
    else
      failed+=("$t")
      echo "fuzz: $t: FINDING (exit $rc); log $build/logs/$t.log:"
      grep -E 'fuzz check failed|ERROR:|runtime error|SUMMARY|Test unit written' \
        "$build/logs/$t.log" | head -8 | sed 's/^/    /'
    fi
  done
  if [ $((SECONDS - last_status)) -ge 60 ] && [ ${#pids[@]} -gt 0 ]; then
    last_status=$SECONDS
    echo "fuzz: $((SECONDS - began)) s: running ${!pids[*]}; ${#queue[@]} waiting"
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in ${failed[*]}"
  exit 1
fi
echo "fuzz: ${#targets[@]} targets, ${time} s each, no finding"
