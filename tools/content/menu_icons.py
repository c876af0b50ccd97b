#!/usr/bin/env python3
"""Draws the menu's stars (one per difficulty an objective was completed at, and the unlit
one) and the lock over a locked mission into content/textures. Run it again after changing a
shape; its output is committed."""
import math
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "content", "textures")


def png(path, w, h, pixel):
    rows = b"".join(b"\x00" + b"".join(struct.pack("BBBB", *pixel(x, y)) for x in range(w)) for y in range(h))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def star_distance(px, py):
    """Signed distance to a five-pointed star spanning -1..1 (negative inside)."""
    angle = math.atan2(px, py)
    r = math.hypot(px, py)
    sector = math.pi / 5
    a = (angle % (2 * sector)) - sector
    outer, inner = 0.95, 0.42
    # The edge between an outer tip (at a = 0) and an inner notch (at a = +-sector).
    t = abs(a) / sector
    edge = outer * inner / (inner + (outer - inner) * (1 - t)) if t < 1 else inner
    return r - edge


def coverage(d, px_size):
    return max(0.0, min(1.0, 0.5 - d / px_size))


def star(path, fill, outline):
    size = 96

    def pixel(x, y):
        px, py = (x + 0.5) / size * 2 - 1, 1 - (y + 0.5) / size * 2
        d = star_distance(px * 1.05, py * 1.05 + 0.05)
        s = 2.0 / size
        inside = coverage(d + 0.10, s)  # the fill, inside the outline
        ring = coverage(d, s) - inside
        r = fill[0] * inside + outline[0] * ring
        g = fill[1] * inside + outline[1] * ring
        b = fill[2] * inside + outline[2] * ring
        a = fill[3] * inside + outline[3] * ring
        k = max(a, 1e-6)
        return int(min(255, r / k * 255)), int(min(255, g / k * 255)), int(min(255, b / k * 255)), int(min(255, a * 255))

    png(path, size, size, pixel)


def lock(path):
    """A dark veil with a padlock in the middle (the button shows through the veil)."""
    w, h = 280, 105
    sx = 2.0 / h

    def pixel(x, y):
        px, py = (x + 0.5 - w / 2) / (h / 2), 1 - (y + 0.5) / (h / 2)
        # Body of the lock and its shackle, in units of half the height.
        body = max(abs(px) - 0.28, abs(py + 0.18) - 0.24)
        ring = abs(math.hypot(px, max(0.0, py - 0.08)) - 0.19) - 0.055
        shackle = ring if py > 0.04 else 1
        keyhole = math.hypot(px, py + 0.14) - 0.06
        shape = max(min(body, shackle), -keyhole)
        c = coverage(shape, sx)
        veil = 0.72
        a = veil + (1 - veil) * c
        v = 235 * c / a
        return int(v), int(v), int(v * 1.02 if v < 250 else v), int(a * 255)

    png(path, w, h, pixel)


def main():
    os.makedirs(OUT, exist_ok=True)
    star(os.path.join(OUT, "StarNone.png"), (0.10, 0.15, 0.24, 0.85), (0.40, 0.47, 0.58, 0.9))
    star(os.path.join(OUT, "StarEasy.png"), (0.80, 0.50, 0.28, 1.0), (0.98, 0.78, 0.56, 1.0))
    star(os.path.join(OUT, "StarMedium.png"), (0.78, 0.82, 0.88, 1.0), (1.0, 1.0, 1.0, 1.0))
    star(os.path.join(OUT, "StarHard.png"), (0.96, 0.74, 0.18, 1.0), (1.0, 0.93, 0.55, 1.0))
    lock(os.path.join(OUT, "Lock.png"))


if __name__ == "__main__":
    main()
