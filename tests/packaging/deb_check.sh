#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Packs the build tree into its Debian packages as scripts/make-deb.sh does (twice, to see
# that the bytes are the same), unpacks them into scratch roots and checks their names,
# files, control data and the dependencies dpkg-shlibdeps computed; that the programs run
# without the video package and refuse a video naming the module, and write one with it;
# and what lintian says.
# usage: deb_check.sh BUILD_DIR VERSION APP_ID SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
version=$2
app_id=$3
source=$(cd "$4" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export LC_ALL=C.UTF-8 TZ=UTC QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy XDG_CONFIG_HOME=$scratch/config
unset SOURCE_DATE_EPOCH

fail() { echo "deb: $*"; exit 1; }
for tool in cpack dpkg-deb dpkg-shlibdeps readelf; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup-debian.sh installs it)"
done

# Two runs that differ in what must not matter: the caller's umask, time zone and locale.
(umask 077 && TZ=Pacific/Kiritimati LC_ALL=C "$source/packaging/package-deb.sh" "$build" "$scratch/out") \
  >"$scratch/list" || fail "packing failed"
(umask 022 && TZ=UTC "$source/packaging/package-deb.sh" "$build" "$scratch/again") >/dev/null ||
  fail "packing a second time failed"
deb=$scratch/out/winvelm_${version}_amd64.deb
video_deb=$scratch/out/winvelm-video_${version}_amd64.deb
for package in "$deb" "$video_deb"; do
  grep -qx "$package" "$scratch/list" || fail "no $(basename "$package"); made: $(cat "$scratch/list")"
  cmp -s "$package" "$scratch/again/$(basename "$package")" ||
    fail "two packings of $(basename "$package") differ"
done
[ "$(wc -l <"$scratch/list")" = 2 ] || fail "more packages than two: $(cat "$scratch/list")"

# Every file time is the time of the last commit.
if git -C "$source" rev-parse --git-dir >/dev/null 2>&1; then
  epoch=$(git -C "$source" log -1 --format=%ct)
  for package in "$deb" "$video_deb"; do
    for part in --fsys-tarfile --ctrl-tarfile; do
      dpkg-deb "$part" "$package" | tar -tv --full-time --numeric-owner >"$scratch/members"
      want=$(TZ=UTC date -u -d "@$epoch" '+%F %T')
      others=$(TZ=UTC awk -v want="$want" '($4 " " $5) != want' "$scratch/members")
      [ -z "$others" ] || fail "$(basename "$package") $part: entries not at the last commit's time $want: $others"
      owners=$(awk '$2 != "0/0"' "$scratch/members")
      [ -z "$owners" ] || fail "$(basename "$package") $part: entries not owned by root: $owners"
    done
  done
fi

