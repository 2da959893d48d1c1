#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a temporary prefix and checks what landed there: the programs and
# their version, the man pages, the metainfo, the desktop entry, the MIME type, the icons,
# the bash completion and the documentation.
# usage: install_check.sh BUILD_DIR VERSION APP_ID SOURCE_DIR
set -euo pipefail
build=$1
version=$2
app_id=$3
source=$4
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
export LC_ALL=C.UTF-8 MANWIDTH=80 MANPAGER=cat PAGER=cat QT_QPA_PLATFORM=offscreen
export SDL_AUDIODRIVER=dummy XDG_CONFIG_HOME=$prefix/config XDG_DATA_DIRS=$prefix/share
DESTDIR="" cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "install: $*"; exit 1; }
need() { command -v "$1" >/dev/null || fail "$1 is missing (scripts/setup-debian.sh installs it)"; }
for tool in man appstreamcli desktop-file-validate xmllint file; do need "$tool"; done

share=$prefix/share
for file in bin/winvelm bin/velm \
            share/applications/$app_id.desktop \
            share/metainfo/$app_id.metainfo.xml \
            share/mime/packages/winvelm-scenario.xml \
            share/icons/hicolor/scalable/apps/$app_id.svg \
            share/icons/hicolor/48x48/apps/$app_id.png \
            share/icons/hicolor/256x256/apps/$app_id.png \
            share/man/man1/velm.1.gz share/man/man1/winvelm.1.gz \
            share/bash-completion/completions/velm \
            share/doc/winvelm/manual.html share/doc/winvelm/README.md \
            share/doc/winvelm/CHANGELOG.md share/doc/winvelm/changelog.gz \
            share/doc/winvelm/LICENSE share/doc/winvelm/copyright \
            share/doc/winvelm/examples/demo.QRX \
            share/vim/vimfiles/syntax/velm.vim share/vim/vimfiles/ftdetect/velm.vim \
            share/org.kde.syntax-highlighting/syntax/velm.xml \
            share/winvelm/editors/velm.tmLanguage.json; do
  [ -e "$prefix/$file" ] || fail "missing $file"
done
for program in winvelm velm; do
  [ -x "$prefix/bin/$program" ] || fail "$program is not executable"
done
# The video module, where the installed velm finds it.
modules=$(cd "$prefix" && find lib* -name libvelm_video.so -path '*/winvelm/*')
module=${modules%%$'\n'*}
[ -n "$module" ] || fail "missing the video module (lib*/winvelm/libvelm_video.so)"
# It stops at --seconds before the demo's end: exit status 3.
status=0
"$prefix/bin/velm" render "$share/doc/winvelm/examples/demo.QRX" --seconds 1 \
  --video "$prefix/demo.gif" >/dev/null 2>&1 || status=$?
[ "$status" = 3 ] && [ -s "$prefix/demo.gif" ] ||
  fail "the installed velm cannot write a video with $module"

# One version everywhere: the program, the metainfo's newest release, the Debian changelog.
for program in velm winvelm; do
  [ "$("$prefix/bin/$program" --version)" = "$program $version" ] ||
    fail "$program --version is not '$program $version'"
done
metainfo=$share/metainfo/$app_id.metainfo.xml
release=$(xmllint --xpath 'string(/component/releases/release[1]/@version)' "$metainfo")
[ "$release" = "$version" ] || fail "the metainfo's newest release is '$release', not $version"
changelog=$(zcat "$share/doc/winvelm/changelog.gz")
[[ ${changelog%%$'\n'*} == "winvelm ($version)"* ]] ||
  fail "changelog.gz does not begin with version $version"

