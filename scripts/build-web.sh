#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the browser player into OUT/site (default build-web/site): index.html, embed.html,
# player.js, velm.js with velm.wasm, the demo scenario packed by a native velm, and what makes
# the site work offline and installable (sw.js, manifest.webmanifest, icons).
#   scripts/build-web.sh [--out DIR] [--velm PATH] [--single-file]
# --velm names a velm binary to pack the demo with; without it one is built in OUT/native.
# --single-file also writes OUT/site/winvelm.html: one page with the engine and the demo inside
# it, which plays when opened from a file, without a server.
# Serve the result with: python3 -m http.server -d build-web/site
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build-web
velm=
single_file=0

usage() { sed -n '3,10p' "$0" | sed 's/^# \{0,1\}//'; }
while [ $# -gt 0 ]; do
  case $1 in
    --out) out=$2; shift 2 ;;
    --out=*) out=${1#*=}; shift ;;
    --velm) velm=$2; shift 2 ;;
    --velm=*) velm=${1#*=}; shift ;;
    --single-file) single_file=1; shift ;;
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

# build_engine DIR [CMAKE OPTION...]
build_engine() {
  local dir=$1
  shift
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    emcmake cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel "$@" >/dev/null
  fi
  cmake --build "$dir" --target velm_web -j "$jobs"
}
build_engine "$out/wasm"

pages=$root/src/web/site
icons=$root/src/shell/resources/icons
site=$out/site
mkdir -p "$site"
cp "$pages/index.html" "$pages/player.js" "$pages/manifest.webmanifest" "$site/"
# The page for frames is the same page, showing the picture alone.
sed 's/^<html lang="en">$/<html lang="en" class="embed">/' "$pages/index.html" >"$site/embed.html"
if ! grep -q 'class="embed"' "$site/embed.html"; then
  echo "build-web.sh: index.html has no <html lang=\"en\"> line for embed.html" >&2
  exit 70
fi
cp "$icons/winvelm-32.png" "$icons/winvelm-128.png" "$icons/winvelm-256.png" "$icons/winvelm.svg" "$site/"
cp "$out/wasm/bin/velm.js" "$out/wasm/bin/velm.wasm" "$site/"
"$velm" pack "$root/demos/demo.manifest" -o "$site/demo.QRX" --quiet
# The service worker keeps one copy per build: its name changes with what it keeps.
version=$(cd "$site" && cat index.html embed.html player.js velm.js velm.wasm demo.QRX manifest.webmanifest |
  sha256sum | cut -c1-16)
sed "s/@VERSION@/$version/" "$pages/sw.js" >"$site/sw.js"

if [ "$single_file" = 1 ]; then
  build_engine "$out/wasm-single" -DVELM_WEB_SINGLE_FILE=ON
  python3 "$root/scripts/web-single-file.py" "$pages/index.html" "$out/wasm-single/bin/velm.js" \
    "$pages/player.js" "$site/demo.QRX" "$site/winvelm.html"
  echo "build-web.sh: the page that needs no server is $site/winvelm.html"
fi
echo "build-web.sh: the page is in $site (python3 -m http.server -d $site)"