field() { dpkg-deb -f "$1" "$2"; }
for check in "$deb|winvelm" "$video_deb|winvelm-video"; do
  package=${check%%|*}
  name=${check#*|}
  [ "$(field "$package" Package)" = "$name" ] || fail "package name $(field "$package" Package)"
  [ "$(field "$package" Version)" = "$version" ] || fail "$name version $(field "$package" Version)"
  [ "$(field "$package" Architecture)" = amd64 ] || fail "$name architecture"
  # No maintainer scripts: the control part holds the control file and the checksums.
  scripts=$(dpkg-deb --ctrl-tarfile "$package" | tar -t | grep -vxE '\./(control|md5sums)' || true)
  [ -z "$scripts" ] || fail "$name has control files beyond control and md5sums: $scripts"
done
[ "$(field "$deb" Recommends)" = "winvelm-video (= $version)" ] ||
  fail "winvelm recommends '$(field "$deb" Recommends)', not winvelm-video (= $version)"
depends=$(field "$deb" Depends)
video_depends=$(field "$video_deb" Depends)
[[ ", $video_depends," == *", winvelm (= $version),"* ]] ||
  fail "winvelm-video does not depend on winvelm (= $version): $video_depends"
if grep -qE 'libav|libsw' <<<"$depends"; then fail "winvelm depends on FFmpeg's libraries: $depends"; fi

# Each library a packaged program or the packaged module links needs its package among
# the computed dependencies of the package that holds it.
everything=$scratch/everything
dpkg-deb -x "$deb" "$everything"
dpkg-deb -x "$video_deb" "$everything"
modules=$(find "$everything" -name libvelm_video.so -path '*/winvelm/*')
module=${modules%%$'\n'*}
[ -n "$module" ] || fail "winvelm-video has no video module"
# part|library|its package|whether the part must link it
checks=(
  "programs|libQt6Widgets|libqt6widgets6|must"
  "programs|libQt6Gui|libqt6gui6|must"
  "programs|libSDL2|libsdl2-2.0-0|must"
  "programs|libpng16|libpng16-16|must"
  "programs|libsndfile|libsndfile1|must"
  "module|libavcodec|libavcodec|must"
  "module|libavformat|libavformat|must"
  "module|libavutil|libavutil|must"
  "module|libswscale|libswscale|may"
  "module|libswresample|libswresample|may"
)
ldd "$everything/usr/bin/velm" "$everything/usr/bin/winvelm" >"$scratch/programs.ldd"
ldd "$module" >"$scratch/module.ldd"
for check in "${checks[@]}"; do
  IFS='|' read -r part library package need <<<"$check"
  if ! grep -q "$library" "$scratch/$part.ldd"; then
    [ "$need" = may ] || fail "the $part do not link $library"
    continue
  fi
  if [ "$part" = programs ]; then list=$depends; else list=$video_depends; fi
  grep -qE "(^|, )$package[^,]* \(>=" <<<"$list" ||
    fail "the $part link $library, but Depends lacks $package: $list"
done

root=$scratch/root
dpkg-deb -x "$deb" "$root"
usr=$root/usr
for file in bin/velm bin/winvelm share/man/man1/velm.1.gz share/man/man1/winvelm.1.gz \
            share/applications/$app_id.desktop share/metainfo/$app_id.metainfo.xml \
            share/mime/packages/winvelm-scenario.xml share/icons/hicolor/scalable/apps/$app_id.svg \
            share/bash-completion/completions/velm share/doc/winvelm/copyright \
            share/doc/winvelm/changelog.gz share/doc/winvelm/manual.html \
            share/doc/winvelm/README.md share/doc/winvelm/examples/demo.QRX \
            share/doc-base/winvelm; do
  [ -e "$usr/$file" ] || fail "winvelm lacks /usr/$file"
done
# The GPL's text is the system's (/usr/share/common-licenses), not a second copy.
licences=$(cd "$root" && find . -iname 'LICEN[CS]E*' -o -iname 'COPYING*')
[ -z "$licences" ] || fail "winvelm carries a licence file: $licences"
# The doc-base entry names files the package holds.
for listed in $(sed -n 's/^\(Index\|Files\): //p' "$usr/share/doc-base/winvelm"); do
  [ -f "$root$listed" ] || fail "the doc-base entry names $listed, which the package lacks"
done
carried=$(find "$root" -name libvelm_video.so)
[ -z "$carried" ] || fail "winvelm carries the video module: $carried"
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

# Without winvelm-video the programs do all else and refuse a video, naming the module.
demo=$usr/share/doc/winvelm/examples/demo.QRX
[ "$("$usr/bin/velm" --version)" = "velm $version" ] || fail "the packaged velm --version"
[ "$("$usr/bin/winvelm" --version)" = "winvelm $version" ] || fail "the packaged winvelm --version"
"$usr/bin/velm" info "$demo" >/dev/null || fail "the packaged velm cannot read the packaged demo"
status=0
"$usr/bin/velm" render "$demo" --seconds 1 --wav "$scratch/demo.wav" >/dev/null 2>&1 || status=$?
[ "$status" = 3 ] && [ -s "$scratch/demo.wav" ] || fail "the packaged velm cannot render (exit $status)"
status=0
"$usr/bin/velm" render "$demo" --seconds 1 --video "$scratch/none.gif" >/dev/null 2>"$scratch/err" ||
  status=$?
[ "$status" = 64 ] || fail "--video without winvelm-video: exit $status, not 64: $(cat "$scratch/err")"
grep -q 'video output is not available: .*libvelm_video\.so' "$scratch/err" ||
  fail "--video without winvelm-video says: $(cat "$scratch/err")"
[ ! -e "$scratch/none.gif" ] || fail "--video without winvelm-video wrote a file"

# With it, a video.
dpkg-deb -x "$video_deb" "$root"
for file in share/doc/winvelm-video/copyright share/doc/winvelm-video/changelog.gz; do
  [ -e "$usr/$file" ] || fail "winvelm-video lacks /usr/$file"
done
packaged_module=$(cd "$usr" && find lib -name libvelm_video.so -path 'lib/*winvelm/*')
[ -n "$packaged_module" ] || fail "winvelm-video lacks the video module"
# Opened by its path, in a private folder: not one that ldconfig reads.
case ${packaged_module%/*} in
  lib | lib/x86_64-linux-gnu | lib64) fail "the module is in a public library folder: $packaged_module" ;;
esac
status=0
"$usr/bin/velm" render "$demo" --seconds 1 --video "$scratch/demo.gif" >/dev/null 2>&1 || status=$?
[ "$status" = 3 ] && [ -s "$scratch/demo.gif" ] ||
  fail "the packaged velm cannot write a video with the packaged /usr/$packaged_module"
for binary in usr/bin/velm usr/bin/winvelm "usr/$packaged_module"; do
  sections=$(readelf -S "$root/$binary")
  if grep -q '\.comment' <<<"$sections"; then fail "/$binary keeps its .comment section"; fi
done

# lintian, pedantic and with the informational tags: nothing that is not overridden, but
# for the hardening a build without Debian's flags lacks (scripts/make-deb.sh gives them).
if command -v lintian >/dev/null; then
  lintian -I --pedantic "$deb" "$video_deb" >"$scratch/lintian.log" 2>&1 || true
  allowed='^$'
  cache=$build/CMakeCache.txt
  if ! grep -q '^CMAKE_CXX_FLAGS:[A-Z]*=.*-D_FORTIFY_SOURCE' "$cache" ||
     ! grep -q '^CMAKE_EXE_LINKER_FLAGS:[A-Z]*=.*-z,now' "$cache"; then
    allowed=': hardening-no-(bindnow|fortify-functions) '
  fi
  tags=$(grep -E '^[EWIXP]: ' "$scratch/lintian.log" | grep -vE "$allowed" || true)
  [ -z "$tags" ] || fail "lintian reports: $tags"
fi
echo "deb: $(basename "$deb") and $(basename "$video_deb"), the same bytes when packed twice;" \
     "Depends: $depends"
