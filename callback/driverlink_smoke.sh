#!/usr/bin/env bash
# The driver-link smoke check of the platform contract, against the real
# door binary on a sample node made by nodetool.
#
# usage: driverlink_smoke.sh TORNIQ NODETOOL SMOKE_TOOL
#
# Runs the check twice: the carrier dropped after the first byte the caller
# is sent, and part-way through the title screen.  Exits 77 (skipped) when
# the smoke tool or python3 is not there, as on a clone without ../shared.
set -euo pipefail
torniq=$1 nodetool=$2 smoke=$3
if [ ! -f "$smoke" ]; then
  echo "skipped: $smoke is not there"
  exit 77
fi
if ! command -v python3 >/dev/null; then
  echo "skipped: python3 is not installed"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for drop in 1 1000; do
  "$nodetool" make "$work/node-$drop" >/dev/null
  echo "== carrier dropped after $drop byte(s) to the caller"
  python3 "$smoke" "$torniq" "$work/node-$drop" "$drop"
done
