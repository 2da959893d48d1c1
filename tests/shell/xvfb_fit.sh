#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# View > Scale to fit in the real winvelm window, maximised on a 1366 x 768 screen under Xvfb
# and openbox: the picture fills the window's height with its proportions kept, black beside
# it, and is the render of the same still picture magnified by the sharp bilinear rule, pixel
# for pixel (its 16 colours inside the blocks, mixed colours only at their borders); F11 twice
# gives the maximised window back, and no longer maximised it has its 1x size again.
# usage: xvfb_fit.sh WINVELM MAKE_FIXTURE VELM SHARP_COMPARE
# Exits 77 (skipped) when xvfb-run or openbox is not installed.
set -euo pipefail
[ -n "${FIT_TRACE:-}" ] && set -x

winvelm=$1
make_fixture=$2
velm=${3:-}
sharp_compare=$4
. "$(dirname "$0")/xvfb_common.sh"
if [ -z "$velm" ]; then
  echo "skipped: the velm tool is not part of this build, so there is no render to compare with"
  exit 77
fi
need_tools_with_openbox xwd convert identify xdotool wmctrl xwininfo

work=$(mktemp -d)
trap '[ -n "${FIT_KEEP:-}" ] || rm -rf "$work"' EXIT
"$make_fixture" "$work/colours.qrx" colours
set +e
"$velm" render "$work/colours.qrx" --seconds 1 --snapshot "500:$work/expected.png"
status=$?
set -e
if [ "$status" -ne 0 ] && [ "$status" -ne 3 ]; then
  echo "velm render failed with status $status"
  exit 1
fi
convert "$work/expected.png" -depth 8 "$work/expected.ppm"
colours=$(identify -format '%k' "$work/expected.png")
[ "$colours" = 16 ] || { echo "the render has $colours colours, not 16"; exit 1; }

{
cat "$(dirname "$0")/xvfb_common.sh"
cat <<'INSIDE'
set -euo pipefail
[ -n "${FIT_TRACE:-}" ] && set -x
winvelm=$1; work=$2; sharp_compare=$3
isolate_player "$work/config" "$work/home"
printf '[VIEW]\nFIT=1\n' > "$XDG_CONFIG_HOME/WinVELM/VELM32.INI"

start_openbox "$work/openbox.log"

"$winvelm" "$work/colours.qrx" >"$work/winvelm.log" 2>&1 &
player=$!
id=$(xdotool search --sync --onlyvisible --name 'WinVELM$' | head -1)
# The 1x window first: 640 wide.
startw=0
for _ in $(seq 1 100); do
  read -r _ _ _ _ startw starth < <(frame_rect "$id") || true
  [ "$startw" -eq 640 ] && break
  sleep 0.1
done
wmctrl -i -r "$id" -b add,maximized_vert,maximized_horz

summary="nothing captured"
# The client area: the menu bar, then the view down to the bottom. The view starts at the
# first black row of the left edge (the picture leaves black at both sides).
fills_the_height() {
  local width height top rows
  xwd -silent -id "$id" -out "$work/window.xwd" 2>/dev/null || return 1
  read -r width height < <(identify -format '%w %h\n' "$work/window.xwd") || return 1
  [ "$width" -eq 1366 ] || { summary="window $width x $height, not maximised"; return 1; }
  rows=$(convert "$work/window.xwd" -crop "1x${height}+0+0" +repage -depth 8 txt:- |
         awk -F'[,:]' '/#000000/ {print $2; exit}')
  [ -n "$rows" ] || { summary="no black at the left"; return 1; }
  top=$rows
  local shown=$((height - top))
  local wide=$(((shown * 640 + 200) / 400))
  local left=$(((1366 - wide) / 2))
  convert "$work/window.xwd" -crop "${wide}x${shown}+${left}+${top}" +repage -depth 8 \
    "$work/shown.ppm"
  # Black beside the picture, on both sides, from the view's top to the bottom.
  local beside
  beside=$(convert "$work/window.xwd" -crop "1366x${shown}+0+${top}" +repage \
           -region "${wide}x${shown}+${left}+0" -fill black -colorize 100 -format '%k' info:)
  local black
  black=$(convert "$work/window.xwd" -crop "1x1+0+${top}" +repage -format '%[hex:p{0,0}]' info:)
  if [ "$beside" != 1 ] || [ "${black:0:6}" != 000000 ]; then
    summary="not black beside the picture ($beside colours)"; return 1
  fi
  summary="picture ${wide} x ${shown} at ${left},${top}: $("$sharp_compare" "$work/expected.ppm" "$work/shown.ppm")" &&
    return 0
  return 1
}

result=1
for _ in $(seq 1 100); do
  kill -0 "$player" 2>/dev/null || { echo "winvelm ended early:"; cat "$work/winvelm.log"; break; }
  if fills_the_height 2>/dev/null; then result=0; break; fi
  sleep 0.2
done
if [ "$result" -eq 0 ]; then
  echo "ok   maximised, Scale to fit: $summary"
else
  echo "FAIL maximised, Scale to fit: $summary"
fi

# Full screen and back keeps the window maximised; no longer maximised, it has its 1x size.
client_is() {  # WIDTH HEIGHT [maximised]
  local state
  state=$(xprop -id "$id" _NET_WM_STATE)
  read -r _ _ _ _ cw ch < <(frame_rect "$id")
  [ "$cw" -eq "$1" ] && [ "$ch" -eq "$2" ] || return 1
  if [ "${3:-}" = maximised ]; then
    [[ $state == *_NET_WM_STATE_MAXIMIZED_HORZ* ]]
  else
    [[ $state != *_NET_WM_STATE_MAXIMIZED_HORZ* ]]
  fi
}
wait_until() {
  for _ in $(seq 1 100); do "$@" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}
read -r _ _ _ _ maxw maxh < <(frame_rect "$id")
xdotool windowactivate --sync "$id" key --clearmodifiers F11
wait_until client_is 1366 768 || { echo "FAIL F11 did not make the window full screen"; result=1; }
xdotool windowactivate --sync "$id" key --clearmodifiers F11
if wait_until client_is "$maxw" "$maxh" maximised; then
  echo "ok   F11 twice: maximised again at $maxw x $maxh"
else
  echo "FAIL F11 twice: not maximised at $maxw x $maxh: $(frame_rect "$id")"; result=1
fi
wmctrl -i -r "$id" -b remove,maximized_vert,maximized_horz
if wait_until client_is 640 "$starth"; then
  echo "ok   no longer maximised: the size it had, 640 x $starth"
else
  echo "FAIL no longer maximised: $(frame_rect "$id")"; result=1
fi
end_player_on_sigterm "$player" || result=1
stop_openbox
exit "$result"
INSIDE
} > "$work/inside.sh"

xvfb-run -a -s "-screen 0 1366x768x24 -noreset" bash "$work/inside.sh" "$winvelm" "$work" "$sharp_compare"
