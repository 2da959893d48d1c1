#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# scripts/release.sh in a scratch clone of the checkout: a release moves "Unreleased" to the
# version, sets project() and tags the commit; a release that makes no sense changes nothing.
# usage: release_script_check.sh SOURCE_DIR
set -euo pipefail
source=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export LC_ALL=C.UTF-8 GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1
export GIT_AUTHOR_NAME=Tester GIT_AUTHOR_EMAIL=tester@example.org
export GIT_COMMITTER_NAME=Tester GIT_COMMITTER_EMAIL=tester@example.org

fail() { echo "release script: $*"; exit 1; }
git -C "$source" rev-parse --git-dir >/dev/null 2>&1 || { echo "not a git checkout"; exit 77; }

repo=$scratch/repo
git clone -q "$source" "$repo"
cp "$source/scripts/release.sh" "$repo/scripts/release.sh"
cp "$source/CMakeLists.txt" "$repo/CMakeLists.txt"
cd "$repo"
git tag -l | xargs -r git tag -d >/dev/null
# A changelog with something unreleased above the last release.
changelog() {
  printf '# Changelog\n\nIntroduction.\n\n'
  [ "$1" = none ] || printf '## %s\n\n' "$1"
  [ "$2" = items ] && printf '### Added\n- A new thing, written\n  over two lines.\n\n'
  printf '## 0.4.0 — 2026-12-20\n\n### Added\n- The last release.\n'
}
changelog Unreleased items >CHANGELOG.md
git commit -q -am "Scratch state"
start=$(git rev-parse HEAD)

# Each refusal leaves the commit, the files and the tags as they were.
refuse() {
  local why=$1
  shift
  if "$@" >"$scratch/out" 2>&1; then fail "release $why: succeeded"; fi
  [ "$(git rev-parse HEAD)" = "$(cat "$scratch/head")" ] || fail "release $why: made a commit"
  [ "$(git tag -l)" = "$(cat "$scratch/tags")" ] || fail "release $why: made a tag: $(git tag -l)"
  git diff --quiet HEAD -- CHANGELOG.md CMakeLists.txt || fail "release $why: changed the files"
  grep -q "^release: " "$scratch/out" || fail "release $why: no reason given: $(cat "$scratch/out")"
}
git rev-parse HEAD >"$scratch/head"
: >"$scratch/tags"
refuse "of a bad version" scripts/release.sh 1.x
refuse "with a bad date" scripts/release.sh 0.5.0 2027-13-40
refuse "of an older version" scripts/release.sh 0.3.9
refuse "of the same version" scripts/release.sh 0.4.0
echo "edit" >>README.md
refuse "from a changed tree" scripts/release.sh 0.5.0
git checkout -q README.md
for state in "none items" "Unreleased empty" "[Unreleased] empty"; do
  changelog $state >CHANGELOG.md
  git commit -q -am "Scratch: $state"
  git rev-parse HEAD >"$scratch/head"
  refuse "with '$state'" scripts/release.sh 0.5.0
done
changelog "[Unreleased]" items >CHANGELOG.md
git commit -q -am "Scratch: unreleased items again"
git rev-parse HEAD >"$scratch/head"
git tag v0.5.0
echo v0.5.0 >"$scratch/tags"
refuse "with the tag there" scripts/release.sh 0.5.0
git tag -d v0.5.0 >/dev/null
: >"$scratch/tags"

scripts/release.sh 0.5.0 2027-01-02 >"$scratch/out" || fail "the release failed: $(cat "$scratch/out")"
[ "$(git rev-list --count "$(cat "$scratch/head")..HEAD")" = 1 ] || fail "not one release commit"
[ -z "$(git status --porcelain --untracked-files=no)" ] || fail "the release left changes"
[ "$(git cat-file -t v0.5.0)" = tag ] || fail "v0.5.0 is not an annotated tag"
[ "$(git rev-parse 'v0.5.0^{commit}')" = "$(git rev-parse HEAD)" ] || fail "v0.5.0 is not HEAD"
grep -qx '## 0.5.0 — 2027-01-02' CHANGELOG.md || fail "CHANGELOG.md has no heading for 0.5.0"
if grep -qi 'unreleased' CHANGELOG.md; then fail "CHANGELOG.md keeps an Unreleased heading"; fi
grep -qx -- '- A new thing, written' CHANGELOG.md || fail "the released items are gone"
grep -q '^project(WinVELM VERSION 0.5.0 ' CMakeLists.txt || fail "project() is not at 0.5.0"
# The release notes script reads the released changelog as the newest release.
[ "$(python3 "$source/packaging/release_notes.py" newest CHANGELOG.md)" = "0.5.0 2027-01-02" ] ||
  fail "release_notes.py does not see 0.5.0 as the newest release"
git rev-parse HEAD >"$scratch/head"
echo v0.5.0 >"$scratch/tags"
refuse "a second time" scripts/release.sh 0.5.1
[ "$(git rev-list --count "$start..HEAD")" -ge 1 ] || fail "lost the history"
echo "release script: ok"
