#!/usr/bin/env python3
"""Draws the program's two 32 x 32 images and writes them as .ico files:

  app.ico    the application icon: a blue tile with a white wrench
  start.ico  the start button's image: a clipboard with a checklist and a
             large green check mark

Shapes are sampled 4 x 4 per pixel for smooth edges. Run from anywhere:
  python3 res/make_art.py
"""
import math
import os
import struct

SIZE = 32
SUB = 4


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def thick_polyline(points, width):
    half = width / 2.0

    def inside(x, y):
        for (ax, ay), (bx, by) in zip(points, points[1:]):
            dx, dy = bx - ax, by - ay
            t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) /
                             (dx * dx + dy * dy)))
            px, py = ax + t * dx, ay + t * dy
            if (x - px) ** 2 + (y - py) ** 2 <= half * half:
                return True
        return False
    return inside


def minus(a, b):
    return lambda x, y: a(x, y) and not b(x, y)


def render(layers):
    """layers: list of (shape, (r, g, b, a)); returns rows of RGBA."""
    pixels = [[(0.0, 0.0, 0.0, 0.0)] * SIZE for _ in range(SIZE)]
    for shape, (r, g, b, a) in layers:
        for py in range(SIZE):
            for px in range(SIZE):
                hits = 0
                for sy in range(SUB):
                    for sx in range(SUB):
                        if shape(px + (sx + 0.5) / SUB, py + (sy + 0.5) / SUB):
                            hits += 1
                if not hits:
                    continue
                cover = hits / (SUB * SUB) * a / 255.0
                dr, dg, db, da = pixels[py][px]
                out_a = cover + da * (1 - cover)
                mix = lambda s, d: (s * cover + d * da * (1 - cover)) / out_a
                pixels[py][px] = (mix(r, dr), mix(g, dg), mix(b, db), out_a)
    return [[(round(r), round(g), round(b), round(a * 255))
             for r, g, b, a in row] for row in pixels]


def ico_bytes(rows):
    """One 32 bpp image: BITMAPINFOHEADER, BGRA bottom-up, AND mask."""
    xor = bytearray()
    mask = bytearray()
    for row in reversed(rows):
        bits = 0
        for i, (r, g, b, a) in enumerate(row):
            xor += bytes((b, g, r, a))
            if a == 0:
                bits |= 1 << (31 - i)
        mask += struct.pack(">I", bits)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0,
                         len(xor) + len(mask), 0, 0, 0, 0)
    image = header + bytes(xor) + bytes(mask)
    icondir = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image),
                        6 + 16)
    return icondir + entry + image


def app_icon():
    tile = rounded_rect(1, 1, 31, 31, 6)
    # A wrench: a long handle from lower left to upper right, an open ring
    # at the upper end.
    handle = thick_polyline([(8.5, 23.5), (19, 13)], 5.0)
    head = circle(21.5, 10.5, 6.5)
    jaw = thick_polyline([(21.5, 10.5), (27, 5)], 4.6)
    wrench = minus(lambda x, y: handle(x, y) or head(x, y), jaw)
    return render([
        (tile, (30, 96, 180, 255)),
        (rounded_rect(1, 1, 31, 16, 6), (60, 130, 210, 120)),
        (wrench, (255, 255, 255, 255)),
        (circle(8.5, 23.5, 1.2), (30, 96, 180, 255)),
    ])


def start_image():
    board = rounded_rect(4, 3, 25, 30, 2.5)
    paper = rect(6.5, 7, 22.5, 28)
    clip = rounded_rect(10, 1, 19, 7, 1.5)
    clip_hole = circle(14.5, 3.2, 1.2)
    layers = [
        (board, (150, 100, 50, 255)),
        (paper, (250, 250, 245, 255)),
        (clip, (150, 155, 165, 255)),
        (clip_hole, (150, 100, 50, 255)),
    ]
    for i in range(4):
        y = 10.5 + i * 4.2
        layers.append((rect(8.5, y, 11.5, y + 3), (90, 110, 140, 255)))
        layers.append((rect(9.2, y + 0.7, 10.8, y + 2.3),
                       (250, 250, 245, 255)))
        layers.append((rect(13, y + 1, 20.5, y + 2), (110, 120, 135, 255)))
    # The large check mark, with a dark edge so it stands off the paper.
    tick = [(12.5, 19.5), (18, 25.5), (29.5, 10)]
    layers.append((thick_polyline(tick, 6.5), (20, 90, 20, 255)))
    layers.append((thick_polyline(tick, 4.5), (40, 180, 40, 255)))
    return render(layers)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for name, rows in (("app.ico", app_icon()), ("start.ico", start_image())):
        with open(os.path.join(here, name), "wb") as f:
            f.write(ico_bytes(rows))


if __name__ == "__main__":
    main()
