#!/bin/sh
# Installs the Debian packages that QUOX's build, the program and its tests
# need. Idempotent: prints nothing and installs nothing when all are present.
set -e
PACKAGES="
  g++ cmake make pkg-config linux-libc-dev libtsan2
  googletest libgtest-dev
  libx11-dev libx11-6 libxext6 libxpm4
  libsdl1.2debian libaa1 libgtk2.0-0
  xvfb xauth xdotool x11-apps x11-utils x11-xserver-utils imagemagick tmux python3
  cc65 clang libclang-rt-14-dev
"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
echo "installing:$missing"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq >/dev/null
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq $missing >/dev/null
