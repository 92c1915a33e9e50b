"""Checks of the MP4 files: the loop-set clips in detail, the main videos as playable MP4."""

from __future__ import annotations

import struct
from dataclasses import dataclass

from mediacheck import Findings, FormatError

CONTAINERS = {b"moov", b"trak", b"mdia", b"minf", b"stbl", b"edts", b"dinf", b"udta"}
XMP_UUID = bytes.fromhex("be7acfcb97a942e89c71999491e3afac")
VISUAL_ENTRY_FIELDS = 78  # bytes of a visual sample entry before its boxes
AUDIO_ENTRY_FIELDS = 28   # bytes of a (version 0) audio sample entry before its boxes


@dataclass
class Box:
    kind: str
    start: int        # offset of the box header in the file
    body: bytes       # payload after the header
    children: list[Box]

    def find(self, *path: str) -> Box:
        box = self
        for kind in path:
            matches = [c for c in box.children if c.kind == kind]
            if not matches:
                raise FormatError(f"'{box.kind}' has no '{kind}' box")
            box = matches[0]
        return box

    def has(self, kind: str) -> bool:
        return any(c.kind == kind for c in self.children)


def read_boxes(data: bytes, start: int, end: int) -> list[Box]:
    boxes, pos = [], start
    while pos < end:
        if end - pos < 8:
            raise FormatError(f"truncated box header at offset {pos}")
        size, raw_kind = struct.unpack_from(">I4s", data, pos)
        kind = raw_kind.decode("latin-1")
        header = 8
        if size == 1:
            (size,) = struct.unpack_from(">Q", data, pos + 8)
            header = 16
        elif size == 0:
            size = end - pos
        if size < header or pos + size > end:
            raise FormatError(f"box '{kind}' at offset {pos} has size {size} beyond its parent")
        children = read_boxes(data, pos + header, pos + size) if raw_kind in CONTAINERS else []
        boxes.append(Box(kind, pos, data[pos + header:pos + size], children))
        pos += size
    return boxes


def _u32(body: bytes, offset: int) -> int:
    return struct.unpack_from(">I", body, offset)[0]


def _table(body: bytes, offset: int, count: int, fmt: str) -> list[tuple]:
    size = struct.calcsize(fmt)
    if offset + count * size > len(body):
        raise FormatError("table runs past its box")
    return [struct.unpack_from(fmt, body, offset + i * size) for i in range(count)]


def header_times(body: bytes) -> tuple[int, int]:
    """(time scale, duration) of an mvhd or mdhd box, version 0 or 1."""
    return struct.unpack_from(">IQ", body, 20) if body[0] == 1 else struct.unpack_from(">II", body, 12)


def edit_list(trak: Box) -> list[tuple[int, int, float]]:
    """(segment duration, media time, rate) entries."""
    body = trak.find("edts", "elst").body
    count = _u32(body, 4)
    if body[0] == 1:
        rows = _table(body, 8, count, ">QqhH")
    else:
        rows = _table(body, 8, count, ">IihH")
    return [(duration, media_time, whole + fraction / 65536) for duration, media_time, whole, fraction in rows]


@dataclass
class SampleTable:
    deltas: list[int]
    sizes: list[int]
    chunk_offsets: list[int]
    samples_per_chunk: list[int]
    sync: list[int] | None  # 1-based sample numbers; None when every sample is a sync sample

    def sample_spans(self) -> list[tuple[int, int]]:
        """(offset, size) of every sample in the file."""
        spans, index = [], 0
        for offset, count in zip(self.chunk_offsets, self.samples_per_chunk):
            for _ in range(count):
                if index >= len(self.sizes):
                    raise FormatError("chunks hold more samples than the sample size box lists")
                spans.append((offset, self.sizes[index]))
                offset += self.sizes[index]
                index += 1
        return spans


def sample_table(trak: Box) -> SampleTable:
    stbl = trak.find("mdia", "minf", "stbl")
    stts = stbl.find("stts").body
    deltas = [d for run, d in _table(stts, 8, _u32(stts, 4), ">II") for _ in range(run)]
    stsz = stbl.find("stsz").body
    uniform, count = struct.unpack_from(">II", stsz, 4)
    sizes = [uniform] * count if uniform else [s for (s,) in _table(stsz, 12, count, ">I")]
    if stbl.has("stco"):
        stco = stbl.find("stco").body
        offsets = [o for (o,) in _table(stco, 8, _u32(stco, 4), ">I")]
    else:
        co64 = stbl.find("co64").body
        offsets = [o for (o,) in _table(co64, 8, _u32(co64, 4), ">Q")]
    stsc = stbl.find("stsc").body
    entries = _table(stsc, 8, _u32(stsc, 4), ">III")
    per_chunk = []
    for i, (first, per, _) in enumerate(entries):
        last = entries[i + 1][0] - 1 if i + 1 < len(entries) else len(offsets)
        per_chunk += [per] * (last - first + 1)
    sync = None
    if stbl.has("stss"):
        stss = stbl.find("stss").body
        sync = [n for (n,) in _table(stss, 8, _u32(stss, 4), ">I")]
    return SampleTable(deltas, sizes, offsets, per_chunk, sync)


