#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A window that would not fit is placed to fit, on a 1366 x 768 screen under Xvfb and openbox:
#   scale4    --scale 4 from a stored position near the bottom right: the window shows the
#             largest scale that fits (1x), wholly on screen, and says so on standard error
#   position  a stored position from which the 1x window would stick out: it is moved on
#             screen as little as needed, to the right and bottom edges
# usage: xvfb_small_screen.sh WINVELM MAKE_FIXTURE
# Exits 77 (skipped) when xvfb-run or openbox is not installed.
set -euo pipefail
[ -n "${SMALL_SCREEN_TRACE:-}" ] && set -x

winvelm=$1
make_fixture=$2
. "$(dirname "$0")/xvfb_common.sh"
need_tools_with_openbox xdotool wmctrl xwininfo xprop

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$make_fixture" "$work/still.qrx"

{
cat "$(dirname "$0")/xvfb_common.sh"
cat <<'INSIDE'
set -euo pipefail
[ -n "${SMALL_SCREEN_TRACE:-}" ] && set -x
winvelm=$1; work=$2; mode=$3
isolate_player "$work/config-$mode" "$work/home-$mode"
printf '[WINDOW]\nLEFT=960\nTOP=600\n' > "$XDG_CONFIG_HOME/WinVELM/VELM32.INI"

start_openbox "$work/openbox-$mode.log"

arguments=("$work/still.qrx")
[ "$mode" = scale4 ] && arguments=(--scale 4 "$work/still.qrx")
log="$work/winvelm-$mode.log"
"$winvelm" "${arguments[@]}" >"$log" 2>&1 &
player=$!
id=$(xdotool search --sync --onlyvisible --name 'WinVELM$' | head -1)

rect=""
# The frame lies wholly on the screen, its right and bottom edges on the screen's, and the
# client is 640 pixels wide (1x).
placed_to_fit() {
  local fx fy fw fh cw
  rect=$(frame_rect "$id") || return 1
  read -r fx fy fw fh cw _ <<<"$rect"
  [ "$cw" -eq 640 ] && [ "$fx" -ge 0 ] && [ "$fy" -ge 0 ] &&
    [ $((fx + fw)) -eq 1366 ] && [ $((fy + fh)) -eq 768 ]
}
result=0
placed=1
for _ in $(seq 1 100); do
  kill -0 "$player" 2>/dev/null || { echo "winvelm ended early:"; cat "$log"; break; }
  if placed_to_fit 2>/dev/null; then placed=0; break; fi
  sleep 0.1
done
if [ "$placed" -eq 0 ]; then
  echo "ok   $mode: the frame stands wholly on the screen at its bottom right ($rect)"
else
  echo "FAIL $mode: frame x y w h, client w h: $rect (screen 1366 x 768)"; result=1
fi
if [ "$mode" = scale4 ]; then
  if grep -q 'Scale 4× does not fit on this screen; the window shows the picture at 1×' "$log"; then
    echo "ok   $mode: the note is on standard error"
  else
    echo "FAIL $mode: no note on standard error:"; cat "$log"; result=1
  fi
elif grep -q 'does not fit' "$log"; then
  echo "FAIL $mode: a note without --scale:"; cat "$log"; result=1
fi

end_player_on_sigterm "$player" || result=1
stop_openbox
exit "$result"
INSIDE
} > "$work/inside.sh"

status=0
for mode in scale4 position; do
  xvfb-run -a -s "-screen 0 1366x768x24 -noreset" bash "$work/inside.sh" "$winvelm" "$work" "$mode" ||
    status=1
done
exit "$status"
