#!/usr/bin/env python3
"""Draws the program's emblem and writes the icon files: 32x32.png, 128x128.png, 128x128@2x.png,
icon.ico and icon.icns. Every size is drawn from the same drawing. Run by hand when the emblem
changes; the outputs are kept with the sources (a test checks that they are current)."""
import math
import struct
import sys
import zlib
from pathlib import Path

# The emblem, in pixels of its 32 x 32 picture and scaled for the other sizes: a dark disc whose
# rim fades out between two radii, its centre 3/8 px below the middle as if it rested on its own
# shadow, with a light ring and a tail on it. At 32 x 32 this leaves 132 fully transparent
# pixels in the corners, 676 fully opaque ones and 216 along the rim.
UNITS = 32
CENTRE = (16.0, 16.375)
OPAQUE_RADIUS = 15.085
OUTER_RADIUS = 16.825
SUPERSAMPLE = 4
DISC = (27, 31, 58)
RING = (205, 215, 255)


def disc_alpha(x, y):
    """Opacity of the disc at a point: 1 inside the opaque radius, fading to 0 at the outer one."""
    d = math.hypot(x - CENTRE[0], y - CENTRE[1])
    return min(1.0, max(0.0, (OUTER_RADIUS - d) / (OUTER_RADIUS - OPAQUE_RADIUS)))


def in_mark(x, y):
    """The light ring and its tail, well inside the opaque part of the disc."""
    r = math.hypot(x - 15.04, y - 15.04)
    ring = 5.44 <= r <= 8.64
    tail = abs(x - y) <= 1.92 and 18.56 <= x <= 24.96 and 18.56 <= y <= 24.96
    return ring or tail


def samples(size, px, py):
    """The points of pixel (px, py) of a `size` picture that are averaged, in emblem units."""
    n, scale = SUPERSAMPLE, UNITS / size
    return [((px + (i + 0.5) / n) * scale, (py + (j + 0.5) / n) * scale) for j in range(n) for i in range(n)]


def emblem(size):
    """RGBA rows, top to bottom, alpha not premultiplied."""
    pixels = bytearray()
    for py in range(size):
        for px in range(size):
            points = samples(size, px, py)
            alpha = sum(disc_alpha(x, y) for x, y in points) / len(points)
            tint = sum(in_mark(x, y) for x, y in points) / len(points)
            rgb = [round(d + (r - d) * tint) for d, r in zip(DISC, RING)]
            pixels += bytes(rgb + [round(alpha * 255)])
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
