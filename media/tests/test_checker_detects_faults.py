"""The media checker fails on files that break a format point, naming that point.

Takes generated files from $MEDIA_OUT, breaks copies of them one point at a time and
expects the checker to report exactly that point.
"""

import os
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path
from typing import Callable

MEDIA_DIR = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(MEDIA_DIR))

from catalogue import LOOP_SETS, MAIN_VIDEOS, part_tile_path, tile_path  # noqa: E402
from mediacheck import jpeg, mp3, mp4, probe  # noqa: E402

OUT = Path(os.environ.get("MEDIA_OUT", MEDIA_DIR.parent / "build" / "media"))


def moov_offset(data: bytes, *path: str) -> int:
    """File offset of the payload of the box at `path` inside the movie box."""
    moov = next(b for b in mp4.read_boxes(data, 0, len(data)) if b.kind == "moov")
    return moov.find(*path).start + 8


def patch(data: bytes, offset: int, new: bytes) -> bytes:
    return data[:offset] + new + data[offset + len(new):]


def patch_u32(data: bytes, offset: int, value: int) -> bytes:
    return patch(data, offset, struct.pack(">I", value))


def video_trak_offset(data: bytes, *path: str) -> int:
    moov = next(b for b in mp4.read_boxes(data, 0, len(data)) if b.kind == "moov")
    trak = next(b for b in moov.children if b.kind == "trak" and mp4.handler(b) == "vide")
    return trak.find(*path).start + 8


def audio_trak_offset(data: bytes, *path: str) -> int:
    moov = next(b for b in mp4.read_boxes(data, 0, len(data)) if b.kind == "moov")
    trak = next(b for b in moov.children if b.kind == "trak" and mp4.handler(b) == "soun")
    return trak.find(*path).start + 8


def swap_moov_and_uuid(data: bytes) -> bytes:
    ftyp, moov, uuid, mdat = mp4.read_boxes(data, 0, len(data))
    pieces = {b.kind: data[b.start:b.start + 8 + len(b.body)] for b in (ftyp, moov, uuid, mdat)}
    return pieces["ftyp"] + pieces["uuid"] + pieces["moov"] + pieces["mdat"]


def grow_media_data(data: bytes, total: int) -> bytes:
    mdat = mp4.read_boxes(data, 0, len(data))[-1]
    extra = total - len(data)
    return patch_u32(data, mdat.start, 8 + len(mdat.body) + extra) + bytes(extra)


def rename_last_moov_child(data: bytes) -> bytes:
    moov = next(b for b in mp4.read_boxes(data, 0, len(data)) if b.kind == "moov")
    return patch(data, moov.children[-1].start + 4, b"free")


CLIP_FAULTS: list[tuple[str, Callable[[bytes], bytes], str]] = [
    ("major brand isom", lambda d: patch(d, 8, b"isom"), "file type major brand"),
    ("uuid box before the movie box", swap_moov_and_uuid, "top-level box order"),
    ("larger than the blob limit", lambda d: grow_media_data(d, 2_097_153), "exceeds 2,097,152"),
    ("movie lasts 60.000 s", lambda d: patch_u32(d, moov_offset(d, "mvhd") + 16, 5_400_000), "movie duration"),
    ("second sync sample at frame 32",
     lambda d: patch_u32(d, video_trak_offset(d, "mdia", "minf", "stbl", "stss") + 12, 32), "video sync samples"),
    ("nine samples per chunk",
     lambda d: patch_u32(d, video_trak_offset(d, "mdia", "minf", "stbl", "stsc") + 12, 9), "chunks of 10 samples"),
    ("video edit starts at 1,000",
     lambda d: patch_u32(d, video_trak_offset(d, "edts", "elst") + 12, 1_000), "video edit list"),
    ("audio media one frame short",
     lambda d: patch_u32(d, audio_trak_offset(d, "mdia", "mdhd") + 16, 2_880_512), "audio media duration"),
    ("High profile", lambda d: patch(d, d.find(b"avcC") + 5, b"\x64"), "H.264 profile"),
    ("no user data at the end of the movie", rename_last_moov_child, "last box of the movie box"),
]


def tag_end(data: bytes) -> int:
    size = data[6:10]
    return 10 + ((size[0] << 21) | (size[1] << 14) | (size[2] << 7) | size[3])


def frame_header_patch(data: bytes, frame: int, set_bits: int) -> bytes:
    at = tag_end(data) + frame * 384
    (header,) = struct.unpack_from(">I", data, at)
    return patch_u32(data, at, header | set_bits)


