#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# `winvelm --watch story.manifest` under Xvfb: the window shows the picture of the script;
# the script is then saved as an editor saves it (a temporary file renamed over it) and the
# window shows the new script's picture, as `velm render --snapshot` draws it. Prints how
# long the window took from the save to the new picture (screenshots every 50 ms).
# usage: xvfb_watch.sh WINVELM VELM SCENARIO_MAKER
# Exits 77 (skipped) when xvfb-run is not installed.
set -euo pipefail

winvelm=$1
velm=$2
maker=$3

if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "skipped: xvfb-run is not installed (Debian package xvfb)"
  exit 77
fi
for tool in xwd convert compare identify xdotool python3; do
  command -v "$tool" >/dev/null 2>&1 || { echo "missing $tool (x11-apps, imagemagick, xdotool)"; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$maker" "$work/made" 1 >/dev/null
story=$work/story
mkdir -p "$story"
cp "$work/made/000/title.png" "$work/made/000/landscape.png" "$story/"
cat > "$story/story.manifest" <<'MANIFEST'
clock 60
script story.vlm
image title.png
image landscape.png
palette p0 from title.png
palette p1 from landscape.png
MANIFEST

# The pictures of the two scripts, as the headless render draws them.
for n in 1 2; do
  if [ "$n" = 1 ]; then printf 'pal0 d0 \\\r\n' > "$story/story.vlm"; else printf 'pal1 d1 \\\r\n' > "$story/story.vlm"; fi
  "$velm" pack -q "$story/story.manifest" -o "$work/v$n.QRX"
  set +e
  "$velm" render "$work/v$n.QRX" --seconds 1 --snapshot "500:$work/expected$n.png"
  status=$?
  set -e
  [ "$status" -eq 0 ] || [ "$status" -eq 3 ] || { echo "velm render failed ($status)"; exit 1; }
done
printf 'pal0 d0 \\\r\n' > "$story/story.vlm"

{
cat "$(dirname "$0")/xvfb_common.sh"
cat <<'INSIDE'
set -euo pipefail
winvelm=$1; work=$2; story=$3
isolate_player "$work/config" "$work/home"

# Waits until the window's client area shows expected$1.png; fails after 20 s.
shows() {
  local differing=none
  for _ in $(seq 1 400); do
    if ! kill -0 "$player" 2>/dev/null; then echo "winvelm ended early:"; cat "$work/winvelm.log"; return 1; fi
    window=$(xdotool search --onlyvisible --name 'WinVELM$' 2>/dev/null | head -1) || window=
    if [ -n "$window" ] && xwd -silent -id "$window" -out "$work/window.xwd" 2>/dev/null &&
       size=$(identify -format '%w %h' "$work/window.xwd" 2>/dev/null); then
      read -r width height <<<"$size"
      if [ "$width" -eq 640 ] && [ "$height" -ge 400 ]; then
        convert "$work/window.xwd" -crop "640x400+0+$((height - 400))" +repage "$work/client.png"
        differing=$(compare -metric AE "$work/client.png" "$work/expected$1.png" null: 2>&1 || true)
        [ "$differing" = "0" ] && return 0
      fi
    fi
    sleep 0.05
  done
  echo "the window never showed picture $1 (differing pixels: $differing)"
  return 1
}

"$winvelm" --watch "$story/story.manifest" >"$work/winvelm.log" 2>&1 &
player=$!
result=0
shows 1 || result=1
if [ "$result" -eq 0 ]; then
  printf 'pal1 d1 \\\r\n' > "$story/.story.vlm.tmp"
  saved=$(date +%s%N)
  mv "$story/.story.vlm.tmp" "$story/story.vlm"
  if shows 2; then
    echo "the new picture $(( ($(date +%s%N) - saved) / 1000000 )) ms after the save"
  else
    result=1
  fi
fi
end_player_on_sigterm "$player" || result=1
exit "$result"
INSIDE
} > "$work/inside.sh"

xvfb-run -a -s "-screen 0 1024x768x24" bash "$work/inside.sh" "$winvelm" "$work" "$story"
echo "winvelm --watch follows a save through a rename"
