#!/usr/bin/env python3
"""Generates the bundled media into OUT, the same bytes on every run.

  OUT/web/videos/SS/SSnn.mp4      clips of the loop sets
  OUT/web/audio/SS/SS_<track>.mp3 the three tracks of each loop set
  OUT/web/img/*.jpg               tile pictures
  OUT/resource/...                the two main videos

usage: generate.py OUT [--jobs N]
"""

from __future__ import annotations

import argparse
import os
import shutil
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor, as_completed
from dataclasses import dataclass
from pathlib import Path
from typing import Callable

sys.path.insert(0, str(Path(__file__).resolve().parent))

from catalogue import LOOP_SETS, MAIN_VIDEOS, MainVideo, PART_TILE_SIZE, TILE_SIZE, TRACKS, part_tile_path, tile_path  # noqa: E402
from mediagen import audio, id3, images, mp4, video, xmp  # noqa: E402

MP3_FRAMES = 2_504
TRACK_SECONDS = 61  # a little more than the 60.096 s the MP3 frames hold
TRACK_DATE = id3.RecordingDate(year="2025", day_month="0401", hour_minute="1230")
TILE_COLOURS = {"01": ("#f4a261", "#9d3f6b"), "02": ("#2a9d8f", "#1d3557"),
                "03": ("#e76f51", "#5a1e1e"), "04": ("#52b788", "#3c1f6e")}
PART_NAMES = {1: "The Beginning", 2: "The Return"}
PART_COLOURS = {1: ("#1b263b", "#415a77"), 2: ("#3d1f3f", "#7a4e7e")}


class GenerationError(Exception):
    pass


@dataclass(frozen=True)
class Job:
    name: str
    action: Callable[[], str]  # returns a line for the progress log


def run_tool(command: list[str], **kwargs) -> subprocess.CompletedProcess:
    try:
        return subprocess.run(command, check=True, capture_output=True, **kwargs)
    except subprocess.CalledProcessError as error:
        detail = error.stderr.decode(errors="replace").strip().splitlines()[-5:]
        raise GenerationError(f"{command[0]} failed ({error.returncode}): {' | '.join(detail)}") from error
    except FileNotFoundError as error:
        raise GenerationError(f"{command[0]} is not installed") from error


def run_jobs(jobs: list[Job], workers: int) -> None:
    """Runs the jobs with at most `workers` at a time; reports every failure, then stops."""
    failures = []
    with ThreadPoolExecutor(max_workers=workers) as pool:
        futures = {pool.submit(job.action): job for job in jobs}
        for future in as_completed(futures):
            job = futures[future]
            try:
                print(f"  {future.result()}", flush=True)
            except Exception as error:  # every job's failure is reported, not just the first
                failures.append(f"{job.name}: {error}")
    if failures:
        raise GenerationError("\n".join(failures))


def _written(out: Path, path: Path) -> str:
    return f"{path.relative_to(out)} ({path.stat().st_size:,} bytes)"


# --- jobs ----------------------------------------------------------------------------

def tile_job(out: Path, work: Path, card: images.TitleCard, relative: str) -> Job:
    def action() -> str:
        job_work = work / f"tile-{card.file_name}"
        job_work.mkdir(parents=True)
        target = out / relative
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(images.tile(card, job_work))
        return _written(out, target)
    return Job(relative, action)


def loop_set_cards() -> list[tuple[images.TitleCard, str]]:
    cards = []
    for loop_set in LOOP_SETS:
        top, bottom = TILE_COLOURS[loop_set.set_id]
        card = images.TitleCard(f"{loop_set.set_id}.jpg", TILE_SIZE, top, bottom, "LOOP SET", loop_set.set_id,
                                300, loop_set.name, progressive=False, jfif_and_xmp=True)
        cards.append((card, str(tile_path(loop_set.set_id))))
    for main in MAIN_VIDEOS:
        top, bottom = PART_COLOURS[main.part]
        card = images.TitleCard(f"Part{main.part}.jpg", PART_TILE_SIZE, top, bottom, "MAIN VIDEO",
                                f"Part {main.part}", 210, PART_NAMES[main.part], progressive=True, jfif_and_xmp=False)
        cards.append((card, str(part_tile_path(main.part))))
    return cards


def wav_job(name: str, make: Callable[[], audio.Timeline], target: Path) -> Job:
    def action() -> str:
        make().write_wav(target)
        return f"{target.name} (timeline)"
    return Job(name, action)


