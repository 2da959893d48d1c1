#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds build-deb/winvelm_VERSION_amd64.deb from a Release build (dependencies computed by
# dpkg-shlibdeps). usage: scripts/make-deb.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-deb}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELM_BUILD_TESTS=OFF -DVELM_BUILD_BENCHMARKS=OFF
cmake --build "$build" && (cd "$build" && cpack -G DEB) && ls "$build"/winvelm_*.deb
