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
for tool in xwd convert compare identify xdotool wmctrl; do
  command -v "$tool" >/dev/null 2>&1 ||
    { echo "missing $tool (x11-apps, imagemagick, xdotool, wmctrl)"; exit 1; }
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
export QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy
export XDG_CONFIG_HOME="$work/config-$mode" HOME="$work/home-$mode"
unset QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR QT_ENABLE_HIGHDPI_SCALING \
  XDG_PICTURES_DIR
mkdir -p "$XDG_CONFIG_HOME/WinVELM" "$HOME"
printf 'XDG_PICTURES_DIR="%s/pictures"\n' "$work/home-$mode" > "$XDG_CONFIG_HOME/user-dirs.dirs"
case $mode in
  play-on) printf '[OPTIONS]\nMULTITASK=0\n' ;;
  play-off) printf '[OPTIONS]\nMULTITASK=0\n[VIEW]\nFULLSCREENSCALE=0\n' ;;
  *) printf '' ;;
esac > "$XDG_CONFIG_HOME/WinVELM/VELM32.INI"

openbox --sm-disable >"$work/openbox-$mode.log" 2>&1 &
wm=$!
for _ in $(seq 1 50); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done

arguments=("$work/still.qrx")
[ "$mode" = scale3 ] && arguments=(--scale 3 "$work/still.qrx")
"$winvelm" "${arguments[@]}" >"$work/winvelm-$mode.log" 2>&1 &
player=$!
differing=none

# Waits until CHECK (a function) succeeds, for up to 20 seconds.
wait_for() {
  for _ in $(seq 1 100); do
    if ! kill -0 "$player" 2>/dev/null; then
      echo "winvelm ended early:"; cat "$work/winvelm-$mode.log"; return 1
    fi
    "$@" && return 0
    sleep 0.2
  done
  return 1
}
same() {  # IMAGE EXPECTED
  differing=$(compare -metric AE "$1" "$2" null: 2>&1 || true)
  [ "$differing" = "0" ]
}
# The window's client area under its menu bar: WIDTH HEIGHT EXPECTED.
window_shows() {
  local window
  window=$(xdotool search --onlyvisible --name 'WinVELM$' 2>/dev/null | head -1)
  [ -n "$window" ] || return 1
  xwd -silent -id "$window" -out "$work/window.xwd" 2>/dev/null || return 1
  local size width height
  size=$(identify -format '%w %h' "$work/window.xwd" 2>/dev/null) || return 1
  read -r width height <<<"$size"
  [ "$width" -eq "$1" ] && [ "$height" -gt "$2" ] || return 1
  convert "$work/window.xwd" -crop "$1x$2+0+$((height - $2))" +repage "$work/client.png"
  same "$work/client.png" "$3"
}
# The screen: CROP (WxH+X+Y) EXPECTED; the rest of the screen must be black.
screen_shows() {
  xwd -silent -root -out "$work/root.xwd" 2>/dev/null || return 1
  convert "$work/root.xwd" -crop "$1" +repage "$work/part.png"
  same "$work/part.png" "$2" || return 1
  local colours
  colours=$(convert "$work/root.xwd" -region "$1" -fill black -colorize 100 \
    -format '%k' info:)
  [ "$colours" = "1" ] || { differing="non-black outside the picture"; return 1; }
}
key() {
  local window
  window=$(xdotool search --onlyvisible --name 'WinVELM$' | head -1)
  xdotool windowactivate --sync "$window" key "$1"
}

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
case $mode in
  scale3)
    step "the window shows the picture 3x" window_shows 1920 1200 "$work/expected-3x.png"
    wmctrl -r 'WinVELM' -b add,fullscreen
    step "the window manager's full screen shows it 4x" \
      screen_shows 2560x1600+0+0 "$work/expected-4x.png"
    wmctrl -r 'WinVELM' -b remove,fullscreen
    step "leaving it gives the 3x window back" window_shows 1920 1200 "$work/expected-3x.png"
    key F11
    step "F11 shows it 4x" screen_shows 2560x1600+0+0 "$work/expected-4x.png"
    key F11
    step "F11 again gives the 3x window back" window_shows 1920 1200 "$work/expected-3x.png"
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
    step "the window shows the picture" window_shows 640 400 "$work/expected.png"
    key F12
    saved() {
      local file
      file=$(ls "$work/home-$mode/pictures/WinVELM/"still-*.png 2>/dev/null | head -1)
      [ -n "$file" ] || return 1
      [[ $(basename "$file") =~ ^still-[0-9]{8}-[0-9]{6}\.png$ ]] ||
        { differing="named $(basename "$file")"; return 1; }
      [ "$(identify -format '%w %h' "$file")" = "640 400" ] ||
        { differing="size $(identify -format '%w x %h' "$file")"; return 1; }
      same "$file" "$work/expected.png"
    }
    step "F12 writes the picture's own pixels as a PNG" saved
    ;;
esac

end_player_on_sigterm "$player" || result=1
kill "$wm" 2>/dev/null || true
wait "$wm" 2>/dev/null || true
exit "$result"
INSIDE
} > "$work/inside.sh"

status=0
run() {  # MODE SCREEN
  xvfb-run -a -s "-screen 0 $2x24" bash "$work/inside.sh" "$winvelm" "$work" "$1" || status=1
}
run scale3 2560x1600
run play-on 1920x1080
run play-off 1920x1080
run screenshot 1024x768
exit "$status"