# Man pages render without warnings and document every option the help texts list.
for page in velm winvelm; do
  warnings=$(man --warnings -l "$share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man $page: $warnings"
  rendered=$(man -l "$share/man/man1/$page.1.gz")
  grep -q "^NAME" <<<"$rendered" || fail "man $page has no NAME section"
done
velm_page=$(man -l "$share/man/man1/velm.1.gz")
commands=$("$prefix/bin/velm" --help | sed -n '/^Commands:/,/^[^ ]/s/^  \([a-z][a-z-]*\) .*/\1/p')
[ -n "$commands" ] || fail "velm --help lists no commands"
for command in $commands; do
  grep -qE "^ +$command( |$)" <<<"$velm_page" || fail "velm(1) has no section for '$command'"
  for option in $("$prefix/bin/velm" "$command" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    [ "$option" = --help ] && continue
    grep -q -- "$option" <<<"$velm_page" || fail "velm(1) does not document velm $command $option"
  done
done

winvelm_page=$(man -l "$share/man/man1/winvelm.1.gz")
options=$("$prefix/bin/winvelm" --help | grep -o -- '--[a-z][a-z-]*' | sort -u)
[ -n "$options" ] || fail "winvelm --help lists no options"
for option in $options; do
  grep -q -- "$option" <<<"$winvelm_page" || fail "winvelm(1) does not document $option"
done

# AppStream, desktop entry and MIME type validate and agree with each other.
appstreamcli validate --no-net "$metainfo" >/dev/null || appstreamcli validate --no-net "$metainfo" ||
  fail "the metainfo does not validate"
# Each screenshot is a picture of the repository, of the size the metainfo gives.
shots=$(xmllint --xpath 'count(/component/screenshots/screenshot/image)' "$metainfo")
[ "$shots" -ge 1 ] || fail "the metainfo has no screenshot"
for ((i = 1; i <= shots; ++i)); do
  image="/component/screenshots/screenshot[$i]/image"
  url=$(xmllint --xpath "string($image)" "$metainfo")
  size="$(xmllint --xpath "string($image/@width)" "$metainfo") x $(xmllint --xpath "string($image/@height)" "$metainfo")"
  picture=$source/docs/screenshots/${url##*/}
  [[ $url == */docs/screenshots/* && -f $picture ]] || fail "screenshot $url is not in docs/screenshots/"
  [[ $(file -b "$picture") == "PNG image data, $size,"* ]] ||
    fail "screenshot ${url##*/} is $(file -b "$picture"), not $size as the metainfo says"
done
desktop=$share/applications/$app_id.desktop
desktop-file-validate "$desktop" || fail "the desktop entry does not validate"
grep -qx "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" <(sed 's/^ *//' "$metainfo") ||
  fail "the metainfo does not launch $app_id.desktop"
grep -qx 'Exec=winvelm %f' "$desktop" || fail "the desktop entry does not pass the file to winvelm"
grep -qx "Icon=$app_id" "$desktop" || fail "the desktop entry names another icon"
mime=$share/mime/packages/winvelm-scenario.xml
xmllint --noout "$mime" || fail "the MIME type file is not well-formed XML"
type=$(xmllint --xpath "string(//*[local-name()='mime-type']/@type)" "$mime")
[ -n "$type" ] || fail "the MIME type file names no type in the shared-mime-info namespace"
grep -q "^MimeType=.*$type;" "$desktop" || fail "the desktop entry does not claim $type"
provided=$(xmllint --xpath 'string(/component/provides/mediatype)' "$metainfo")
[ "$provided" = "$type" ] || fail "the metainfo provides '$provided', not $type"
if command -v update-mime-database >/dev/null; then
  grep -q ":$type:\*\.qrx$" "$share/mime/globs2" || fail "the MIME cache does not map *.qrx"
fi

# Completion, with and without the bash-completion library loaded, in a folder holding
# scenario files of both cases and a file that is not one.
scenarios=$prefix/scenarios
mkdir -p "$scenarios/sub"
touch "$scenarios/a.QRX" "$scenarios/b.qrx" "$scenarios/notes.txt"
completion=$share/bash-completion/completions/velm
cases=(
  "velm ren|render"
  "velm in|info"
  "velm help re|render"
  "velm --ver|--version"
  "velm render --fr|--frames"
  "velm info --|--help --json --quiet"
  "velm pack --q|--quiet"
  "velm info $scenarios/|$scenarios/a.QRX $scenarios/b.qrx $scenarios/sub"
  "velm render $scenarios/a.QRX --frames $scenarios/|$scenarios/sub"
  "velm render $scenarios/a.QRX --wav $scenarios/n|$scenarios/notes.txt"
  "velm pack -o $scenarios/n|$scenarios/notes.txt"
  "velm render $scenarios/a.QRX --seconds |"
  "velm render --reduce $scenarios/|$scenarios/a.QRX $scenarios/b.qrx $scenarios/sub"
)
for library in /usr/share/bash-completion/bash_completion ""; do
  for case in "${cases[@]}"; do
    line=${case%%|*}
    want=${case#*|}
    got=$(PATH="$prefix/bin:$PATH" bash --norc --noprofile -c '
      [ -n "$1" ] && source "$1"
      source "$2"
      read -r -a COMP_WORDS <<<"$3"
      [ "${3: -1}" = " " ] && COMP_WORDS+=("")
      COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
      COMP_LINE=$3 COMP_POINT=${#3}
      _velm velm "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
      printf "%s\n" "${COMPREPLY[@]}" | sort | paste -sd " "' _ "$library" "$completion" "$line")
    [ "$got" = "$want" ] || fail "completing '$line'${library:+ with bash-completion}: '$got', not '$want'"
  done
done
echo "installed: programs at $version, man pages, metainfo, desktop entry, MIME type $type," \
     "icons, completion, documentation"
