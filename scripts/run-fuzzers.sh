#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the libFuzzer targets with clang (AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs each for SECONDS (default 60) on its seed corpus, all three at once.
# Any crash, sanitizer report, leak or input slower than 10 s is a finding: the script
# then exits non-zero and leaves the input in build-fuzz/findings/.
#
#   scripts/run-fuzzers.sh [SECONDS]        run the fuzzers
#   scripts/run-fuzzers.sh --make-corpus    rewrite the seed corpus under fuzz/corpus/
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELM_FUZZ=ON -DVELM_BUILD_TESTS=OFF -DVELM_BUILD_PLAYER=OFF -DVELM_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --target fuzz_load fuzz_script fuzz_image make_corpus

if [ "${1:-}" = "--make-corpus" ]; then
  rm -rf fuzz/corpus
  "$build/bin/make_corpus" fuzz/corpus
  echo "seed corpus written to fuzz/corpus/"
  exit 0
fi

seconds=${1:-60}
mkdir -p "$build/findings"
pids=()
for target in load script image; do
  work="$build/corpus-$target"
  mkdir -p "$work"
  "$build/bin/fuzz_$target" "$work" "fuzz/corpus/$target" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=70000 \
    -artifact_prefix="$build/findings/$target-" -print_final_stats=1 \
    >"$build/fuzz_$target.log" 2>&1 &
  pids+=($!)
done

status=0
for i in 0 1 2; do
  target=$(echo load script image | cut -d' ' -f$((i + 1)))
  if wait "${pids[$i]}"; then
    echo "fuzz_$target: no finding ($(grep -E 'stat::number_of_executed_units' "$build/fuzz_$target.log" | awk '{print $2}') runs)"
  else
    echo "fuzz_$target: FINDING — see $build/fuzz_$target.log"
    tail -n 40 "$build/fuzz_$target.log"
    status=1
  fi
done
exit $status
