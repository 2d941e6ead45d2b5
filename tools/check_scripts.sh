#!/usr/bin/env bash
# Runs shellcheck on every shell script the repository tracks: the *.sh files
# and the files without that ending whose first line names sh or bash
# (.ci/run).  Every finding counts; a check that does not apply to one line
# is turned off on that line with its reason.
#   usage: check_scripts.sh [SOURCE_ROOT]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
command -v shellcheck >/dev/null || { echo "check_scripts: shellcheck is not installed" >&2; exit 2; }
scripts=()
while IFS= read -r -d '' f; do
  if [[ $f == *.sh ]] || head -n 1 "$f" | grep -qE '^#!.*[/ ](ba)?sh( |$)'; then
    scripts+=("$f")
  fi
done < <(git ls-files -z)
shellcheck "${scripts[@]}"
echo "check_scripts: ${#scripts[@]} scripts, no finding"
