#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs clang-tidy with the checks of .clang-tidy over every source file under src/ that the
# build tree compiles (its compile_commands.json), in parallel; generated files in the build
# tree (moc, resources) are left out. Fails on any warning.
# usage: [JOBS=N] scripts/run-clang-tidy.sh [BUILD_DIR]   (N parallel runs, default: all cores)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[ -f "$build/compile_commands.json" ] ||
  { echo "tidy: no $build/compile_commands.json; configure the build first"; exit 2; }
python3 - "$build/compile_commands.json" "$PWD/src/" <<'PY' | xargs -0 -r -P "${JOBS:-$(nproc)}" -n 1 clang-tidy -p "$build" --quiet
import json, os, sys
entries = json.load(open(sys.argv[1]))
files = sorted({os.path.realpath(os.path.join(e["directory"], e["file"])) for e in entries})
sys.stdout.write("".join(f + "\0" for f in files if f.startswith(sys.argv[2])))
PY
echo "tidy: no warnings"
