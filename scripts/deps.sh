#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Quick when they
# are all present: only missing packages are fetched.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive

packages=(
  cmake g++ make pkg-config
  libncurses-dev ncurses-term tmux
  libsdl2-dev xvfb xauth xdotool
  libsndfile1-dev libasound2-dev libliquid-dev libfftw3-dev
  libcli11-dev libpng-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  sox socat libhamlib-utils minimodem
  clang
  libclang-rt-14-dev
  libcw-dev
  locales
  python3
  man-db
  dpkg-dev
  file
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
