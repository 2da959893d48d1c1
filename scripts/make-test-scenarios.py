#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""make-test-scenarios.py OUTDIR COUNT [SEED]

Writes COUNT random scenario sources into OUTDIR/NNN/ (scenario.manifest, script.vlm and the
demo's pictures and sounds), for comparing two builds: the scripts mix every kind of command,
waits answered by key holds, nested loops, blocks, calls and labels, and now and then text
that is no command at all. The same SEED always writes the same files.
"""
import random
import shutil
import sys
from pathlib import Path

DEMO_ASSETS = Path(__file__).resolve().parent.parent / "demos" / "assets"
IMAGES = ["title.png", "landscape.png", "saucer.png", "stars.png", "floor.png"]
SOUNDS = [("loop.wav", "adpcm"), ("chime.wav", "adpcm"), ("whoosh.wav", "pcm")]


def value(rng, small=10):
    pick = rng.random()
    if pick < 0.55:
        return str(rng.randint(0, small))
    if pick < 0.75:
        return "@" + str(rng.randint(0, 9))
    if pick < 0.85:
        return "r" + str(rng.randint(1, 20))
    return rng.choice(["t", "kS", "kA", "p", "-" + str(rng.randint(1, 5)), "o2a"])


def condition(rng):
    if rng.random() < 0.2:
        return ""
    op = rng.choice(["=", "!", "<", ">", "<=", ">="])
    return f"{op}{value(rng)},{value(rng)}"


def command(rng, depth, labels):
    images, sounds, palettes = 5, 3, 6
    choices = [
        lambda: f"d{rng.randint(0, images)},{rng.randint(0, 79)},{rng.randint(0, 409)}",
        lambda: f"d{rng.randint(0, images - 1)}",
        lambda: f"pal{rng.randint(0, palettes)}",
        lambda: "pal_",
        lambda: f"pw{rng.randint(0, 1)}",
        lambda: f"pd{rng.randint(0, 1)}",
        lambda: "cls",
        lambda: rng.choice(["o2u", "u2o", "gon", "goff"]),
        lambda: f"roll{rng.randint(0, 17000)},{rng.randint(0, 3)}",
        lambda: f"line {rng.choice([200, 400, 2, 4, 3])}",
        lambda: f"mask{rng.randint(0, 320)},{rng.randint(0, 200)},{rng.randint(320, 700)},{rng.randint(200, 420)} ",
        lambda: "move" + ",".join(str(rng.randint(0, 80)) for _ in range(6)),
        lambda: f"pcm{rng.randint(0, sounds)}" + rng.choice(["", "."]),
        lambda: "pwt0",
        lambda: "pst0",
        lambda: f"rate{rng.choice([15600, 7800, 31200, 8000, 0])}",
        lambda: f"t{rng.randint(0, 90)}",
        lambda: "tc" + rng.choice(["", str(rng.randint(1, 60)), " 5"]),
        lambda: f"t{rng.randint(1, 30)}c",
        lambda: f"{rng.choice('=+-*/%^')}@{rng.randint(0, 12)},{value(rng, 300)} ",
        lambda: f"j{condition(rng)} {rng.choice(labels)}",
        lambda: f"call{condition(rng)} {rng.choice(labels)}",
        lambda: "ret",
        lambda: "#" + str(rng.choice(labels)),
        lambda: rng.choice(["xyz", "q", "7", "'", ".", "@", "; a comment"]),
    ]
    if depth < 3 and rng.random() < 0.25:
        inner = " ".join(command(rng, depth + 1, labels) for _ in range(rng.randint(1, 5)))
        kind = rng.random()
        if kind < 0.35:
            return f"[{rng.randint(0, 6)} {inner} ]"
        if kind < 0.55:
            return f"[{condition(rng)} {inner} ]"
        if kind < 0.7:
            return f"[ {inner} ]{condition(rng)}"
        if kind < 0.85:
            return f"{{{condition(rng)} {inner} }}"
        return f"{{{condition(rng)} {inner} }} else {{ {inner} }}"
    return rng.choice(choices)()


def script(rng):
    labels = [rng.randint(0, 30) for _ in range(4)]
    lines = []
    for _ in range(rng.randint(5, 40)):
        lines.append(" ".join(command(rng, 0, labels) for _ in range(rng.randint(1, 6))))
    for label in labels[: rng.randint(0, 4)]:
        lines.insert(rng.randint(0, len(lines)), f"#{label}")
    if rng.random() < 0.7:
        lines.append("\\")
    return "\r\n".join(lines) + "\r\n"


def manifest(rng):
    out = [f"clock {rng.choice([60, 30, 100, 18, 600])}", "script script.vlm"]
    for name in IMAGES:
        out.append(f"image {name}")
    for i, name in enumerate(["title.png", "landscape.png", "stars.png", "floor.png"]):
        out.append(f"palette p{i} from {name}")
    for i in range(4, 6):
        colours = " ".join("#" + "".join(rng.choice("0123456789ABCDEF") for _ in range(3))
                           for _ in range(16))
        out.append(f"palette p{i} {colours}")
    for name, kind in SOUNDS:
        out.append(f"sound {name} {kind}")
    return "\n".join(out) + "\n"


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    out, count = Path(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 1)
    for i in range(count):
        folder = out / f"{i:03d}"
        folder.mkdir(parents=True, exist_ok=True)
        for name in IMAGES + [s for s, _ in SOUNDS]:
            shutil.copyfile(DEMO_ASSETS / name, folder / name)
        (folder / "script.vlm").write_bytes(script(rng).encode())
        (folder / "scenario.manifest").write_text(manifest(rng))
    return 0


if __name__ == "__main__":
    sys.exit(main())
