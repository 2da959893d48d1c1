#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""velm(1)'s MANIFEST section from the text `velm pack --help` prints, so that the page and
the program describe the manifest in the same words.

  manifest_man.py PAGE.scd PACK_HELP OUTPUT.scd

The help's manifest part begins at the paragraph "The manifest is ..."; in it, lines of two
spaces, a directive and its description (continued below at the description's column) become
scdoc definitions, "  - " lines list items, and the lines after "Example:" a literal block.
The line MARK in PAGE.scd is replaced by the result.
"""
import re
import sys

MARK = "; The MANIFEST section is made from `velm pack --help` when the page is built."
DIRECTIVE = re.compile(r"^  (\S.*?)(?:\s{2,}(\S.*))?$")


def escape(text):
    return re.sub(r"([*_\\])", r"\\\1", text)


def markup_directive(syntax):
    """'image FILE.png [palette NAME]': words in lower case bold, placeholders underlined."""
    def word(match):
        token = match.group(0)
        if re.fullmatch(r"[a-z][a-z-]*", token):
            return f"*{token}*"
        if re.fullmatch(r"[A-Z][A-Z0-9]*(\.[a-z]+)?", token):
            return f"_{escape(token)}_"
        return escape(token)
    return re.sub(r"[A-Za-z][A-Za-z0-9.-]*", word, syntax)


def manifest_part(help_text):
    lines = help_text.splitlines()
    for start, line in enumerate(lines):
        if line.startswith("The manifest is"):
            return lines[start:]
    sys.exit("velm pack --help has no paragraph 'The manifest is ...'")


def convert(lines):
    out = []
    paragraph = []
    definition = None  # [syntax, [description words]]
    literal = False

    def flush():
        nonlocal definition
        if paragraph:
            out.extend([escape(" ".join(paragraph)), ""])
            paragraph.clear()
        if definition:
            out.extend([markup_directive(definition[0]), "\t" + escape(" ".join(definition[1])),
                        ""])
            definition = None

    for line in lines:
        if literal:
            if line.strip():
                out.append(line[2:].replace("\\", "\\\\"))
            continue
        if not line.strip():
            flush()
        elif line.strip() == "Example:":
            flush()
            out.extend(["For example:", "", "```"])
            literal = True
        elif line.startswith("  - "):
            flush()
            out.append("- " + escape(line[4:].strip()))
        elif line.startswith("    ") and out and out[-1].startswith("- ") and not definition:
            out[-1] += " " + escape(line.strip())
        elif line.startswith("  ") and definition and re.match(r"^ {6,}\S", line):
            definition[1].append(line.strip())
        elif line.startswith("  ") and not line.startswith("   "):
            flush()
            syntax, description = DIRECTIVE.match(line).groups()
            definition = [syntax, [description] if description else []]
        else:
            if out and out[-1].startswith("- "):
                out.append("")
            if definition:
                flush()
            paragraph.append(line.strip())
    flush()
    if literal:
        out.append("```")
    return "\n".join(out).rstrip("\n")


def main(argv):
    if len(argv) != 4:
        sys.exit(__doc__)
    with open(argv[1], encoding="utf-8") as page:
        source = page.read()
    with open(argv[2], encoding="utf-8") as help_file:
        section = convert(manifest_part(help_file.read()))
    if source.count(MARK) != 1:
        sys.exit(f"{argv[1]}: the line '{MARK}' must appear once")
    with open(argv[3], "w", encoding="utf-8") as output:
        output.write(source.replace(MARK, section))


if __name__ == "__main__":
    main(sys.argv)
