#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The JSON that velm prints (info --json, render --state, check --json) against the schemas
in docs/schemas: real outputs are valid, each field of the schemas is described, and outputs
with a field missing, an unknown field or a value of the wrong kind are not valid.

Usage: json_schema_check.py VELM DEMO.QRX SCHEMA_DIR
"""

import copy
import json
import os
import pathlib
import subprocess
import sys
import tempfile

import jsonschema

VELM, DEMO, SCHEMAS = sys.argv[1], sys.argv[2], pathlib.Path(sys.argv[3])
ENV = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C.UTF-8"}
failures = []


def fail(message):
    failures.append(message)
    print("FAIL:", message)


def velm(*args, status=(0,)):
    run = subprocess.run([VELM, *args], capture_output=True, env=ENV, timeout=120)
    if run.returncode not in status:
        fail(f"velm {' '.join(args)}: exit {run.returncode}: {run.stderr.decode(errors='replace')}")
    return run.stdout


def load_schema(name):
    schema = json.loads((SCHEMAS / name).read_text())
    jsonschema.Draft202012Validator.check_schema(schema)
    return jsonschema.Draft202012Validator(schema)


def undescribed(node, where):
    """Every property, definition and the schema itself carry a description."""
    missing = []
    if isinstance(node, dict):
        for key in ("properties", "$defs"):
            for name, sub in node.get(key, {}).items():
                if "description" not in sub:
                    missing.append(f"{where}/{key}/{name}")
        for key, sub in node.items():
            missing += undescribed(sub, f"{where}/{key}")
    elif isinstance(node, list):
        for i, sub in enumerate(node):
            missing += undescribed(sub, f"{where}/{i}")
    return missing


def expect_valid(validator, name, document):
    errors = sorted(validator.iter_errors(document), key=str)
    for error in errors[:3]:
        fail(f"{name}: {error.message} at {list(error.absolute_path)}")


def expect_invalid(validator, name, document):
    if validator.is_valid(document):
        fail(f"{name}: accepted, though it is wrong")


def mutations(document, path):
    """Copies of the document: the object at `path` without its first field, with an unknown
    field, and with its first field's value replaced by one of another kind."""
    def at(doc):
        for key in path:
            doc = doc[key]
        return doc
    first = next(iter(at(document)))
    dropped, added, retyped = (copy.deepcopy(document) for _ in range(3))
    del at(dropped)[first]
    at(added)["surprise"] = 1
    value = at(retyped)[first]
    at(retyped)[first] = "text" if not isinstance(value, str) else 12
    return {"without " + first: dropped, "with an unknown field": added,
            first + " of another kind": retyped}


def main():
    schemas = {name: load_schema(name)
               for name in ("info.schema.json", "state.schema.json", "check.schema.json")}
    for name in schemas:
        for where in undescribed(json.loads((SCHEMAS / name).read_text()), name):
            fail(f"{where} has no description")
    info, state, check = (schemas[n] for n in
                          ("info.schema.json", "state.schema.json", "check.schema.json"))

    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        not_qrx = tmp / "not.QRX"
        not_qrx.write_text("plain text")
        (tmp / "ends.vlm").write_text("j4 \\\n")
        (tmp / "ends.manifest").write_text("clock 60\nscript ends.vlm\n")
        velm("pack", str(tmp / "ends.manifest"), "-o", str(tmp / "ends.QRX"), "-q")
        ends = str(tmp / "ends.QRX")

        one = json.loads(velm("info", DEMO, "--json"))
        several = json.loads(velm("info", DEMO, str(tmp / "missing.QRX"), str(not_qrx), "--json",
                                  status=(2,)))
        failed = json.loads(velm("info", str(not_qrx), "--json", status=(2,)))
        if len(several) != 3 or "error" not in several[1] or "error" not in several[2]:
            fail(f"info of three files: {several}")
        for name, document in (("info", one), ("info of three", several),
                               ("info of a file that does not load", failed)):
            expect_valid(info, name, document)
        for name, document in mutations(one, []).items():
            expect_invalid(info, "info " + name, document)
        for name, document in mutations(one, ["images", 0]).items():
            expect_invalid(info, "info image " + name, document)
        for name, document in mutations(several, [1]).items():
            expect_invalid(info, "info failure " + name, document)

        for file, seconds in ((DEMO, "2"), (ends, "1")):
            record = json.loads(velm("render", file, "--seconds", seconds, "--state", "-", "-q",
                                     status=(0, 3)))
            expect_valid(state, f"state of {file}", record)
            for name, document in mutations(record, []).items():
                expect_invalid(state, "state " + name, document)

        for file, status in ((DEMO, (0,)), (ends, (1,)), (str(not_qrx), (2,)),
                             (str(tmp / "missing.QRX"), (2,))):
            findings = json.loads(velm("check", file, "--json", status=status))
            if not findings:
                fail(f"check of {file} found nothing")
                continue
            expect_valid(check, f"check of {file}", findings)
            for name, document in mutations(findings, [0]).items():
                expect_invalid(check, f"check finding {name}", document)

    if failures:
        print(f"{len(failures)} failures")
        return 1
    print("every output matches its schema")
    return 0


if __name__ == "__main__":
    sys.exit(main())
