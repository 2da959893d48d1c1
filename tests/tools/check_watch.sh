#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# `velm check --watch MANIFEST` prints the findings at once and again after each save of the
# script, also a save through a temporary file and a rename.
# usage: check_watch.sh VELM
set -euo pipefail
velm=$1
work=$(mktemp -d)
watcher=
cleanup() {
  [ -n "$watcher" ] && kill "$watcher" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "check --watch: $*" >&2; cat "$work/out" >&2 || true; exit 1; }

printf 'clock 100\nscript story.vlm\n' > "$work/story.manifest"
printf '; fine\r\n\\\r\n' > "$work/story.vlm"
"$velm" check --watch "$work/story.manifest" > "$work/out" 2>&1 &
watcher=$!

# Waits until the output holds `text` N times (the watcher's state, not a time).
holds() {
  local text=$1 times=$2
  for _ in $(seq 1 600); do
    kill -0 "$watcher" 2>/dev/null || fail "velm ended"
    [ "$(grep -c -F -- "$text" "$work/out" || true)" -ge "$times" ] && return 0
    sleep 0.05
  done
  fail "never printed '$text' $times times"
}

holds "story.manifest: 0 errors, 0 warnings" 1
printf '; now\r\n\r\nret\r\n\\\r\n' > "$work/.story.vlm.new"
mv "$work/.story.vlm.new" "$work/story.vlm"
holds "$work/story.vlm:3:1: error: \`ret\` with no open call" 1
printf '; in place\r\n\\\r\n' > "$work/story.vlm"
holds "story.manifest: 0 errors, 0 warnings" 2
echo "check --watch: follows saves"
