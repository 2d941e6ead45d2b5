#!/usr/bin/env bash
# Benchmarks of the door under doordrv (figures, no pass/fail test).  Every
# row gives its figure, the ratio to its anchor measured in the same run or
# to its goal, and "met" or "NOT met":
#  1. a whole verification with the scripted caller on real time: the CPU
#     share of torniq and doordrv together, the median of three runs (goal
#     <= 0.3 %, stretch 0.15 %);
#  2. a caller who walks away at the title's key wait: the CPU share (goal
#     <= 0.1 %; anchor: row 1's share), and the key latency from a key
#     written on the caller's side to the function-4 answer that hands it to
#     the door (goal: median <= 1 ms); the held key answer against a 5 ms one;
#  3. the driver link's cost per character: ShowText to the line through the
#     real socket, against a bare request-reply round trip (goal <= 1.5x) and
#     the character time of a 33,600 bit/s line (goal <= 0.1x); with
#     BENCH_BASE_BUILD=DIR also against that build's link, run in turn with
#     this one (goal <= 0.6x);
#  4. BENCH_MANY (32) verifications at once on as many nodes sharing one
#     USER.SL2: the CPU per verification against row 1's lone run (goal <=
#     1.25x), the key latency of a caller at the title meanwhile, and every
#     record and exclude.cfg exact;
#  5. the exclusion check against grep, by bench/exclusion.sh;
#  6. the coherence at the lock points against a verification's CPU without
#     it, by bench/lockpoint.sh (row 1's run when it ran);
#  7. nodetool log's peak memory on a 100 MiB line, a 5 GiB sparse log and
#     a gzipped rotated set (goal < 64 MB), by bench/log_read.sh;
#  8. the door's peak memory with limits on, a 100 MiB line and a 5 GiB
#     sparse torniq.log (goal < 64 MB, the lines at the log's end), by
#     bench/limits_memory.sh.
#   usage: run.sh BUILD_DIR        (make bench runs it on build/default)
#   BENCH_IDLE_S: seconds of the walk-away wait (60)
#   BENCH_VERIFY_RUNS: whole verifications of row 1, the median reported (3)
#   BENCH_ONLY: the sections to run, such as "3" or "1 4" (all); 2 and 4
#   run 1 too, their anchor
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/default}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/torniq-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
nodetool="$build/nodetool/nodetool"
doordrv="$build/doordrv/run/doordrv"
idle_s=${BENCH_IDLE_S:-60}
verify_runs=${BENCH_VERIFY_RUNS:-3}
many=${BENCH_MANY:-32}
base=${BENCH_BASE_BUILD:-}
sections=${BENCH_ONLY:-}

# A status line that rewrites itself on a terminal; on a pipe or a file each
# is a line of its own, written at once.
status() {
  if [ -t 1 ]; then printf '\r  %s\033[K' "$1"; else printf '  %s\n' "$1"; fi
}
status_done() { if [ -t 1 ]; then printf '\r\033[K'; fi; }

