#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Release notes from CHANGELOG.md, the one place they are written.

  release_notes.py metainfo CHANGELOG TEMPLATE OUTPUT
      TEMPLATE with @RELEASES@ replaced by an AppStream <releases> element.
  release_notes.py debian CHANGELOG OUTPUT PACKAGE MAINTAINER
      The changelog in the form Debian's tools read.
  release_notes.py newest CHANGELOG
      Prints the newest release's version and date.

A release is a heading "## VERSION — YYYY-MM-DD" (an ASCII '-' works too, and the version
may stand in brackets); "## Unreleased" and text before the first release are left out.
Under a release, "### Kind" headings (Added, Changed, Fixed, ...) hold "- item" lines whose
indented continuation lines belong to the item.
"""
import datetime
import re
import sys
import textwrap
from dataclasses import dataclass, field
from xml.sax.saxutils import escape

RELEASE = re.compile(r"^## \[?(\d[0-9A-Za-z.+~]*)\]? [—-] (\d{4}-\d{2}-\d{2})\s*$")
UNRELEASED = re.compile(r"^## \[?Unreleased\]?\s*$", re.IGNORECASE)
KIND = re.compile(r"^### (.+?)\s*$")


@dataclass
class Release:
    version: str
    date: datetime.date
    kinds: list = field(default_factory=list)  # (kind, [item, ...])


def plain(text):
    """Markdown inline markup as plain text: code spans and emphasis lose their marks."""
    text = re.sub(r"`([^`]*)`", r"\1", text)
    text = re.sub(r"\*\*([^*]+)\*\*", r"\1", text)
    return re.sub(r"\[([^\]]+)\]\([^)]*\)", r"\1", text)


def parse(path):
    releases = []
    current = None
    with open(path, encoding="utf-8") as changelog:
        for number, line in enumerate(changelog, 1):
            line = line.rstrip("\n")
            if line.startswith("## "):
                match = RELEASE.match(line)
                if match:
                    date = datetime.date.fromisoformat(match.group(2))
                    current = Release(match.group(1), date)
                    releases.append(current)
                elif UNRELEASED.match(line):
                    current = None
                else:
                    sys.exit(f"{path}:{number}: not a release heading: {line}")
            elif current is None:
                continue
            elif KIND.match(line):
                current.kinds.append((KIND.match(line).group(1), []))
            elif line.startswith("- "):
                if not current.kinds:
                    sys.exit(f"{path}:{number}: an item before any ### heading")
                current.kinds[-1][1].append(line[2:].strip())
            elif line.startswith("  ") and line.strip() and current.kinds and current.kinds[-1][1]:
                items = current.kinds[-1][1]
                items[-1] += " " + line.strip()
            elif line.strip():
                sys.exit(f"{path}:{number}: neither a heading nor an item: {line}")
    if not releases:
        sys.exit(f"{path}: no release heading '## VERSION — YYYY-MM-DD'")
    return releases


def metainfo_releases(releases):
    lines = ["<releases>"]
    for release in releases:
        lines.append(f'    <release version="{release.version}" date="{release.date.isoformat()}">')
        lines.append("      <description>")
        for kind, items in release.kinds:
            lines.append(f"        <p>{escape(kind)}:</p>")
            lines.append("        <ul>")
            lines.extend(f"          <li>{escape(plain(item))}</li>" for item in items)
            lines.append("        </ul>")
        lines.append("      </description>")
        lines.append("    </release>")
    lines.append("  </releases>")
    return "\n".join(lines)


def debian_changelog(releases, package, maintainer):
    entries = []
    for index, release in enumerate(releases):
        lines = [f"{package} ({release.version}) unstable; urgency=medium", ""]
        for kind, items in release.kinds:
            lines.append(f"  * {kind}:")
            for item in items:
                lines.extend(textwrap.wrap(plain(item), width=78, initial_indent="    - ",
                                           subsequent_indent="      ", break_on_hyphens=False))
        # Midday UTC, the same day in every time zone. Debian's tools want each entry later
        # than the one below it: releases of one day are set a minute apart.
        newer_that_day = sum(1 for newer in releases[:index] if newer.date == release.date)
        stamp = datetime.datetime.combine(release.date, datetime.time(12),
                                          datetime.timezone.utc)
        stamp -= datetime.timedelta(minutes=newer_that_day)
        lines += ["", f" -- {maintainer}  {stamp.strftime('%a, %d %b %Y %H:%M:%S +0000')}"]
        entries.append("\n".join(lines) + "\n")
    return "\n".join(entries)


def write(path, text):
    with open(path, "w", encoding="utf-8", newline="\n") as output:
        output.write(text)


def main(argv):
    if len(argv) == 5 and argv[1] == "metainfo":
        with open(argv[3], encoding="utf-8") as template:
            text = template.read()
        if "@RELEASES@" not in text:
            sys.exit(f"{argv[3]}: no @RELEASES@ to replace")
        write(argv[4], text.replace("@RELEASES@", metainfo_releases(parse(argv[2]))))
    elif len(argv) == 6 and argv[1] == "debian":
        write(argv[3], debian_changelog(parse(argv[2]), argv[4], argv[5]))
    elif len(argv) == 3 and argv[1] == "newest":
        newest = parse(argv[2])[0]
        print(newest.version, newest.date.isoformat())
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
