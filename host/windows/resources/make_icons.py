#!/usr/bin/env python3
"""Draws the program icon at every size the icon group carries and packs them into app_icon.ico.

Run by hand after changing the drawing; the outputs are committed so the build needs no image tools.
"""
import math
import pathlib
import struct
import zlib

SIZES = (16, 24, 32, 48, 64, 128, 256)
BACKGROUND = (0x3B, 0x5B, 0xDB)
FOREGROUND = (0xFF, 0xFF, 0xFF)
SUPERSAMPLE = 4


def coverage_background(x, y):
    # A rounded square filling the unit square, corner radius 0.22.
    r = 0.22
    cx = min(max(x, r), 1 - r)
    cy = min(max(y, r), 1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def distance_to_segment(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def coverage_letter(x, y):
    # A "V" of two strokes.
    width = 0.075
    return (distance_to_segment(x, y, 0.28, 0.26, 0.5, 0.76) <= width
            or distance_to_segment(x, y, 0.72, 0.26, 0.5, 0.76) <= width)


def render(size):
    rows = []
    n = SUPERSAMPLE
    for j in range(size):
        row = bytearray()
        for i in range(size):
            back = letter = 0
            for sj in range(n):
                for si in range(n):
                    x = (i + (si + 0.5) / n) / size
                    y = (j + (sj + 0.5) / n) / size
                    if coverage_background(x, y):
                        back += 1
                        if coverage_letter(x, y):
                            letter += 1
            total = n * n
            alpha = back / total
            mix = letter / back if back else 0.0
            colour = [round(b + (f - b) * mix) for b, f in zip(BACKGROUND, FOREGROUND)]
            row += bytes(colour + [round(alpha * 255)])
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def ico(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, data in images:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + entries + b"".join(data for _, data in images)


def main():
    here = pathlib.Path(__file__).resolve().parent
    images = []
    for size in SIZES:
        data = png(size, render(size))
        (here / "icons" / f"app_icon_{size}.png").write_bytes(data)
        images.append((size, data))
    (here / "app_icon.ico").write_bytes(ico(images))


if __name__ == "__main__":
    main()