# Waits for process $1, showing the seconds passed against about $2.
wait_with_progress() {
  local pid=$1 about=$2 what=$3 start=$SECONDS
  while kill -0 "$pid" 2>/dev/null; do
    status "$what: $((SECONDS - start)) of about $about s"
    sleep 5 &
    wait $! || true
  done
  status_done
  wait "$pid"
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# True when section $1 is to run (BENCH_ONLY unset, or naming it).
only() { [ -z "$sections" ] || [[ " $sections " == *" $1 "* ]]; }

# The value of NAME in a line of NAME=VALUE words: figure NAME LINE.
figure() { tr ' ' '\n' <<<"$2" | sed -n "s/^$1=//p"; }

# "met" when $1 <= $2, else "NOT met".
verdict() { awk -v a="$1" -v b="$2" 'BEGIN { print (a <= b ? "met" : "NOT met") }'; }

# doordrv --stats' line of the driver calls in words: "driver calls: 3 open port, ...".
calls_in_words() {
  sed -n 's/^doordrv: driver calls in words: /driver calls: /p' "$1"
}

# The CPU seconds doordrv's --stats line gives for doordrv and its door.
stats_cpu() {
  sed -n 's/^doordrv: CPU s: doordrv user \([0-9.]*\) system \([0-9.]*\), door user \([0-9.]*\) system \([0-9.]*\)$/\1 \2 \3 \4/p' "$1" |
    awk '{ printf "doordrv %.2f s, door %.2f s", $1 + $2, $3 + $4 }'
}

if only 1 || only 2 || only 4; then
  echo "== 1. a whole verification on real time ($verify_runs runs of about a minute; the median)"
  TIMEFORMAT='%R %U %S'
  runs=()
  for i in $(seq 1 "$verify_runs"); do
    # The first run's node is the anchor of row 4's check.
    dir="$work/node"
    [ "$i" = 1 ] || dir="$work/node-$i"
    "$nodetool" make "$dir" >/dev/null
    # bash's time reports the children it waited for: doordrv, and the door
    # that doordrv waited for.
    ( { time "$doordrv" -C "$dir" --fast --answer-after 0 --stats \
          --script "$root/testing/e2e/scripts/verify.txt" \
          --door-output "$work/sysop-$i.txt" -- "$build/torniq" 2>"$work/doordrv-$i.err" ; } \
        2>"$work/verify-$i.time" ) &
    wait_with_progress $! 62 "verification $i of $verify_runs"
    read -r wall user sys <"$work/verify-$i.time"
    runs+=("$(awk -v w="$wall" -v u="$user" -v s="$sys" -v i="$i" \
      'BEGIN { printf "%.6f %.4f %.1f %d", 100 * (u + s) / w, u + s, w, i }')")
  done
  # The run of the median share gives the row's figures and the anchor of
  # rows 2, 4 and 6.
  sorted=$(printf '%s\n' "${runs[@]}" | sort -g)
  read -r verify_pct verify_cpu wall mid <<<"$(sed -n "$(((verify_runs + 1) / 2))p" <<<"$sorted")"
  low=$(head -1 <<<"$sorted" | cut -d' ' -f1)
  high=$(tail -1 <<<"$sorted" | cut -d' ' -f1)
  awk -v w="$wall" -v c="$verify_cpu" -v p="$verify_pct" -v m="$(verdict "$verify_pct" 0.3)" \
    -v st="$(verdict "$verify_pct" 0.15)" -v lo="$low" -v hi="$high" -v n="$verify_runs" 'BEGIN {
    printf "CPU share: %.3f%% (CPU %.3f s of %.1f s; the median of %d runs, %.3f-%.3f%%): %.2fx the goal of 0.3%%: %s; stretch 0.15%%: %s\n",
           p, c, w, n, lo, hi, p / 0.3, m, st }'
  echo "   $(stats_cpu "$work/doordrv-$mid.err")"
  echo "   $(calls_in_words "$work/doordrv-$mid.err")"
  sed -n 's/^doordrv: \(.*kept on.*\|not kept.*\)$/   \1/p' "$work/doordrv-$mid.err"
fi

# Waits at the title for $1 seconds and types $2 keys, doordrv with the
# options that follow; the figures in $work/idle.out.
idle_run() {
  local seconds=$1 keys=$2
  shift 2
  rm -rf "$work/idle" "$work/keys.txt"
  "$nodetool" make "$work/idle" >/dev/null
  local port
  port=$(free_port)
  "$doordrv" -C "$work/idle" --telnet "$port" --key-times "$work/keys.txt" "$@" \
    --door-output "$work/idle-sysop.txt" -- "$build/torniq" 2>"$work/idle.err" &
  local drv=$!
  # The progress redirection first: a process substitution takes the
  # standard output in force when it is made, and it must be ours, not the
  # figures' file.
  "$build/bench/key_wait_bench" "$port" "$drv" "$work/keys.txt" "$seconds" "$keys" \
    2> >(while read -r line; do status "$line"; done) >"$work/idle.out"
  wait $! || true  # the progress reader, so its lines come before the figures
  wait "$drv" || true
  status_done
  grep -v '^result' "$work/idle.out" | sed 's/^/   /'
  # The figures' line: "result idle_percent=P median_ms=M worst_ms=W".
  local result
  result=$(sed -n 's/^result //p' "$work/idle.out")
  idle_percent=$(figure idle_percent "$result")
  median_ms=$(figure median_ms "$result")
  worst_ms=$(figure worst_ms "$result")
}

