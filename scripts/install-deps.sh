#!/usr/bin/env bash
# Installs everything the build and the tests need on Debian 12. The one list.
# Idempotent: when every package is present it installs nothing.
set -euo pipefail

PACKAGES=(
  # build and tests
  cmake g++ ninja-build ccache lld pkg-config libgtest-dev libgmock-dev libbenchmark-dev
  # user interface
  qt6-base-dev
  # JPEG, PNG, palette reduction, MP3
  libjpeg62-turbo-dev libpng-dev libimagequant-dev libmp3lame-dev
  # video compressors and container writers
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev
  # sound
  libpulse-dev
  # screen capture, cursor, hot keys, display modes
  libx11-dev libx11-xcb-dev libxext-dev libxfixes-dev libxrandr-dev libxcomposite-dev libxdamage-dev
  # test tools
  ffmpeg mediainfo xvfb xauth xdotool xcompmgr pulseaudio pulseaudio-utils mesa-utils fio xdg-utils python3 clang
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
