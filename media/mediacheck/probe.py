"""Cross-checks with ffprobe and ffmpeg: what a real demuxer and decoder make of the files."""

from __future__ import annotations

import json
import subprocess
from pathlib import Path

from mediacheck import Findings


def _streams(path: Path) -> tuple[list[dict], dict] | str:
    result = subprocess.run(
        ["ffprobe", "-v", "error", "-print_format", "json", "-show_streams", "-show_format", str(path)],
        capture_output=True, text=True)
    if result.returncode != 0:
        return f"ffprobe cannot read it: {result.stderr.strip()[:200]}"
    info = json.loads(result.stdout)
    return info.get("streams", []), info.get("format", {})


def check_clip_streams(path: Path) -> list[str]:
    f = Findings()
    probed = _streams(path)
    if isinstance(probed, str):
        return [probed]
    streams, _ = probed
    summary = [(s.get("codec_name"), s.get("profile"), s.get("nb_frames")) for s in streams]
    f.equal(summary, [("h264", "Main", "1800"), ("aac", "LC", "2814")], "ffprobe streams (codec, profile, frames)")
    if len(streams) == 2:
        video, audio = streams
        f.equal((video.get("width"), video.get("height"), video.get("level"), video.get("r_frame_rate")),
                (1280, 720, 41, "30/1"), "ffprobe video size, level, rate")
        f.equal((audio.get("sample_rate"), audio.get("channels")), ("48000", 2), "ffprobe audio rate, channels")
    return f.problems


def check_main_video_streams(path: Path, shortest: float, longest: float) -> list[str]:
    """H.264 video and AAC audio in an MP4 that decodes without an error."""
    f = Findings()
    probed = _streams(path)
    if isinstance(probed, str):
        return [probed]
    streams, container = probed
    f.equal(sorted(s.get("codec_name") for s in streams), ["aac", "h264"], "ffprobe codecs")
    f.expect("mp4" in container.get("format_name", ""), f"ffprobe format is {container.get('format_name')}")
    duration = float(container.get("duration", 0))
    f.expect(shortest <= duration <= longest, f"duration {duration} s is not between {shortest} and {longest} s")
    decode = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", str(path), "-f", "null", "-"],
                            capture_output=True, text=True)
    f.expect(decode.returncode == 0 and not decode.stderr.strip(),
             f"ffmpeg reports decoding errors: {decode.stderr.strip()[:200]}")
    return f.problems
