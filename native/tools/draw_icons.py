#!/usr/bin/env python3
"""Draws the program's emblem (a dark disc with a light ring and a tail, on a transparent
background) and writes the icon files: 32x32.png, 128x128.png, 128x128@2x.png, icon.ico and
icon.icns. Run once by hand when the emblem changes; the outputs are kept with the sources."""
import math
import struct
import sys
import zlib
from pathlib import Path

SUPERSAMPLE = 4
DISC = (27, 31, 58)
RING = (205, 215, 255)


def coverage(size, inside):
    """Fraction of each pixel that `inside(x, y)` (in unit coordinates) covers."""
    n = SUPERSAMPLE
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            hits = sum(inside((px + (i + 0.5) / n) / size, (py + (j + 0.5) / n) / size)
                       for i in range(n) for j in range(n))
            row.append(hits / (n * n))
        rows.append(row)
    return rows


def emblem(size):
    def in_disc(x, y):
        return math.hypot(x - 0.5, y - 0.5) <= 0.47

    def in_mark(x, y):
        r = math.hypot(x - 0.47, y - 0.47)
        ring = 0.17 <= r <= 0.27
        tail = abs((x - 0.62) - (y - 0.62)) <= 0.06 and 0.58 <= x <= 0.78 and 0.58 <= y <= 0.78
        return ring or tail

    disc = coverage(size, in_disc)
    mark = coverage(size, lambda x, y: in_disc(x, y) and in_mark(x, y))
    pixels = bytearray()
    for y in range(size):
        for x in range(size):
            a, m = disc[y][x], mark[y][x]
            tint = m / a if a else 0
            rgb = [round(d + (r - d) * tint) for d, r in zip(DISC, RING)]
            pixels += bytes(rgb + [round(a * 255)])
    return bytes(pixels)


def png(size, rgba):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\0" + rgba[y * size * 4:(y + 1) * size * 4] for y in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def ico(images):
    entries, data = b"", b""
    offset = 6 + 16 * len(images)
    for size, blob in images:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(blob), offset)
        data += blob
        offset += len(blob)
    return struct.pack("<HHH", 0, 1, len(images)) + entries + data


def icns(images):
    body = b"".join(kind + struct.pack(">I", len(blob) + 8) + blob for kind, blob in images)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def main(out_dir):
    out = Path(out_dir)
    pngs = {size: png(size, emblem(size)) for size in (16, 24, 32, 48, 64, 128, 256)}
    (out / "32x32.png").write_bytes(pngs[32])
    (out / "128x128.png").write_bytes(pngs[128])
    (out / "128x128@2x.png").write_bytes(pngs[256])
    (out / "icon.ico").write_bytes(ico([(s, pngs[s]) for s in (32, 16, 24, 48, 64, 256)]))
    (out / "icon.icns").write_bytes(icns([(b"icp4", pngs[16]), (b"icp5", pngs[32]), (b"ic07", pngs[128]),
                                          (b"ic08", pngs[256])]))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "icons")
