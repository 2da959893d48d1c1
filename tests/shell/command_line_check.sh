#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The real winvelm's command line without any display: --help and --version answer, an
# unknown option is status 64, and a start without a display is one line and status 1.
# usage: command_line_check.sh WINVELM PROJECT_VERSION
set -uo pipefail
winvelm=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
export XDG_CONFIG_HOME="$work/config" SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=xcb
unset DISPLAY WAYLAND_DISPLAY
# A file called --help must never be opened by `winvelm --help`.
: > ./--help
failures=0
expect() {  # expect NAME STATUS STREAM PATTERN -- ARGS...
  local name=$1 status=$2 stream=$3 pattern=$4
  shift 5
  timeout 20 "$winvelm" "$@" >"$work/out" 2>"$work/err"
  local got=$?
  local text
  text=$(cat "$work/$stream")
  if [ "$got" -ne "$status" ] || ! grep -Eq -- "$pattern" <<<"$text"; then
    echo "FAIL $name: status $got (wanted $status), $stream:"
    cat "$work/out" "$work/err"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}
expect "--help" 0 out '^Usage: winvelm \[options\] \[FILE\]' -- --help
expect "-h" 0 out '--no-multitask' -- -h
expect "--version" 0 out "^winvelm $version\$" -- --version
expect "unknown option" 64 err "^Usage: winvelm" -- --bogus
expect "no display" 1 err '^winvelm: cannot open display \(DISPLAY is not set\)$' -- some.qrx
[ "$(wc -l <"$work/err")" -eq 1 ] || { echo "FAIL no display: more than one line"; failures=$((failures + 1)); }
# Only the first file plays; the others are named as left out before the display is opened.
expect "two files" 1 err '^winvelm: only one file is played: a\.QRX; left out: b\.QRX$' -- a.QRX b.QRX
export DISPLAY=:65000
expect "unreachable display" 1 err '^winvelm: cannot open display ":65000"$' --
[ -d "$work/config" ] && { echo "FAIL a run without a window wrote settings"; failures=$((failures + 1)); }
exit $((failures > 0))