TRACK_FAULTS: list[tuple[str, Callable[[bytes], bytes], str]] = [
    ("ID3v2.4", lambda d: patch(d, 3, b"\x04"), "ID3v2 version"),
    ("TIME frame renamed", lambda d: patch(d, d.find(b"TIME"), b"TIMX"), "ID3v2 frames"),
    ("a padding byte set", lambda d: patch(d, tag_end(d) - 5, b"\x01"), "ID3v2 padding"),
    ("padding bit in frame 100", lambda d: frame_header_patch(d, 99, 1 << 9), "frame 100: padding bit"),
    ("CRC-protected frame 7", lambda d: patch_u32(d, tag_end(d) + 6 * 384,
                                                   struct.unpack_from(">I", d, tag_end(d) + 6 * 384)[0] & ~(1 << 16)),
     "frame 7: protection bit"),
    ("Info tag in the first frame", lambda d: patch(d, tag_end(d) + 36, b"Info"), "Xing, Info or VBRI"),
    ("one frame missing", lambda d: d[:tag_end(d)] + d[tag_end(d) + 384:], "audio bytes between the tags"),
    ("ID3v1 title filled", lambda d: patch(d, len(d) - 125, b"Title"), "ID3v1 fields other than the year"),
]


TILE_FAULTS: list[tuple[str, Callable[[bytes], bytes], str]] = [
    ("progressive frame marker", lambda d: patch(d, d.find(b"\xff\xc0") + 1, b"\xc2"), "frame markers"),
    ("Cb sampled 2x2", lambda d: patch(d, d.find(b"\xff\xc0") + 4 + 6 + 3 + 1, b"\x22"), "chroma is subsampled"),
    ("ICC description changed", lambda d: patch(d, d.find(b"sRGB IEC61966-2.1"), b"sRGX"), "ICC profile description"),
    ("Adobe segment gone", lambda d: patch(d, d.find(b"Adobe\x00d"), b"Adobf"), "metadata segments"),
    ("Exif width wrong", lambda d: patch(d, d.find(b"\xa0\x02\x00\x04") + 8, struct.pack(">I", 1280)),
     "Exif pixel dimensions"),
]


class CheckerDetectsFaults(unittest.TestCase):
    def assert_detected(self, check: Callable[[bytes], list[str]], original: bytes,
                        faults: list[tuple[str, Callable[[bytes], bytes], str]]) -> None:
        self.assertEqual(check(original), [], "the unbroken file must pass")
        for name, breaks, expected_point in faults:
            with self.subTest(fault=name):
                broken = breaks(original)
                self.assertNotEqual(broken, original)
                problems = check(broken)
                self.assertTrue(any(expected_point in p for p in problems),
                                f"expected a problem about '{expected_point}', got {problems}")

    def test_clip_faults(self):
        clip = (OUT / LOOP_SETS[0].clip_path(LOOP_SETS[0].clip_names()[0])).read_bytes()
        self.assert_detected(mp4.check_clip, clip, CLIP_FAULTS)

    def test_track_faults(self):
        track = (OUT / LOOP_SETS[1].track_path("sg")).read_bytes()
        self.assert_detected(mp3.check_track, track, TRACK_FAULTS)

    def test_tile_faults(self):
        tile = (OUT / tile_path("03")).read_bytes()
        self.assert_detected(lambda d: jpeg.check_picture(d, jpeg.TILE), tile, TILE_FAULTS)

    def test_progressive_tile_in_ten_scans(self):
        """cjpeg's own progressive script has ten scans; the main-video tiles must have seven."""
        part = (OUT / part_tile_path(1)).read_bytes()
        self.assertEqual(jpeg.check_picture(part, jpeg.PART_TILE), [])
        pixels = subprocess.run(["djpeg", "-pnm"], input=part, check=True, capture_output=True).stdout
        recoded = subprocess.run(["cjpeg", "-progressive", "-sample", "1x1"], input=pixels,
                                 check=True, capture_output=True).stdout
        problems = jpeg.check_picture(recoded, jpeg.PART_TILE)
        self.assertIn("number of scans is 10, expected 7", problems)

    def test_main_video_with_index_at_the_end(self):
        main = OUT / MAIN_VIDEOS[0].path()
        with tempfile.TemporaryDirectory() as work:
            moved = Path(work) / "moved.mp4"
            subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", str(main), "-c", "copy", "-f", "mp4", str(moved)],
                           check=True)
            self.assertIn("movie box comes after the media data", mp4.check_main_video_layout(moved.read_bytes()))

    def test_truncated_main_video_does_not_decode(self):
        main = OUT / MAIN_VIDEOS[1].path()
        with tempfile.TemporaryDirectory() as work:
            cut = Path(work) / "cut.mp4"
            data = main.read_bytes()
            cut.write_bytes(data[:len(data) // 2])
            self.assertNotEqual(probe.check_main_video_streams(cut, 60.0, 120.0), [])


if __name__ == "__main__":
    unittest.main()
