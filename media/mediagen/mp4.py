"""ISO base media (MP4) boxes: a small reader and writer, and the clip layout rewrite.

ffmpeg writes the clips' media; this module gives them the container layout of the
bundled clips without touching a single media sample:
  - file type box "mp42", minor version 0, compatible brands "mp42" and "mp41";
  - every track's last sample lasts as long as the others (the AAC encoder shortens the
    last frame), so the audio media lasts whole frames; the movie lasts as long as its
    longest media;
  - video in chunks of ten samples, each followed by the audio that starts before the
    chunk's end;
  - a small user-data box at the end of the movie box and a uuid box with an XMP packet
    between the movie box and the media data.
"""

from __future__ import annotations

import struct
import sys
from collections import Counter
from dataclasses import dataclass

from mediagen import xmp

CONTAINER_KINDS = {b"moov", b"trak", b"mdia", b"minf", b"stbl", b"edts", b"dinf", b"udta"}
XMP_UUID = bytes.fromhex("be7acfcb97a942e89c71999491e3afac")
VIDEO_SAMPLES_PER_CHUNK = 10


@dataclass
class Box:
    kind: bytes
    payload: bytes = b""
    children: list[Box] | None = None

    def child(self, kind: bytes) -> Box:
        for box in self.children or []:
            if box.kind == kind:
                return box
        raise KeyError(f"no '{kind.decode('latin-1')}' box in '{self.kind.decode('latin-1')}'")

    def descend(self, *kinds: bytes) -> Box:
        box = self
        for kind in kinds:
            box = box.child(kind)
        return box

    def replace_child(self, new: Box) -> None:
        assert self.children is not None
        self.children = [new if box.kind == new.kind else box for box in self.children]

    def serialise(self) -> bytes:
        body = self.payload if self.children is None else b"".join(c.serialise() for c in self.children)
        return struct.pack(">I4s", 8 + len(body), self.kind) + body


def parse_boxes(data: bytes, start: int = 0, end: int | None = None) -> list[Box]:
    """Parses the boxes in data[start:end]; known container kinds get their children parsed."""
    end = len(data) if end is None else end
    boxes = []
    pos = start
    while pos < end:
        if end - pos < 8:
            raise ValueError(f"truncated box header at offset {pos}")
        size, kind = struct.unpack_from(">I4s", data, pos)
        header = 8
        if size == 1:
            (size,) = struct.unpack_from(">Q", data, pos + 8)
            header = 16
        elif size == 0:
            size = end - pos
        if size < header or pos + size > end:
            raise ValueError(f"box '{kind.decode('latin-1')}' at offset {pos} has bad size {size}")
        body_start, body_end = pos + header, pos + size
        if kind in CONTAINER_KINDS:
            boxes.append(Box(kind, children=parse_boxes(data, body_start, body_end)))
        else:
            boxes.append(Box(kind, payload=data[body_start:body_end]))
        pos = body_end
    return boxes


def top_level(boxes: list[Box], kind: bytes) -> Box:
    for box in boxes:
        if box.kind == kind:
            return box
    raise KeyError(f"no top-level '{kind.decode('latin-1')}' box")


# --- full-box fields -------------------------------------------------------------------

def _u32s(payload: bytes, offset: int, count: int) -> list[int]:
    return list(struct.unpack_from(f">{count}I", payload, offset))


def _timescale_and_duration(payload: bytes) -> tuple[int, int]:
    """Time scale and duration of a movie or media header (versions 0 and 1)."""
    if payload[0] == 1:
        return struct.unpack_from(">IQ", payload, 20)
    return struct.unpack_from(">II", payload, 12)


def _with_duration(payload: bytes, duration: int) -> bytes:
    if payload[0] == 1:
        return payload[:24] + struct.pack(">Q", duration) + payload[32:]
    return payload[:16] + struct.pack(">I", duration) + payload[20:]


def handler_type(trak: Box) -> bytes:
    return trak.descend(b"mdia", b"hdlr").payload[8:12]


# --- sample tables ---------------------------------------------------------------------

@dataclass
class Track:
    trak: Box
    timescale: int
    deltas: list[int]          # decode duration of each sample
    samples: list[bytes]       # the coded samples, in decode order


def _chunk_offsets(stbl: Box) -> list[int]:
    for box in stbl.children or []:
        if box.kind == b"stco":
            (count,) = struct.unpack_from(">I", box.payload, 4)
            return _u32s(box.payload, 8, count)
        if box.kind == b"co64":
            (count,) = struct.unpack_from(">I", box.payload, 4)
            return list(struct.unpack_from(f">{count}Q", box.payload, 8))
    raise KeyError("no chunk offset box")


