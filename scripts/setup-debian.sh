#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs every Debian package that building, testing and running WinVELM needs.
# Safe to run again: packages that are already installed are left alone.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev
  libsdl2-dev
  libpng-dev libdeflate-dev
  libsndfile1-dev
  libsamplerate0-dev
  nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-apps x11-utils imagemagick
  clang libclang-rt-14-dev clang-format clang-tidy
  # the browser player and its test in headless Chromium
  emscripten chromium python3
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  # the JSON Schema check of velm's JSON outputs
  python3-jsonschema
  # man pages, desktop and AppStream checks, completion, the Debian package and its checks
  scdoc man-db desktop-file-utils shared-mime-info appstream libxml2-utils bash-completion
  dpkg-dev file lintian
  # the README's screenshot (scripts/take-screenshot.sh); the View menu's window-manager test
  openbox xdotool wmctrl
  # the test of the Vim syntax file
  vim-tiny
)

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  if [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)" != 'install ok installed' ]; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages are installed"
  exit 0
fi

echo "setup: installing ${missing[*]}"
"${sudo[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
