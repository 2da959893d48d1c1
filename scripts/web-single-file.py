#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the browser player as one page that needs no server: index.html with the engine
(velm.js built with its WebAssembly inside), the demo and player.js in it.

usage: web-single-file.py INDEX_HTML VELM_JS PLAYER_JS DEMO_QRX OUT_HTML
"""

import base64
import sys


def inline_script(name, text):
    if "</script" in text.lower():
        sys.exit(f"web-single-file.py: {name} holds </script and cannot go inside the page")
    return f"<script>\n{text}\n</script>"


def main():
    if len(sys.argv) != 6:
        print(__doc__, file=sys.stderr)
        return 64
    index, velm_js, player_js, demo, out = sys.argv[1:]
    with open(index, encoding="utf-8") as f:
        page = f.read()
    with open(velm_js, encoding="utf-8") as f:
        engine = f.read()
    with open(player_js, encoding="utf-8") as f:
        player = f.read()
    with open(demo, "rb") as f:
        demo_base64 = base64.b64encode(f.read()).decode("ascii")
    # A page opened from a file has nothing beside it to fetch: no icon, manifest or engine file.
    replacements = [
        ('<link rel="icon" href="winvelm-32.png">', '<link rel="icon" href="data:,">'),
        ('<link rel="manifest" href="manifest.webmanifest">\n', ""),
        ('<link rel="preload" href="velm.wasm" as="fetch" crossorigin>\n', ""),
        ("<script id=\"engine\" src=\"velm.js\" async onerror=\"this.dataset.failed = '1'\"></script>",
         inline_script("velm.js", engine)),
        ('<script src="player.js"></script>',
         "\n".join([inline_script("the demo", f"const velmEmbeddedDemo = '{demo_base64}';"),
                    inline_script("player.js", player)])),
    ]
    for old, new in replacements:
        if old not in page:
            sys.exit(f"web-single-file.py: index.html has no {old.strip()!r}")
        page = page.replace(old, new, 1)
    with open(out, "w", encoding="utf-8") as f:
        f.write(page)
    return 0


if __name__ == "__main__":
    sys.exit(main())
