#!/usr/bin/env python3
"""Draws the options window's pictures into data/Bitmaps/: the three
illustrations of the save-size choice (original, resized by a factor, a
fixed size), the two of the fixed size's fitting (keep the ratio, fill),
and the program's picture on the About page.

8-bit BMP files (145 x 75 for the illustrations, 64 x 64 for the program's
picture), Python standard library only, the same bytes on every run. Run it
again after a change and commit the files it writes:
    python3 scripts/make-pictures.py

Every picture's bottom-left pixel is its background: the window draws the
pictures transparently, so they sit on the page's own colour.
"""

import math
import os
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "data", "Bitmaps")

# The palette, by name (index = position).
COLOURS = [
    ("back", (255, 0, 255)),      # drawn transparently
    ("black", (0, 0, 0)),
    ("white", (255, 255, 255)),
    ("frame", (64, 72, 96)),
    ("sky", (120, 170, 230)),
    ("hill", (70, 150, 80)),
    ("sun", (250, 200, 40)),
    ("arrow", (200, 60, 50)),
    ("grey", (150, 150, 150)),
    ("bar", (30, 30, 30)),
    ("lens", (40, 90, 170)),
    ("lens2", (90, 150, 220)),
    ("rim", (30, 40, 60)),
    ("red", (220, 40, 40)),
]
C = {name: i for i, (name, _) in enumerate(COLOURS)}


class Pic:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [C["back"]] * (w * h)

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y * self.w + x] = C[c]

    def fill(self, x0, y0, x1, y1, c):
        for y in range(y0, y1):
            for x in range(x0, x1):
                self.set(x, y, c)

    def box(self, x0, y0, x1, y1, c):
        for x in range(x0, x1):
            self.set(x, y0, c)
            self.set(x, y1 - 1, c)
        for y in range(y0, y1):
            self.set(x0, y, c)
            self.set(x1 - 1, y, c)

    def line(self, x0, y0, x1, y1, c):
        n = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(n + 1):
            self.set(round(x0 + (x1 - x0) * i / n), round(y0 + (y1 - y0) * i / n), c)

    def disc(self, cx, cy, r, c):
        for y in range(int(cy - r) - 1, int(cy + r) + 2):
            for x in range(int(cx - r) - 1, int(cx + r) + 2):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                    self.set(x, y, c)

    def triangle(self, pts, c):
        xs = [p[0] for p in pts]
        ys = [p[1] for p in pts]

        def inside(px, py):
            s = []
            for i in range(3):
                (ax, ay), (bx, by) = pts[i], pts[(i + 1) % 3]
                s.append((bx - ax) * (py - ay) - (by - ay) * (px - ax))
            return all(v >= 0 for v in s) or all(v <= 0 for v in s)

        for y in range(min(ys), max(ys) + 1):
            for x in range(min(xs), max(xs) + 1):
                if inside(x + 0.5, y + 0.5):
                    self.set(x, y, c)

    def scene(self, x0, y0, x1, y1):
        """A small game picture: sky, sun, hills, framed."""
        w, h = x1 - x0, y1 - y0
        self.fill(x0, y0, x1, y1, "sky")
        self.disc(x0 + w * 0.75, y0 + h * 0.3, max(2, h * 0.14), "sun")
        for x in range(x0, x1):
            t = (x - x0) / max(1, w)
            top = y0 + h * (0.62 - 0.16 * math.sin(t * math.pi * 1.6))
            for y in range(int(top), y1):
                self.set(x, y, "hill")
        self.box(x0, y0, x1, y1, "frame")

    def arrow(self, x0, x1, y):
        self.fill(x0, y - 1, x1 - 5, y + 2, "arrow")
        self.triangle([(x1 - 6, y - 5), (x1, y), (x1 - 6, y + 5)], "arrow")

    def save(self, name):
        row = (self.w + 3) // 4 * 4
        palette = b"".join(bytes((b, g, r, 0)) for _, (r, g, b) in COLOURS)
        palette += b"\0" * (4 * (256 - len(COLOURS)))
        bits = bytearray()
        for y in range(self.h - 1, -1, -1):
            line = bytes(self.px[y * self.w:(y + 1) * self.w])
            bits += line + b"\0" * (row - self.w)
        offset = 14 + 40 + len(palette)
        header = struct.pack("<2sIHHI", b"BM", offset + len(bits), 0, 0, offset)
        info = struct.pack("<IiiHHIIiiII", 40, self.w, self.h, 1, 8, 0, len(bits), 2835, 2835, 256, 0)
        os.makedirs(OUT, exist_ok=True)
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(header + info + palette + bits)


W, H = 145, 75


def resize_type(kind):
    p = Pic(W, H)
    p.scene(3, 14, 58, 51)  # the captured picture, 55 x 37
    p.arrow(64, 82, 32)
    if kind == "org":
        p.scene(87, 14, 142, 51)
    elif kind == "resize":
        # Half the size: the same picture smaller.
        p.scene(96, 22, 126, 42)
        p.line(96, 47, 126, 47, "grey")
        p.line(131, 22, 131, 42, "grey")
    else:
        # A fixed size, whatever came in: its measures drawn beside it.
        p.scene(92, 16, 140, 48)
        for x in (92, 139):
            p.line(x, 52, x, 58, "black")
        p.line(92, 55, 139, 55, "black")
        for y in (16, 47):
            p.line(143, y, 143, y, "black")
        p.line(143, 16, 143, 47, "black")
    return p


def fitting(kind):
    p = Pic(W, H)
    # A wide picture into a squarer frame.
    p.scene(4, 22, 64, 48)
    p.arrow(70, 86, 35)
    x0, y0, x1, y1 = 92, 10, 140, 62
    if kind == "keep":
        p.fill(x0, y0, x1, y1, "bar")
        p.scene(x0, 26, x1, 47)
    else:
        p.scene(x0, y0, x1, y1)
    p.box(x0, y0, x1, y1, "frame")
    return p


def program_picture():
    """A camera lens with a record dot: the recorder's mark."""
    p = Pic(64, 64)
    p.disc(32, 32, 29, "rim")
    p.disc(32, 32, 25, "lens")
    p.disc(32, 32, 17, "rim")
    p.disc(32, 32, 14, "lens2")
    p.disc(27, 26, 5, "white")
    p.disc(50, 50, 9, "white")
    p.disc(50, 50, 7, "red")
    return p


def main():
    resize_type("org").save("BIT-RESAMTYPE-ORG.bmp")
    resize_type("resize").save("BIT-RESAMTYPE-RESIZE.bmp")
    resize_type("fixed").save("BIT-RESAMTYPE-FIXED.bmp")
    fitting("keep").save("BIT-KEEPRATIO.bmp")
    fitting("fill").save("BIT-FILL.bmp")
    program_picture().save("ProgImageOVT.bmp")


if __name__ == "__main__":
    main()
