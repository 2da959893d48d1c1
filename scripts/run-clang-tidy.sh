#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs clang-tidy with the checks of .clang-tidy over every source file under src/ that the
# build tree compiles (its compile_commands.json), in parallel; generated files in the build
# tree (moc, resources) are left out. Fails on any warning.
# usage: [JOBS=N] scripts/run-clang-tidy.sh [BUILD_DIR]   (N parallel runs, default: all cores)
set -euo pipefail
build=${1:+$(realpath "$1")}
cd "$(dirname "$0")/.."
build=${build:-$PWD/build}
[ -f "$build/compile_commands.json" ] ||
  { echo "tidy: no $build/compile_commands.json; configure the build first"; exit 2; }
# Each file's findings, without the count of warnings clang-tidy found (and hid) in headers
# outside the filter; the exit status is clang-tidy's.
lint_one='set -o pipefail
clang-tidy -p "$0" --quiet "$1" 2>&1 | { grep -Ev "^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$" || true; }'
python3 - "$build/compile_commands.json" "$PWD/src/" <<'PY' | xargs -0 -r -P "${JOBS:-$(nproc)}" -n 1 bash -c "$lint_one" "$build"
import json, os, sys
entries = json.load(open(sys.argv[1]))
files = sorted({os.path.realpath(os.path.join(e["directory"], e["file"])) for e in entries})
sys.stdout.write("".join(f + "\0" for f in files if f.startswith(sys.argv[2])))
PY
echo "tidy: no warnings"
