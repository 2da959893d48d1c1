#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes the README's and the metainfo's screenshot of the player: the demo scenario's
# landscape, in a window decorated by openbox on a private X server.
# usage: scripts/take-screenshot.sh [BUILD_DIR] [OUTPUT.png]
set -euo pipefail
build=${1:-build}
out=${2:-docs/screenshots/player.png}
if [ "${INSIDE_XVFB:-}" != 1 ]; then
  exec env INSIDE_XVFB=1 xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$build" "$out"
fi
config=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$config"' EXIT
openbox >/dev/null 2>&1 &
sleep 1
XDG_CONFIG_HOME=$config SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=xcb \
  "$build/bin/winvelm" "$build/demos/demo.QRX" 2>/dev/null &
windows=$(xdotool search --sync --onlyvisible --name '^WinVELM$')
window=${windows%%$'\n'*}
sleep 2.5
xdotool windowactivate --sync "$window" key space   # past the title
sleep 2.5                                          # the saucer halfway across
import -frame -window "$window" "$out"
echo "screenshot: $out"
