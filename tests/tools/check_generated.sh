#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# velm check over the bundled demo and over generated scenarios, against what a render of
# each does: no error from the play where the render does not beep, and an error wherever it
# beeps. Scripts that read the keys are left out (the check answers every wait for a key).
# usage: check_generated.sh VELM SCENARIO_MAKER DEMO COUNT
set -euo pipefail
velm=$1
maker=$2
demo=$3
count=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check over generated scenarios: $*" >&2; exit 1; }

"$velm" check "$demo" > "$work/demo.out" || fail "the demo has errors: $(cat "$work/demo.out")"
grep -F -x -q -- "$demo: 0 errors, 0 warnings" "$work/demo.out" ||
  fail "the demo has findings: $(cat "$work/demo.out")"

python3 "$maker" "$work/made" "$count" > /dev/null
compared=0
for dir in "$work"/made/*/; do
  "$velm" pack -q "$dir/scenario.manifest" -o "$dir/s.QRX" 2> /dev/null || continue
  grep -q 'k[AS]' "$dir/script.vlm" && continue
  set +e
  "$velm" render "$dir/s.QRX" --seconds 60 --state "$dir/state.json" 2> /dev/null
  status=$?
  "$velm" check "$dir/s.QRX" --json > "$dir/check.json"
  set -e
  [ "$status" -eq 0 ] || [ "$status" -eq 3 ] || fail "$dir: render failed ($status)"
  python3 - "$dir/state.json" "$dir/check.json" <<'PY' || fail "$dir: $(cat "$dir/check.json")"
import json, sys
beeps = json.load(open(sys.argv[1]))["beeps"]
findings = json.load(open(sys.argv[2]))
errors = [f for f in findings if f["severity"] == "error"]
played = [f for f in errors if f["rule"] in ("ret-without-call", "no-such-line-mode")]
if beeps == 0 and played:
    sys.exit("no beep in the render, but the check reports %s" % played)
if beeps > 0 and not errors:
    sys.exit("the render beeps %d times, the check finds no error" % beeps)
PY
  compared=$((compared + 1))
done
[ "$compared" -gt 0 ] || fail "no scenario compared"
echo "check over generated scenarios: $compared compared with their renders"
