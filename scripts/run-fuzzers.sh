#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the libFuzzer targets with clang (AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs each for SECONDS (default 60) on its seed corpus, side by side: JOBS at a time
# (default: all of them at once). Any crash, sanitizer report, failed property, leak or
# input slower than 10 s is a finding: the script then exits non-zero and leaves the input
# in build-fuzz/findings/. For each target it prints the runs and libFuzzer's last coverage
# line (cov: edges, ft: features).
#
#   scripts/run-fuzzers.sh [SECONDS] [TARGET...]   run the fuzzers (TARGET: load, check, ...)
#   scripts/run-fuzzers.sh --make-corpus           rewrite the seed corpus under fuzz/corpus/
set -euo pipefail
cd "$(dirname "$0")/.."

# Absolute: a target may change its working folder while it runs (fuzz_args does).
build=$(pwd)/build-fuzz
all=(load script image check stored manifest settings args import web_params)
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELM_FUZZ=ON -DVELM_BUILD_TESTS=OFF -DVELM_BUILD_PLAYER=OFF -DVELM_BUILD_BENCHMARKS=OFF >/dev/null
build_targets=(make_corpus)
for target in "${all[@]}"; do
  [ "$target" = settings ] || build_targets+=("fuzz_$target")
done
cmake --build "$build" --target "${build_targets[@]}" >/dev/null
# The settings target needs QtCore; without it, it is left out.
cmake --build "$build" --target fuzz_settings >/dev/null 2>&1 || true

if [ "${1:-}" = "--make-corpus" ]; then
  rm -rf fuzz/corpus
  "$build/bin/make_corpus" fuzz/corpus
  echo "seed corpus written to fuzz/corpus/"
  exit 0
fi

seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")
jobs=${JOBS:-${#targets[@]}}
mkdir -p "$build/findings"

run() {  # TARGET: its exit status goes to build-fuzz/fuzz_TARGET.status
  local target=$1 work="$build/corpus-$1" status=0
  mkdir -p "$work"
  "$build/bin/fuzz_$target" "$work" "$(pwd)/fuzz/corpus/$target" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=70000 \
    -artifact_prefix="$build/findings/$target-" -print_final_stats=1 \
    >"$build/fuzz_$target.log" 2>&1 </dev/null || status=$?
  echo "$status" >"$build/fuzz_$target.status"
}

started=()
for target in "${targets[@]}"; do
  if [ ! -x "$build/bin/fuzz_$target" ]; then
    echo "fuzz_$target: not built (QtCore missing?), left out"
    continue
  fi
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  rm -f "$build/fuzz_$target.status"
  run "$target" &
  started+=("$target")
done
wait

status=0
for target in "${started[@]}"; do
  log=$build/fuzz_$target.log
  if [ "$(cat "$build/fuzz_$target.status" 2>/dev/null)" = 0 ]; then
    runs=$(grep -E 'stat::number_of_executed_units' "$log" | awk '{print $2}' || true)
    coverage=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -n 1 || true)
    echo "fuzz_$target: no finding (${runs:-?} runs, ${coverage:-no coverage line})"
  else
    echo "fuzz_$target: FINDING — see $log"
    tail -n 40 "$log"
    status=1
  fi
done
exit $status
