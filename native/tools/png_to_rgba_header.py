#!/usr/bin/env python3
"""Decodes an 8-bit RGBA, non-interlaced PNG and writes a C++ header holding its pixels
(rows top to bottom, alpha not premultiplied). Usage: png_to_rgba_header.py IN.png OUT.hpp NAME"""
import struct
import sys
import zlib


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def decode(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if (depth, colour, interlace) != (8, 6, 0):
        raise ValueError("only 8-bit RGBA non-interlaced PNG files are supported")
    raw, stride, bpp = zlib.decompress(idat), width * 4, 4
    out, prev = bytearray(), bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            line[i] = (line[i] + (0, a, b, (a + b) // 2, paeth(a, b, c))[kind]) & 0xFF
        out += line
        prev = line
    return width, height, bytes(out)


def main(source, target, name):
    width, height, pixels = decode(open(source, "rb").read())
    rows = ",\n".join("    " + ", ".join(str(v) for v in pixels[i:i + 16]) for i in range(0, len(pixels), 16))
    text = (f"// Generated from {source}; do not edit.\n#pragma once\n#include <array>\n#include <cstdint>\n\n"
            f"inline constexpr std::uint32_t {name}_width = {width};\n"
            f"inline constexpr std::uint32_t {name}_height = {height};\n"
            f"inline constexpr std::array<std::uint8_t, {len(pixels)}> {name}_rgba = {{\n{rows}\n}};\n")
    open(target, "w").write(text)


if __name__ == "__main__":
    main(*sys.argv[1:4])
