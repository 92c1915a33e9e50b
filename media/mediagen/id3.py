"""ID3 tags of the tracks: an ID3v2.3.0 tag in front, an ID3v1 tag with only the year at the end."""

from __future__ import annotations

import struct
from dataclasses import dataclass

ID3V2_PADDING = 2_048
ID3V1_NO_GENRE = 255


@dataclass(frozen=True)
class RecordingDate:
    year: str    # "YYYY"
    day_month: str   # "DDMM", as TDAT wants it
    hour_minute: str  # "HHMM", as TIME wants it


def _syncsafe(value: int) -> bytes:
    if value >= 1 << 28:
        raise ValueError("ID3v2 tag too large")
    return bytes((value >> shift) & 0x7F for shift in (21, 14, 7, 0))


def _frame(frame_id: str, body: bytes) -> bytes:
    return frame_id.encode("ascii") + struct.pack(">IH", len(body), 0) + body


def _text_frame(frame_id: str, text: str) -> bytes:
    return _frame(frame_id, b"\x00" + text.encode("latin-1"))  # encoding 0: ISO-8859-1


def id3v2(date: RecordingDate, xmp_packet: bytes) -> bytes:
    """TYER, TDAT, TIME, a PRIV frame owned by "XMP" holding the packet, then padding."""
    frames = b"".join((
        _text_frame("TYER", date.year),
        _text_frame("TDAT", date.day_month),
        _text_frame("TIME", date.hour_minute),
        _frame("PRIV", b"XMP\x00" + xmp_packet),
    ))
    body = frames + bytes(ID3V2_PADDING)
    return b"ID3" + bytes((3, 0, 0)) + _syncsafe(len(body)) + body


def id3v1(year: str) -> bytes:
    """128 bytes: empty title, artist, album and comment, the year, no genre."""
    if len(year) != 4:
        raise ValueError("ID3v1 year must have four characters")
    return b"TAG" + bytes(90) + year.encode("ascii") + bytes(30) + bytes((ID3V1_NO_GENRE,))


def tagged_mp3(frames: bytes, date: RecordingDate, xmp_packet: bytes) -> bytes:
    return id3v2(date, xmp_packet) + frames + id3v1(date.year)
