# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by the scripts that run the real winvelm under Xvfb; put in front of their inside part.

# A desktop session ends programs with SIGTERM: the player must go at once (within 5 s).
# Returns 1, after killing it, when it did not.
end_player_on_sigterm() {
  local player=$1
  kill "$player" 2>/dev/null || true
  for _ in $(seq 1 50); do kill -0 "$player" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$player" 2>/dev/null; then
    echo "winvelm did not end on SIGTERM"
    kill -9 "$player"
    wait "$player" 2>/dev/null || true
    return 1
  fi
  wait "$player" 2>/dev/null || true
}

# The script's own checks, before anything runs: exits 77 (skipped) unless xvfb-run and openbox
# are installed, 1 when another of the TOOLS is missing.
need_tools_with_openbox() {
  local tool
  for tool in xvfb-run openbox; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "skipped: $tool is not installed (Debian packages xvfb, openbox)"
      exit 77
    fi
  done
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 ||
      { echo "missing $tool (x11-apps, x11-utils, imagemagick, xdotool, wmctrl)"; exit 1; }
  done
}

# The player's environment for one run, whatever the caller's holds: X11 through xcb, no sound
# device, settings under CONFIG and home in HOME (both made), and none of the caller's Wayland
# display, scaling or pictures folder.
isolate_player() {
  export QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy XDG_CONFIG_HOME="$1" HOME="$2"
  unset WAYLAND_DISPLAY QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR \
    QT_ENABLE_HIGHDPI_SCALING XDG_PICTURES_DIR
  mkdir -p "$XDG_CONFIG_HOME/WinVELM" "$HOME"
}

# Starts openbox with its log in LOG and waits until it answers as the window manager; sets
# wm. Says why and returns 1 when it ends first (a test without it would measure frames that
# nobody drew).
start_openbox() {
  openbox --sm-disable >"$1" 2>&1 &
  wm=$!
  until wmctrl -m >/dev/null 2>&1; do
    if ! kill -0 "$wm" 2>/dev/null; then
      echo "FAIL: openbox ended before it answered:"; cat "$1"; return 1
    fi
    sleep 0.1
  done
}

stop_openbox() {
  kill "$wm" 2>/dev/null || true
  wait "$wm" 2>/dev/null || true
}

# The frame of window ID, from the client's place and the frame extents the window manager
# reports: FRAME_X FRAME_Y FRAME_WIDTH FRAME_HEIGHT CLIENT_WIDTH CLIENT_HEIGHT.
frame_rect() {
  local info x y w h left right top bottom
  info=$(xwininfo -id "$1")
  x=$(awk '/Absolute upper-left X/ {print $4}' <<<"$info")
  y=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$info")
  w=$(awk '/Width:/ {print $2}' <<<"$info")
  h=$(awk '/Height:/ {print $2}' <<<"$info")
  read -r left right top bottom < <(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ',')
  echo "$((x - left)) $((y - top)) $((w + left + right)) $((h + top + bottom)) $w $h"
}
