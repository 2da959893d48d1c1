#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the benchmarks in Release mode and runs each of them.
set -euo pipefail
cd "$(dirname "$0")/.."
# The player is built too: bench_view measures how its window shows the picture.
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELM_BUILD_TESTS=OFF
cmake --build build-bench
status=0
for b in build-bench/bin/bench_*; do
  [ -x "$b" ] || continue
  echo "== $b"
  "$b" "$@" || status=1
done
exit $status
