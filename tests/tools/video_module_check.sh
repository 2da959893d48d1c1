#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The programs load FFmpeg's libraries only when they write a video: they do not link them,
# velm --version does not map them, and velm without its video module still does all else,
# refusing --video as a usage error that says what is missing.
# usage: video_module_check.sh VELM WINVELM|"" DEMO_FILE
set -euo pipefail
velm=$1
winvelm=$2
demo=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export LC_ALL=C.UTF-8
unset LD_DEBUG LD_DEBUG_OUTPUT

fail() { echo "video module: $*"; exit 1; }

for program in "$velm" $winvelm; do
  needed=$(readelf -d "$program" | grep NEEDED || true)
  if grep -qE 'libav|libsw' <<<"$needed"; then
    fail "$(basename "$program") links FFmpeg's libraries: $needed"
  fi
done

# Which libraries a run maps, as the dynamic loader tells.
maps_avcodec() {
  LD_DEBUG=files LD_DEBUG_OUTPUT="$scratch/ld" "$@" >/dev/null 2>&1 || true
  local found=1
  if grep -qs 'file=libavcodec' "$scratch"/ld.*; then found=0; fi
  rm -f "$scratch"/ld.*
  return $found
}
if maps_avcodec "$velm" --version; then fail "velm --version maps libavcodec"; fi
if maps_avcodec "$velm" info "$demo"; then fail "velm info maps libavcodec"; fi
maps_avcodec "$velm" render "$demo" --seconds 1 --video "$scratch/with.gif" ||
  fail "velm render --video does not map libavcodec"
[ -s "$scratch/with.gif" ] || fail "velm with its module wrote no video"

# The same program where no module is found.
mkdir -p "$scratch/alone/bin"
cp "$velm" "$scratch/alone/bin/velm"
alone=$scratch/alone/bin/velm
"$alone" --version >"$scratch/version" || fail "velm --version fails without the module"
[ "$(cat "$scratch/version")" = "$("$velm" --version)" ] || fail "velm --version differs"
"$alone" info "$demo" >"$scratch/info" || fail "velm info fails without the module"
cmp -s "$scratch/info" <("$velm" info "$demo") || fail "velm info differs without the module"
status=0
"$alone" render "$demo" --seconds 1 --video "$scratch/without.mp4" >/dev/null 2>"$scratch/err" ||
  status=$?
[ "$status" = 64 ] || fail "render --video without the module: exit $status, not 64: $(cat "$scratch/err")"
grep -q '^velm render: video output is not available: .*libvelm_video\.so' "$scratch/err" ||
  fail "render --video without the module says: $(cat "$scratch/err")"
[ ! -e "$scratch/without.mp4" ] || fail "render --video without the module wrote a file"
echo "video module: ok"
