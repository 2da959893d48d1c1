#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# compare-render.sh [-n RUNS] [-c CPUS] OLD_VELM NEW_VELM FILE [RENDER OPTIONS...]
#
# Runs "velm render FILE OPTIONS" with two builds in turn (paired runs, the order alternating),
# RUNS times each (default 7), pinned to CPUS with taskset when given (e.g. -c 3 for one
# core), and prints the median wall time of each and the median of the per-pair ratios
# old / new. The word FRAMES among the options stands for a fresh frames folder per run.
# After the timing runs, one more run of each writes frames and the --state record, and
# the two are compared: the same frame names, the same decoded pixels (through ffmpeg) and
# the same state.
set -euo pipefail
runs=7
cpus=
while getopts "n:c:" opt; do
  case $opt in
    n) runs=$OPTARG ;;
    c) cpus=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 3 ] || { sed -n '3,12p' "$0"; exit 2; }
old=$1 new=$2 file=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pin=()
[ -n "$cpus" ] && pin=(taskset -c "$cpus")

# Wall seconds of one run; status 3 (time limit) counts as a normal end.
run_once() {
  local velm=$1 out=$2
  shift 2
  local args=()
  for a in "$@"; do
    if [ "$a" = FRAMES ]; then rm -rf "$out"; mkdir -p "$out"; args+=("$out"); else args+=("$a"); fi
  done
  local start end status=0
  start=$(date +%s.%N)
  "${pin[@]}" "$velm" render "$file" "${args[@]}" >/dev/null 2>&1 || status=$?
  end=$(date +%s.%N)
  [ $status -eq 0 ] || [ $status -eq 3 ] || { echo "velm render failed ($status): $velm" >&2; exit 1; }
  echo "$end - $start" | bc -l
}

median() { sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

: >"$work/old" >"$work/new" >"$work/ratio"
for ((i = 0; i < runs; i++)); do
  if ((i % 2 == 0)); then
    o=$(run_once "$old" "$work/f" "$@"); n=$(run_once "$new" "$work/f" "$@")
  else
    n=$(run_once "$new" "$work/f" "$@"); o=$(run_once "$old" "$work/f" "$@")
  fi
  echo "$o" >>"$work/old"; echo "$n" >>"$work/new"; echo "$o / $n" | bc -l >>"$work/ratio"
done
printf 'old %.4f s  new %.4f s  old/new %.2f  (medians of %d paired runs%s)\n' \
  "$(median <"$work/old")" "$(median <"$work/new")" "$(median <"$work/ratio")" "$runs" \
  "${cpus:+, cpus $cpus}"

# The outputs of both, compared: the options without "--frames FRAMES", plus frames and state.
plain=()
skip=0
for a in "$@"; do
  if ((skip)); then skip=0; continue; fi
  if [ "$a" = --frames ]; then skip=1; continue; fi
  plain+=("$a")
done
for side in old new; do
  velm=$old
  [ $side = new ] && velm=$new
  mkdir -p "$work/$side-frames"
  "$velm" render "$file" "${plain[@]}" --frames "$work/$side-frames" \
    --state "$work/$side-state.json" >/dev/null 2>&1 || true
done
if ! diff -q "$work/old-state.json" "$work/new-state.json" >/dev/null; then
  echo "the state records differ"; exit 1
fi
if ! diff <(ls "$work/old-frames") <(ls "$work/new-frames") >/dev/null; then
  echo "the frame names differ"; exit 1
fi
# One checksum of the decoded RGB pixels per frame, in name order.
pixels() {
  ffmpeg -v error -pattern_type glob -i "$1/*.png" -pix_fmt rgb24 -f framemd5 - | grep -v '^#'
}
if [ -z "$(ls "$work/old-frames")" ]; then
  echo "outputs identical: the state record (no frames)"
  exit 0
fi
if ! command -v ffmpeg >/dev/null; then
  # Without a decoder the files themselves must be the same.
  if ! diff -rq "$work/old-frames" "$work/new-frames" >/dev/null; then
    echo "the frames differ (bytes; install ffmpeg to compare decoded pixels)"; exit 1
  fi
  echo "outputs identical: the state record and all $(ls "$work/old-frames" | wc -l) frames (bytes)"
  exit 0
fi
if ! diff -q <(pixels "$work/old-frames") <(pixels "$work/new-frames") >/dev/null; then
  echo "the frames differ in their pixels"; exit 1
fi
echo "outputs identical: the state record and all $(ls "$work/old-frames" | wc -l) frames (decoded pixels)"