def audio_jobs(work: Path) -> list[Job]:
    """The timelines: clip ticks, main video beeps, and the three tracks' audio."""
    jobs = [
        wav_job("clip ticks", lambda: audio.second_marks(video.CLIP_SECONDS, 0, 15), work / "clip.wav"),
        wav_job("efe", lambda: audio.second_marks(TRACK_SECONDS, audio.MP3_DELAY, 15), work / "efe.wav"),
    ]
    for main in MAIN_VIDEOS:
        jobs.append(wav_job(f"main {main.part} beeps", lambda s=main.seconds: audio.second_marks(s, 0, 10),
                            work / f"main{main.part}.wav"))
    for track, voice in audio.VOICES.items():
        voice_work = work / f"voice-{track}"
        voice_work.mkdir(parents=True)
        jobs.append(wav_job(track, lambda v=voice, w=voice_work: audio.counting_voice(
            v, video.CLIP_SECONDS, TRACK_SECONDS, audio.MP3_DELAY, w), work / f"{track}.wav"))
    return jobs


def clip_job(out: Path, work: Path, card: video.ClipCard, relative: str) -> Job:
    """Encodes with ffmpeg, then lays the file out as the bundled clips are; no sample changes."""
    def action() -> str:
        raw = work / f"clip-{card.set_id}{card.clip_number:02d}.mp4"
        run_tool(video.clip_command(card, work / "clip.wav", raw))
        before = raw.read_bytes()
        title = f"Loop set {card.set_id} clip {card.clip_number:02d}"
        after = mp4.rewrite_clip(before, title, xmp.packet(title, "video/mp4"))
        problem = mp4.same_samples(before, after)
        if problem:
            raise GenerationError(f"the layout rewrite changed the media: {problem}")
        target = out / relative
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(after)
        raw.unlink()
        return _written(out, target)
    return Job(relative, action)


def main_video_job(out: Path, work: Path, main: MainVideo) -> Job:
    def action() -> str:
        target = out / main.path()
        target.parent.mkdir(parents=True, exist_ok=True)
        run_tool(video.main_video_command(main.part, main.seconds, work / f"main{main.part}.wav", target))
        return _written(out, target)
    return Job(str(main.path()), action)


def track_job(out: Path, work: Path, track: str) -> Job:
    """One encode of the track's audio, tagged once per loop set."""
    def action() -> str:
        raw = work / f"{track}.mp3"
        run_tool(video.mp3_command(work / f"{track}.wav", MP3_FRAMES, raw))
        frames = raw.read_bytes()
        lines = []
        for loop_set in LOOP_SETS:
            title = f"Loop set {loop_set.set_id} track {track}"
            target = out / loop_set.track_path(track)
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_bytes(id3.tagged_mp3(frames, TRACK_DATE, xmp.packet(title, "audio/mpeg")))
            lines.append(_written(out, target))
        return "\n  ".join(lines)
    return Job(f"track {track}", action)


def media_jobs(out: Path, work: Path) -> list[Job]:
    """The main videos first (the longest jobs), then the clips, then the tracks."""
    jobs = [main_video_job(out, work, main) for main in MAIN_VIDEOS]
    for loop_set in LOOP_SETS:
        for number, name in enumerate(loop_set.clip_names(), start=1):
            card = video.ClipCard(loop_set.set_id, loop_set.name, number, loop_set.clip_count)
            jobs.append(clip_job(out, work, card, str(loop_set.clip_path(name))))
    jobs += [track_job(out, work, track) for track in TRACKS]
    return jobs


# --- main ----------------------------------------------------------------------------

def fresh_output(out: Path) -> Path:
    """Removes what an earlier run wrote and returns an empty work directory."""
    for name in ("web", "resource", ".work"):
        shutil.rmtree(out / name, ignore_errors=True)
    work = out / ".work"
    work.mkdir(parents=True)
    return work


def generate(out: Path, workers: int) -> None:
    work = fresh_output(out)
    started = time.monotonic()
    print(f"Generating media into {out} with {workers} jobs", flush=True)
    run_jobs([tile_job(out, work, card, rel) for card, rel in loop_set_cards()] + audio_jobs(work), workers)
    run_jobs(media_jobs(out, work), workers)
    shutil.rmtree(work)
    print(f"Media generated in {time.monotonic() - started:.1f} s", flush=True)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out", type=Path, help="output directory")
    parser.add_argument("--jobs", type=int, default=min(8, os.cpu_count() or 1), help="parallel jobs (default: up to 8)")
    args = parser.parse_args()
    try:
        generate(args.out.resolve(), max(1, args.jobs))
    except GenerationError as error:
        print(f"media generation failed:\n{error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
