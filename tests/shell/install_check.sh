#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the desktop integration files.
# usage: install_check.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
DESTDIR="" cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "install: $*"; exit 1; }
for file in bin/winvelm bin/velm share/applications/winvelm.desktop \
            share/mime/packages/winvelm-scenario.xml \
            share/icons/hicolor/scalable/apps/winvelm.svg \
            share/icons/hicolor/48x48/apps/winvelm.png \
            share/icons/hicolor/256x256/apps/winvelm.png; do
  [ -e "$prefix/$file" ] || fail "missing $file"
done
[ -x "$prefix/bin/winvelm" ] || fail "winvelm is not executable"
desktop=$prefix/share/applications/winvelm.desktop
grep -qx 'Exec=winvelm %f' "$desktop" || fail "the desktop entry does not pass the file to winvelm"
grep -qx 'Icon=winvelm' "$desktop" || fail "the desktop entry names another icon"
type=$(sed -n 's/.*mime-type type="\([^"]*\)".*/\1/p' "$prefix/share/mime/packages/winvelm-scenario.xml")
grep -q "^MimeType=.*$type;" "$desktop" || fail "the desktop entry does not claim $type"
if command -v update-mime-database >/dev/null; then
  grep -q ":$type:\*\.qrx$" "$prefix/share/mime/globs2" || fail "the MIME cache does not map *.qrx"
fi
echo "installed: programs, desktop entry, MIME type $type for *.qrx, icons"
