#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the whole suite N times under `ctest -j$(nproc)` while as many processes as there are
# cores burn processor time beside it, and prints every test that failed at least once, with
# how often. Exits non-zero when one did. A test that passes here passes on a busy machine.
#
#   scripts/stress-tests.sh N [BUILD_DIR]     (BUILD_DIR: build; JOBS=n for another -j)
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:?usage: scripts/stress-tests.sh N [BUILD_DIR]}
build=${2:-build}
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "stress: N must be a whole number above 0, not '$runs'"; exit 64; }
[ -f "$build/CTestTestfile.cmake" ] || { echo "stress: $build holds no built suite"; exit 64; }
cores=$(nproc)
jobs=${JOBS:-$cores}
work=$(mktemp -d)

burners=()
stop_burners() {
  local pid
  for pid in "${burners[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${burners[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap stop_burners EXIT
for _ in $(seq 1 "$cores"); do
  bash -c 'while :; do :; done' &
  burners+=($!)
done
echo "stress: $runs runs of ctest -j$jobs beside $cores busy processes"

declare -A failures=()
failed_log=$build/Testing/Temporary/LastTestsFailed.log
for run in $(seq 1 "$runs"); do
  rm -f "$failed_log"
  status=0
  ctest --test-dir "$build" -j "$jobs" --output-on-failure >"$work/run-$run.log" 2>&1 || status=$?
  summary=$(grep -E '^[0-9]+% tests passed' "$work/run-$run.log" || echo "no summary (ctest exit $status)")
  names=()
  if [ -f "$failed_log" ]; then
    while IFS=: read -r _ name; do
      [ -n "$name" ] && names+=("$name")
    done <"$failed_log"
  elif [ "$status" -ne 0 ]; then
    names+=("(ctest itself, exit $status)")
  fi
  for name in "${names[@]}"; do failures[$name]=$((${failures[$name]:-0} + 1)); done
  echo "run $run/$runs: $summary${names[*]:+; failed: ${names[*]}}"
  if [ ${#names[@]} -gt 0 ]; then
    cp "$work/run-$run.log" "$build/stress-run-$run.log"
    echo "  (its output: $build/stress-run-$run.log)"
  fi
done

if [ ${#failures[@]} -eq 0 ]; then
  echo "stress: every test passed in all $runs runs"
  exit 0
fi
echo "stress: tests that failed at least once (times out of $runs):"
for name in "${!failures[@]}"; do echo "  ${failures[$name]}  $name"; done | sort -k2
exit 1
