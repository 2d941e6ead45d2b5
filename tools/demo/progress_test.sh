#!/usr/bin/env bash
# The status text of the demo's progress line for each phase of a run: a
# table of (seconds since the start, seconds since the hang-up or "-", what
# the sysop's screen and the caller's log hold) and the text expected.
set -euo pipefail
# shellcheck source=tools/demo/progress.sh
source "$(dirname "$0")/progress.sh"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
screen="$dir/screen" log="$dir/log"
failed=0
check() {  # NOW HANGUP SCREEN LOG EXPECTED
  printf '%s' "$3" >"$screen"
  printf '%s' "$4" >"$log"
  local hangup=$2
  [[ $hangup == - ]] && hangup=""
  SECONDS=$1
  local got
  got=$(door_phase "$screen" "$log" "$hangup" 0)
  if [[ $got != "$5" ]]; then
    echo "FAIL at $1 s (hang-up ${2}): got \"$got\", want \"$5\""
    failed=1
  fi
}
check 7 - "Press [RETURN]" "" "the door runs: 7 s"
check 24 20 "type ATA [RETURN]" "NO CARRIER" "the door hung up; 10 s of quiet before it dials: 4 s"
check 42 20 "type ATA [RETURN]" "NO CARRIER" "dial window 1 of 4: 12 of 45 s"
check 42 20 "type ATA [RETURN]" "NO CARRIER RING" "dial window 1 of 4: 12 of 45 s, the caller's phone rings"
check 50 20 "type ATA [RETURN]" "RING CONNECT 14400" \
  "dial window 1 of 4: 20 of 45 s, the callback is answered; the password comes after the window"
check 80 20 "type ATA [RETURN]" "" "dial window 2 of 4: 4 of 45 s"
check 210 20 "type ATA [RETURN]" "" "dial window 4 of 4: 42 of 45 s"
check 400 20 "type ATA [RETURN]" "" "the four dial windows are over: 380 s since the hang-up"
check 76 20 "type ATA [RETURN]CONNECT: 14400" "" \
  "the dialling is over; the door asks for the password: 56 s since the hang-up"

# The status cut to the terminal's width: never longer than the row it is
# given, a cut marked, a text that fits left as it is.
long="dial window 1 of 4: 20 of 45 s, the callback is answered; the password comes after the window"
fits() {  # TEXT COLUMNS EXPECTED
  local got
  got=$(fit_width "$1" "$2")
  if [[ $got != "$3" ]]; then
    echo "FAIL: fit_width to $2 columns: got \"$got\", want \"$3\""
    failed=1
  fi
}
fits "$long" 77 "dial window 1 of 4: 20 of 45 s, the callback is answered; the password com..."
fits "the door runs: 7 s" 77 "the door runs: 7 s"
fits "the door runs: 7 s" 18 "the door runs: 7 s"
fits "the door runs: 7 s" 17 "the door runs:..."
fits "the door runs: 7 s" 3 "the"
fits "the door runs: 7 s" 0 ""
exit "$failed"
