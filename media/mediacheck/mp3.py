"""Checks of the tracks: ID3v2.3.0 tag, constant-bit-rate MPEG-1 Layer III frames, ID3v1 tag."""

from __future__ import annotations

import re
import struct
from dataclasses import dataclass

from mediacheck import Findings, FormatError


@dataclass(frozen=True)
class TrackFormat:
    frames: int = 2_504
    frame_bytes: int = 384
    id3v2_frames: tuple[str, ...] = ("TYER", "TDAT", "TIME", "PRIV")
    id3v2_padding: int = 2_048


TRACK = TrackFormat()
ID3V1_SIZE = 128

# The frame header fields every frame must carry, with the value each must have.
_HEADER_FIELDS = (
    ("frame sync", 21, 0x7FF, 0x7FF),
    ("MPEG version (3 = MPEG-1)", 19, 0x3, 0x3),
    ("layer (1 = Layer III)", 17, 0x3, 0x1),
    ("protection bit (1 = no CRC)", 16, 0x1, 0x1),
    ("bit-rate index (9 = 128 kbit/s)", 12, 0xF, 0x9),
    ("sampling-rate index (1 = 48 kHz)", 10, 0x3, 0x1),
    ("padding bit", 9, 0x1, 0x0),
    ("channel mode (1 = joint stereo)", 6, 0x3, 0x1),
)
_SIDE_INFO_END = 4 + 32  # header and MPEG-1 stereo side information
_VBR_TAGS = (b"Xing", b"Info", b"VBRI")


def _syncsafe(raw: bytes) -> int:
    if any(b & 0x80 for b in raw):
        raise FormatError("ID3v2 size is not a sync-safe integer")
    return (raw[0] << 21) | (raw[1] << 14) | (raw[2] << 7) | raw[3]


def id3v2_frames(tag_body: bytes) -> tuple[list[tuple[str, bytes]], int]:
    """The frames of an ID3v2.3 tag body and the offset where padding begins."""
    frames, pos = [], 0
    while pos + 10 <= len(tag_body) and tag_body[pos] != 0:
        frame_id = tag_body[pos:pos + 4].decode("latin-1")
        size, _flags = struct.unpack_from(">IH", tag_body, pos + 4)
        if not re.fullmatch(r"[A-Z0-9]{4}", frame_id) or pos + 10 + size > len(tag_body):
            raise FormatError(f"bad ID3v2 frame '{frame_id}' at tag offset {pos}")
        frames.append((frame_id, tag_body[pos + 10:pos + 10 + size]))
        pos += 10 + size
    return frames, pos


def check_track(data: bytes, fmt: TrackFormat = TRACK) -> list[str]:
    f = Findings()
    if not f.expect(data[:3] == b"ID3", "no ID3v2 tag at the start"):
        return f.problems
    f.equal(tuple(data[3:6]), (3, 0, 0), "ID3v2 version and flags")
    tag_end = 10 + _syncsafe(data[6:10])
    frames, padding_at = id3v2_frames(data[10:tag_end])
    year = _check_id3v2_frames(f, frames, fmt)
    padding = data[10 + padding_at:tag_end]
    f.expect(len(padding) == fmt.id3v2_padding and not any(padding),
             f"ID3v2 padding is {len(padding)} bytes (zero: {not any(padding)}), expected {fmt.id3v2_padding} zero bytes")
    audio = data[tag_end:len(data) - ID3V1_SIZE]
    _check_frames(f, audio, fmt)
    _check_id3v1(f, data[-ID3V1_SIZE:], year)
    return f.problems


def _check_id3v2_frames(f: Findings, frames: list[tuple[str, bytes]], fmt: TrackFormat) -> str:
    f.equal(sorted(i for i, _ in frames), sorted(fmt.id3v2_frames), "ID3v2 frames")
    texts = {i: body[1:].decode("latin-1") for i, body in frames if i.startswith("T") and body[:1] == b"\x00"}
    year = texts.get("TYER", "")
    f.expect(re.fullmatch(r"\d{4}", year) is not None, f"TYER '{year}' is not a year")
    day_month = texts.get("TDAT", "")
    f.expect(re.fullmatch(r"(0[1-9]|[12]\d|3[01])(0[1-9]|1[0-2])", day_month) is not None,
             f"TDAT '{day_month}' is not DDMM")
    hour_minute = texts.get("TIME", "")
    f.expect(re.fullmatch(r"([01]\d|2[0-3])[0-5]\d", hour_minute) is not None, f"TIME '{hour_minute}' is not HHMM")
    private = [body for i, body in frames if i == "PRIV"]
    f.expect(len(private) == 1 and private[0].startswith(b"XMP\x00<?xpacket begin=") and b"<x:xmpmeta" in private[0],
             "PRIV frame holds no XMP packet owned by 'XMP'")
    return year


def _check_frames(f: Findings, audio: bytes, fmt: TrackFormat) -> None:
    f.equal(len(audio), fmt.frames * fmt.frame_bytes,
            f"audio bytes between the tags ({fmt.frames} frames of {fmt.frame_bytes} bytes)")
    for index in range(len(audio) // fmt.frame_bytes):
        (header,) = struct.unpack_from(">I", audio, index * fmt.frame_bytes)
        for name, shift, mask, expected in _HEADER_FIELDS:
            if (header >> shift) & mask != expected:
                f.expect(False, f"frame {index + 1}: {name} is {(header >> shift) & mask}, expected {expected}")
                return
    first = audio[:fmt.frame_bytes]
    f.expect(first[_SIDE_INFO_END:_SIDE_INFO_END + 4] not in _VBR_TAGS and not any(t in first for t in _VBR_TAGS),
             "the first frame is a Xing, Info or VBRI header frame")


def _check_id3v1(f: Findings, tag: bytes, year: str) -> None:
    if not f.expect(len(tag) == ID3V1_SIZE and tag[:3] == b"TAG", "no ID3v1 tag at the end"):
        return
    title, artist, album, tag_year, comment = tag[3:33], tag[33:63], tag[63:93], tag[93:97], tag[97:127]
    f.expect(not any(title + artist + album + comment), "ID3v1 fields other than the year are filled")
    f.equal(tag_year.decode("latin-1"), year, "ID3v1 year (against TYER)")
    f.equal(tag[127], 255, "ID3v1 genre (255 = none)")