def handler(trak: Box) -> str:
    return trak.find("mdia", "hdlr").body[8:12].decode("latin-1")


def sample_entry(trak: Box) -> tuple[str, bytes]:
    """Type and body of the first sample description."""
    stsd = trak.find("mdia", "minf", "stbl", "stsd").body
    size, kind = struct.unpack_from(">I4s", stsd, 8)
    return kind.decode("latin-1"), stsd[16:8 + size]


def _descriptor(data: bytes, pos: int) -> tuple[int, int, int]:
    """(tag, body start, body end) of an MPEG-4 descriptor."""
    tag, pos, length = data[pos], pos + 1, 0
    for _ in range(4):
        byte = data[pos]
        pos += 1
        length = (length << 7) | (byte & 0x7F)
        if not byte & 0x80:
            break
    return tag, pos, pos + length


def audio_specific_config(esds: bytes) -> bytes:
    """The DecoderSpecificInfo of an esds box body."""
    tag, pos, end = _descriptor(esds, 4)
    if tag != 0x03:
        raise FormatError("esds does not start with an ES descriptor")
    flags = esds[pos + 2]
    pos += 3 + (2 if flags & 0x80 else 0)
    if flags & 0x40:
        pos += 1 + esds[pos]
    pos += 2 if flags & 0x20 else 0
    tag, pos, _ = _descriptor(esds, pos)
    if tag != 0x04:
        raise FormatError("ES descriptor holds no decoder configuration")
    tag, pos, end = _descriptor(esds, pos + 13)
    if tag != 0x05:
        raise FormatError("decoder configuration holds no decoder-specific info")
    return esds[pos:end]


# --- the clip format -----------------------------------------------------------------

@dataclass(frozen=True)
class ClipFormat:
    movie_timescale: int = 90_000
    movie_duration: int = 5_402_880
    width: int = 1280
    height: int = 720
    video_timescale: int = 30_000
    video_samples: int = 1_800
    video_delta: int = 1_000
    sync_every: int = 30
    samples_per_chunk: int = 10
    edit_duration: int = 5_400_000  # 60.000 s in the movie time scale
    audio_rate: int = 48_000
    audio_frames: int = 2_814
    audio_delta: int = 1_024
    size_limit: int = 2_097_152
    udta_limit: int = 256


CLIP = ClipFormat()


def check_clip(data: bytes, fmt: ClipFormat = CLIP) -> list[str]:
    f = Findings()
    f.expect(len(data) <= fmt.size_limit, f"file size {len(data):,} bytes exceeds {fmt.size_limit:,}")
    boxes = read_boxes(data, 0, len(data))
    kinds = [b.kind for b in boxes]
    if not f.equal(kinds, ["ftyp", "moov", "uuid", "mdat"], "top-level box order"):
        return f.problems
    ftyp, moov, uuid, mdat = boxes
    _check_file_type(f, ftyp.body)
    _check_xmp_uuid(f, uuid.body)
    timescale, duration = header_times(moov.find("mvhd").body)
    f.equal(timescale, fmt.movie_timescale, "movie time scale")
    f.equal(duration, fmt.movie_duration, "movie duration")
    f.equal(moov.children[-1].kind, "udta", "last box of the movie box")
    if moov.children[-1].kind == "udta":
        f.expect(len(moov.children[-1].body) + 8 <= fmt.udta_limit, "user-data box is not small")
    traks = [b for b in moov.children if b.kind == "trak"]
    handlers = [handler(t) for t in traks]
    if not f.equal(handlers, ["vide", "soun"], "track handlers"):
        return f.problems
    video, audio = traks
    _check_video_track(f, video, fmt)
    _check_audio_track(f, audio, fmt)
    _check_sample_placement(f, [sample_table(t) for t in traks], mdat)
    return f.problems


def _check_file_type(f: Findings, body: bytes) -> None:
    f.equal(body[:4], b"mp42", "file type major brand")
    f.equal(_u32(body, 4), 0, "file type minor version")
    f.equal([body[i:i + 4] for i in range(8, len(body), 4)], [b"mp42", b"mp41"], "compatible brands")


def _check_xmp_uuid(f: Findings, body: bytes) -> None:
    f.equal(body[:16].hex(), XMP_UUID.hex(), "uuid box type")
    packet = body[16:]
    f.expect(packet.startswith(b"<?xpacket begin=") and b"<x:xmpmeta" in packet and packet.rstrip().endswith(b"?>"),
             "uuid box holds no XMP packet")


