#!/usr/bin/env python3
"""Draws the program icon: a white "C" ring with an arrow notch on a blue
rounded square, at 16, 24, 32, 48 and 256 pixels, written as one .ico file.

Pure Python (no imaging library), deterministic: the same bytes every run.
Usage: make_icon.py OUTPUT.ico
"""
import math
import struct
import sys

SIZES = (16, 24, 32, 48, 256)


def coverage(inside, x, y, samples=4):
    """Fraction of the pixel (x, y) for which inside(px, py) holds."""
    hit = 0
    for i in range(samples):
        for j in range(samples):
            if inside(x + (i + 0.5) / samples, y + (j + 0.5) / samples):
                hit += 1
    return hit / (samples * samples)


def draw(size):
    s = float(size)
    radius = s * 0.2

    def in_square(px, py):
        # Rounded square with a margin of 1/16.
        m = s / 16.0
        x0, y0, x1, y1 = m, m, s - m, s - m
        cx = min(max(px, x0 + radius), x1 - radius)
        cy = min(max(py, y0 + radius), y1 - radius)
        return (px - cx) ** 2 + (py - cy) ** 2 <= radius ** 2 and x0 <= px <= x1 and y0 <= py <= y1

    def in_ring(px, py):
        cx = cy = s / 2.0
        r = math.hypot(px - cx, py - cy)
        if not (s * 0.20 <= r <= s * 0.33):
            return False
        angle = math.degrees(math.atan2(cy - py, px - cx))  # 0 = east, counter-clockwise
        return not (-40.0 <= angle <= 40.0)

    def in_arrow(px, py):
        # A small triangle in the ring's opening, pointing right: "go on".
        cx, cy = s * 0.56, s / 2.0
        w, h = s * 0.26, s * 0.30
        if px < cx or px > cx + w:
            return False
        half = (1.0 - (px - cx) / w) * h / 2.0
        return abs(py - cy) <= half

    pixels = []
    for y in range(size):
        row = []
        for x in range(size):
            a = coverage(in_square, x, y)
            t = y / max(1.0, s - 1)
            # Vertical gradient from light to deep blue.
            bg = (int(40 + 30 * (1 - t)), int(110 + 60 * (1 - t)), int(200 + 40 * (1 - t)))
            fg = max(coverage(in_ring, x, y), coverage(in_arrow, x, y))
            rgb = tuple(int(round(bg[k] * (1 - fg) + 255 * fg)) for k in range(3))
            row.append((rgb[0], rgb[1], rgb[2], int(round(255 * a))))
        pixels.append(row)
    return pixels


def bmp_image(size, pixels):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    body = bytearray()
    for y in reversed(range(size)):  # bottom-up
        for (r, g, b, a) in pixels[y]:
            body += bytes((b, g, r, a))
    mask_row = ((size + 31) // 32) * 4
    body += bytes(mask_row * size)  # AND mask unused with alpha
    return header + bytes(body)


def png_image(size, pixels):
    import zlib
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for (r, g, b, a) in row:
            raw += bytes((r, g, b, a))

    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


def main():
    images = []
    for size in SIZES:
        pixels = draw(size)
        images.append((size, png_image(size, pixels) if size >= 256 else bmp_image(size, pixels)))
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, data in images:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
