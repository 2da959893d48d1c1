#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The View menu in the real winvelm window under Xvfb and openbox, compared pixel for pixel
# with the headless render of the same still picture, magnified by nearest pixel:
#   scale3     2560 x 1600: --scale 3 shows the picture 3x in the window; the window manager's
#              own full screen (wmctrl) and F11 show it 4x on the whole screen, and leaving
#              either gives the 3x window back
#   play-on    1920 x 1080, Multitask off: full-screen play shows the picture 2x, centred
#   play-off   the same with Scale full-screen play off: the screen is exactly the render of
#              full-screen play on a 1920 x 1080 client area
#   screenshot F12 writes a PNG of the same pixels as the render
# usage: xvfb_view.sh WINVELM MAKE_FIXTURE VELM
# Exits 77 (skipped) when xvfb-run or openbox is not installed.
set -euo pipefail
[ -n "${VIEW_TRACE:-}" ] && set -x

winvelm=$1
make_fixture=$2
velm=${3:-}

for tool in xvfb-run openbox; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed (Debian packages xvfb, openbox)"
    exit 77
  fi
done
if [ -z "$velm" ]; then
  echo "skipped: the velm tool is not part of this build, so there is no render to compare with"
  exit 77
fi
for tool in xwd xwininfo xprop convert compare identify xdotool wmctrl; do
  command -v "$tool" >/dev/null 2>&1 ||
    { echo "missing $tool (x11-apps, x11-utils, imagemagick, xdotool, wmctrl)"; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$make_fixture" "$work/still.qrx"

render() {
  set +e
  "$velm" render "$work/still.qrx" --seconds 1 "$@"
  local status=$?
  set -e
  if [ "$status" -ne 0 ] && [ "$status" -ne 3 ]; then
    echo "velm render failed with status $status"
    exit 1
  fi
}
# The picture is up after the first step and then stays: any moment after it will do.
render --snapshot "500:$work/expected.png"
render --fullscreen --screen 1920x1080 --snapshot "500:$work/fullscreen-1080.png"
for scale in 2 3 4; do
  convert "$work/expected.png" -sample "$((scale * 100))%" "$work/expected-${scale}x.png"
done

{
cat "$(dirname "$0")/xvfb_common.sh"
cat <<'INSIDE'
set -euo pipefail
[ -n "${VIEW_TRACE:-}" ] && set -x
winvelm=$1; work=$2; mode=$3
isolate_player "$work/config-$mode" "$work/home-$mode"
printf 'XDG_PICTURES_DIR="%s/pictures"\n' "$work/home-$mode" > "$XDG_CONFIG_HOME/user-dirs.dirs"
case $mode in
  play-on) printf '[OPTIONS]\nMULTITASK=0\n' ;;
  play-off) printf '[OPTIONS]\nMULTITASK=0\n[VIEW]\nFULLSCREENSCALE=0\n' ;;
  *) printf '' ;;
esac > "$XDG_CONFIG_HOME/WinVELM/VELM32.INI"

player=
wm=
window=
differing=none

