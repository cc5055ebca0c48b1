#!/usr/bin/env python3
"""Draws the wizard's bitmaps and writes them as Windows .bmp files:

  side.bmp            212 x 424, 24-bit  the side picture of the wizard pages
  header.bmp          600 x  64, 24-bit  the header band
  button_forward.bmp   64 x  64, 32-bit with alpha: a check mark (OK, Yes, Next)
  button_cancel.bmp    64 x  64, 32-bit with alpha: a cross (Cancel, No)
  button_browse.bmp    64 x  64, 32-bit with alpha: a folder (Browse)
  button_retry.bmp     64 x  64, 32-bit with alpha: a circular arrow (Retry)

The colours follow the program icon (make_icon.py): deep to light blue.
Pure Python (no imaging library), deterministic: the same bytes every run.
Alpha is stored straight (not premultiplied), as image lists expect it.
Usage: make_bitmaps.py OUTPUT_FOLDER
"""
import math
import os
import struct
import sys
import zlib

DEEP = (28, 72, 160)
LIGHT = (110, 170, 240)
WHITE = (255, 255, 255)


def mix(a, b, t):
    t = min(max(t, 0.0), 1.0)
    return tuple(a[k] + (b[k] - a[k]) * t for k in range(3))


def to_bytes(rgb):
    return tuple(int(round(min(max(c, 0.0), 255.0))) for c in rgb)


def coverage(inside, x, y, samples):
    """Fraction of the pixel (x, y) for which inside(px, py) holds."""
    hit = 0
    for i in range(samples):
        for j in range(samples):
            if inside(x + (i + 0.5) / samples, y + (j + 0.5) / samples):
                hit += 1
    return hit / (samples * samples)


def write_bmp(path, width, height, pixels, alpha):
    """pixels[y][x] = (r, g, b, a), top row first; written bottom-up."""
    bpp = 32 if alpha else 24
    stride = ((width * bpp + 31) // 32) * 4
    body = bytearray()
    for y in reversed(range(height)):
        row = bytearray()
        for (r, g, b, a) in pixels[y]:
            row += bytes((b, g, r, a)) if alpha else bytes((b, g, r))
        row += bytes(stride - len(row))
        body += row
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bpp, 0, len(body), 3780, 3780, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(body), 0, 0, 14 + len(info))
    with open(path, "wb") as f:
        f.write(header + info + body)
    # What the program carries: the file's length (32 bits, little-endian),
    # then the file as one zlib stream; it is inflated when the page is shown.
    with open(path + "z", "wb") as f:
        f.write(struct.pack("<I", len(header + info + body)) + zlib.compress(header + info + body, 9))


# --- shapes -----------------------------------------------------------------

def ring_with_notch(cx, cy, r_in, r_out):
    """The logo's "C": a ring open towards the east."""
    def inside(px, py):
        r = math.hypot(px - cx, py - cy)
        if not (r_in <= r <= r_out):
            return False
        angle = math.degrees(math.atan2(cy - py, px - cx))
        return not (-40.0 <= angle <= 40.0)
    return inside


def arrow_head(x0, cy, w, h):
    def inside(px, py):
        if px < x0 or px > x0 + w:
            return False
        return abs(py - cy) <= (1.0 - (px - x0) / w) * h / 2.0
    return inside


def thick_segment(ax, ay, bx, by, half_width):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy

    def inside(px, py):
        t = ((px - ax) * dx + (py - ay) * dy) / length2
        t = min(max(t, 0.0), 1.0)
        qx, qy = ax + t * dx, ay + t * dy
        return math.hypot(px - qx, py - qy) <= half_width
    return inside


def union(*shapes):
    return lambda px, py: any(s(px, py) for s in shapes)


# --- the side picture and the header band ------------------------------------

