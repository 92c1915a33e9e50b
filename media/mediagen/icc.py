"""A small ICC version 2 display profile for sRGB, described as "sRGB IEC61966-2.1"."""

from __future__ import annotations

import struct

DESCRIPTION = "sRGB IEC61966-2.1"
COPYRIGHT = "No copyright, use freely"
CURVE_POINTS = 1_024

# Media white (D65) and the sRGB primaries adapted to the D50 connection space (Bradford).
WHITE_POINT = (0.9505, 1.0, 1.0891)
RED = (0.4361, 0.2225, 0.0139)
GREEN = (0.3851, 0.7169, 0.0971)
BLUE = (0.1431, 0.0606, 0.7141)
D50 = (0.9642, 1.0, 0.8249)


def _s15_16(values: tuple[float, ...]) -> bytes:
    return b"".join(struct.pack(">i", round(v * 65_536)) for v in values)


def _xyz(values: tuple[float, float, float]) -> bytes:
    return b"XYZ " + bytes(4) + _s15_16(values)


def _text_description(text: str) -> bytes:
    ascii_text = text.encode("ascii") + b"\x00"
    return (b"desc" + bytes(4) + struct.pack(">I", len(ascii_text)) + ascii_text
            + struct.pack(">II", 0, 0)      # no Unicode description
            + struct.pack(">HB", 0, 0) + bytes(67))  # no ScriptCode description


def _text(text: str) -> bytes:
    return b"text" + bytes(4) + text.encode("ascii") + b"\x00"


def _srgb_to_linear(v: float) -> float:
    return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4


def _tone_curve() -> bytes:
    points = [round(_srgb_to_linear(i / (CURVE_POINTS - 1)) * 65_535) for i in range(CURVE_POINTS)]
    return b"curv" + bytes(4) + struct.pack(f">I{CURVE_POINTS}H", CURVE_POINTS, *points)


def _pad4(data: bytes) -> bytes:
    return data + bytes(-len(data) % 4)


def _header(size: int) -> bytes:
    date = struct.pack(">6H", 2025, 1, 4, 3, 30, 0)
    head = (struct.pack(">I", size) + bytes(4) + struct.pack(">I", 0x02100000)
            + b"mntr" + b"RGB " + b"XYZ " + date + b"acsp" + bytes(4)
            + struct.pack(">I", 0) + bytes(4) + bytes(4) + bytes(8)
            + struct.pack(">I", 0) + _s15_16(D50) + bytes(4))
    return head + bytes(128 - len(head))


def srgb_profile() -> bytes:
    """The whole profile; the three tone curves share one tag element."""
    elements = [
        (b"desc", _text_description(DESCRIPTION)),
        (b"cprt", _text(COPYRIGHT)),
        (b"wtpt", _xyz(WHITE_POINT)),
        (b"rXYZ", _xyz(RED)),
        (b"gXYZ", _xyz(GREEN)),
        (b"bXYZ", _xyz(BLUE)),
        (b"rTRC", _tone_curve()),
    ]
    shared = {b"gTRC": b"rTRC", b"bTRC": b"rTRC"}
    table_size = 4 + 12 * (len(elements) + len(shared))
    offset = 128 + table_size
    placed: dict[bytes, tuple[int, int]] = {}
    data = b""
    for signature, element in elements:
        placed[signature] = (offset + len(data), len(element))
        data += _pad4(element)
    for signature, original in shared.items():
        placed[signature] = placed[original]
    table = struct.pack(">I", len(placed)) + b"".join(
        signature + struct.pack(">II", *where) for signature, where in placed.items())
    return _header(128 + len(table) + len(data)) + table + data
