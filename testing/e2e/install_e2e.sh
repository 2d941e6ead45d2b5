#!/usr/bin/env bash
# The installed programs on their own: installs the build into a staging
# prefix, checks what the install holds, and runs a whole verification with
# only the staging bin/ on PATH: the node made by the installed nodetool, the
# door started by the installed doordrv as "-- torniq", found through PATH.
#
# usage: install_e2e.sh CMAKE BUILD_DIR SOURCE_DIR
set -euo pipefail
cmake=$1
build=$(cd "$2" && pwd) src=$(cd "$3" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/torniq-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}
step() { echo "== $*"; }

stage=$work/stage
step "cmake --install into a staging prefix"
if ! "$cmake" --install "$build" --prefix "$stage" >"$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  echo "FAIL: cmake --install" >&2
  exit 1
fi

step "what the install holds"
samples=(torniq.cfg exclude.cfg intro.txt calldat.txt validate.txt)
for f in bin/torniq bin/doordrv bin/nodetool \
  share/man/man1/torniq.1.gz share/man/man1/doordrv.1.gz share/man/man1/nodetool.1.gz \
  share/doc/torniq/README.md share/doc/torniq/doordrv.md share/torniq/web/index.html \
  share/doc/torniq/copyright share/doc/torniq/changelog.gz share/doc/torniq/examples/verify.txt \
  share/doc/torniq/examples/limits.cfg share/doc/torniq/examples/dialplan.cfg \
  share/doc/torniq/examples/logrotate.torniq \
  "${samples[@]/#/share/doc/torniq/examples/}"; do
  [ -f "$stage/$f" ] || fail "$f is not installed"
done

step "the installed README's links lead to installed files"
doc=$stage/share/doc/torniq
while read -r link; do
  [ -e "$doc/$link" ] || fail "README.md links to $link, which is not installed beside it"
done < <(grep -o '](\([^)#]*\)' "$doc/README.md" | sed 's/^](//' | grep -v '://')

step "no path of the build compiled into the programs"
# Stripped as a package strips them: what is left is what the program uses.
# Debug and sanitizer builds keep source names for their reports (assert,
# the sanitizers' descriptions of globals); only optimised builds are packaged.
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
sanitize=$(sed -n 's/^TORNIQ_SANITIZE:[A-Z]*=//p' "$build/CMakeCache.txt")
if [ "$build_type" = Debug ] || [ "$sanitize" = ON ]; then
  echo "skipped: a $build_type build${sanitize:+ (sanitizers $sanitize)} keeps source paths for its reports"
else for p in torniq doordrv nodetool; do
  strip -o "$work/$p.stripped" "$stage/bin/$p"
  for path in "$build" "$src"; do
    ! grep -qaF "$path" "$work/$p.stripped" || fail "bin/$p holds the build's path $path"
  done
done; fi
# The installed doordrv serves the page from its own prefix.
grep -qxF "the --web-root default here: $stage/share/torniq/web" <("$stage/bin/doordrv" --help) ||
  fail "doordrv --help: $("$stage/bin/doordrv" --help | tail -1)"
for p in torniq doordrv nodetool; do
  [ -x "$stage/bin/$p" ] || fail "bin/$p is not executable"
done

# Only the staging bin/ on PATH; the rest of the environment (the sanitizer
# settings of the asan preset among it) stays.
run() { env PATH="$stage/bin" "$@"; }

step "--help and --version: exit 0, on standard output, nothing on standard error"
for p in torniq doordrv nodetool; do
  for opt in --help --version; do
    code=0
    run "$p" "$opt" >"$work/out" 2>"$work/err" || code=$?
    [ "$code" -eq 0 ] || fail "$p $opt exits $code"
    [ -s "$work/out" ] || fail "$p $opt prints nothing on standard output"
    [ ! -s "$work/err" ] || fail "$p $opt writes on standard error: $(cat "$work/err")"
  done
  # The package's version, then the door's own, as the door's title shows it.
  grep -Eqx "$p [0-9]+\.[0-9]+\.[0-9]+ \(door version 10C\)" <(run "$p" --version) ||
    fail "$p --version is not \"$p VERSION (door version 10C)\": $(run "$p" --version)"
done

step "torniq --help lists the exit codes its man page lists"
MANWIDTH=80 man -l -P cat "$stage/share/man/man1/torniq.1.gz" 2>/dev/null |
  sed -n '/^EXIT STATUS/,/^[A-Z]/p' | grep -oE '^       [0-9][0-9 ,+N]*' |
  tr ', ' '[\n*]' | grep -E '^[0-9]+$|^N$' | sort -u >"$work/man-codes"
