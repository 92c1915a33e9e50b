"""Metadata segments of the tile pictures and their insertion into a JPEG stream.

cjpeg writes the image; these functions add the Exif, XMP, ICC, Photoshop and Adobe
segments in front of its tables, and drop its JFIF segment where a picture has none.
"""

from __future__ import annotations

import hashlib
import struct
from dataclasses import dataclass

SOI = b"\xff\xd8"
APP0, APP1, APP2, APP13, APP14 = 0xE0, 0xE1, 0xE2, 0xED, 0xEE
EXIF_DATE = "2025:01:04 12:30:00"
SOFTWARE = "Quillorent media generator"


def segment(marker: int, payload: bytes) -> bytes:
    if len(payload) > 65_533:
        raise ValueError(f"segment 0x{marker:02X} payload too large ({len(payload)} bytes)")
    return bytes((0xFF, marker)) + struct.pack(">H", len(payload) + 2) + payload


# --- Exif ----------------------------------------------------------------------------

_TIFF_TYPES = {"SHORT": (3, 2), "LONG": (4, 4), "RATIONAL": (5, 8), "ASCII": (2, 1), "UNDEFINED": (7, 1)}


@dataclass(frozen=True)
class IfdEntry:
    tag: int
    kind: str
    value: bytes  # big-endian value bytes (count follows from the type's size)


def _short(tag: int, value: int) -> IfdEntry:
    return IfdEntry(tag, "SHORT", struct.pack(">H", value))


def _long(tag: int, value: int) -> IfdEntry:
    return IfdEntry(tag, "LONG", struct.pack(">I", value))


def _rational(tag: int, numerator: int, denominator: int) -> IfdEntry:
    return IfdEntry(tag, "RATIONAL", struct.pack(">II", numerator, denominator))


def _ascii(tag: int, text: str) -> IfdEntry:
    return IfdEntry(tag, "ASCII", text.encode("ascii") + b"\x00")


def _ifd(entries: list[IfdEntry], at: int) -> bytes:
    """One IFD placed at TIFF offset `at`: the entries, no next IFD, then the long values."""
    entries = sorted(entries, key=lambda e: e.tag)
    data_at = at + 2 + 12 * len(entries) + 4
    table, data = b"", b""
    for entry in entries:
        type_code, size = _TIFF_TYPES[entry.kind]
        count = len(entry.value) // size
        if len(entry.value) <= 4:
            field = entry.value + bytes(4 - len(entry.value))
        else:
            field = struct.pack(">I", data_at + len(data))
            data += entry.value + bytes(len(entry.value) % 2)
        table += struct.pack(">HHI", entry.tag, type_code, count) + field
    return struct.pack(">H", len(entries)) + table + struct.pack(">I", 0) + data


def exif(width: int, height: int) -> bytes:
    """APP1 Exif: a big-endian TIFF with IFD0 and an Exif IFD giving the pixel size."""
    ifd0_entries = [
        _short(0x0112, 1),                # orientation: top-left
        _rational(0x011A, 72, 1),
        _rational(0x011B, 72, 1),
        _short(0x0128, 2),                # resolution unit: inch
        _ascii(0x0131, SOFTWARE),
        _ascii(0x0132, EXIF_DATE),
    ]
    exif_entries = [
        IfdEntry(0x9000, "UNDEFINED", b"0231"),
        _short(0xA001, 1),                # colour space: sRGB
        _long(0xA002, width),
        _long(0xA003, height),
    ]
    # IFD0 gets one more entry, the pointer to the Exif IFD; its size is known up front.
    ifd0_size = len(_ifd(ifd0_entries + [_long(0x8769, 0)], 8))
    exif_ifd = _ifd(exif_entries, 8 + ifd0_size)
    ifd0 = _ifd(ifd0_entries + [_long(0x8769, 8 + ifd0_size)], 8)
    tiff = b"MM\x00\x2a" + struct.pack(">I", 8) + ifd0 + exif_ifd
    return segment(APP1, b"Exif\x00\x00" + tiff)


# --- the other segments --------------------------------------------------------------

def xmp(packet: bytes) -> bytes:
    return segment(APP1, b"http://ns.adobe.com/xap/1.0/\x00" + packet)


def icc(profile: bytes) -> bytes:
    """APP2 ICC_PROFILE, in one chunk (sequence number 1 of 1)."""
    return segment(APP2, b"ICC_PROFILE\x00" + bytes((1, 1)) + profile)


def _iptc_dataset(record: int, dataset: int, data: bytes) -> bytes:
    return bytes((0x1C, record, dataset)) + struct.pack(">H", len(data)) + data


def _image_resource(resource_id: int, data: bytes) -> bytes:
    """An 8BIM image resource with an empty name, padded to an even length."""
    return b"8BIM" + struct.pack(">H", resource_id) + b"\x00\x00" + struct.pack(">I", len(data)) + data + bytes(len(data) % 2)


def photoshop(title: str) -> bytes:
    """APP13 Photoshop 3.0: IPTC (UTF-8, record version, object name) and its MD5 digest."""
    iptc = (_iptc_dataset(1, 90, b"\x1b%G")
            + _iptc_dataset(2, 0, struct.pack(">H", 4))
            + _iptc_dataset(2, 5, title.encode("utf-8")))
    resources = _image_resource(0x0404, iptc) + _image_resource(0x0425, hashlib.md5(iptc).digest())
    return segment(APP13, b"Photoshop 3.0\x00" + resources)


def adobe() -> bytes:
    """APP14 Adobe, DCT encode version 100, colour transform 1 (YCbCr)."""
    return segment(APP14, b"Adobe" + struct.pack(">HHHB", 100, 0, 0, 1))


# --- insertion -----------------------------------------------------------------------

def split_header(jpeg: bytes) -> tuple[list[bytes], bytes]:
    """The APPn segments right after SOI, and the rest of the stream from the first other marker."""
    if not jpeg.startswith(SOI):
        raise ValueError("not a JPEG stream")
    pos, apps = 2, []
    while jpeg[pos] == 0xFF and APP0 <= jpeg[pos + 1] <= 0xEF:
        (length,) = struct.unpack_from(">H", jpeg, pos + 2)
        apps.append(jpeg[pos:pos + 2 + length])
        pos += 2 + length
    return apps, jpeg[pos:]


def with_segments(jpeg: bytes, segments: list[bytes], keep_jfif: bool) -> bytes:
    """The stream with its JFIF segment kept or dropped, other APPn dropped, `segments` added."""
    apps, rest = split_header(jpeg)
    kept = [a for a in apps if keep_jfif and a[1] == APP0 and a[4:9] == b"JFIF\x00"]
    return SOI + b"".join(kept) + b"".join(segments) + rest