def _check_video_track(f: Findings, trak: Box, fmt: ClipFormat) -> None:
    kind, entry = sample_entry(trak)
    f.equal(kind, "avc1", "video sample entry")
    f.equal(struct.unpack_from(">HH", entry, 24), (fmt.width, fmt.height), "video sample entry size")
    tkhd = trak.find("tkhd").body
    size_at = 88 if tkhd[0] == 1 else 76
    f.equal(struct.unpack_from(">II", tkhd, size_at), (fmt.width << 16, fmt.height << 16), "video track size")
    avcc = [b for b in read_boxes(entry, VISUAL_ENTRY_FIELDS, len(entry)) if b.kind == "avcC"]
    if f.expect(len(avcc) == 1, "no avcC box in the video sample entry"):
        f.equal(avcc[0].body[1], 77, "H.264 profile (77 = Main)")
        f.equal(avcc[0].body[3], 41, "H.264 level")
    timescale, duration = header_times(trak.find("mdia", "mdhd").body)
    f.equal(timescale, fmt.video_timescale, "video time scale")
    f.equal(duration, fmt.video_samples * fmt.video_delta, "video media duration")
    table = sample_table(trak)
    f.equal(len(table.sizes), fmt.video_samples, "video sample count")
    f.expect(table.deltas == [fmt.video_delta] * fmt.video_samples,
             f"video samples do not all last {fmt.video_delta} ticks")
    f.equal(table.sync, list(range(1, fmt.video_samples + 1, fmt.sync_every)), "video sync samples")
    chunks = fmt.video_samples // fmt.samples_per_chunk
    f.expect(table.samples_per_chunk == [fmt.samples_per_chunk] * chunks,
             f"video is not in {chunks} chunks of {fmt.samples_per_chunk} samples")
    f.equal(edit_list(trak), [(fmt.edit_duration, 0, 1.0)], "video edit list")


def _check_audio_track(f: Findings, trak: Box, fmt: ClipFormat) -> None:
    kind, entry = sample_entry(trak)
    f.equal(kind, "mp4a", "audio sample entry")
    channels, _, _, rate = struct.unpack_from(">HHII", entry, 16)
    f.equal((channels, rate >> 16), (2, fmt.audio_rate), "audio entry channels and rate")
    esds = [b for b in read_boxes(entry, AUDIO_ENTRY_FIELDS, len(entry)) if b.kind == "esds"]
    if f.expect(len(esds) == 1, "no esds box in the audio sample entry"):
        config = audio_specific_config(esds[0].body)
        object_type, rate_index, channel_config = config[0] >> 3, ((config[0] & 7) << 1) | (config[1] >> 7), (config[1] >> 3) & 15
        f.equal((object_type, rate_index, channel_config), (2, 3, 2), "AAC object type, rate index, channels (LC, 48 kHz, 2)")
    timescale, duration = header_times(trak.find("mdia", "mdhd").body)
    f.equal(timescale, fmt.audio_rate, "audio time scale")
    f.equal(duration, fmt.audio_frames * fmt.audio_delta, "audio media duration")
    table = sample_table(trak)
    f.equal(len(table.sizes), fmt.audio_frames, "audio frame count")
    f.expect(table.deltas == [fmt.audio_delta] * fmt.audio_frames, f"audio frames do not all last {fmt.audio_delta} samples")
    edits = edit_list(trak)
    f.expect(len(edits) == 1 and edits[0][0] == fmt.edit_duration and edits[0][2] == 1.0,
             f"audio edit list {edits} does not cover 60.000 s in one entry")


def _check_sample_placement(f: Findings, tables: list[SampleTable], mdat: Box) -> None:
    """Every sample lies in the media data, none overlaps another, and nothing is left over."""
    start, end = mdat.start + 8, mdat.start + 8 + len(mdat.body)
    spans = sorted(span for table in tables for span in table.sample_spans())
    f.expect(all(start <= o and o + s <= end for o, s in spans), "a sample lies outside the media data box")
    f.expect(all(a + s <= b for (a, s), (b, _) in zip(spans, spans[1:])), "samples overlap")
    f.equal(sum(s for _, s in spans), end - start, "bytes of samples against media data size")


# --- the main videos -----------------------------------------------------------------

def check_main_video_layout(data: bytes) -> list[str]:
    """An MP4 with its index in front (faststart), so that playback starts before the end arrives."""
    f = Findings()
    kinds = [b.kind for b in read_boxes(data, 0, len(data))]
    if f.expect("ftyp" in kinds and "moov" in kinds and "mdat" in kinds, f"not an MP4 file (boxes {kinds})"):
        f.expect(kinds[0] == "ftyp", "file type box is not first")
        f.expect(kinds.index("moov") < kinds.index("mdat"), "movie box comes after the media data")
    return f.problems
