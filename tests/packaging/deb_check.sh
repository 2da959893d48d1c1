#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from the build tree, unpacks it into a scratch root and checks
# its name, its files, the dependencies dpkg-shlibdeps computed and that its programs run.
# usage: deb_check.sh BUILD_DIR VERSION APP_ID
set -euo pipefail
build=$(cd "$1" && pwd)
version=$2
app_id=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy XDG_CONFIG_HOME=$scratch/config

fail() { echo "deb: $*"; exit 1; }
for tool in cpack dpkg-deb dpkg-shlibdeps readelf; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup-debian.sh installs it)"
done

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack failed"; }
deb=$scratch/out/winvelm_${version}_amd64.deb
[ -f "$deb" ] || fail "no $(basename "$deb"); cpack wrote: $(cd "$scratch/out" && ls -- *.deb)"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = winvelm ] || fail "package name $(field Package)"
[ "$(field Version)" = "$version" ] || fail "package version $(field Version)"
[ "$(field Architecture)" = amd64 ] || fail "architecture $(field Architecture)"

# Each library the programs and their video module link needs its package among the
# computed dependencies.
depends=$(field Depends)
modules=$(find "$build/lib" -name libvelm_video.so -path '*/winvelm/*')
module=${modules%%$'\n'*}
[ -n "$module" ] || fail "the build tree has no video module"
linked=$(ldd "$build/bin/velm" "$build/bin/winvelm" "$module")
checks=(
  "libQt6Widgets|libqt6widgets6"
  "libQt6Gui|libqt6gui6"
  "libSDL2|libsdl2-2.0-0"
  "libpng16|libpng16-16"
  "libsndfile|libsndfile1"
  "libavcodec|libavcodec"
  "libavformat|libavformat"
  "libavutil|libavutil"
  "libswscale|libswscale"
  "libswresample|libswresample"
)
required="libQt6Widgets libQt6Gui libSDL2 libpng16 libsndfile libavcodec libavformat libavutil"
for check in "${checks[@]}"; do
  library=${check%%|*}
  package=${check#*|}
  if grep -q "$library" <<<"$linked"; then
    grep -qE "(^|, )$package[^,]* \(>=" <<<"$depends" ||
      fail "the programs link $library, but Depends lacks $package: $depends"
  elif [[ " $required " == *" $library "* ]]; then
    fail "the programs do not link $library"
  fi
done

root=$scratch/root
dpkg-deb -x "$deb" "$root"
usr=$root/usr
for file in bin/velm bin/winvelm share/man/man1/velm.1.gz share/man/man1/winvelm.1.gz \
            share/applications/$app_id.desktop share/metainfo/$app_id.metainfo.xml \
            share/mime/packages/winvelm-scenario.xml share/icons/hicolor/scalable/apps/$app_id.svg \
            share/bash-completion/completions/velm share/doc/winvelm/copyright \
            share/doc/winvelm/changelog.gz share/doc/winvelm/manual.html \
            share/doc/winvelm/examples/demo.QRX; do
  [ -e "$usr/$file" ] || fail "the package lacks /usr/$file"
done
packaged_module=$(cd "$usr" && find lib -name libvelm_video.so -path 'lib/*winvelm/*')
[ -n "$packaged_module" ] || fail "the package lacks the video module"
# Nothing outside /usr, no caches that the system's triggers own, no path into the build.
outside=$(cd "$root" && find . -mindepth 1 -maxdepth 1 ! -name usr)
[ -z "$outside" ] || fail "the package installs outside /usr: $outside"
[ ! -e "$usr/share/mime/mime.cache" ] || fail "the package carries a MIME cache"
[ ! -e "$usr/share/applications/mimeinfo.cache" ] || fail "the package carries a desktop cache"
for program in velm winvelm; do
  dynamic=$(readelf -d "$usr/bin/$program")
  if grep -qE 'RPATH|RUNPATH' <<<"$dynamic"; then
    fail "$program keeps a run path: $(grep -E 'RPATH|RUNPATH' <<<"$dynamic")"
  fi
done

# The unpacked programs run.
[ "$("$usr/bin/velm" --version)" = "velm $version" ] || fail "the packaged velm --version"
"$usr/bin/velm" info "$usr/share/doc/winvelm/examples/demo.QRX" >/dev/null ||
  fail "the packaged velm cannot read the packaged demo"
# It stops at --seconds before the demo's end: exit status 3.
status=0
"$usr/bin/velm" render "$usr/share/doc/winvelm/examples/demo.QRX" --seconds 1 \
  --video "$scratch/demo.gif" >/dev/null 2>&1 || status=$?
[ "$status" = 3 ] && [ -s "$scratch/demo.gif" ] ||
  fail "the packaged velm cannot write a video with the packaged /usr/$packaged_module"

if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" >"$scratch/lintian.log" 2>&1 ||
    { grep -v 'root privileges' "$scratch/lintian.log"; fail "lintian reports errors"; }
fi
echo "deb: $(basename "$deb"), Depends: $depends"
