#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# compare-builds.sh [-n COUNT] [-j JOBS] OLD_BUILD NEW_BUILD
#
# Runs every velm output of two builds over the same inputs and compares them byte for byte:
# the bundled demo, the heavy benchmark scenario, COUNT generated scenarios (default 300,
# scripts/make-test-scenarios.py) and damaged copies of the demo. For each file: info (text
# and --json), check (text and --json), render (state, WAV, frames, snapshots, trace, pages;
# windowed, reduced and full screen with keys held), an .mkv video for some, extract (files
# and --manifest) and pack of the extracted manifest; for the generated sources, pack itself.
# Standard error and exit statuses are compared as well. Prints the differing outputs and
# ends with status 1 when there are any.
set -euo pipefail
count=300
jobs=$(nproc)
while getopts "n:j:" opt; do
  case $opt in
    n) count=$OPTARG ;;
    j) jobs=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 2 ] || { sed -n '3,12p' "$0"; exit 2; }
old=$(cd "$1" && pwd) new=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "compare-builds: inputs in $work/in" >&2
mkdir -p "$work/in" "$work/src"
cp "$old/demos/demo.QRX" "$work/in/demo.QRX"
"$old/bin/make_bench_scenario" heavy "$work/in/heavy.QRX"
python3 "$here/scripts/make-test-scenarios.py" "$work/src" "$count" 1
for dir in "$work"/src/*/; do
  n=$(basename "$dir")
  "$old/bin/velm" pack -q "$dir/scenario.manifest" -o "$work/in/gen-$n.QRX" 2>/dev/null || true
done
# Damaged copies: a few bytes of the demo changed, in the header, the script and the sections.
python3 - "$work/in/demo.QRX" "$work/in" <<'EOF'
import random, sys
data = open(sys.argv[1], "rb").read()
rng = random.Random(7)
for i in range(50):
    b = bytearray(data)
    for _ in range(rng.randint(1, 8)):
        pos = rng.randrange(0, len(b)) if rng.random() < 0.5 else rng.randrange(0, min(len(b), 4000))
        b[pos] = rng.randrange(256)
    if rng.random() < 0.2:
        b = b[: rng.randrange(1, len(b))]
    open(f"{sys.argv[2]}/damaged-{i:02d}.QRX", "wb").write(b)
EOF
echo "compare-builds: $(ls "$work/in" | wc -l) inputs" >&2

# One input through every output of one build; everything lands in OUT (relative names, so
# that messages naming an output read the same in both runs).
run_all() {
  local bin=$1 file=$2 out=$3 video=$4
  mkdir -p "$out"
  cd "$out"
  local velm=$bin/velm
  run() {
    local name=$1
    shift
    local status=0
    timeout 120 "$velm" "$@" >"$name.out" 2>"$name.err" || status=$?
    echo "$status" >"$name.status"
  }
  run info info "$file"
  run info-json info "$file" --json
  run check check "$file"
  run check-json check "$file" --json
  mkdir -p frames
  run render render "$file" --seconds 20 --state state.json --wav sound.wav --frames frames \
    --snapshot 500:snap-500.png --snapshot 3000:snap-3000.png --snapshot 19990:snap-end.png \
    --trace trace.txt --dump-pages pages --key space:1200-1300 --key enter:2500-2600
  run render-reduce render "$file" --seconds 10 --reduce --state state-reduce.json \
    --snapshot 4000:snap-reduce.png --key space:300-900
  run render-full render "$file" --seconds 5 --fullscreen --screen 800x600 --seed 9 \
    --state state-full.json --snapshot 4000:snap-full.png --key space:100-4000 \
    --key escape:4900-5000
  if [ "$video" = yes ]; then
    run video render "$file" --seconds 8 --video video.mkv
    # The container's head holds a random segment id and the writing date; the rest, every
    # frame and sample, must be the same.
    if [ -f video.mkv ]; then
      stat -c %s video.mkv >video.size
      tail -c +1025 video.mkv >video.body
      rm video.mkv
    fi
  fi
  run extract extract "$file" --out files
  run extract-manifest extract "$file" --manifest --out manifest
  if [ -f manifest/scenario.manifest ]; then
    run repack pack manifest/scenario.manifest -o repacked.QRX
  fi
}
export -f run_all

list=$work/list
: >"$list"
i=0
for f in "$work"/in/*.QRX; do
  video=no
  case $(basename "$f") in demo.QRX | heavy.QRX) video=yes ;; esac
  [ $((i % 25)) -eq 0 ] && video=yes
  echo "$f $(basename "$f" .QRX) $video" >>"$list"
  i=$((i + 1))
done
for side in old new; do
  bin=$old
  [ $side = new ] && bin=$new
  echo "compare-builds: running the $side build ($bin)" >&2
  xargs -P "$jobs" -L 1 bash -c 'run_all "$0" "$1" "$2/$3" "$4"' "$bin/bin" <<<"$(sed "s|\\([^ ]*\\) \\([^ ]*\\) \\([^ ]*\\)|\\1 $work/$side \\2 \\3|" "$list")"
  for dir in "$work"/src/*/; do
    n=$(basename "$dir")
    mkdir -p "$work/$side-pack"
    status=0
    (cd "$work/$side-pack" && "$bin/bin/velm" pack "$dir/scenario.manifest" -o "$n.QRX" \
      >"$n.out" 2>"$n.err") || status=$?
    echo $status >"$work/$side-pack/$n.status"
  done
done

outputs=$(cd "$work/old" && find . -type f | wc -l)
if diff -r "$work/old" "$work/new" >"$work/diff.txt" && diff -r "$work/old-pack" "$work/new-pack" >>"$work/diff.txt"; then
  echo "compare-builds: $(wc -l <"$list") inputs, $outputs output files and $count packs: all identical"
else
  grep -E '^(Only in|Binary files|diff )' "$work/diff.txt" | head -50
  echo "compare-builds: outputs differ ($(grep -cE '^(Only in|Binary files|diff )' "$work/diff.txt") files)"
  exit 1
fi
