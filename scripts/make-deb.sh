#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian packages build-deb/winvelm_VERSION_amd64.deb and
# build-deb/winvelm-video_VERSION_amd64.deb from a Release build with Debian's build flags
# (dpkg-buildflags, every hardening feature: fortify, stack protector, relro, bindnow), and
# packs them reproducibly (packaging/package-deb.sh): the same sources give the same bytes.
# usage: [JOBS=N] scripts/make-deb.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-deb}

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
mkdir -p "$build"
# dpkg-buildflags maps the source folder to "."; the build folder's name, which the
# compiler also records, is mapped to one name too, so that any build folder gives the same
# bytes (the last map that matches a path wins).
same_build_path="-ffile-prefix-map=$(cd "$build" && pwd)=./build"
cflags="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS) $same_build_path"
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS) $same_build_path"
ldflags=$(dpkg-buildflags --get LDFLAGS)
# The flags are given on every run, so that a build tree made before takes them too.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DVELM_BUILD_TESTS=OFF -DVELM_BUILD_BENCHMARKS=OFF \
  -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cxxflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" \
  -DCMAKE_MODULE_LINKER_FLAGS="$ldflags"
cmake --build "$build" -j "${JOBS:-$(nproc)}"
packaging/package-deb.sh "$build" "$build"