if only 2; then
  echo
  echo "== 2. a caller who walks away at the title's key wait ($idle_s s)"
  idle_run "$idle_s" 60
  awk -v i="$idle_percent" -v v="$verify_pct" -v m="$median_ms" -v w="$worst_ms" \
    -v im="$(verdict "$idle_percent" 0.1)" -v mm="$(verdict "$median_ms" 1)" 'BEGIN {
    printf "CPU share waiting: %.3f%%: %.2fx the whole verification'"'"'s %.3f%%, goal <= 0.1%%: %s\n", i, i / v, v, im
    printf "key latency: median %.3f ms, %.2fx the goal of 1 ms: %s (worst %.3f ms)\n", m, m, mm, w }'
  held=$idle_percent
  echo "-- the same wait with a 5 ms key answer instead of the held one (15 s)"
  idle_run 15 10 --key-wait-ms 5
  awk -v h="$held" -v e="$idle_percent" -v m="$(verdict "$held" "$idle_percent")" 'BEGIN {
    printf "the held answer costs %.3fx the 5 ms answer'"'"'s %.3f%%, goal <= 1x: %s\n", h / e, e, m }'
fi

if only 3; then
  echo
  echo "== 3. the driver link's cost per character"
  # link_bench in build $1; its figures in per_char_us, round_trip_us and
  # line_char_us, read from its lines of words, which an older build's
  # link_bench prints too.
  link_run() {
    mkdir -p "$work/link"
    : >"$work/empty.txt"
    # bench/ holds it; a build from before that move, doordrv/link/.
    local bench="$1/bench/link_bench"
    [ -x "$bench" ] || bench="$1/doordrv/link/link_bench"
    "$1/doordrv/run/doordrv" -C "$work/link" --script "$work/empty.txt" -- \
      "$bench" 300000 >"$work/link.out"
    per_char_us=$(sed -n 's/^ShowText to the line through doordrv, per char: *\([0-9.]*\) us.*/\1/p' "$work/link.out")
    round_trip_us=$(sed -n 's/^bare round trip[^:]*: *\([0-9.]*\) us.*/\1/p' "$work/link.out")
    line_char_us=$(awk 'BEGIN { printf "%.3f", 1e6 / 3360 }')
    if [ -z "$per_char_us" ] || [ -z "$round_trip_us" ]; then
      echo "run.sh: no figures from $bench" >&2
      exit 1
    fi
  }
  link_run "$build"
  grep -v '^result' "$work/link.out" | sed 's/^/   /'
  awk -v c="$per_char_us" -v r="$round_trip_us" -v l="$line_char_us" \
    -v rm="$(awk -v c="$per_char_us" -v r="$round_trip_us" 'BEGIN { print (c <= 1.5 * r ? "met" : "NOT met") }')" \
    -v lm="$(awk -v c="$per_char_us" -v l="$line_char_us" 'BEGIN { print (c <= 0.1 * l ? "met" : "NOT met") }')" 'BEGIN {
    printf "per character %.2f us: %.2fx the bare round trip of %.2f us, goal <= 1.5x: %s\n", c, c / r, r, rm
    printf "per character %.2f us: %.3fx a 33,600 bit/s line'"'"'s character time of %.1f us, goal <= 0.1x: %s\n", c, c / l, l, lm }'
  if [ -n "$base" ]; then
    # Five runs of each, in turn, so a drift of the machine's speed hits both.
    ours=() theirs=()
    for i in 1 2 3 4 5; do
      status "against $base: pair $i of 5"
      link_run "$base"
      theirs+=("$per_char_us")
      link_run "$build"
      ours+=("$per_char_us")
    done
    status_done
    median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
    o=$(median "${ours[@]}") t=$(median "${theirs[@]}")
    awk -v o="$o" -v t="$t" -v b="$base" 'BEGIN {
      printf "per character, medians of 5 in turn: %.2f us, %.2fx the %.2f us of %s, goal <= 0.6x: %s\n",
             o, o / t, t, b, (o <= 0.6 * t ? "met" : "NOT met") }'
