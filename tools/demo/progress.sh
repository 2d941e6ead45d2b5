# shellcheck shell=bash
# Progress while the door runs, for demo.sh and play.sh (sourced, not run).
#
# follow_door PID SCREEN CALLER_LOG MODE
#   Until process PID ends: with MODE "screen", the sysop's console lines are
#   shown as the door writes them to SCREEN, and one status line under them
#   says what the door waits for ("dial window 1 of 4: 12 of 45 s").  With
#   MODE "status" (the terminal is the caller's screen) only the status line
#   shows, on the terminal's bottom row, from the door's hang-up on and only
#   while the caller's screen is quiet.  When standard output is not a terminal the status goes out as
#   a plain line every 10 s instead of one that updates.
#
# The phase is read from the sysop's screen: the door writes its reminder to
# type ATA just before it hangs up; 10 s of quiet follow, then dial windows
# of 45 s, at most four; its "CONNECT:" line ends the dialling.  RING and
# CONNECT in the caller's log, when it has reached the file, tell whether the
# callback rang and was answered (the door still waits out that window).

# fit_width TEXT COLUMNS -> TEXT cut to at most COLUMNS characters, a cut
# shown by "..." at its end.  A status longer than the terminal's row would
# wrap, and on the bottom row a wrap scrolls the caller's screen away.
fit_width() {
  local text=$1 cols=$2
  if ((${#text} <= cols)); then
    echo "$text"
  elif ((cols <= 3)); then
    echo "${text:0:cols}"
  else
    echo "${text:0:cols-3}..."
  fi
}

# The terminal's width in columns (80 when it cannot be read); read on each
# update, so a resized window is followed.
terminal_columns() {
  local size
  size=$(stty size </dev/tty 2>/dev/null) || size=""
  local cols=${size#* }
  [[ $cols =~ ^[0-9]+$ ]] && ((cols > 0)) || cols=80
  echo "$cols"
}

door_phase() {  # SCREEN CALLER_LOG HANGUP_AT START  -> the status text
  local screen=$1 log=$2 hangup=$3 start=$4 now=$SECONDS
  if [[ -z $hangup ]]; then
    echo "the door runs: $((now - start)) s"
    return
  fi
  local t=$((now - hangup))
  if grep -aq 'CONNECT:' "$screen" 2>/dev/null; then
    echo "the dialling is over; the door asks for the password: ${t} s since the hang-up"
    return
  fi
  if ((t < 10)); then
    echo "the door hung up; 10 s of quiet before it dials: ${t} s"
    return
  fi
  local w=$(((t - 10) / 46 + 1))
  if ((w > 4)); then
    echo "the four dial windows are over: ${t} s since the hang-up"
    return
  fi
  local s=$((t - 10 - (w - 1) * 46))
  local text="dial window ${w} of 4: ${s} of 45 s"
  if grep -aq 'CONNECT [0-9]' "$log" 2>/dev/null; then
    text+=", the callback is answered; the password comes after the window"
  elif grep -aq 'RING' "$log" 2>/dev/null; then
    text+=", the caller's phone rings"
  fi
  echo "$text"
}

follow_door() {
  local pid=$1 screen=$2 log=$3 mode=$4
  local tty=0 shown=0 hangup="" start=$SECONDS last_plain=$SECONDS log_size=0
  local quiet_since=$SECONDS
  [[ -t 1 ]] && tty=1
  while kill -0 "$pid" 2>/dev/null; do
    if [[ -z $hangup ]] && grep -aq 'type ATA \[RETURN\]' "$screen" 2>/dev/null; then
      hangup=$SECONDS
    fi
    local status
    status=$(door_phase "$screen" "$log" "$hangup" "$start")
    if [[ $mode == screen ]]; then
      local total
      total=$(wc -l <"$screen" 2>/dev/null || echo 0)
      if ((total > shown)); then
        ((tty)) && printf '\r\033[K'
        sed -n "$((shown + 1)),${total}p" "$screen" | sed 's/^/  sysop | /'
        shown=$total
      fi
      if ((tty)); then
        # "  ... " and the text, short of the last column.
        printf '\r\033[K  ... %s' "$(fit_width "$status" $(($(terminal_columns) - 7)))"
      elif ((SECONDS - last_plain >= 10)); then
        echo "  ... $status"
        last_plain=$SECONDS
      fi
    else
      local size
      size=$(stat -c %s "$log" 2>/dev/null || echo 0)
      if ((size != log_size)); then
        log_size=$size
        quiet_since=$SECONDS
      elif [[ -n $hangup ]] && ((SECONDS - quiet_since >= 1)); then
        if ((tty)); then
          # Save the cursor, write the bottom row without line wrap (the
          # text and its two blanks short of the last column), turn wrap
          # back on, put the cursor back.
          printf '\0337\033[?7l\033[999;1H\033[2K\033[7m %s \033[0m\033[?7h\0338' \
            "$(fit_width "$status" $(($(terminal_columns) - 3)))"
        elif ((SECONDS - last_plain >= 10)); then
          echo "  ... $status"
          last_plain=$SECONDS
        fi
      fi
    fi
    sleep 0.5
  done
  if [[ $mode == screen ]]; then
    ((tty)) && printf '\r\033[K'
    tail -n +$((shown + 1)) "$screen" 2>/dev/null | sed 's/^/  sysop | /'
  fi
  return 0
}
