#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Where the real winvelm window stands under Xvfb with openbox: centred by its whole frame
# (caption and borders included) at start, after Reduce and after full-screen play, and the
# position written at close is the frame's.
# usage: xvfb_placement.sh WINVELM MAKE_FIXTURE
# Exits 77 (skipped) when xvfb-run or openbox is not installed.
set -euo pipefail
[ -n "${PLACEMENT_TRACE:-}" ] && set -x

winvelm=$1
make_fixture=$2
. "$(dirname "$0")/xvfb_common.sh"
need_tools_with_openbox xdotool wmctrl xwininfo xprop

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$make_fixture" "$work/short.qrx" short

{
cat "$(dirname "$0")/xvfb_common.sh"
cat <<'INSIDE'
set -euo pipefail
[ -n "${PLACEMENT_TRACE:-}" ] && set -x
winvelm=$1; work=$2; mode=$3
isolate_player "$work/config-$mode" "$work/home-$mode"
ini="$XDG_CONFIG_HOME/WinVELM/VELM32.INI"
[ "$mode" = fullscreen ] && printf '[OPTIONS]\nMULTITASK=0\n' > "$ini"

# The window manager must answer before the player starts: its placement is what is tested.
start_openbox "$work/openbox-$mode.log"

arguments=()
[ "$mode" = fullscreen ] && arguments=("$work/short.qrx")
"$winvelm" "${arguments[@]}" >"$work/winvelm-$mode.log" 2>&1 &
player=$!

# Waits until the frame stands centred on the 1024 x 768 screen; says where it stood.
expect_centred() {
  local what=$1 id=$2 rect ox oy ow oh
  for _ in $(seq 1 300); do
    rect=$(frame_rect "$id" 2>/dev/null) || { sleep 0.1; continue; }
    read -r ox oy ow oh _ <<<"$rect"
    if [ "$ox" -eq $(((1024 - ow) / 2)) ] && [ "$oy" -eq $(((768 - oh) / 2)) ] &&
       [ "$oh" -lt 700 ]; then
      echo "ok   $mode: $what: frame ${ow}x${oh} centred at $ox,$oy"
      return 0
    fi
    sleep 0.1
  done
  echo "FAIL $mode: $what: frame ${ow:-?}x${oh:-?} at ${ox:-?},${oy:-?}, centred would be" \
       "$(((1024 - ${ow:-0}) / 2)),$(((768 - ${oh:-0}) / 2))"
  return 1
}

result=0
ids=$(xdotool search --sync --onlyvisible --name 'WinVELM$')
id=${ids%%$'\n'*}
if [ "$mode" = fullscreen ]; then
  # The short play ends by itself; the window comes back from full screen.
  expect_centred "after full-screen play" "$id" || result=1
else
  expect_centred "at start" "$id" || result=1
  xdotool windowactivate --sync "$id" key --clearmodifiers alt+o r
  sleep 0.3
  expect_centred "after Reduce" "$id" || result=1
fi
read -r ox oy _ <<<"$(frame_rect "$id")"
xdotool windowactivate --sync "$id" key --clearmodifiers ctrl+q
for _ in $(seq 1 50); do kill -0 "$player" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$player" 2>/dev/null; then
  echo "FAIL $mode: Ctrl+Q did not close the window"; kill "$player"; result=1
fi
wait "$player" 2>/dev/null || true
if ! grep -qx "LEFT=$ox" "$ini" || ! grep -qx "TOP=$oy" "$ini"; then
  echo "FAIL $mode: the frame stood at $ox,$oy but the settings say:"; cat "$ini"; result=1
else
  echo "ok   $mode: the settings keep the frame's position $ox,$oy"
fi
exit "$result"
INSIDE
} > "$work/inside.sh"

status=0
for mode in window fullscreen; do
  # -noreset: the server stays up between clients, so that none is refused while it resets.
  xvfb-run -a -s "-screen 0 1024x768x24 -noreset" bash "$work/inside.sh" "$winvelm" "$work" "$mode" ||
    status=1
done
exit "$status"
