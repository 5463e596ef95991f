#!/usr/bin/env python3
"""Draws the web client's images: the tab icons, the icon file, the home-screen and
installable-app icons, the emblem and the link-preview picture, and writes them into web/.

    tools/make_icons.py [--out DIR]

The art is a white mountain peak over a mist line on the brand's deep teal; shapes are
drawn from signed distances so edges come out smooth at every size. Only the Python
standard library is used, and the output is the same byte for byte on every run.
"""

import argparse
import math
import struct
import sys
import zlib
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
TEAL = (0x0F, 0x55, 0x62)
PAPER = (0xF4, 0xF6, 0xF5)
WHITE = (0xFF, 0xFF, 0xFF)
MIST = (0x9F, 0xD3, 0xC7)


def png(width, height, rows, alpha):
    """PNG bytes of 8-bit RGB or RGBA rows (each a bytes object without filter byte)."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def coverage(distance, pixel):
    """Fraction of a pixel covered by a shape at the given signed distance (inside < 0)."""
    return min(1.0, max(0.0, 0.5 - distance / pixel))


def rounded_box(x, y, cx, cy, half_w, half_h, radius):
    qx = abs(x - cx) - half_w + radius
    qy = abs(y - cy) - half_h + radius
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def polygon(x, y, points):
    """Signed distance to a convex polygon given counter-clockwise in screen space."""
    best = float("inf")
    inside = True
    n = len(points)
    for i in range(n):
        ax, ay = points[i]
        bx, by = points[(i + 1) % n]
        ex, ey = bx - ax, by - ay
        wx, wy = x - ax, y - ay
        t = max(0.0, min(1.0, (wx * ex + wy * ey) / (ex * ex + ey * ey)))
        best = min(best, math.hypot(wx - ex * t, wy - ey * t))
        if ex * wy - ey * wx > 0:
            inside = False
    return -best if inside else best


def blend(under, over, amount):
    return tuple(round(u + (o - u) * amount) for u, o in zip(under, over))


def emblem_layers(scale):
    """The mark in a unit square [0, 1]², shrunk about its centre by `scale`: (colour,
    distance function) from back to front."""
    def at(px, py):
        return 0.5 + (px - 0.5) * scale, 0.5 + (py - 0.5) * scale
    peak = [at(0.50, 0.20), at(0.16, 0.70), at(0.84, 0.70)]
    small = [at(0.70, 0.40), at(0.52, 0.70), at(0.92, 0.70)]
    mist_y = 0.5 + (0.80 - 0.5) * scale
    mist_half = 0.30 * scale
    mist_h = 0.035 * scale

    def mountain(x, y):
        return min(polygon(x, y, peak), polygon(x, y, small))

    def mist(x, y):
        return rounded_box(x, y, 0.5, mist_y, mist_half, mist_h, mist_h)

    return [(WHITE, mountain), (MIST, mist)]


def draw(size_w, size_h, alpha, background, mark_box, mark_scale, tile):
    """Rows of an image: `background` fills it (None = transparent), `tile` (True) puts a
    teal rounded square under the mark; the mark fills `mark_box` (x, y, side) in pixels."""
    bx, by, side = mark_box
    layers = emblem_layers(mark_scale)
    pixel = 1.0 / side
    rows = []
    for j in range(size_h):
        row = bytearray()
        for i in range(size_w):
            colour = background if background else TEAL
            opacity = 1.0 if background else 0.0
            x = (i + 0.5 - bx) / side
            y = (j + 0.5 - by) / side
            if tile:
                cover = coverage(rounded_box(x, y, 0.5, 0.5, 0.5, 0.5, 0.2), pixel)
                if background:
                    colour = blend(colour, TEAL, cover)
                else:
                    opacity = cover
            if -0.05 <= x <= 1.05 and -0.05 <= y <= 1.05:
                for paint, shape in layers:
                    cover = coverage(shape(x, y), pixel)
                    if cover > 0.0:
                        if background or tile:
                            colour = blend(colour, paint, cover)
                        else:
                            colour = paint
                            opacity = max(opacity, cover)
            row += bytes(colour)
            if alpha:
                row.append(round(opacity * 255))
        rows.append(bytes(row))
    return rows


def tab_icon(size):
    return png(size, size, draw(size, size, True, None, (0, 0, size), 1.0, True), True)


def opaque_icon(size, mark_scale):
    return png(size, size, draw(size, size, False, TEAL, (0, 0, size), mark_scale, False), False)


def icon_file(sizes):
    images = [tab_icon(size) for size in sizes]
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = len(head) + 16 * len(images)
    entries = b""
    for size, data in zip(sizes, images):
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return head + entries + b"".join(images)


def preview_picture():
    width, height, side = 1200, 630, 360
    rows = draw(width, height, False, PAPER, (120, (height - side) // 2, side), 1.0, True)
    # A band in the brand colour along the bottom edge.
    band = bytes(TEAL) * width
    return png(width, height, rows[:-24] + [band] * 24, False)


def images():
    return {
        "favicon-16.png": tab_icon(16),
        "favicon-32.png": tab_icon(32),
        "favicon-48.png": tab_icon(48),
        "favicon.ico": icon_file([16, 24, 32, 48, 64]),
        "apple-touch-icon.png": opaque_icon(180, 0.86),
        "icons/about-512.png": tab_icon(512),
        "icons/pwa-192x192.png": opaque_icon(192, 0.86),
        "icons/pwa-512x512.png": opaque_icon(512, 0.86),
        "icons/pwa-maskable-192x192.png": opaque_icon(192, 0.62),
        "icons/pwa-maskable-512x512.png": opaque_icon(512, 0.62),
        "og-image.png": preview_picture(),
    }


def main(argv):
    parser = argparse.ArgumentParser(description="Draw the web client's images into web/")
    parser.add_argument("--out", type=Path, default=REPO / "web", help="folder to write into (default: web/)")
    args = parser.parse_args(argv)
    for name, data in images().items():
        path = args.out / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
