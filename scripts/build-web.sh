#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the browser player into OUT/site (default build-web/site): index.html, player.js,
# velm.js with velm.wasm, and the demo scenario packed by a native velm.
#   scripts/build-web.sh [--out DIR] [--velm PATH]
# --velm names a velm binary to pack the demo with; without it one is built in OUT/native.
# Serve the result with: python3 -m http.server -d build-web/site
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build-web
velm=

usage() { sed -n '3,7p' "$0" | sed 's/^# \{0,1\}//'; }
while [ $# -gt 0 ]; do
  case $1 in
    --out) out=$2; shift 2 ;;
    --out=*) out=${1#*=}; shift ;;
    --velm) velm=$2; shift 2 ;;
    --velm=*) velm=${1#*=}; shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "build-web.sh: unknown argument $1" >&2; usage >&2; exit 64 ;;
  esac
done
mkdir -p "$out"
out=$(cd "$out" && pwd)

for tool in emcmake em++; do
  if ! command -v "$tool" >/dev/null; then
    echo "build-web.sh: $tool not found; install Debian's emscripten (scripts/setup-debian.sh)" >&2
    exit 69
  fi
done
# Debian's Emscripten finds its JavaScript tools through Node's system module folder.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
jobs=${VELM_BUILD_JOBS:-$(nproc)}

if [ -z "$velm" ]; then
  cmake -S "$root" -B "$out/native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELM_BUILD_PLAYER=OFF \
    -DVELM_BUILD_TESTS=OFF -DVELM_BUILD_BENCHMARKS=OFF >/dev/null
  cmake --build "$out/native" --target velm -j "$jobs"
  velm=$out/native/bin/velm
fi

if [ ! -f "$out/wasm/CMakeCache.txt" ]; then
  emcmake cmake -S "$root" -B "$out/wasm" -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
fi
cmake --build "$out/wasm" --target velm_web -j "$jobs"

site=$out/site
mkdir -p "$site"
cp "$root/src/web/site/index.html" "$root/src/web/site/player.js" "$site/"
cp "$out/wasm/bin/velm.js" "$out/wasm/bin/velm.wasm" "$site/"
"$velm" pack "$root/demos/demo.manifest" -o "$site/demo.QRX" --quiet
echo "build-web.sh: the page is in $site (python3 -m http.server -d $site)"