fi
fi

if only 4; then
  echo
  echo "== 4. $many verifications at once on $many nodes sharing one USER.SL2 (about a minute)"
  python3 "$root/bench/many_nodes.py" make "$work/many" "$many" "$nodetool"
  # A caller at the title of one more node meanwhile: the key latency under
  # the load.
  rm -rf "$work/idle" "$work/keys.txt"
  "$nodetool" make "$work/idle" >/dev/null
  port=$(free_port)
  "$doordrv" -C "$work/idle" --telnet "$port" --key-times "$work/keys.txt" \
    --door-output "$work/idle-sysop.txt" -- "$build/torniq" 2>"$work/idle.err" &
  drv=$!
  ( { time (
        pids=()
        for k in $(seq 1 "$many"); do
          DOSDRIVE_D="$work/many/data" "$doordrv" -C "$work/many/node-$k" --fast --answer-after 0 \
            --number "612555$((1000 + k))" --script "$root/testing/e2e/scripts/verify.txt" \
            --door-output /dev/null -- "$build/torniq" 2>"$work/many/node-$k.err" &
          pids+=($!)
        done
        failed=0
        for pid in "${pids[@]}"; do wait "$pid" || failed=$((failed + 1)); done
        echo "$failed" >"$work/many/failed"
      ) ; } 2>"$work/many.time" ) &
  many_pid=$!
  "$build/bench/key_wait_bench" "$port" "$drv" "$work/keys.txt" 40 40 \
    2> >(while read -r line; do status "$line"; done) >"$work/idle.out"
  wait $! || true
  wait "$drv" || true
  wait_with_progress "$many_pid" 62 "$many verifications"
  eval "$(sed -n 's/^result //p' "$work/idle.out")"
  read -r wall user sys <"$work/many.time"
  failed=$(cat "$work/many/failed")
  awk -v w="$wall" -v u="$user" -v s="$sys" -v n="$many" -v lone="$verify_cpu" 'BEGIN {
    per = (u + s) / n
    printf "CPU per verification: %.3f s (%.2f s for %d in %.1f s): %.2fx the lone run'"'"'s %.3f s, goal <= 1.25x: %s\n",
           per, u + s, n, w, per / lone, lone, (per <= 1.25 * lone ? "met" : "NOT met") }'
  awk -v m="$median_ms" -v w="$worst_ms" 'BEGIN {
    printf "key latency at the title meanwhile: slowest %.3f ms, median %.3f ms, goal median <= 1 ms: %s\n",
           w, m, (m <= 1 ? "met" : "NOT met") }'
  if [ "$failed" = 0 ]; then
    echo "every door ended with exit code 0: met"
  else
    echo "$failed of $many doors ended with another exit code: NOT met"
fi
result=$(python3 "$root/bench/many_nodes.py" check "$work/many" "$many" "$work/node" "$nodetool") || true
case $result in
  "NOT "*) echo "$result" ;;
  *) echo "$result: met" ;;
esac
fi

if only 5; then
  echo
  echo "== 5. the exclusion check against grep"
  if [ -f "$root/bench/exclusion.sh" ]; then
    bash "$root/bench/exclusion.sh" "$build"
  else
    echo "skipped: bench/exclusion.sh is not in this tree"
fi
fi

if only 6; then
  echo
  echo "== 6. the coherence at the lock points on a local disk"
  bash "$root/bench/lockpoint.sh" "$build" ${verify_cpu:+"$verify_cpu"}
fi

if only 7; then
  echo
  echo "== 7. nodetool log's memory on logs larger than it"
  bash "$root/bench/log_read.sh" "$build"
fi

if only 8; then
  echo
  echo "== 8. the door's memory with limits on and a hostile torniq.log"
  bash "$root/bench/limits_memory.sh" "$build"
fi
