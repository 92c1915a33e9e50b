"""Every track's second marks sound on the second, as a decoder plays the file.

Decodes the tracks of $MEDIA_OUT with ffmpeg (no encoder-delay trimming, as for a plain
MP3 without an Info frame) and finds where each mark begins.
"""

import array
import os
import subprocess
import sys
import unittest
from pathlib import Path

MEDIA_DIR = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(MEDIA_DIR))

from catalogue import LOOP_SETS, TRACKS  # noqa: E402

OUT = Path(os.environ.get("MEDIA_OUT", MEDIA_DIR.parent / "build" / "media"))
RATE = 48_000
THRESHOLD = 300          # of 32767: well above the coding noise of the silent stretches
TOLERANCE = RATE // 500  # 2 ms
SEARCH_BEFORE = RATE // 10


def decode_mono(path: Path) -> array.array:
    pcm = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", str(path), "-ac", "1", "-f", "s16le", "-"],
                         check=True, capture_output=True).stdout
    samples = array.array("h")
    samples.frombytes(pcm)
    return samples


def onset_near(samples: array.array, second: int) -> int | None:
    """Offset in samples from the second to the first loud sample within 100 ms of it."""
    start = second * RATE - SEARCH_BEFORE
    for index in range(start, min(len(samples), second * RATE + SEARCH_BEFORE)):
        if abs(samples[index]) > THRESHOLD:
            return index - second * RATE
    return None


class MarksOnTime(unittest.TestCase):
    def test_each_track_marks_seconds_1_to_59_on_time(self):
        for track in TRACKS:
            with self.subTest(track=track):
                samples = decode_mono(OUT / LOOP_SETS[0].track_path(track))
                self.assertEqual(len(samples), 2_504 * 1_152)
                late = {s: onset_near(samples, s) for s in range(1, 60)}
                off = {s: d for s, d in late.items() if d is None or abs(d) > TOLERANCE}
                self.assertEqual(off, {}, "seconds whose mark is missing or more than 2 ms off")

    def test_silence_between_marks(self):
        """Nothing sounds in the last 100 ms before a mark, so a mark is heard as one."""
        samples = decode_mono(OUT / LOOP_SETS[0].track_path("efe"))
        for second in range(2, 60):
            window = samples[second * RATE - SEARCH_BEFORE:second * RATE - TOLERANCE]
            self.assertLess(max(abs(v) for v in window), THRESHOLD, f"sound before second {second}")


if __name__ == "__main__":
    unittest.main()
