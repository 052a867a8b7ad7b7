#!/usr/bin/env python3
"""Draws the 256x256 application icon (quillmoor.png): two panes on a rounded
tile with a quill stroke. Run once by hand; the PNG is committed."""
import math
import struct
import sys
import zlib

SIZE = 256
SS = 4  # supersampling per axis


def rounded_rect(x, y, x0, y0, x1, y1, r):
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r and x0 <= x <= x1 and y0 <= y <= y1


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(len(a)))


TOP = (56, 98, 200)
BOTTOM = (40, 52, 120)
PANE = (244, 246, 252)
ROW = (196, 206, 230)
CURSOR = (255, 190, 70)
QUILL = (255, 255, 255)
QUILL_ON_PANE = (62, 100, 210)


def quill(x, y):
    # a slim leaf along a gentle curve from the lower left to the upper right
    t = (x - 70) / 130.0
    if not 0.0 <= t <= 1.0:
        return False
    cy = 206 - 150 * t - 18 * math.sin(math.pi * t)
    half = 13 * math.sin(math.pi * t) ** 0.8 + 1.2
    return abs(y - cy) <= half


def sample(x, y):
    """Colour and alpha of one sub-pixel."""
    if not rounded_rect(x, y, 8, 8, 248, 248, 48):
        return (0, 0, 0, 0.0)
    col = mix(TOP, BOTTOM, (y - 8) / 240.0)
    for x0 in (36, 134):
        x1 = x0 + 86
        if rounded_rect(x, y, x0, 52, x1, 204, 12):
            col = PANE
            for i, ry in enumerate(range(74, 190, 22)):
                if ry <= y <= ry + 8 and x0 + 12 <= x <= x1 - 12 - (i % 3) * 14:
                    col = CURSOR if (x0 == 36 and i == 1) else ROW
    if quill(x, y):
        # white on the tile, blue where it crosses a pane
        col = mix(col, QUILL_ON_PANE if col in (PANE, ROW, CURSOR) else QUILL, 0.92)
    return (*col, 1.0)


def render():
    rows = []
    for py in range(SIZE):
        row = bytearray([0])
        for px in range(SIZE):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SS):
                for sx in range(SS):
                    r, g, b, a = sample(px + (sx + 0.5) / SS, py + (sy + 0.5) / SS)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SS * SS
            alpha = acc[3] / n
            if alpha > 0:
                rgb = [min(255, round(c / acc[3])) for c in acc[:3]]
            else:
                rgb = [0, 0, 0]
            row += bytes(rgb + [round(alpha * 255)])
        rows.append(bytes(row))
    return b"".join(rows)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main(out):
    raw = render()
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(out, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "quillmoor.png")
