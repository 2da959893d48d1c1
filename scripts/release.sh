#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes a release in the local repository: CHANGELOG.md's "Unreleased" section becomes
# "VERSION — DATE", project() in CMakeLists.txt takes VERSION, both are committed, and the
# commit gets the annotated tag vVERSION. Nothing is pushed.
# usage: scripts/release.sh VERSION [YYYY-MM-DD]   (the date defaults to today, UTC)
set -euo pipefail
cd "$(dirname "$0")/.."

fail() { echo "release: $*" >&2; exit 1; }
[ $# -ge 1 ] && [ $# -le 2 ] || fail "usage: scripts/release.sh VERSION [YYYY-MM-DD]"
version=$1
date=${2:-$(date -u +%F)}
[[ $version =~ ^[0-9]+\.[0-9]+(\.[0-9]+)?$ ]] || fail "'$version' is not a version like 1.2.3"
[[ $date =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}$ ]] && date -u -d "$date" >/dev/null 2>&1 ||
  fail "'$date' is not a date YYYY-MM-DD"
tag=v$version

git rev-parse --git-dir >/dev/null 2>&1 || fail "not in a git checkout"
[ -z "$(git status --porcelain --untracked-files=no)" ] ||
  fail "the working tree has uncommitted changes; commit or stash them first"
if git rev-parse -q --verify "refs/tags/$tag" >/dev/null; then fail "the tag $tag exists"; fi

heading=$(grep -nE '^## \[?Unreleased\]?[[:space:]]*$' CHANGELOG.md || true)
[ -n "$heading" ] || fail "CHANGELOG.md has no '## Unreleased' section to release"
[ "$(wc -l <<<"$heading")" = 1 ] || fail "CHANGELOG.md has more than one 'Unreleased' section"
line=${heading%%:*}
# The section holds at least one item before the next release heading.
items=$(sed -n "$((line + 1)),\$p" CHANGELOG.md | sed '/^## /,$d' | grep -c '^- ' || true)
[ "$items" -gt 0 ] || fail "the 'Unreleased' section of CHANGELOG.md lists nothing"
previous=$(sed -n "$((line + 1)),\$p" CHANGELOG.md | grep -m1 -oE '^## \[?[0-9][^] ]*' | tr -d '#[ ' || true)
if [ -n "$previous" ] && [ "$(printf '%s\n%s\n' "$previous" "$version" | sort -V | tail -1)" != "$version" ] ||
   [ "$previous" = "$version" ]; then
  fail "$version does not come after the last release, $previous"
fi

grep -qE '^project\(WinVELM VERSION [0-9.]+ ' CMakeLists.txt ||
  fail "CMakeLists.txt has no 'project(WinVELM VERSION ...' line"
sed -i "${line}s/.*/## $version — $date/" CHANGELOG.md
sed -i -E "s/^project\(WinVELM VERSION [0-9.]+ /project(WinVELM VERSION $version /" CMakeLists.txt

git commit -q -m "Release $version" -- CHANGELOG.md CMakeLists.txt
git tag -a "$tag" -m "WinVELM $version"
echo "release: committed $(git rev-parse --short HEAD) and tagged $tag; push both when ready:"
echo "  git push origin HEAD $tag"