run torniq --help | sed -n '/^Exit status/,$p' | grep -oE '^  [0-9][0-9 +N]*' |
  tr ' +' '[\n*]' | grep -E '^[0-9]+$|^N$' | sort -u >"$work/help-codes"
[ -s "$work/man-codes" ] || fail "no exit codes read from torniq.1"
cmp -s "$work/man-codes" "$work/help-codes" ||
  fail "torniq --help's exit codes differ from the man page's: $(diff "$work/man-codes" "$work/help-codes" | tr '\n' ' ')"

step "man pages: render without warnings, with the usual sections"
for p in torniq doordrv nodetool; do
  page=$stage/share/man/man1/$p.1.gz
  MANWIDTH=80 man --warnings -l -P cat "$page" >"$work/man" 2>"$work/err" ||
    fail "man -l $p.1 fails"
  [ ! -s "$work/err" ] || fail "man -l $p.1 warns: $(cat "$work/err")"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES "EXIT STATUS" EXAMPLES; do
    grep -qx "$section" "$work/man" || fail "$p.1 has no $section section"
  done
  grep -q "^       $p " "$work/man" || fail "$p.1: NAME does not name $p"
done

step "a sample node from the installed nodetool"
node=$work/node
run nodetool make "$node" >"$work/make.log" 2>&1 || fail "nodetool make: $(cat "$work/make.log")"
for f in "${samples[@]}"; do
  cmp -s "$node/$f" "$stage/share/doc/torniq/examples/$f" ||
    fail "examples/$f differs from the $f nodetool makes"
done

step "the installed limits.cfg example, as the door takes it"
cp -r "$node" "$work/limited-node"
cp "$stage/share/doc/torniq/examples/limits.cfg" "$work/limited-node/"
run nodetool check "$work/limited-node" >"$work/limits-check" 2>&1 ||
  fail "nodetool check with the example limits.cfg: $(cat "$work/limits-check")"
[ "$(grep -c '^ok       limits.cfg line [123]: ' "$work/limits-check")" -eq 3 ] ||
  fail "the example limits.cfg is not taken line by line: $(grep limits "$work/limits-check")"

step "the installed dialplan.cfg example, as the door takes it"
cp -r "$node" "$work/plan-node"
cp "$stage/share/doc/torniq/examples/dialplan.cfg" "$work/plan-node/"
run nodetool check "$work/plan-node" >"$work/plan-check" 2>&1 ||
  fail "nodetool check with the example dialplan.cfg: $(cat "$work/plan-check")"
grep -qxF "ok       dialplan.cfg: the door dials fixed-line, mobile and fixed-line-or-mobile numbers of US and CA" \
  "$work/plan-check" || fail "the example dialplan.cfg is not the US and Canada plan: $(grep dialplan "$work/plan-check")"
! grep -q '^warning' "$work/plan-check" || fail "the example dialplan.cfg: $(grep '^warning' "$work/plan-check")"

# Both programs on the test clock rate (20 times real time, as the other
# end-to-end runs): the door's minute of waits takes a few seconds.
step "a whole verification: doordrv -C NODE ... -- torniq (on the test clock rate)"
code=0
(cd "$work" && run TORNIQ_TESTING=1 TORNIQ_TEST_CLOCK_RATE=20 doordrv -C "$node" --fast --answer-after 0 \
  --script "$stage/share/doc/torniq/examples/verify.txt" --door-output "$work/screen.txt" \
  -- torniq) >"$work/run.log" 2>&1 || code=$?
[ "$code" -eq 0 ] || fail "doordrv ... -- torniq exits $code"
# The sample's torniq.cfg raises the caller (user 2) to 50, 10, 1, 255, 60
# and adds the dialled number (form 2: 1 and seven digits) to exclude.cfg.
run nodetool show "$node" >"$work/show" 2>&1 || fail "nodetool show: $(cat "$work/show")"
for want in "AccessWordA   50" "AccessWordB   10" "AccessByteC   1" "AccessWordD   255" \
  "AccessWordE   60" "AccessWordF   255"; do
  grep -q "^  $want\$" "$work/show" || fail "after the run, user 2 lacks \"$want\""
done
printf '1900\r\n1976\r\n5550100\r\n15550142\r\n' | cmp -s - "$node/exclude.cfg" ||
  fail "exclude.cfg after the run: $(od -c "$node/exclude.cfg" | head -3)"
[ ! -e "$node/doordrv.sock" ] || fail "doordrv.sock left behind"

if [ "$failed" -ne 0 ]; then
  echo "--- doordrv's output" >&2
  cat "$work/run.log" >&2
  echo "--- the sysop's screen" >&2
  cat "$work/screen.txt" >&2 2>/dev/null || true
  echo "--- nodetool show" >&2
  cat "$work/show" >&2 2>/dev/null || true
  exit 1
fi
echo "installed programs: whole verification passed"
