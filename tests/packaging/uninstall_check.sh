#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# An install into a prefix and its uninstall (packaging/uninstall.cmake, what
# `cmake --build BUILD --target uninstall` runs): into an empty prefix, nothing is left, not
# even the caches the install made; beside another program's MIME type and desktop entry,
# those stay and the caches are made anew without this program's type.
# usage: uninstall_check.sh BUILD_DIR UNINSTALL_SCRIPT
set -euo pipefail
build=$(cd "$1" && pwd)
uninstall=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export LC_ALL=C.UTF-8 XDG_DATA_DIRS=/usr/share
unset DESTDIR

fail() { echo "uninstall: $*"; exit 1; }
for tool in update-mime-database update-desktop-database; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup-debian.sh installs it)"
done

# The install with its own list of files (the build tree's list is shared with other tests).
install_into() {
  cat >"$scratch/install.cmake" <<CMAKE
set(CMAKE_INSTALL_PREFIX "$1")
include("$build/cmake_install.cmake")
string(REPLACE ";" "\n" files "\${CMAKE_INSTALL_MANIFEST_FILES}")
file(WRITE "$2" "\${files}")
CMAKE
  cmake -P "$scratch/install.cmake" >/dev/null || fail "the install into $1 failed"
}

# An empty prefix: all of it goes.
empty=$scratch/empty
mkdir "$empty"
install_into "$empty" "$scratch/empty.txt"
[ -f "$empty/share/mime/mime.cache" ] || fail "the install made no MIME cache to undo"
[ -f "$empty/share/applications/mimeinfo.cache" ] || fail "the install made no desktop cache to undo"
cmake -DMANIFEST="$scratch/empty.txt" -P "$uninstall" >/dev/null || fail "the uninstall failed"
left=$(cd "$empty" && find . -mindepth 1)
[ -z "$left" ] || fail "the uninstall left in an empty prefix: $left"

# A prefix with another program in it.
shared=$scratch/shared
mkdir -p "$shared/share/mime/packages" "$shared/share/applications"
cat >"$shared/share/mime/packages/other.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
  <mime-type type="application/x-other-thing"><glob pattern="*.oth"/></mime-type>
</mime-info>
XML
printf '[Desktop Entry]\nType=Application\nName=Other\nExec=other %%f\nMimeType=application/x-other-thing;\n' \
  >"$shared/share/applications/other.desktop"
update-mime-database "$shared/share/mime" >/dev/null 2>&1
install_into "$shared" "$scratch/shared.txt"
grep -q 'x-velm-scenario' "$shared/share/mime/globs2" || fail "the install did not add its type to the cache"
cmake -DMANIFEST="$scratch/shared.txt" -P "$uninstall" >/dev/null || fail "the uninstall failed"
while read -r file; do
  [ ! -e "$file" ] || fail "the uninstall left $file"
done <"$scratch/shared.txt"
[ -f "$shared/share/mime/packages/other.xml" ] && [ -f "$shared/share/applications/other.desktop" ] ||
  fail "the uninstall removed the other program's files"
grep -q ':application/x-other-thing:\*\.oth$' "$shared/share/mime/globs2" ||
  fail "the MIME cache lost the other program's type"
if grep -rq 'velm' "$shared/share/mime" "$shared/share/applications"; then
  fail "the caches still name this program: $(grep -rl velm "$shared/share/mime" "$shared/share/applications")"
fi
[ ! -e "$shared/bin" ] || fail "the uninstall left the folder bin"
echo "uninstall: an empty prefix is empty again; another program's entries stay, the caches renewed"
