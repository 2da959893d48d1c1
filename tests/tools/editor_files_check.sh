#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The editor files parse: the TextMate grammar as JSON, the highlighting definition as XML,
# and the Vim syntax file in Vim (when Vim is installed) without an error, highlighting a
# command as a command.
# usage: editor_files_check.sh EDITORS_DIR
set -euo pipefail
dir=$1
fail() { echo "editor files: $*" >&2; exit 1; }
python3 -c 'import json,sys; json.load(open(sys.argv[1]))' "$dir/velm.tmLanguage.json" ||
  fail "the TextMate grammar is not JSON"
python3 -c 'import sys, xml.etree.ElementTree as E; E.parse(sys.argv[1])' "$dir/velm.xml" ||
  fail "the highlighting definition is not XML"
vim=$(command -v vim || command -v vim.tiny || true)
if [ -z "$vim" ]; then
  echo "editor files: no vim, the Vim syntax file is not run"
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'pal0 d1 ; a comment\r\n#3 goff \\\r\n' > "$work/s.vlm"
HOME=$work XDG_CONFIG_HOME=$work "$vim" -u NONE -i NONE -N -es \
  --cmd "set rtp^=$dir/vim" \
  -c 'syntax on' -c "edit $work/s.vlm" -c 'set filetype=velm' \
  -c "redir! > $work/out" \
  -c 'echo &filetype synIDattr(synID(1, 1, 1), "name") synIDattr(synID(1, 10, 1), "name") synIDattr(synID(2, 1, 1), "name") synIDattr(synID(2, 5, 1), "name")' \
  -c 'redir END' -c 'qa!' </dev/null || fail "vim failed on the syntax file"
read -r got < <(tr -d '\n' < "$work/out" | sed 's/^ *//') || true
[ "$got" = "velm velmCommand velmComment velmLabel velmCommand" ] ||
  fail "vim highlights '$got'"
echo "editor files: all parse"