def _samples_per_chunk(stbl: Box, chunk_count: int) -> list[int]:
    payload = stbl.child(b"stsc").payload
    (count,) = struct.unpack_from(">I", payload, 4)
    entries = [struct.unpack_from(">III", payload, 8 + 12 * i) for i in range(count)]
    per_chunk = []
    for index, (first, per, _) in enumerate(entries):
        last = entries[index + 1][0] - 1 if index + 1 < count else chunk_count
        per_chunk.extend([per] * (last - first + 1))
    return per_chunk


def _sample_sizes(stbl: Box) -> list[int]:
    payload = stbl.child(b"stsz").payload
    uniform, count = struct.unpack_from(">II", payload, 4)
    return [uniform] * count if uniform else _u32s(payload, 12, count)


def _decode_deltas(stbl: Box) -> list[int]:
    payload = stbl.child(b"stts").payload
    (count,) = struct.unpack_from(">I", payload, 4)
    deltas = []
    for i in range(count):
        run, delta = struct.unpack_from(">II", payload, 8 + 8 * i)
        deltas.extend([delta] * run)
    return deltas


def read_track(data: bytes, trak: Box) -> Track:
    stbl = trak.descend(b"mdia", b"minf", b"stbl")
    offsets = _chunk_offsets(stbl)
    sizes = _sample_sizes(stbl)
    samples = []
    index = 0
    for offset, per in zip(offsets, _samples_per_chunk(stbl, len(offsets))):
        for _ in range(per):
            samples.append(data[offset:offset + sizes[index]])
            offset += sizes[index]
            index += 1
    if index != len(sizes):
        raise ValueError(f"chunks hold {index} samples, sample size box lists {len(sizes)}")
    timescale, _ = _timescale_and_duration(trak.descend(b"mdia", b"mdhd").payload)
    return Track(trak, timescale, _decode_deltas(stbl), samples)


# --- layout --------------------------------------------------------------------------

def _even_last_delta(deltas: list[int]) -> list[int]:
    """The last sample lasts as long as the most common sample duration."""
    if len(deltas) < 2:
        return deltas
    nominal = Counter(deltas).most_common(1)[0][0]
    return deltas[:-1] + [nominal]


def _chunk_order(video: Track, others: list[Track]) -> list[tuple[Track, int, int]]:
    """(track, first sample, sample count) of every chunk, in file order.

    Video comes in chunks of ten samples; after each, every other track gets one chunk with
    its samples that start before the end of that video chunk. Times compare exactly as
    fractions of the tracks' time scales.
    """
    order: list[tuple[Track, int, int]] = []
    next_sample = {id(t): 0 for t in others}
    starts = {id(t): _start_times(t.deltas) for t in others}
    video_end = 0
    for first in range(0, len(video.samples), VIDEO_SAMPLES_PER_CHUNK):
        count = min(VIDEO_SAMPLES_PER_CHUNK, len(video.samples) - first)
        order.append((video, first, count))
        video_end += sum(video.deltas[first:first + count])
        for track in others:
            begin = end = next_sample[id(track)]
            track_starts = starts[id(track)]
            while end < len(track_starts) and track_starts[end] * video.timescale < video_end * track.timescale:
                end += 1
            if end > begin:
                order.append((track, begin, end - begin))
                next_sample[id(track)] = end
    for track in others:
        rest = len(track.samples) - next_sample[id(track)]
        if rest:
            order.append((track, next_sample[id(track)], rest))
    return order


def _start_times(deltas: list[int]) -> list[int]:
    times, now = [], 0
    for delta in deltas:
        times.append(now)
        now += delta
    return times


def _stts(deltas: list[int]) -> Box:
    runs: list[list[int]] = []
    for delta in deltas:
        if runs and runs[-1][1] == delta:
            runs[-1][0] += 1
        else:
            runs.append([1, delta])
    body = b"".join(struct.pack(">II", run, delta) for run, delta in runs)
    return Box(b"stts", struct.pack(">II", 0, len(runs)) + body)


def _stsc(chunk_sizes: list[int]) -> Box:
    entries = []
    for number, per in enumerate(chunk_sizes, start=1):
        if not entries or entries[-1][1] != per:
            entries.append((number, per, 1))
    body = b"".join(struct.pack(">III", *entry) for entry in entries)
    return Box(b"stsc", struct.pack(">II", 0, len(entries)) + body)


def _stco(offsets: list[int]) -> Box:
    return Box(b"stco", struct.pack(">II", 0, len(offsets)) + struct.pack(f">{len(offsets)}I", *offsets))