def side_picture():
    width, height = 212, 424
    logo = union(ring_with_notch(106, 300, 38, 58), arrow_head(112, 300, 40, 46))
    pixels = []
    for y in range(height):
        row = []
        for x in range(width):
            t = y / (height - 1)
            base = mix(LIGHT, DEEP, t)
            # Two soft diagonal bands for depth.
            band = math.sin((x * 0.6 + y) / 70.0) * 0.5 + 0.5
            base = mix(base, WHITE, 0.08 * band)
            # Only pixels near the logo need the costly coverage test.
            a = coverage(logo, x, y, 3) if 40 <= x <= 172 and 234 <= y <= 366 else 0.0
            rgb = mix(base, WHITE, a * 0.92)
            row.append(to_bytes(rgb) + (255,))
        pixels.append(row)
    return width, height, pixels


def header_band():
    width, height = 600, 64
    logo = union(ring_with_notch(566, 32, 12, 19), arrow_head(568, 32, 14, 16))
    pixels = []
    for y in range(height):
        row = []
        for x in range(width):
            # White on the left where the header texts stand, blue on the right.
            t = max(0.0, (x - 300) / 300.0) ** 1.5
            base = mix(WHITE, mix(LIGHT, DEEP, y / (height - 1)), t)
            a = coverage(logo, x, y, 4) if x >= 540 else 0.0
            rgb = mix(base, WHITE, a)
            row.append(to_bytes(rgb) + (255,))
        pixels.append(row)
    return width, height, pixels


# --- the button images (64 x 64 with alpha) ---------------------------------

def button_image(disc_top, disc_bottom, symbol):
    size = 64
    c = size / 2.0

    def disc(px, py):
        return math.hypot(px - c, py - c) <= 29.0

    pixels = []
    for y in range(size):
        row = []
        for x in range(size):
            a = coverage(disc, x, y, 4)
            s = coverage(symbol, x, y, 4)
            fill = mix(disc_top, disc_bottom, y / (size - 1))
            # A thin highlight along the upper rim.
            rim = max(0.0, 1.0 - abs(math.hypot(x + 0.5 - c, y + 0.5 - c) - 27.0) / 1.5) * (1.0 - y / size)
            rgb = mix(mix(fill, WHITE, 0.35 * rim), WHITE, s)
            row.append(to_bytes(rgb) + (int(round(255 * a)),))
        pixels.append(row)
    return size, size, pixels


def check_mark():
    return union(thick_segment(18, 33, 28, 44, 4.5), thick_segment(28, 44, 47, 21, 4.5))


def cross():
    return union(thick_segment(21, 21, 43, 43, 4.5), thick_segment(43, 21, 21, 43, 4.5))


def folder():
    def inside(px, py):
        tab = 16 <= px <= 30 and 18 <= py <= 24
        body = 16 <= px <= 48 and 22 <= py <= 45
        return tab or body
    return inside


def circular_arrow():
    ring = lambda px, py: (13.0 <= math.hypot(px - 32, py - 33) <= 19.0
                           and not (-70.0 <= math.degrees(math.atan2(33 - py, px - 32)) <= 10.0))
    head = lambda px, py: (44 <= px <= 58) and abs(py - 26 - (px - 44) * 0.0) <= (58 - px) * 0.55 and py <= 33
    return union(ring, head)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    w, h, p = side_picture()
    write_bmp(os.path.join(out, "side.bmp"), w, h, p, alpha=False)
    w, h, p = header_band()
    write_bmp(os.path.join(out, "header.bmp"), w, h, p, alpha=False)
    buttons = {
        "button_forward.bmp": ((90, 200, 100), (30, 130, 50), check_mark()),
        "button_cancel.bmp": ((235, 110, 100), (180, 40, 40), cross()),
        "button_browse.bmp": ((250, 205, 90), (215, 150, 30), folder()),
        "button_retry.bmp": (LIGHT, DEEP, circular_arrow()),
    }
    for name, (top, bottom, symbol) in buttons.items():
        w, h, p = button_image(top, bottom, symbol)
        write_bmp(os.path.join(out, name), w, h, p, alpha=True)


if __name__ == "__main__":
    main()
