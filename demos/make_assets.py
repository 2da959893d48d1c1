#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Draws and synthesises the demo's pictures and sounds into demos/assets/.

Everything here is made from code: pictures are indexed PNGs of at most 16 colours, sounds
are short WAV files. Run it again after changing it; the outputs are committed so that the
build needs no Python. Uses only the standard library.
"""

import math
import os
import random
import struct
import wave
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "assets")


# --- PNG ---------------------------------------------------------------------------------

def write_png(name, width, height, pixels, palette, alpha=None):
    """pixels: rows of palette indices; palette: (r, g, b) tuples of 4-bit components;
    alpha: one byte a palette entry (a transparency chunk), or None."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(row) for row in pixels)
    plte = b"".join(bytes((r * 17, g * 17, b * 17)) for r, g, b in palette)
    png = (b"\x89PNG\r\n\x1a\n"
           + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0))
           + chunk(b"PLTE", plte)
           + (chunk(b"tRNS", bytes(alpha)) if alpha else b"")
           + chunk(b"IDAT", zlib.compress(raw, 9))
           + chunk(b"IEND", b""))
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(png)


class Canvas:
    def __init__(self, width, height, fill=0):
        self.width, self.height = width, height
        self.rows = [[fill] * width for _ in range(height)]

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(max(0, y0), min(self.height, y1)):
            row = self.rows[y]
            for x in range(max(0, x0), min(self.width, x1)):
                row[x] = colour

    def disc(self, cx, cy, r, colour):
        for y in range(cy - r, cy + r + 1):
            for x in range(cx - r, cx + r + 1):
                if 0 <= x < self.width and 0 <= y < self.height and (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.rows[y][x] = colour

    def text(self, s, x, y, colour, sx=8, sy=8):
        """Blocky letters from FONT; with sx = 8 every font pixel is one 8-pixel group."""
        for ch in s:
            glyph = FONT.get(ch)
            if glyph:
                for gy, line in enumerate(glyph):
                    for gx, bit in enumerate(line):
                        if bit == "#":
                            self.rect(x + gx * sx, y + gy * sy, x + (gx + 1) * sx, y + (gy + 1) * sy, colour)
            x += 6 * sx

    def save(self, name, palette):
        write_png(name, self.width, self.height, self.rows, palette)


FONT = {
    "A": [" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"],
    "C": [" ####", "#    ", "#    ", "#    ", "#    ", "#    ", " ####"],
    "D": ["#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "],
    "E": ["#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"],
    "H": ["#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"],
    "I": ["#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "#####"],
    "L": ["#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"],
    "M": ["#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"],
    "N": ["#   #", "##  #", "# # #", "#  ##", "#   #", "#   #", "#   #"],
    "O": [" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "],
    "P": ["#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "],
    "R": ["#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"],
    "S": [" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "],
    "T": ["#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "],
    "V": ["#   #", "#   #", "#   #", "#   #", "#   #", " # # ", "  #  "],
    "W": ["#   #", "#   #", "#   #", "# # #", "# # #", "## ##", "#   #"],
    "0": [" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "],
    "1": ["  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "],
    "2": [" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"],
}


# --- palettes (4-bit components) ---------------------------------------------------------

TITLE = [(0, 0, 0), (0, 0, 3), (1, 0, 5), (2, 1, 7), (4, 1, 8), (6, 2, 9), (9, 3, 9), (12, 5, 8),
         (14, 8, 6), (15, 11, 5), (2, 2, 2), (4, 4, 5), (15, 15, 8), (10, 10, 12), (15, 13, 4), (15, 15, 15)]
SCENE = [(0, 0, 0), (3, 7, 15), (5, 9, 15), (7, 11, 15), (10, 13, 15), (15, 15, 15), (15, 14, 6), (15, 10, 2),
         (4, 6, 8), (6, 8, 10), (9, 11, 13), (1, 6, 1), (2, 9, 2), (4, 11, 3), (6, 4, 2), (9, 7, 4)]
SPACE = [(0, 0, 0), (0, 0, 2), (1, 1, 4), (4, 4, 6), (8, 8, 10), (15, 15, 15), (12, 12, 15), (15, 14, 10),
         (6, 2, 1), (10, 4, 1), (14, 7, 2), (15, 11, 5), (2, 6, 9), (4, 9, 12), (7, 12, 14), (3, 3, 3)]
FLOOR = [(0, 0, 0), (1, 0, 2), (3, 0, 5), (6, 0, 8), (10, 1, 9), (14, 3, 8), (15, 7, 5), (15, 12, 4),
         (0, 6, 8), (0, 10, 12), (4, 14, 15), (15, 15, 15), (8, 0, 6), (12, 2, 10), (15, 6, 13), (2, 2, 2)]


def title():
    c = Canvas(640, 400)
    for band in range(10):  # a sky that darkens upwards, in bands 30 rows high
        c.rect(0, band * 30, 640, band * 30 + 30, 1 + band * 9 // 10)
    c.disc(320, 290, 70, 9)  # a low sun behind the hills
    c.disc(320, 290, 56, 14)
    for x in range(0, 640, 8):  # hills: each 8-pixel column its own height
        h = 290 + int(22 * math.sin(x / 53.0) + 12 * math.sin(x / 17.0 + 1))
        c.rect(x, h, x + 8, 400, 10)
        c.rect(x, h + 30, x + 8, 400, 11)
    c.text("WINVELM", 320 - 7 * 6 * 8 // 2 + 4, 60, 15, 8, 10)
    c.text("DEMO", 320 - 4 * 6 * 8 // 2 + 4, 150, 13, 8, 6)
    c.text("PRESS SPACE", 320 - 11 * 6 * 2 // 2, 370, 12, 2, 2)  # small: 2-pixel font cells
    c.save("title.png", TITLE)


def landscape():
    c = Canvas(640, 400)
    for band in range(4):
        c.rect(0, band * 40, 640, band * 40 + 40, 1 + band)
    c.rect(0, 160, 640, 260, 4)
    c.disc(130, 124, 30, 6)  # the sun, left of the path the saucer takes
    for x in range(640):  # far mountains with diagonal slopes, then nearer ones
        peak = 200 - abs((x % 220) - 110) * 0.9
        c.rect(x, int(peak), x + 1, 300, 9 if (x // 220) % 2 else 8)
    for x in range(640):
        peak = 250 - abs(((x + 90) % 160) - 80) * 0.7
        c.rect(x, int(peak), x + 1, 320, 10)
    c.rect(0, 300, 640, 400, 12)
    for y in range(300, 400, 12):  # furrows
        c.rect(0, y, 640, y + 4, 11 if (y // 12) % 2 else 13)
    c.rect(64, 40, 192, 64, 5)  # a cloud of whole groups, for the "move" scene
    c.rect(88, 24, 168, 40, 5)
    c.rect(48, 56, 216, 72, 5)
    c.save("landscape.png", SCENE)


def sprite():
    """A small flying saucer: transparent corners are whole 8-pixel groups (index 16)."""
    width, height = 64, 32
    rows = [[16] * width for _ in range(height)]

    def fill(x0, y0, x1, y1, colour):
        for y in range(y0, y1):
            for x in range(x0, x1):
                rows[y][x] = colour

    fill(24, 0, 40, 8, 4)      # dome
    fill(16, 8, 48, 14, 3)
    fill(0, 14, 64, 22, 9)     # rim
    fill(8, 22, 56, 26, 8)
    for x in range(4, 64, 12):  # lights
        for y in range(16, 20):
            for dx in range(4):
                rows[y][x + dx] = 7
    fill(24, 26, 40, 32, 6)    # beam
    # Index 16 is transparent: alpha 0 in the transparency chunk.
    write_png("saucer.png", width, height, rows, SCENE + [(15, 0, 15)], [255] * 16 + [0])


def stars():
    """409 rows: the whole ring, so that rolling through it shows no empty band."""
    rng = random.Random(7)
    c = Canvas(640, 409, 1)
    for _ in range(260):
        x, y = rng.randrange(640), rng.randrange(409)
        c.rect(x, y, x + 1 + (rng.random() < 0.2), y + 1 + (rng.random() < 0.2), rng.choice((3, 4, 5, 6, 7)))
    c.disc(470, 150, 60, 8)
    c.disc(462, 142, 52, 9)
    c.disc(452, 132, 38, 10)
    c.disc(442, 124, 18, 11)
    c.disc(150, 320, 26, 12)
    c.disc(146, 316, 20, 13)
    c.disc(140, 310, 10, 14)
    c.save("stars.png", SPACE)


def floor():
    """A 200-row picture for the 200-line mode, which shows each row twice."""
    c = Canvas(640, 200)
    for band in range(10):
        c.rect(0, band * 10, 640, band * 10 + 10, 1 + band * 6 // 10)
    c.disc(320, 100, 40, 7)
    for y in range(100, 200):
        depth = (y - 100) / 100.0
        cell = 8 + int(depth * 56)
        for x in range(0, 640, 8):
            u = int((x - 320) / max(cell, 1)) + 1000
            v = int(1.0 / (depth + 0.05) * 4)
            c.rect(x, y, x + 8, y + 1, 9 if (u + v) % 2 else 12)
    c.text("200 LINES", 320 - 9 * 6 * 8 // 2, 20, 11, 8, 4)
    c.save("floor.png", FLOOR)


# --- WAV ---------------------------------------------------------------------------------

def write_wav(name, rate, channels, width, frames):
    """frames: lists of floats -1..1, one value a channel."""
    with wave.open(os.path.join(OUT, name), "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(width)
        w.setframerate(rate)
        out = bytearray()
        for frame in frames:
            for v in frame:
                v = max(-1.0, min(1.0, v))
                if width == 1:
                    out.append(int(round(v * 127)) + 128)
                else:
                    out += struct.pack("<h", int(round(v * 32767)))
        w.writeframes(bytes(out))


def music_loop():
    """An arpeggio over four chords, 3.2 s; the end meets the start for looping."""
    rate = 11025
    chords = [(220.0, 261.63, 329.63), (174.61, 220.0, 261.63), (196.0, 246.94, 293.66), (164.81, 207.65, 246.94)]
    note = rate // 5
    frames = []
    for chord in chords:
        for step in range(4):
            hz = chord[step % 3] * (2 if step == 3 else 1)
            for i in range(note):
                t = i / rate
                env = min(1.0, i / 80.0) * math.exp(-3.0 * t)
                bass = 0.25 * math.sin(2 * math.pi * chord[0] / 2 * (len(frames) / rate))
                frames.append([0.45 * env * math.sin(2 * math.pi * hz * t) + bass])
    write_wav("loop.wav", rate, 1, 1, frames)


def chime():
    """A bell-like one-shot, 0.7 s, in stereo (the pack mixes it to mono)."""
    rate = 22050
    frames = []
    for i in range(int(rate * 0.7)):
        t = i / rate
        env = math.exp(-5.0 * t) * min(1.0, i / 40.0)
        v = env * (0.5 * math.sin(2 * math.pi * 880 * t) + 0.25 * math.sin(2 * math.pi * 1320 * t)
                   + 0.12 * math.sin(2 * math.pi * 2217 * t))
        frames.append([v, v * 0.8])
    write_wav("chime.wav", rate, 2, 2, frames)


def whoosh():
    """Noise that swells and falls, 1 s at 15600 Hz, stored as 8-bit PCM."""
    rate = 15600
    rng = random.Random(3)
    frames, low = [], 0.0
    for i in range(rate):
        t = i / rate
        low += (rng.uniform(-1, 1) - low) * (0.05 + 0.3 * t)
        frames.append([0.8 * math.sin(math.pi * t) * low])
    write_wav("whoosh.wav", rate, 1, 1, frames)


def main():
    os.makedirs(OUT, exist_ok=True)
    title()
    landscape()
    sprite()
    stars()
    floor()
    music_loop()
    chime()
    whoosh()
    for name in sorted(os.listdir(OUT)):
        print("%-14s %6d bytes" % (name, os.path.getsize(os.path.join(OUT, name))))


if __name__ == "__main__":
    main()
