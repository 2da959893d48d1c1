#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts the real winvelm window under Xvfb on a still picture, takes a screenshot of the
# window, and compares its client area with the headless render of the same moment.
# usage: xvfb_smoke.sh WINVELM MAKE_FIXTURE VELM
# Exits 77 (skipped) when xvfb-run is not installed.
set -euo pipefail
[ -n "${SMOKE_TRACE:-}" ] && set -x

winvelm=$1
make_fixture=$2
velm=${3:-}

if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "skipped: xvfb-run is not installed (Debian package xvfb)"
  exit 77
fi
if [ -z "$velm" ]; then
  echo "skipped: the velm tool is not part of this build, so there is no render to compare with"
  exit 77
fi
for tool in xwd convert compare identify xdotool xprop; do
  command -v "$tool" >/dev/null 2>&1 || { echo "missing $tool (x11-apps, x11-utils, imagemagick, xdotool)"; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$make_fixture" "$work/still.qrx"

# The picture is up after the first step and then stays: any moment after it will do.
set +e
"$velm" render "$work/still.qrx" --seconds 1 --snapshot "500:$work/expected.png"
status=$?
set -e
if [ "$status" -ne 0 ] && [ "$status" -ne 3 ]; then
  echo "velm render failed with status $status"
  exit 1
fi

{
cat "$(dirname "$0")/xvfb_common.sh"
cat <<'INSIDE'
set -euo pipefail
winvelm=$1; work=$2; mode=$3
# The X display that xvfb-run made, whatever the caller's environment says.
isolate_player "$work/config-$mode" "$work/home-$mode"
if [ "$mode" = fullscreen ]; then
  printf '[OPTIONS]\nMULTITASK=0\n' > "$XDG_CONFIG_HOME/WinVELM/VELM32.INI"
fi
"$winvelm" "$work/still.qrx" >"$work/winvelm.log" 2>&1 &
player=$!
result=1
differing=none
for _ in $(seq 1 300); do
  sleep 0.2
  if ! kill -0 "$player" 2>/dev/null; then
    echo "winvelm ended early:"; cat "$work/winvelm.log"; break
  fi
  window=$(xdotool search --onlyvisible --name 'WinVELM$' 2>/dev/null | head -1) || continue
  [ -n "$window" ] || continue
  xwd -silent -id "$window" -out "$work/window.xwd" 2>/dev/null || continue
  size=$(identify -format '%w %h' "$work/window.xwd" 2>/dev/null) || continue
  read -r width height <<<"$size"
  if [ "$mode" = window ]; then
    # The client area is the bottom 640 x 400 of the window, under the menu bar.
    [ "$width" -eq 640 ] && [ "$height" -ge 400 ] || continue
    area="640x400+0+$((height - 400))"
  else
    # The whole screen, no menu; the picture in its middle.
    [ "$width" -eq 1024 ] && [ "$height" -eq 768 ] || continue
    area="640x400+192+184"
  fi
  convert "$work/window.xwd" -crop "$area" +repage "$work/client.png"
  differing=$(compare -metric AE "$work/client.png" "$work/expected.png" null: 2>&1 || true)
  if [ "$differing" = "0" ]; then result=0; break; fi
done
if [ "$result" -ne 0 ]; then
  echo "$mode: the window never showed the rendered picture (differing pixels: $differing)"
elif [ "$mode" = window ]; then
  # While it plays, the title names the scenario.
  title=$(xprop -id "$window" _NET_WM_NAME | sed -n 's/^[^=]*= *//p')
  if [ "$title" != '"still.qrx — WinVELM"' ]; then
    echo "$mode: the title while playing is $title"; result=1
  fi
fi
end_player_on_sigterm "$player" || result=1
exit "$result"
INSIDE
} > "$work/inside.sh"

for mode in window fullscreen; do
  # -noreset: the server stays up between clients, so that none is refused while it resets.
  xvfb-run -a -s "-screen 0 1024x768x24 -noreset" bash "$work/inside.sh" "$winvelm" "$work" "$mode"
  echo "$mode: winvelm shows the same 640 x 400 pixels as velm render"
done
