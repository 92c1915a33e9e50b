"""Checks of the tile pictures: coding, sampling, size, metadata segments and ICC profile."""

from __future__ import annotations

import struct
from dataclasses import dataclass

from mediacheck import Findings, FormatError

ICC_DESCRIPTION = "sRGB IEC61966-2.1"
SOF_BASELINE, SOF_PROGRESSIVE = 0xC0, 0xC2
SOS, EOI = 0xDA, 0xD9

# Segment names by marker and the identifier their payload starts with.
SEGMENT_KINDS = (
    ("JFIF", 0xE0, b"JFIF\x00"),
    ("Exif", 0xE1, b"Exif\x00\x00"),
    ("XMP", 0xE1, b"http://ns.adobe.com/xap/1.0/\x00"),
    ("ICC", 0xE2, b"ICC_PROFILE\x00"),
    ("Photoshop", 0xED, b"Photoshop 3.0\x00"),
    ("Adobe", 0xEE, b"Adobe"),
)


@dataclass(frozen=True)
class PictureFormat:
    progressive: bool
    size: tuple[int, int]
    segments: frozenset[str]   # exactly these metadata segments
    scans: int


TILE = PictureFormat(False, (1920, 1080), frozenset({"JFIF", "Exif", "XMP", "ICC", "Photoshop", "Adobe"}), 1)
PART_TILE = PictureFormat(True, (1200, 630), frozenset({"Exif", "ICC", "Photoshop", "Adobe"}), 7)


@dataclass
class Parsed:
    segments: list[tuple[int, bytes]]  # (marker, payload) of every marker segment, in order
    scans: int
    ends_with_eoi: bool


def _skip_entropy_coded(data: bytes, pos: int) -> int:
    """Offset of the next marker after entropy-coded data (stuffed zeros and restarts skipped)."""
    while True:
        pos = data.find(b"\xff", pos)
        if pos < 0 or pos + 1 >= len(data):
            raise FormatError("entropy-coded data runs to the end of the file")
        following = data[pos + 1]
        if following == 0x00 or 0xD0 <= following <= 0xD7 or following == 0xFF:
            pos += 1 if following == 0xFF else 2
            continue
        return pos


def parse(data: bytes) -> Parsed:
    if data[:2] != b"\xff\xd8":
        raise FormatError("no SOI marker")
    segments, scans, pos = [], 0, 2
    while pos + 2 <= len(data):
        if data[pos] != 0xFF:
            raise FormatError(f"no marker at offset {pos}")
        marker = data[pos + 1]
        if marker == EOI:
            return Parsed(segments, scans, pos + 2 == len(data))
        (length,) = struct.unpack_from(">H", data, pos + 2)
        segments.append((marker, data[pos + 4:pos + 2 + length]))
        pos += 2 + length
        if marker == SOS:
            scans += 1
            pos = _skip_entropy_coded(data, pos)
    raise FormatError("no EOI marker")


def segment_kind(marker: int, payload: bytes) -> str | None:
    for name, kind_marker, identifier in SEGMENT_KINDS:
        if marker == kind_marker and payload.startswith(identifier):
            return name
    return None


def check_picture(data: bytes, fmt: PictureFormat) -> list[str]:
    f = Findings()
    parsed = parse(data)
    f.expect(parsed.ends_with_eoi, "data after the EOI marker")
    frames = [(m, p) for m, p in parsed.segments if 0xC0 <= m <= 0xCF and m not in (0xC4, 0xC8, 0xCC)]
    if not f.equal([m for m, _ in frames], [SOF_PROGRESSIVE if fmt.progressive else SOF_BASELINE],
                   "frame markers (0xC0 baseline, 0xC2 progressive)"):
        return f.problems
    _check_frame_header(f, frames[0][1], fmt)
    f.equal(parsed.scans, fmt.scans, "number of scans")
    kinds = [segment_kind(m, p) for m, p in parsed.segments]
    found = [k for k in kinds if k]
    f.equal(sorted(set(found)), sorted(fmt.segments), "metadata segments")
    by_kind = {k: p for k, (m, p) in zip(kinds, parsed.segments) if k}
    if "ICC" in by_kind:
        _check_icc(f, [p for k, (m, p) in zip(kinds, parsed.segments) if k == "ICC"])
    if "Exif" in by_kind:
        _check_exif(f, by_kind["Exif"], fmt.size)
    if "Photoshop" in by_kind:
        _check_photoshop(f, by_kind["Photoshop"])
    if "Adobe" in by_kind:
        f.equal(by_kind["Adobe"][11:12], b"\x01", "Adobe colour transform (1 = YCbCr)")
    return f.problems


