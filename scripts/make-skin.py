#!/usr/bin/env python3
"""Draws the main window's skin: the body picture, the image buttons' four
looks, the tray icons and the program's cursors, into data/Skin/.

Python standard library only. Run it again after a change and commit the
pictures it writes:  python3 scripts/make-skin.py

The coordinates follow the main window's fixed layout (236 x 451 body with
cut corners); every button picture is cut from the body under its place, so
the buttons need no transparency.
"""

import math
import os
import struct
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "data", "Skin")

W, H = 236, 451
# The window region's outline (the window is cut to it).
OUTLINE = [(7, 0), (3, 2), (2, 3), (0, 7), (0, 444), (2, 448), (3, 449), (7, 451), (229, 451), (233, 449),
           (234, 448), (236, 444), (236, 9), (234, 4), (233, 2), (229, 0)]


# ---------------------------------------------------------------- raster ----

class Img:
    def __init__(self, w, h, color=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.px = [list(color) for _ in range(w * h)]

    def get(self, x, y):
        return tuple(self.px[y * self.w + x])

    def blend(self, x, y, color, cover=1.0):
        if not (0 <= x < self.w and 0 <= y < self.h) or cover <= 0:
            return
        r, g, b = color[0], color[1], color[2]
        a = (color[3] / 255.0 if len(color) > 3 else 1.0) * min(cover, 1.0)
        p = self.px[y * self.w + x]
        da = p[3] / 255.0
        oa = a + da * (1 - a)
        if oa <= 0:
            return
        for i, c in enumerate((r, g, b)):
            p[i] = int(round((c * a + p[i] * da * (1 - a)) / oa))
        p[3] = int(round(oa * 255))

    def crop(self, x, y, w, h):
        out = Img(w, h)
        for j in range(h):
            for i in range(w):
                out.px[j * w + i] = list(self.get(x + i, y + j))
        return out

    def copy(self):
        return self.crop(0, 0, self.w, self.h)

    def save(self, path):
        rows = bytearray()
        for y in range(self.h):
            rows.append(0)
            for x in range(self.w):
                rows.extend(bytes(self.px[y * self.w + x]))

        def chunk(tag, data):
            c = struct.pack(">I", len(data)) + tag + data
            return c + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

        png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(png)


SS = 4  # samples per pixel side for edge smoothing


def fill_shape(img, inside, box, paint):
    """Fills the pixels of `box` (x0, y0, x1, y1) where `inside(x, y)` holds,
    each with paint(x, y) weighted by how much of the pixel is inside."""
    x0, y0, x1, y1 = (int(math.floor(v)) for v in box)
    for y in range(max(0, y0), min(img.h, y1 + 1)):
        for x in range(max(0, x0), min(img.w, x1 + 1)):
            hits = 0
            for sy in range(SS):
                for sx in range(SS):
                    if inside(x + (sx + 0.5) / SS, y + (sy + 0.5) / SS):
                        hits += 1
            if hits:
                img.blend(x, y, paint(x, y), hits / (SS * SS))


def solid(color):
    return lambda x, y: color


def vgrad(top, bottom, y0, y1):
    def paint(x, y):
        t = 0.0 if y1 == y0 else min(max((y - y0) / float(y1 - y0), 0.0), 1.0)
        return tuple(int(round(a + (b - a) * t)) for a, b in zip(top, bottom))
    return paint


def rrect(x0, y0, x1, y1, r):
    def inside(x, y):
        if x < x0 or x > x1 or y < y0 or y > y1:
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside, (x0, y0, x1, y1)


def circle(cx, cy, r):
    return (lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r), (cx - r, cy - r, cx + r, cy + r)


def ring(cx, cy, r_in, r_out):
    return (lambda x, y: r_in * r_in <= (x - cx) ** 2 + (y - cy) ** 2 <= r_out * r_out), \
        (cx - r_out, cy - r_out, cx + r_out, cy + r_out)


def polygon(points):
    def inside(x, y):
        c = False
        n = len(points)
        for i in range(n):
            (xa, ya), (xb, yb) = points[i], points[(i + 1) % n]
            if (ya > y) != (yb > y) and x < (xb - xa) * (y - ya) / (yb - ya) + xa:
                c = not c
        return c
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return inside, (min(xs), min(ys), max(xs), max(ys))


def stroke(x0, y0, x1, y1, width):
    """A straight line of a width, as a shape."""
    dx, dy = x1 - x0, y1 - y0
    length = math.hypot(dx, dy) or 1.0

    def inside(x, y):
        t = ((x - x0) * dx + (y - y0) * dy) / (length * length)
        t = min(max(t, 0.0), 1.0)
        return math.hypot(x - (x0 + t * dx), y - (y0 + t * dy)) <= width / 2.0
    pad = width
    return inside, (min(x0, x1) - pad, min(y0, y1) - pad, max(x0, x1) + pad, max(y0, y1) + pad)


def draw(img, shape, paint):
    inside, box = shape
    fill_shape(img, inside, box, paint if callable(paint) else solid(paint))


# A 5 x 7 pixel font for the button labels.
FONT = {
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "C": ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "F": ["11111", "10000", "10000", "11110", "10000", "10000", "10000"],
    "G": ["01110", "10001", "10000", "10111", "10001", "10001", "01111"],
    "I": ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "Q": ["01110", "10001", "10001", "10001", "10101", "10010", "01101"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "W": ["10001", "10001", "10001", "10101", "10101", "10101", "01010"],
    "X": ["10001", "10001", "01010", "00100", "01010", "10001", "10001"],
    "Y": ["10001", "10001", "01010", "00100", "00100", "00100", "00100"],
    "3": ["11110", "00001", "00001", "01110", "00001", "00001", "11110"],
}


def text_width(text):
    return len(text) * 6 - 1


def draw_text(img, x, y, text, color):
    for n, ch in enumerate(text):
        rows = FONT[ch]
        for j, row in enumerate(rows):
            for i, bit in enumerate(row):
                if bit == "1":
                    img.blend(x + n * 6 + i, y + j, color)


# ------------------------------------------------------------------ body ----

GRAPHITE_TOP = (52, 57, 66, 255)
GRAPHITE_BOTTOM = (30, 33, 39, 255)
SILVER_TOP = (226, 229, 235, 255)
SILVER_BOTTOM = (184, 190, 201, 255)


def body():
    img = Img(W, H)
    inside, box = polygon(OUTLINE)
    fill_shape(img, inside, box, vgrad(GRAPHITE_TOP, GRAPHITE_BOTTOM, 0, H))
    # Header plate (the game caption and the window buttons sit on it).
    draw(img, rrect(4, 4, 232, 42, 5), vgrad(SILVER_TOP, SILVER_BOTTOM, 4, 42))
    draw(img, stroke(8, 42.5, 228, 42.5, 1), (255, 255, 255, 90))
    # Status screen: bezel, then the glass.
    draw(img, rrect(26, 47, 210, 196, 8), (14, 16, 20, 255))
    draw(img, rrect(29, 50, 207, 193, 6), vgrad((16, 42, 62, 255), (8, 22, 36, 255), 50, 193))
    draw(img, rrect(31, 52, 205, 70, 5), (255, 255, 255, 14))  # glass shine
    # Slot of the state panel.
    draw(img, rrect(70, 211, 213, 238, 5), (14, 16, 20, 255))
    draw(img, stroke(74, 238.5, 209, 238.5, 1), (255, 255, 255, 40))
    # Ring round the circular indicator (the panel itself is cut round).
    draw(img, ring(93, 266, 22, 25), vgrad((200, 206, 216, 255), (110, 116, 128, 255), 240, 292))
    draw(img, ring(93, 266, 21, 22.5), (10, 12, 16, 255))
    # Deck behind the start, pause and stop buttons and the two tools.
    deck = [(130, 264), (202, 264), (214, 276), (214, 306), (228, 306), (228, 366), (160, 366), (160, 320),
            (126, 320), (116, 310), (116, 278)]
    draw(img, polygon(deck), (18, 20, 25, 255))
    draw(img, polygon([(x + (1 if x < 170 else -1), y + (1 if y < 300 else -1)) for x, y in deck]),
         vgrad((44, 49, 58, 255), (30, 33, 40, 255), 264, 366))
    # Left column well (save folder, output type, frame rate, options).
    draw(img, rrect(23, 245, 68, 355, 6), (18, 20, 25, 255))
    # Bottom plate for the version and the maker's name.
    draw(img, rrect(4, 388, 232, 446, 5), vgrad(SILVER_TOP, SILVER_BOTTOM, 388, 446))
    draw(img, stroke(8, 387.5, 228, 387.5, 1), (0, 0, 0, 120))
    # Grip lines between the deck and the plate: the body drags the window.
    for i in range(5):
        y = 371 + i * 3
        draw(img, stroke(92, y, 144, y, 1), (255, 255, 255, 28))
    return img


# --------------------------------------------------------------- buttons ----

# name: (left, top, width, height, style, label)
BUTTONS = {
    "Min": (168, 14, 22, 18, "small", "min"),
    "Quit": (197, 14, 22, 18, "small", "quit"),
    "Start": (120, 283, 26, 26, "round", "start"),
    "Pause": (147, 271, 26, 26, "round", "pause"),
    "Resume": (147, 271, 26, 26, "round", "resume"),
    "Stop": (174, 285, 26, 26, "round", "stop"),
    "PlayExe": (182, 313, 40, 20, "rect", "PLAY"),
    "ViewExe": (166, 338, 40, 20, "rect", "VIEW"),
    "FileSet": (28, 250, 36, 24, "rect", "folder"),
    "CapType_Avi": (28, 280, 36, 26, "type", "AVI"),
    "CapType_Wmv": (28, 280, 36, 26, "type", "WMV"),
    "CapType_TQMX": (28, 280, 36, 26, "type", "TQMX"),
    "CapType_Rm": (28, 280, 36, 26, "type", "RM"),
    "CapType_Mov": (28, 280, 36, 26, "type", "MOV"),
    "CapType_Img": (28, 280, 36, 26, "type", "IMG"),
    "CapType_Sqc": (28, 280, 36, 26, "type", "SEQ"),
    "CapType_Wave": (28, 280, 36, 26, "type", "WAV"),
    "CapType_Wma": (28, 280, 36, 26, "type", "WMA"),
    "CapType_Mp3": (28, 280, 36, 26, "type", "MP3"),
    "CapType_Ogg": (28, 280, 36, 26, "type", "OGG"),
    "FpsDown": (28, 310, 14, 16, "rect", "down"),
    "FpsUp": (42, 310, 14, 16, "rect", "up"),
    "OptSet": (28, 329, 36, 20, "rect", "OPT"),
    "AreaSet": (200, 250, 20, 20, "rect", "A"),
    "AreaView": (200, 274, 20, 20, "rect", "V"),
}

LOOKS = ("Def", "Over", "Down", "Dis")


def shade(color, factor):
    return tuple(min(255, max(0, int(round(c * factor)))) for c in color[:3]) + (color[3] if len(color) > 3 else 255,)


def grey(color):
    v = int(round(0.3 * color[0] + 0.59 * color[1] + 0.11 * color[2]))
    return (v, v, v, color[3] if len(color) > 3 else 255)


def button_picture(back, w, h, style, label, look):
    img = back.copy()
    light = {"Def": 1.0, "Over": 1.18, "Down": 0.8, "Dis": 0.75}[look]
    push = 1 if look == "Down" else 0

    def tone(c):
        c = shade(c, light)
        return grey(c) if look == "Dis" else c

    def glyph_color(c):
        if look == "Dis":
            return (120, 124, 130, 255)
        return shade(c, 1.1 if look == "Over" else 1.0)

    if style == "round":
        cx, cy, r = w / 2.0, h / 2.0, w / 2.0 - 0.5
        draw(img, circle(cx, cy, r), (8, 9, 12, 255))
        draw(img, circle(cx, cy, r - 1.2), vgrad(tone((150, 156, 168, 255)), tone((70, 75, 86, 255)), 0, h))
        draw(img, circle(cx, cy, r - 3.2), vgrad(tone((78, 84, 96, 255)), tone((48, 52, 60, 255)), 0, h))
        gx, gy = cx + push, cy + push
        if label == "start":
            draw(img, circle(gx, gy, 6), glyph_color((232, 44, 44, 255)))
            draw(img, circle(gx - 1.8, gy - 2, 2), (255, 255, 255, 90 if look != "Dis" else 30))
        elif label == "pause":
            for dx in (-3.5, 2.0):
                draw(img, rrect(gx + dx - 0.5, gy - 6, gx + dx + 2.5, gy + 6, 0.8), glyph_color((240, 240, 240, 255)))
        elif label == "resume":
            draw(img, polygon([(gx - 4, gy - 6.5), (gx + 6.5, gy), (gx - 4, gy + 6.5)]), glyph_color((72, 220, 96, 255)))
        elif label == "stop":
            draw(img, rrect(gx - 5.5, gy - 5.5, gx + 5.5, gy + 5.5, 1.2), glyph_color((240, 240, 240, 255)))
        return img

    if style == "small":
        draw(img, rrect(0.5, 0.5, w - 0.5, h - 0.5, 4), (60, 66, 78, 255))
        draw(img, rrect(1.5, 1.5, w - 1.5, h - 1.5, 3), vgrad(tone((112, 120, 136, 255)), tone((66, 72, 86, 255)), 0, h))
        c = glyph_color((245, 245, 245, 255))
        if label == "min":
            draw(img, stroke(7 + push, 12 + push, 15 + push, 12 + push, 2), c)
        else:
            draw(img, stroke(7.5 + push, 5.5 + push, 14.5 + push, 12.5 + push, 2), c)
            draw(img, stroke(14.5 + push, 5.5 + push, 7.5 + push, 12.5 + push, 2), c)
        return img

    # Rectangular keys; the output-type key gets a coloured face.
    face_top, face_bottom = (104, 112, 128, 255), (60, 66, 78, 255)
    if style == "type":
        face_top, face_bottom = (72, 124, 196, 255), (36, 72, 128, 255)
    draw(img, rrect(0.5, 0.5, w - 0.5, h - 0.5, 4), (10, 12, 16, 255))
    draw(img, rrect(1.5, 1.5, w - 1.5, h - 1.5, 3), vgrad(tone(face_top), tone(face_bottom), 0, h))
    draw(img, stroke(4, 2.2, w - 4, 2.2, 1), (255, 255, 255, 50 if look != "Dis" else 15))
    c = glyph_color((245, 245, 245, 255))
    if label == "folder":
        x, y = w / 2.0 - 8 + push, h / 2.0 - 5 + push
        draw(img, polygon([(x, y), (x + 6, y), (x + 8, y + 2), (x + 16, y + 2), (x + 16, y + 11), (x, y + 11)]),
             glyph_color((236, 196, 92, 255)))
        draw(img, stroke(x + 1, y + 4, x + 15, y + 4, 1), (0, 0, 0, 70))
    elif label == "down":
        draw(img, polygon([(2.5 + push, 5.5 + push), (11.5 + push, 5.5 + push), (7 + push, 11.5 + push)]), c)
    elif label == "up":
        draw(img, polygon([(2.5 + push, 10.5 + push), (11.5 + push, 10.5 + push), (7 + push, 4.5 + push)]), c)
    else:
        tx = (w - text_width(label)) // 2 + push
        ty = (h - 7) // 2 + push
        draw_text(img, tx, ty, label, c)
    return img


# ------------------------------------------------------------------ tray ----

def tray_icon(frame):
    img = Img(16, 16)
    draw(img, rrect(0.5, 0.5, 15.5, 15.5, 3.5), vgrad((70, 78, 92, 255), (28, 32, 40, 255), 0, 16))
    draw(img, ring(8, 8, 4.2, 6), (206, 212, 222, 255))
    if frame == 0:
        draw(img, circle(8, 8, 3.4), (237, 240, 206, 255))
    else:
        red = [(150, 20, 20, 255), (220, 36, 36, 255), (255, 80, 80, 255)][frame - 1]
        draw(img, circle(8, 8, 3.4), red)
    return img


# --------------------------------------------------------------- cursors ----

BLACK = (0, 0, 0, 255)
WHITE = (255, 255, 255, 255)


def outlined(img, shape_fn, width):
    """Black outline under a white stroke, so the cursor shows on any colour."""
    draw(img, shape_fn(width + 2), BLACK)
    draw(img, shape_fn(width), WHITE)


def crosshair(img, cx, cy, arm):
    for (x0, y0, x1, y1) in ((cx - arm, cy, cx + arm, cy), (cx, cy - arm, cx, cy + arm)):
        outlined(img, lambda wd, a=(x0, y0, x1, y1): stroke(a[0], a[1], a[2], a[3], wd), 1)


def cursor(name):
    img = Img(32, 32)
    if name == "CUR-WINMOVE":
        for (x1, y1) in ((15.5, 2), (15.5, 29), (2, 15.5), (29, 15.5)):
            outlined(img, lambda wd, e=(x1, y1): stroke(15.5, 15.5, e[0], e[1], wd), 2)
        heads = [[(15.5, 0.5), (11, 6), (20, 6)], [(15.5, 30.5), (11, 25), (20, 25)],
                 [(0.5, 15.5), (6, 11), (6, 20)], [(30.5, 15.5), (25, 11), (25, 20)]]
        for h in heads:
            draw(img, polygon([(x + (x - 15.5) * 0.12, y + (y - 15.5) * 0.12) for x, y in h]), BLACK)
            draw(img, polygon(h), WHITE)
    elif name == "CUR-CHOICEHAND":
        hand = [(10, 1), (14, 1), (14, 11), (23, 12), (26, 15), (25, 25), (21, 30), (11, 30), (4, 20),
                (5, 17), (10, 19)]
        draw(img, polygon([(x + (0.9 if x > 14 else -0.9), y + (0.9 if y > 15 else -0.9)) for x, y in hand]), BLACK)
        draw(img, polygon(hand), WHITE)
        for x in (16.5, 20):
            draw(img, stroke(x, 13.5, x, 18, 1), BLACK)
    elif name == "CUR-DMODE-PEN":
        body_pts = [(3, 28), (5, 22), (22, 5), (26, 9), (9, 26)]
        draw(img, polygon([(x + (1 if x > 12 else -1), y + (1 if y > 16 else -1)) for x, y in body_pts]), BLACK)
        draw(img, polygon(body_pts), WHITE)
        draw(img, polygon([(3, 28), (5, 22), (9, 26)]), BLACK)
    else:
        crosshair(img, 8, 8, 7)
        if name == "CUR-DMODE-LINE":
            outlined(img, lambda wd: stroke(16, 28, 28, 16, wd), 2)
        elif name == "CUR-DMODE-RECT":
            for s in ((15, 17, 29, 17), (29, 17, 29, 28), (29, 28, 15, 28), (15, 28, 15, 17)):
                outlined(img, lambda wd, a=s: stroke(a[0], a[1], a[2], a[3], wd), 1.5)
        elif name == "CUR-DMODE-FRECT":
            draw(img, rrect(14, 16, 30, 29, 0.5), BLACK)
            draw(img, rrect(15, 17, 29, 28, 0.5), WHITE)
        elif name == "CUR-DMODE-ELLIPSE":
            draw(img, ring(22, 22.5, 5.5, 8.5), BLACK)
            draw(img, ring(22, 22.5, 6.5, 7.5), WHITE)
        elif name == "CUR-DMODE-FELLIPSE":
            draw(img, circle(22, 22.5, 8.5), BLACK)
            draw(img, circle(22, 22.5, 7.5), WHITE)
        elif name == "CUR-DMODE-ARROW":
            outlined(img, lambda wd: stroke(16, 28, 27, 17, wd), 2)
            draw(img, polygon([(29.5, 14.5), (21, 15.5), (28.5, 23)]), BLACK)
            draw(img, polygon([(28, 16), (23, 16.5), (27.5, 21)]), WHITE)
        elif name == "CUR-GETAREA":
            img = Img(32, 32)
            crosshair(img, 15, 15, 13)
            draw(img, ring(15, 15, 4, 6), BLACK)
            draw(img, ring(15, 15, 4.6, 5.4), WHITE)
    return img


CURSORS = ["CUR-WINMOVE", "CUR-CHOICEHAND", "CUR-DMODE-PEN", "CUR-DMODE-LINE", "CUR-DMODE-RECT", "CUR-DMODE-FRECT",
           "CUR-DMODE-ELLIPSE", "CUR-DMODE-FELLIPSE", "CUR-DMODE-ARROW", "CUR-GETAREA"]


def contact_sheet(skin, path):
    """All button looks, tray icons and cursors on one grey sheet, three times enlarged."""
    cells = []
    for name, (x, y, w, h, style, label) in BUTTONS.items():
        back = skin.crop(x, y, w, h)
        cells.append([button_picture(back, w, h, style, label, look) for look in LOOKS])
    cells.append([tray_icon(f) for f in range(4)])
    cells.append([cursor(n) for n in CURSORS[:5]])
    cells.append([cursor(n) for n in CURSORS[5:]])
    scale, pad = 3, 4
    width = max(sum(c.w + pad for c in row) for row in cells) * scale
    height = sum(max(c.h for c in row) + pad for row in cells) * scale
    sheet = Img(width, height, (128, 128, 128, 255))
    top = 0
    for row in cells:
        left = 0
        for c in row:
            for j in range(c.h * scale):
                for i in range(c.w * scale):
                    sheet.blend(left * scale + i, top * scale + j, c.get(i // scale, j // scale))
            left += c.w + pad
        top += max(c.h for c in row) + pad
    sheet.save(path)


def main():
    skin = body()
    if len(sys.argv) == 3 and sys.argv[1] == "--sheet":
        contact_sheet(skin, sys.argv[2])
        return 0
    skin.save(os.path.join(OUT, "Main.png"))
    for name, (x, y, w, h, style, label) in BUTTONS.items():
        back = skin.crop(x, y, w, h)
        for look in LOOKS:
            button_picture(back, w, h, style, label, look).save(os.path.join(OUT, "Buttons", "%s_%s.png" % (name, look)))
    for frame in range(4):
        tray_icon(frame).save(os.path.join(OUT, "Tray%d.png" % frame))
    for name in CURSORS:
        cursor(name).save(os.path.join(OUT, "Cursors", name + ".png"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