def _set_sample_table(track: Track, chunk_offsets: list[int], chunk_sizes: list[int]) -> None:
    stbl = track.trak.descend(b"mdia", b"minf", b"stbl")
    rebuilt = []
    for box in stbl.children or []:
        if box.kind == b"stts":
            rebuilt.append(_stts(track.deltas))
        elif box.kind == b"stsc":
            rebuilt.append(_stsc(chunk_sizes))
        elif box.kind in (b"stco", b"co64"):
            rebuilt.append(_stco(chunk_offsets))
        else:
            rebuilt.append(box)
    stbl.children = rebuilt
    mdia = track.trak.child(b"mdia")
    mdhd = mdia.child(b"mdhd")
    mdia.replace_child(Box(b"mdhd", _with_duration(mdhd.payload, sum(track.deltas))))


def file_type_box() -> Box:
    return Box(b"ftyp", b"mp42" + struct.pack(">I", 0) + b"mp42" + b"mp41")


def user_data_box(title: str) -> Box:
    """A QuickTime-style title entry: text length, language code 0, the text."""
    text = title.encode("utf-8")
    return Box(b"udta", children=[Box(b"\xa9nam", struct.pack(">HH", len(text), 0) + text)])


def xmp_box(xmp_packet: bytes) -> Box:
    return Box(b"uuid", XMP_UUID + xmp_packet)


def rewrite_clip(data: bytes, title: str, xmp_packet: bytes) -> bytes:
    """The clip in `data` with the bundled clips' layout; the samples stay byte-identical."""
    moov = top_level(parse_boxes(data), b"moov")
    traks = [b for b in moov.children or [] if b.kind == b"trak"]
    tracks = [read_track(data, trak) for trak in traks]
    videos = [t for t in tracks if handler_type(t.trak) == b"vide"]
    if len(videos) != 1:
        raise ValueError(f"expected one video track, found {len(videos)}")
    video = videos[0]
    others = [t for t in tracks if t is not video]
    for track in tracks:
        track.deltas = _even_last_delta(track.deltas)

    movie_timescale, _ = _timescale_and_duration(moov.child(b"mvhd").payload)
    movie_duration = max(-(-sum(t.deltas) * movie_timescale // t.timescale) for t in tracks)
    moov.replace_child(Box(b"mvhd", _with_duration(moov.child(b"mvhd").payload, movie_duration)))
    moov.children = [b for b in moov.children or [] if b.kind != b"udta"] + [user_data_box(title)]

    order = _chunk_order(video, others)
    for track in tracks:
        sizes = [count for owner, _, count in order if owner is track]
        _set_sample_table(track, [0] * len(sizes), sizes)  # offsets are known once moov's size is

    head = file_type_box().serialise()
    uuid = xmp_box(xmp_packet).serialise()
    media_start = len(head) + len(moov.serialise()) + len(uuid) + 8
    chunks, offsets = [], {id(t): [] for t in tracks}
    position = media_start
    for track, first, count in order:
        chunk = b"".join(track.samples[first:first + count])
        offsets[id(track)].append(position)
        chunks.append(chunk)
        position += len(chunk)
    for track in tracks:
        sizes = [count for owner, _, count in order if owner is track]
        _set_sample_table(track, offsets[id(track)], sizes)
    media = b"".join(chunks)
    if position >= 1 << 32:
        raise ValueError("clip too large for 32-bit chunk offsets")
    return head + moov.serialise() + uuid + struct.pack(">I4s", 8 + len(media), b"mdat") + media


def same_samples(before: bytes, after: bytes) -> str | None:
    """None when both files hold the same samples per track; else what differs."""
    old_moov = top_level(parse_boxes(before), b"moov")
    new_moov = top_level(parse_boxes(after), b"moov")
    old = [read_track(before, t) for t in old_moov.children or [] if t.kind == b"trak"]
    new = [read_track(after, t) for t in new_moov.children or [] if t.kind == b"trak"]
    if len(old) != len(new):
        return f"track count {len(old)} became {len(new)}"
    for number, (a, b) in enumerate(zip(old, new), start=1):
        if a.samples != b.samples:
            return f"track {number}: sample data differs"
        if a.deltas[:-1] != b.deltas[:-1]:
            return f"track {number}: sample timing differs"
    return None


def main(argv: list[str]) -> int:
    if len(argv) != 4:
        print("usage: mp4.py INPUT.mp4 OUTPUT.mp4 TITLE", file=sys.stderr)
        return 2
    source, target, title = argv[1:]
    with open(source, "rb") as f:
        before = f.read()
    after = rewrite_clip(before, title, xmp.packet(title, "video/mp4"))
    problem = same_samples(before, after)
    if problem:
        print(f"{source}: rewrite changed the media: {problem}", file=sys.stderr)
        return 1
    with open(target, "wb") as f:
        f.write(after)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
