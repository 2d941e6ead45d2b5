#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when
# any is missing.  Quick when everything is there already.
#   usage: install-deps.sh          everything: the build, the tests, the demo
#          install-deps.sh --deb    only what building the package needs
set -euo pipefail

# The package's build (make deb): the configure step (it finds GoogleTest,
# libvterm and Boost for every target, the tests' among them), the compiler,
# dpkg-buildflags and dpkg-shlibdeps, file (CPack's look at the programs),
# and npm for the browser page's terminal, from Debian unless npm is there.
packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libvterm-dev libboost-dev
          dpkg-dev file)
# The log's gzipped rotated files: zlib.
packages+=(zlib1g-dev)
# The phone-number library (no pkg-config file): the region and type of the
# numbers the door dials.
packages+=(libphonenumber-dev)
command -v npm >/dev/null || packages+=(nodejs npm)

if [ "${1:-}" != "--deb" ]; then
  packages+=(clang-format python3 telnet expect ansilove
             clang libclang-rt-dev man-db  # the clang++ build and fuzzing, man -l
             lintian shellcheck)           # the package's and the scripts' checks in CI
  # The browser caller's test: Chromium and a font; tmux for the UTF-8
  # terminal test.
  packages+=(chromium fonts-dejavu-core tmux)
  # A terminal program with its own modem as the caller: minicom, in tmux.
  packages+=(minicom)
  # The shared-directory rig: a GlusterFS volume mounted through FUSE; its
  # fault runs cut a client off (iproute2, tc) and stall a door (strace).
  packages+=(glusterfs-server glusterfs-client iproute2 strace)
  # setfacl: the permission checks of nodetool check meet an ACL in their tests.
  packages+=(acl)
  # The whole runs across a change of the clocks (daylight saving).
  packages+=(faketime)
  # The log's rotation example, run by the real logrotate.
  packages+=(logrotate)
  # The time zones the log's offset is tested in.
  packages+=(tzdata)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null; then
    SUDO="sudo"
  else
    echo "missing packages (install them as root): ${missing[*]}" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
