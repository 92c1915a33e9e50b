"""The clip layout rewrite changes no decoded frame or audio sample, only the container.

Encodes a short clip with the generator's own ffmpeg command, rewrites it, and compares
ffmpeg's per-frame MD5 sums of the decoded video and audio before and after.
"""

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

MEDIA_DIR = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(MEDIA_DIR))

from mediacheck import mp4 as check  # noqa: E402
from mediagen import audio, mp4, video, xmp  # noqa: E402

SECONDS = 3


def decoded_md5s(path: Path) -> list[str]:
    """ffmpeg's framemd5 lines of the decoded streams, without the header comments."""
    result = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", str(path), "-map", "0", "-f", "framemd5", "-"],
                            check=True, capture_output=True, text=True)
    return [line for line in result.stdout.splitlines() if not line.startswith("#")]


class RewriteKeepsMedia(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        work = Path(cls.work.name)
        audio.second_marks(SECONDS, 0, 15).write_wav(work / "ticks.wav")
        cls.before_path = work / "before.mp4"
        card = video.ClipCard("02", "Tide", 3, 10)
        subprocess.run(video.clip_command(card, work / "ticks.wav", cls.before_path, SECONDS),
                       check=True, capture_output=True)
        cls.before = cls.before_path.read_bytes()
        cls.after = mp4.rewrite_clip(cls.before, "test clip", xmp.packet("test clip", "video/mp4"))
        cls.after_path = work / "after.mp4"
        cls.after_path.write_bytes(cls.after)

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def test_decoded_frames_and_audio_are_unchanged(self):
        before, after = decoded_md5s(self.before_path), decoded_md5s(self.after_path)
        self.assertGreater(len(before), SECONDS * 30)
        self.assertEqual(before, after)

    def test_layout_is_the_bundled_one(self):
        boxes = check.read_boxes(self.after, 0, len(self.after))
        self.assertEqual([b.kind for b in boxes], ["ftyp", "moov", "uuid", "mdat"])
        self.assertEqual(boxes[0].body, b"mp42\x00\x00\x00\x00mp42mp41")
        moov = boxes[1]
        video_trak, audio_trak = [b for b in moov.children if b.kind == "trak"]
        self.assertEqual(check.sample_table(video_trak).samples_per_chunk, [10] * (SECONDS * 3))
        audio_table = check.sample_table(audio_trak)
        self.assertEqual(set(audio_table.deltas), {1024})
        _, audio_duration = check.header_times(audio_trak.find("mdia", "mdhd").body)
        self.assertEqual(audio_duration, 1024 * len(audio_table.sizes))
        _, movie_duration = check.header_times(moov.find("mvhd").body)
        self.assertEqual(movie_duration, audio_duration * 90_000 // 48_000)

    def test_interleaving_keeps_audio_next_to_its_video(self):
        """Each audio chunk follows the video chunk during which its first frame starts."""
        moov = check.read_boxes(self.after, 0, len(self.after))[1]
        video_trak, audio_trak = [b for b in moov.children if b.kind == "trak"]
        video_offsets = check.sample_table(video_trak).chunk_offsets
        audio_table = check.sample_table(audio_trak)
        first_frame = 0
        for offset, count in zip(audio_table.chunk_offsets, audio_table.samples_per_chunk):
            start_seconds = first_frame * 1024 / 48_000
            preceding_video = sum(1 for v in video_offsets if v < offset)
            self.assertEqual(preceding_video, min(len(video_offsets), int(start_seconds * 3) + 1))
            first_frame += count

    def test_a_broken_input_is_refused(self):
        moov_at = self.before.find(b"moov") - 4
        truncated = self.before[:moov_at + 100]
        with self.assertRaises((ValueError, KeyError)):
            mp4.rewrite_clip(truncated, "x", b"")


if __name__ == "__main__":
    unittest.main()
