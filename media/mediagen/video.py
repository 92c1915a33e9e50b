"""ffmpeg commands for the clips and the main videos: title cards with a running clock."""

from __future__ import annotations

import colorsys
from dataclasses import dataclass
from pathlib import Path

BOLD_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
MONO_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"
WIDTH, HEIGHT, FPS = 1280, 720, 30
BAR_HEIGHT = 14
CLIP_SECONDS = 60
X264_THREADS = 2  # fixed, so that the bitstream does not depend on the machine
X264_PRESET = "veryfast"  # flat title cards: slower presets gain little and cost much

# Flags that keep ffmpeg's output the same from run to run: no version strings, no dates.
BITEXACT = ["-fflags", "+bitexact", "-flags:v", "+bitexact", "-flags:a", "+bitexact", "-map_metadata", "-1"]


@dataclass(frozen=True)
class ClipCard:
    set_id: str
    set_name: str
    clip_number: int
    clip_count: int

    def background(self) -> str:
        """A colour of its own for every clip of a set, dark enough for white text."""
        hue = (self.clip_number - 1) / self.clip_count + int(self.set_id) * 0.07
        red, green, blue = colorsys.hsv_to_rgb(hue % 1.0, 0.62, 0.58)
        return "0x{:02x}{:02x}{:02x}".format(*(round(c * 255) for c in (red, green, blue)))


def _escape_text(text: str) -> str:
    """Text for a drawtext option inside single quotes of a filter graph."""
    return text.replace("\\", "\\\\").replace("'", "\\'").replace(":", "\\:").replace(",", "\\,")


def _drawtext(text: str, font: str, size: int, x: str, y: str) -> str:
    return f"drawtext=fontfile={font}:text='{text}':fontsize={size}:fontcolor=white:x={x}:y={y}"


def _tenths_clock() -> str:
    """"12.4 s": whole seconds and tenths, from the frame number (exact at 30 frames per second)."""
    return r"%{eif\:trunc(n/30)\:d\:2}.%{eif\:trunc(mod(n\,30)/3)\:d} s"


def _minutes_clock() -> str:
    """"01:12.4": minutes, seconds and tenths, from the frame number."""
    return (r"%{eif\:trunc(n/1800)\:d\:2}\:%{eif\:mod(trunc(n/30)\,60)\:d\:2}"
            r".%{eif\:trunc(mod(n\,30)/3)\:d}")


def _card_graph(seconds: int, static_lines: list[str], clock_line: str) -> str:
    """The video filter graph, output [v].

    The static text is drawn on one frame that is then repeated, the progress bar slides
    in on a strip of its own, and only the clock is drawn on every frame.
    """
    frames = seconds * FPS
    card = ",".join(["[0:v]trim=end_frame=1", *static_lines,
                     f"loop=loop={frames - 1}:size=1:start=0", f"setpts=N/({FPS}*TB)", "format=yuv420p"]) + "[card]"
    bar = f"[1:v][2:v]overlay=x='W*t/{seconds}-W':y=0:eval=frame:format=yuv420[bar]"
    return ";".join([card, bar, f"[card][bar]vstack,{clock_line},format=yuv420p[v]"])


def _lavfi_inputs(colour: str, seconds: int) -> list[str]:
    """The card's background (one frame), the bar's track and the bar."""
    return [
        "-f", "lavfi", "-i", f"color=c={colour}:s={WIDTH}x{HEIGHT - BAR_HEIGHT}:r={FPS}:d=1",
        "-f", "lavfi", "-i", f"color=c={colour}:s={WIDTH}x{BAR_HEIGHT}:r={FPS}:d={seconds}",
        "-f", "lavfi", "-i", f"color=c=white:s={WIDTH}x{BAR_HEIGHT}:r={FPS}:d={seconds}",
    ]


def clip_command(card: ClipCard, audio: Path, target: Path, seconds: int = CLIP_SECONDS) -> list[str]:
    """A clip (60 s unless told otherwise): set and clip number, the running time; H.264 Main 4.1 and AAC LC."""
    label = f"{card.set_id}-{card.clip_number:02d}"
    lines = [
        _drawtext(_escape_text(f"Loop set {card.set_id}  {card.set_name}"), BOLD_FONT, 40, "40", "36"),
        _drawtext(_escape_text(f"clip {card.clip_number} of {card.clip_count}"), BOLD_FONT, 40, "w-tw-40", "36"),
        _drawtext(label, BOLD_FONT, 250, "(w-tw)/2", "150"),
    ]
    clock = _drawtext(_tenths_clock(), MONO_FONT, 140, "(w-tw)/2", "440")
    return [
        "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
        *_lavfi_inputs(card.background(), seconds), "-i", str(audio),
        "-filter_complex", _card_graph(seconds, lines, clock), "-map", "[v]", "-map", "3:a",
        "-c:v", "libx264", "-threads", str(X264_THREADS), "-preset", X264_PRESET, "-crf", "26",
        "-profile:v", "main", "-level:v", "4.1", "-bf", "0",
        "-g", str(FPS), "-keyint_min", str(FPS), "-sc_threshold", "0",
        "-c:a", "aac", "-b:a", "64k", "-ar", "48000", "-ac", "2",
        "-movie_timescale", "90000", "-video_track_timescale", "30000",
        "-movflags", "+faststart", *BITEXACT, str(target),
    ]


def main_video_command(part: int, seconds: int, audio: Path, target: Path) -> list[str]:
    """A main video: "Part n" and a minutes clock; ordinary H.264 + AAC MP4, index in front."""
    colour = "0x1f3b57" if part == 1 else "0x4a2c4f"
    lines = [
        _drawtext(_escape_text("Main video"), BOLD_FONT, 48, "(w-tw)/2", "60"),
        _drawtext(_escape_text(f"Part {part}"), BOLD_FONT, 220, "(w-tw)/2", "170"),
    ]
    clock = _drawtext(_minutes_clock(), MONO_FONT, 130, "(w-tw)/2", "450")
    return [
        "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
        *_lavfi_inputs(colour, seconds), "-i", str(audio),
        "-filter_complex", _card_graph(seconds, lines, clock), "-map", "[v]", "-map", "3:a",
        "-c:v", "libx264", "-threads", str(X264_THREADS), "-preset", X264_PRESET, "-crf", "28",
        "-profile:v", "main", "-g", "60",
        "-c:a", "aac", "-b:a", "96k", "-ar", "48000", "-ac", "2",
        "-movflags", "+faststart", "-f", "mp4", *BITEXACT, str(target),
    ]


def mp3_command(source: Path, frames: int, target: Path) -> list[str]:
    """MPEG-1 Layer III, CBR 128 kbit/s, joint stereo, no Xing/Info frame and no tags."""
    return [
        "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", str(source),
        "-c:a", "libmp3lame", "-b:a", "128k", "-ar", "48000", "-ac", "2", "-joint_stereo", "1",
        "-frames:a", str(frames), "-write_xing", "0", "-id3v2_version", "0", "-write_id3v1", "0",
        "-fflags", "+bitexact", "-flags:a", "+bitexact", "-map_metadata", "-1", "-f", "mp3", str(target),
    ]
