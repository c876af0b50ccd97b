#!/usr/bin/env python3
"""Draws the HUD's weapon icons (white on transparent, the HUD tints them) into
content/textures/Weapon*.png. Run it again after changing a shape; its output is committed."""
import math
import os
import struct
import zlib

SIZE = 128
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "content", "textures")


def png(path, alpha):
    rows = b"".join(b"\x00" + b"".join(struct.pack("BBBB", 255, 255, 255, a) for a in row) for row in alpha)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


# Signed distances in icon units (the icon spans -1..1, y up): negative inside.
def box(px, py, cx, cy, hw, hh, r=0.0):
    dx, dy = abs(px - cx) - hw + r, abs(py - cy) - hh + r
    return math.hypot(max(dx, 0), max(dy, 0)) + min(max(dx, dy), 0) - r


def ellipse(px, py, cx, cy, rx, ry):
    k = math.hypot((px - cx) / rx, (py - cy) / ry)
    return (k - 1) * min(rx, ry)


def triangle(px, py, a, b, c):
    # Inside when on the same side of all three edges; distance to the nearest edge.
    def edge(p, q):
        ex, ey = q[0] - p[0], q[1] - p[1]
        t = max(0, min(1, ((px - p[0]) * ex + (py - p[1]) * ey) / (ex * ex + ey * ey)))
        d = math.hypot(px - p[0] - t * ex, py - p[1] - t * ey)
        side = ex * (py - p[1]) - ey * (px - p[0])
        return d, side

    ds = [edge(a, b), edge(b, c), edge(c, a)]
    d = min(x[0] for x in ds)
    inside = all(x[1] >= 0 for x in ds) or all(x[1] <= 0 for x in ds)
    return -d if inside else d


def union(*ds):
    return min(ds)


def bullet(px, py, cx):
    return union(box(px, py, cx, -0.25, 0.13, 0.45, 0.03), ellipse(px, py, cx, 0.2, 0.13, 0.32))


def gun(px, py):
    return union(bullet(px, py, -0.45), bullet(px, py, 0.0), bullet(px, py, 0.45))


def rocket(px, py):
    return union(
        box(px, py, 0, -0.1, 0.16, 0.55),
        triangle(px, py, (-0.16, 0.45), (0.16, 0.45), (0, 0.9)),
        triangle(px, py, (-0.16, -0.3), (-0.16, -0.68), (-0.45, -0.68)),
        triangle(px, py, (0.16, -0.3), (0.16, -0.68), (0.45, -0.68)),
        box(px, py, 0, -0.78, 0.1, 0.1),
    )


def missile(px, py):
    return union(
        box(px, py, 0, -0.05, 0.1, 0.72),
        ellipse(px, py, 0, 0.67, 0.1, 0.25),
        triangle(px, py, (-0.1, 0.25), (-0.1, 0.45), (-0.32, 0.25)),
        triangle(px, py, (0.1, 0.25), (0.1, 0.45), (0.32, 0.25)),
        triangle(px, py, (-0.1, -0.45), (-0.1, -0.77), (-0.42, -0.77)),
        triangle(px, py, (0.1, -0.45), (0.1, -0.77), (0.42, -0.77)),
    )


def bomb(px, py):
    return union(
        ellipse(px, py, 0, 0.25, 0.34, 0.58),
        triangle(px, py, (-0.24, -0.1), (0.24, -0.1), (0, -0.62)),
        box(px, py, 0, -0.74, 0.32, 0.07, 0.02),
        box(px, py, -0.27, -0.6, 0.05, 0.2, 0.02),
        box(px, py, 0.27, -0.6, 0.05, 0.2, 0.02),
    )


def polygon(px, py, points):
    d = min(
        math.hypot(px - a[0] - t * (b[0] - a[0]), py - a[1] - t * (b[1] - a[1]))
        for a, b in zip(points, points[1:] + points[:1])
        for t in [max(0.0, min(1.0, ((px - a[0]) * (b[0] - a[0]) + (py - a[1]) * (b[1] - a[1])) /
                               ((b[0] - a[0]) ** 2 + (b[1] - a[1]) ** 2)))]
    )
    inside = False
    for a, b in zip(points, points[1:] + points[:1]):
        if (a[1] > py) != (b[1] > py) and px < (b[0] - a[0]) * (py - a[1]) / (b[1] - a[1]) + a[0]:
            inside = not inside
    return -d if inside else d


STAR = [(math.cos(math.pi / 2 + i * math.pi / 5) * (0.85 if i % 2 == 0 else 0.36),
         math.sin(math.pi / 2 + i * math.pi / 5) * (0.85 if i % 2 == 0 else 0.36)) for i in range(10)]


def star(px, py):
    return polygon(px, py, STAR)


SHAPES = {"WeaponGun": gun, "WeaponRocket": rocket, "WeaponMissile": missile, "WeaponBomb": bomb,
          "WeaponStar": star}


def main():
    os.makedirs(OUT, exist_ok=True)
    px_size = 2.0 / SIZE
    for name, shape in SHAPES.items():
        alpha = []
        for y in range(SIZE):
            row = []
            for x in range(SIZE):
                px = (x + 0.5) / SIZE * 2 - 1
                py = 1 - (y + 0.5) / SIZE * 2
                d = shape(px * 1.05, py * 1.05)
                row.append(int(round(255 * max(0.0, min(1.0, 0.5 - d / px_size)))))
            alpha.append(row)
        png(os.path.join(OUT, name + ".png"), alpha)
        print("wrote", os.path.normpath(os.path.join(OUT, name + ".png")))


if __name__ == "__main__":
    main()
