#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""One version and one set of release notes: project(), velm --version, winvelm --version,
CHANGELOG.md, the metainfo's releases and the Debian changelog of a build tree agree.

usage: release_notes_check.py SOURCE_DIR BUILD_DIR VERSION VELM WINVELM|"" METAINFO
"""
import datetime
import gzip
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

HEADING = re.compile(r"^## \[?(\d[^\] ]*)\]? [—-] (\d{4}-\d{2}-\d{2})$")


def fail(message):
    sys.exit(f"release notes: {message}")


def changelog_releases(path):
    """[(version, date, {kind: item count})] in the file's order."""
    releases = []
    with open(path, encoding="utf-8") as changelog:
        for line in changelog:
            line = line.rstrip("\n")
            match = HEADING.match(line)
            if match:
                releases.append((match.group(1), match.group(2), {}))
            elif line.startswith("## "):
                if not re.match(r"^## \[?Unreleased\]?$", line, re.IGNORECASE):
                    fail(f"CHANGELOG.md: a heading that is neither a release nor Unreleased: {line}")
                releases.append(None)
            elif line.startswith("### ") and releases and releases[-1]:
                kind = line[4:]
                releases[-1][2][kind] = 0
            elif line.startswith("- ") and releases and releases[-1] and releases[-1][2]:
                kinds = releases[-1][2]
                kinds[list(kinds)[-1]] += 1
    return [release for release in releases if release]


def version_of(program):
    run = subprocess.run([program, "--version"], capture_output=True, text=True,
                         env=dict(os.environ, QT_QPA_PLATFORM="offscreen"), check=False)
    if run.returncode != 0:
        fail(f"{program} --version: exit {run.returncode}: {run.stderr}")
    return run.stdout.strip()


def metainfo_releases(path):
    root = ET.parse(path).getroot()
    releases = []
    for release in root.iterfind("releases/release"):
        kinds = {}
        kind = None
        for element in release.find("description"):
            if element.tag == "p":
                kind = element.text.rstrip(":")
            elif element.tag == "ul":
                kinds[kind] = len(element.findall("li"))
        releases.append((release.get("version"), release.get("date"), kinds))
    return root, releases


def debian_entries(build):
    """[(version, YYYY-MM-DD)] as dpkg-parsechangelog reads the changelog."""
    with gzip.open(os.path.join(build, "packaging", "changelog.gz"), "rt", encoding="utf-8") as file:
        text = file.read()
    for number, line in enumerate(text.splitlines(), 1):
        if len(line) > 80 and line.startswith("  "):
            fail(f"changelog.gz:{number}: a change line longer than 80 columns")
    with tempfile.TemporaryDirectory() as scratch:
        plain = os.path.join(scratch, "changelog")
        with open(plain, "w", encoding="utf-8") as file:
            file.write(text)
        run = subprocess.run(["dpkg-parsechangelog", "-l", plain, "--format", "rfc822", "--all"],
                             capture_output=True, text=True, check=False)
    if run.returncode != 0 or run.stderr.strip():
        fail(f"dpkg-parsechangelog: {run.stderr}")
    entries = []
    for stanza in run.stdout.strip().split("\n\n"):
        fields = dict(line.split(": ", 1) for line in stanza.splitlines() if ": " in line and
                      not line.startswith(" "))
        if fields.get("Source") != "winvelm":
            fail(f"the Debian changelog names the package '{fields.get('Source')}'")
        stamp = datetime.datetime.fromtimestamp(int(fields["Timestamp"]), datetime.timezone.utc)
        entries.append((fields["Version"], stamp.date().isoformat()))
    return entries


def main(argv):
    if len(argv) != 7:
        sys.exit(__doc__)
    source, build, version, velm, winvelm, metainfo = argv[1:]
    releases = changelog_releases(os.path.join(source, "CHANGELOG.md"))
    if not releases:
        fail("CHANGELOG.md has no release")
    for newer, older in zip(releases, releases[1:]):
        later = subprocess.run(["dpkg", "--compare-versions", newer[0], "gt", older[0]],
                               check=False).returncode == 0
        if not later or newer[1] < older[1]:
            fail(f"CHANGELOG.md: {newer[0]} ({newer[1]}) is not after {older[0]} ({older[1]})")
    newest = releases[0][0]
    if newest != version:
        fail(f"project() says {version}, CHANGELOG.md's newest release is {newest}")
    for program in filter(None, [velm, winvelm]):
        name = os.path.basename(program)
        if version_of(program) != f"{name} {version}":
            fail(f"{name} --version says '{version_of(program)}', not '{name} {version}'")

    root, published = metainfo_releases(metainfo)
    if published != releases:
        fail(f"the metainfo's releases {published} are not CHANGELOG.md's {releases}")
    for image in root.iterfind("screenshots/screenshot/image"):
        if f"/v{version}/" not in image.text:
            fail(f"screenshot {image.text} is not the one of the release tag v{version}")

    debian = debian_entries(build)
    if debian != [(v, d) for v, d, _ in releases]:
        fail(f"the Debian changelog's entries {debian} are not CHANGELOG.md's releases")
    print(f"release notes: {len(releases)} releases, newest {version}, agree everywhere")


if __name__ == "__main__":
    main(sys.argv)