# Ends the player (it must go on SIGTERM) and the window manager, then the script.
finish() {  # STATUS
  local status=$1
  if [ -n "$player" ]; then end_player_on_sigterm "$player" || status=1; fi
  if [ -n "$wm" ]; then
    kill "$wm" 2>/dev/null || true
    wait "$wm" 2>/dev/null || true
  fi
  exit "$status"
}
# A helper program (xdotool, wmctrl) that fails ends the test with a message, not silently.
must() {
  local status=0
  "$@" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "$mode: FAILED: '$*' exited with status $status"
    finish 1
  fi
}
# Polls CHECK (a function) until it succeeds; each try looks at the state afresh. The count
# bounds a failing test only: a passing one goes on as soon as the state is there.
wait_for() {
  for _ in $(seq 1 300); do
    if [ -n "$player" ] && ! kill -0 "$player" 2>/dev/null; then
      echo "$mode: winvelm ended early:"; cat "$work/winvelm-$mode.log"; return 1
    fi
    if [ -n "$wm" ] && ! kill -0 "$wm" 2>/dev/null; then
      echo "$mode: openbox ended early:"; cat "$work/openbox-$mode.log"; return 1
    fi
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
require() {  # WHAT CHECK...: waits for a state that the steps need, or ends the test
  local what=$1; shift
  wait_for "$@" || { echo "$mode: FAILED: $what"; finish 1; }
}

# The display first, then the window manager on it.
display_answers() { xprop -root >/dev/null 2>&1; }
require "the X server does not answer on $DISPLAY" display_answers
openbox --sm-disable >"$work/openbox-$mode.log" 2>&1 &
wm=$!
wm_running() { wmctrl -m >/dev/null 2>&1; }
require "openbox does not answer as the window manager" wm_running

arguments=("$work/still.qrx")
[ "$mode" = scale3 ] && arguments=(--scale 3 "$work/still.qrx")
"$winvelm" "${arguments[@]}" >"$work/winvelm-$mode.log" 2>&1 &
player=$!

# The player's window, once the window manager has framed it (it sets the frame's extents);
# of several windows with the title, the framed one.
framed() {
  local found id
  found=$(xdotool search --onlyvisible --name 'WinVELM$' 2>/dev/null) || return 1
  for id in $found; do
    if [[ $(xprop -id "$id" _NET_FRAME_EXTENTS 2>/dev/null) == *=* ]]; then
      window=$id
      return 0
    fi
  done
  return 1
}
require "the window manager framed no WinVELM window" framed

# The player's windowed state: a window of fixed size. In its full-screen view the size is
# free; the player changes between them only once a window manager's change has settled.
fixed_size() {
  local hints
  hints=$(xprop -id "$window" WM_NORMAL_HINTS 2>/dev/null) || return 1
  local min max
  min=$(sed -n 's/.*minimum size: \([0-9]* by [0-9]*\).*/\1/p' <<<"$hints")
  max=$(sed -n 's/.*maximum size: \([0-9]* by [0-9]*\).*/\1/p' <<<"$hints")
  [ -n "$min" ] && [ "$min" = "$max" ]
}
free_size() { ! fixed_size; }

same() {  # IMAGE EXPECTED
  differing=$(compare -metric AE "$1" "$2" null: 2>&1 || true)
  [ "$differing" = "0" ]
}
# The window's client area under its menu bar: WIDTH HEIGHT EXPECTED. The window's size is
# asked first, so that the picture is taken only once it can match.
window_shows() {
  local geometry width height
  geometry=$(xwininfo -id "$window" 2>/dev/null) || return 1
  width=$(sed -n 's/^ *Width: //p' <<<"$geometry")
  height=$(sed -n 's/^ *Height: //p' <<<"$geometry")
  [ "$width" = "$1" ] && [ "${height:-0}" -gt "$2" ] || { differing="window ${width}x$height"; return 1; }
  xwd -silent -id "$window" -out "$work/window.xwd" 2>/dev/null || return 1
  same "$work/window.xwd[$1x$2+0+$((height - $2))]" "$3"
}
# The screen: CROP (WxH+X+Y) EXPECTED; the rest of the screen must be black (looked at once
# the picture matches).
screen_shows() {
  xwd -silent -root -out "$work/root.xwd" 2>/dev/null || return 1
  same "$work/root.xwd[$1]" "$2" || return 1
  local colours
  colours=$(convert "$work/root.xwd" -region "$1" -fill black -colorize 100 \
    -format '%k' info:)
  [ "$colours" = "1" ] || { differing="non-black outside the picture"; return 1; }
}
key() { must xdotool windowactivate --sync "$window" key "$1"; }

result=0
step() {  # NAME CHECK...
  local name=$1; shift
  if wait_for "$@"; then
    echo "$mode: $name"
  else
    echo "$mode: FAILED $name (differing pixels: $differing)"
    result=1
  fi
}
windowed_shows() { fixed_size && window_shows "$@"; }
full_view_shows() { free_size && screen_shows "$@"; }
case $mode in
  scale3)
    step "the window shows the picture 3x" windowed_shows 1920 1200 "$work/expected-3x.png"
    must wmctrl -i -r "$window" -b add,fullscreen
    step "the window manager's full screen shows it 4x" \
      full_view_shows 2560x1600+0+0 "$work/expected-4x.png"
    must wmctrl -i -r "$window" -b remove,fullscreen
    step "leaving it gives the 3x window back" windowed_shows 1920 1200 "$work/expected-3x.png"
    key F11
    step "F11 shows it 4x" full_view_shows 2560x1600+0+0 "$work/expected-4x.png"
    key F11
    step "F11 again gives the 3x window back" windowed_shows 1920 1200 "$work/expected-3x.png"
    ;;
  play-on)
    step "full-screen play shows the picture 2x, centred" \
      screen_shows 1280x800+320+140 "$work/expected-2x.png"
    ;;
  play-off)
    step "full-screen play is the render of a 1920 x 1080 client area" \
      screen_shows 1920x1080+0+0 "$work/fullscreen-1080.png"
    ;;
  screenshot)
    step "the window shows the picture" windowed_shows 640 400 "$work/expected.png"
    key F12
    saved() {
      local files=("$work/home-$mode/pictures/WinVELM/"still-*.png)
      local file=${files[0]}
      [ -e "$file" ] || return 1
      [[ $(basename "$file") =~ ^still-[0-9]{8}-[0-9]{6}\.png$ ]] ||
        { differing="named $(basename "$file")"; return 1; }
      [ "$(identify -format '%w %h' "$file")" = "640 400" ] ||
        { differing="size $(identify -format '%w x %h' "$file")"; return 1; }
      same "$file" "$work/expected.png"
    }
    step "F12 writes the picture's own pixels as a PNG" saved
    ;;
esac

finish "$result"
INSIDE
} > "$work/inside.sh"

status=0
run() {  # MODE SCREEN
  # -noreset: the server stays up between clients, so that none is refused while it resets.
  xvfb-run -a -s "-screen 0 $2x24 -noreset" bash "$work/inside.sh" "$winvelm" "$work" "$1" || status=1
}
run scale3 2560x1600
run play-on 1920x1080
run play-off 1920x1080
run screenshot 1024x768
exit "$status"
