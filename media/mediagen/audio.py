"""The audio of the tracks and clips: second marks laid on a 48 kHz stereo timeline.

A mark for second s is placed so that it sounds at s seconds in the encoded file: the
timeline starts `lead_in` samples late, which is the delay the encoder adds in front.
"""

from __future__ import annotations

import math
import struct
import subprocess
import wave
from dataclasses import dataclass
from pathlib import Path

RATE = 48_000
CHANNELS = 2
FRAME_BYTES = 4  # 16-bit stereo

# LAME's encoder delay plus the MPEG decoder's: decoded MP3 audio starts this late.
MP3_DELAY = 1_105


@dataclass(frozen=True)
class Voice:
    """An espeak-ng voice and where it stands in the stereo field."""
    name: str
    pitch: int
    left: float
    right: float


VOICES = {
    "velmara": Voice("en-gb+f3", 65, 0.95, 0.55),
    "sg": Voice("en-us+m3", 35, 0.55, 0.95),
}
SPEECH_RATE_WPM = 210


class Timeline:
    """A silent 16-bit stereo timeline of whole seconds; marks are placed into it."""

    def __init__(self, seconds: int, lead_in: int):
        self.lead_in = lead_in
        self.frames = seconds * RATE - lead_in
        self.pcm = bytearray(self.frames * FRAME_BYTES)

    def place(self, second: float, pcm: bytes) -> None:
        """Puts 16-bit stereo pcm so that it starts at `second`; cut at both ends."""
        start = round(second * RATE) - self.lead_in
        skip = max(0, -start)
        start += skip
        data = pcm[skip * FRAME_BYTES:]
        room = (self.frames - start) * FRAME_BYTES
        if room > 0:
            self.pcm[start * FRAME_BYTES:start * FRAME_BYTES + min(room, len(data))] = data[:room]

    def write_wav(self, path: Path) -> None:
        with wave.open(str(path), "wb") as out:
            out.setnchannels(CHANNELS)
            out.setsampwidth(2)
            out.setframerate(RATE)
            out.writeframes(bytes(self.pcm))


def tone_burst(frequencies: tuple[float, ...], seconds: float, amplitude: float) -> bytes:
    """A short decaying tone: a click or a beep, the same in both channels."""
    count = round(seconds * RATE)
    frames = bytearray()
    for i in range(count):
        t = i / RATE
        envelope = math.exp(-5.0 * i / count) * min(1.0, i / 48)  # 1 ms attack, no pop
        value = sum(math.sin(2 * math.pi * f * t) for f in frequencies) / len(frequencies)
        sample = int(round(amplitude * envelope * value * 32767))
        frames += struct.pack("<hh", sample, sample)
    return bytes(frames)


def second_marks(seconds: int, lead_in: int, strong_every: int) -> Timeline:
    """A click on every whole second, a stronger, lower one every `strong_every` seconds."""
    tick = tone_burst((1_800.0,), 0.012, 0.45)
    strong = tone_burst((700.0, 1_400.0), 0.060, 0.85)
    timeline = Timeline(seconds, lead_in)
    for second in range(seconds):
        timeline.place(second, strong if second % strong_every == 0 else tick)
    return timeline


def speak(voice: Voice, text: str, work: Path) -> bytes:
    """espeak-ng speech as 48 kHz 16-bit stereo pcm, silence at both ends cut away."""
    raw = work / "speech.wav"
    cooked = work / "speech48.wav"
    subprocess.run(["espeak-ng", "-v", voice.name, "-p", str(voice.pitch), "-s", str(SPEECH_RATE_WPM),
                    "-w", str(raw), text], check=True, capture_output=True)
    trim = ["silence", "1", "0.002", "0.5%"]
    subprocess.run(["sox", "-R", str(raw), "-b", "16", str(cooked), *trim, "reverse", *trim, "reverse",
                    "rate", str(RATE), "remix", f"1v{voice.left}", f"1v{voice.right}"],
                   check=True, capture_output=True)
    with wave.open(str(cooked), "rb") as w:
        if (w.getnchannels(), w.getsampwidth(), w.getframerate()) != (CHANNELS, 2, RATE):
            raise ValueError(f"sox gave an unexpected format for '{text}'")
        return w.readframes(w.getnframes())


def counting_voice(voice: Voice, spoken_seconds: int, total_seconds: int, lead_in: int, work: Path) -> Timeline:
    """The voice says each whole second's number (0, 1, ...) as that second begins."""
    timeline = Timeline(total_seconds, lead_in)
    for second in range(spoken_seconds):
        pcm = speak(voice, str(second), work)
        if len(pcm) >= RATE * FRAME_BYTES:
            raise ValueError(f"'{second}' spoken by {voice.name} lasts a second or more")
        timeline.place(second, pcm)
    return timeline