def _check_frame_header(f: Findings, sof: bytes, fmt: PictureFormat) -> None:
    precision, height, width, components = struct.unpack_from(">BHHB", sof, 0)
    f.equal(precision, 8, "sample precision")
    f.equal((width, height), fmt.size, "picture size")
    specs = [struct.unpack_from(">BBB", sof, 6 + 3 * i) for i in range(components)]
    f.equal([identifier for identifier, _, _ in specs], [1, 2, 3], "components (Y, Cb, Cr)")
    f.expect(all(sampling == 0x11 for _, sampling, _ in specs),
             "chroma is subsampled (sampling factors " + ", ".join(f"{s >> 4}x{s & 15}" for _, s, _ in specs) + ")")


def icc_description(profile: bytes) -> str:
    """The profile's description tag: a version 2 'desc' text or a version 4 'mluc' entry."""
    (count,) = struct.unpack_from(">I", profile, 128)
    for i in range(count):
        signature, offset, size = struct.unpack_from(">4sII", profile, 132 + 12 * i)
        if signature != b"desc":
            continue
        element = profile[offset:offset + size]
        if element[:4] == b"desc":
            (length,) = struct.unpack_from(">I", element, 8)
            return element[12:12 + length].rstrip(b"\x00").decode("latin-1")
        if element[:4] == b"mluc":
            text_size, text_offset = struct.unpack_from(">II", element, 20)  # first record's text
            return element[text_offset:text_offset + text_size].decode("utf-16-be")
        raise FormatError(f"description tag of unknown type {element[:4]!r}")
    raise FormatError("ICC profile has no description tag")


def _check_icc(f: Findings, chunks: list[bytes]) -> None:
    header = len(b"ICC_PROFILE\x00")
    ordered = sorted(chunks, key=lambda c: c[header])
    f.expect([c[header] for c in ordered] == list(range(1, len(chunks) + 1))
             and all(c[header + 1] == len(chunks) for c in ordered), "ICC chunk numbering")
    profile = b"".join(c[header + 2:] for c in ordered)
    f.equal(struct.unpack_from(">I", profile, 0)[0], len(profile), "ICC profile size field")
    f.equal(profile[36:40], b"acsp", "ICC profile signature")
    f.equal(icc_description(profile), ICC_DESCRIPTION, "ICC profile description")


def _ifd_entries(tiff: bytes, offset: int, order: str) -> dict[int, int]:
    """Tag -> value of the SHORT and LONG entries of one IFD (others -> their raw field)."""
    (count,) = struct.unpack_from(order + "H", tiff, offset)
    entries = {}
    for i in range(count):
        tag, kind, _, field = struct.unpack_from(order + "HHI4s", tiff, offset + 2 + 12 * i)
        if kind == 3:
            entries[tag] = struct.unpack_from(order + "H", field)[0]
        else:
            entries[tag] = struct.unpack_from(order + "I", field)[0]
    return entries


def _check_exif(f: Findings, payload: bytes, size: tuple[int, int]) -> None:
    tiff = payload[6:]
    order = {b"MM": ">", b"II": "<"}.get(tiff[:2])
    if not f.expect(order is not None and struct.unpack_from((order or ">") + "H", tiff, 2)[0] == 42,
                    "Exif segment holds no TIFF header"):
        return
    ifd0 = _ifd_entries(tiff, struct.unpack_from(order + "I", tiff, 4)[0], order)
    if f.expect(0x8769 in ifd0, "Exif IFD0 has no Exif IFD pointer"):
        exif = _ifd_entries(tiff, ifd0[0x8769], order)
        f.equal((exif.get(0xA002), exif.get(0xA003)), size, "Exif pixel dimensions")


def _check_photoshop(f: Findings, payload: bytes) -> None:
    """The image resources must be well-formed 8BIM blocks filling the segment exactly."""
    pos, data, ids = len(b"Photoshop 3.0\x00"), payload, []
    while pos < len(data):
        if data[pos:pos + 4] != b"8BIM":
            f.expect(False, f"Photoshop segment: no 8BIM resource at offset {pos}")
            return
        (resource_id,) = struct.unpack_from(">H", data, pos + 4)
        name_length = data[pos + 6]
        name_end = pos + 7 + name_length + ((name_length + 1) % 2)
        (size,) = struct.unpack_from(">I", data, name_end)
        pos = name_end + 4 + size + size % 2
        ids.append(resource_id)
    f.expect(pos == len(data) and ids, "Photoshop segment resources do not fill the segment")
