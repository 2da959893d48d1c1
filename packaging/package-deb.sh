#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Packs a build tree into its Debian packages with cpack, reproducibly: every file time is
# SOURCE_DATE_EPOCH (the time of the last commit, or of the newest release in CHANGELOG.md
# outside a git checkout, unless the caller sets it), in a fixed locale, time zone and
# umask. Prints the paths of the packages.
# usage: packaging/package-deb.sh BUILD_DIR OUT_DIR
set -euo pipefail
[ $# = 2 ] || { echo "usage: packaging/package-deb.sh BUILD_DIR OUT_DIR" >&2; exit 64; }
source=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$source" log -1 --format=%ct 2>/dev/null || true)
fi
if [ -z "$SOURCE_DATE_EPOCH" ]; then
  newest=$(python3 "$source/packaging/release_notes.py" newest "$source/CHANGELOG.md")
  SOURCE_DATE_EPOCH=$(date -u -d "${newest#* } 12:00" +%s)
fi
export SOURCE_DATE_EPOCH LC_ALL=C.UTF-8 TZ=UTC
umask 022

log=$out/cpack.log
if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$log" 2>&1; then
  cat "$log" >&2
  echo "package-deb: cpack failed" >&2
  exit 1
fi
rm -rf "$out/_CPack_Packages"
sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' "$log"
