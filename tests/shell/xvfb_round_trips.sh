#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Leaving full screen puts the real winvelm window back where its frame stood, under Xvfb with
# openbox: ten round trips by F11 and ten by the window manager's own full screen (wmctrl)
# from a window placed away from the centre, each back at the very same frame position.
# usage: xvfb_round_trips.sh WINVELM MAKE_FIXTURE
# Exits 77 (skipped) when xvfb-run or openbox is not installed.
set -euo pipefail
[ -n "${ROUND_TRIPS_TRACE:-}" ] && set -x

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
[ -n "${ROUND_TRIPS_TRACE:-}" ] && set -x
winvelm=$1; work=$2
isolate_player "$work/config" "$work/home"
# Away from the centre, so that a window that is centred again does not pass by chance.
printf '[WINDOW]\nLEFT=120\nTOP=90\n' > "$XDG_CONFIG_HOME/WinVELM/VELM32.INI"

start_openbox "$work/openbox.log"

"$winvelm" "$work/still.qrx" >"$work/winvelm.log" 2>&1 &
player=$!
id=$(xdotool search --sync --onlyvisible --name 'WinVELM$' | head -1)

# The frame's outer top left.
frame_at() {
  local fx fy
  read -r fx fy _ < <(frame_rect "$id")
  echo "$fx $fy"
}
full_screen() {
  local state width
  state=$(xprop -id "$id" _NET_WM_STATE)
  width=$(xwininfo -id "$id" | awk '/Width:/ {print $2}')
  [[ $state == *_NET_WM_STATE_FULLSCREEN* ]] && [ "$width" -eq 1024 ]
}
windowed_at() {  # X Y
  local state
  state=$(xprop -id "$id" _NET_WM_STATE)
  [[ $state != *_NET_WM_STATE_FULLSCREEN* ]] && [ "$(frame_at)" = "$1 $2" ]
}
# Waits until CHECK succeeds, for up to 20 seconds.
wait_for() {
  for _ in $(seq 1 200); do
    kill -0 "$player" 2>/dev/null || { echo "winvelm ended early:"; cat "$work/winvelm.log"; return 1; }
    "$@" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

result=0
if ! wait_for windowed_at 120 90; then
  echo "FAIL the window did not start at its stored frame position 120,90 (at $(frame_at))"
  result=1
fi
enter_f11() { xdotool windowactivate --sync "$id" key --clearmodifiers F11; }
leave_f11() { enter_f11; }
enter_wm() { wmctrl -i -r "$id" -b add,fullscreen; }
leave_wm() { wmctrl -i -r "$id" -b remove,fullscreen; }
for way in f11 wm; do
  failed=0
  for trip in $(seq 1 10); do
    "enter_$way"
    if ! wait_for full_screen; then
      echo "FAIL $way trip $trip: the window did not go full screen"; failed=1; break
    fi
    "leave_$way"
    if ! wait_for windowed_at 120 90; then
      echo "FAIL $way trip $trip: the frame came back at $(frame_at), not at 120 90"; failed=1; break
    fi
  done
  if [ "$failed" -eq 0 ]; then
    echo "ok   $way: 10 round trips, the frame back at 120,90 each time"
  else
    result=1
    # The next way starts from the stored place again.
    xdotool windowmove --sync "$id" 121 110 || true
  fi
done

end_player_on_sigterm "$player" || result=1
stop_openbox
exit "$result"
INSIDE
} > "$work/inside.sh"

xvfb-run -a -s "-screen 0 1024x768x24 -noreset" bash "$work/inside.sh" "$winvelm" "$work"
