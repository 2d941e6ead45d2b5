#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when
# any is missing.  Quick when everything is there already.
set -euo pipefail

packages=(cmake ninja-build g++ clang-format libgtest-dev libgmock-dev python3 pkg-config
          libvterm-dev telnet expect ansilove
          clang libclang-rt-dev dpkg-dev file man-db  # the clang++ build and fuzzing, make deb, man -l
          lintian)  # the package's check in CI
# The browser caller: Boost.Beast for its WebSocket, Chromium and a font for
# its test, tmux for the UTF-8 terminal test.  Node.js and npm (the page's
# packages, installed by the build with npm ci) from Debian unless some are
# there already.
packages+=(libboost-dev chromium fonts-dejavu-core tmux)
# A terminal program with its own modem as the caller: minicom, in tmux.
packages+=(minicom)
# The shared-directory rig: a GlusterFS volume mounted through FUSE; its
# fault runs cut a client off (iproute2, tc) and stall a door (strace).
packages+=(glusterfs-server glusterfs-client iproute2 strace)
command -v npm >/dev/null || packages+=(nodejs npm)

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
