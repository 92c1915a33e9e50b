#!/usr/bin/env python3
"""Checks every generated media file in OUT against the formats the program relies on.

Prints one line per failed point ("FAIL <file>: <point>") and exits with status 1 when
anything failed, 0 when everything passed.

usage: check_media.py OUT
"""

from __future__ import annotations

import struct
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path
from typing import Callable

sys.path.insert(0, str(Path(__file__).resolve().parent))

from catalogue import LOOP_SETS, MAIN_VIDEOS, TRACKS, part_tile_path, tile_path  # noqa: E402
from mediacheck import FormatError, jpeg, mp3, mp4, probe  # noqa: E402

MAIN_VIDEO_SECONDS = (60.0, 120.0)

Check = Callable[[Path], list[str]]


def bytes_check(check: Callable[[bytes], list[str]]) -> Check:
    return lambda path: check(path.read_bytes())


def clip_check(path: Path) -> list[str]:
    return mp4.check_clip(path.read_bytes()) + probe.check_clip_streams(path)


def main_video_check(path: Path) -> list[str]:
    return mp4.check_main_video_layout(path.read_bytes()) + probe.check_main_video_streams(path, *MAIN_VIDEO_SECONDS)


def expected_files() -> dict[str, Check]:
    """Every file the generator must write, with its check."""
    files: dict[str, Check] = {}
    for loop_set in LOOP_SETS:
        for name in loop_set.clip_names():
            files[str(loop_set.clip_path(name))] = clip_check
        for track in TRACKS:
            files[str(loop_set.track_path(track))] = bytes_check(mp3.check_track)
        files[str(tile_path(loop_set.set_id))] = bytes_check(lambda data: jpeg.check_picture(data, jpeg.TILE))
    for main in MAIN_VIDEOS:
        files[str(part_tile_path(main.part))] = bytes_check(lambda data: jpeg.check_picture(data, jpeg.PART_TILE))
        files[str(main.path())] = main_video_check
    return files


def check_file(out: Path, relative: str, check: Check) -> list[str]:
    path = out / relative
    if not path.is_file():
        return [f"FAIL {relative}: missing"]
    try:
        problems = check(path)
    except (FormatError, ValueError, IndexError, KeyError, UnicodeDecodeError, struct.error) as error:
        problems = [f"cannot be parsed: {error}"]
    return [f"FAIL {relative}: {problem}" for problem in problems]


def unexpected_files(out: Path, expected: set[str]) -> list[str]:
    found = {str(p.relative_to(out)) for top in ("web", "resource") if (out / top).is_dir()
             for p in (out / top).rglob("*") if p.is_file()}
    return [f"FAIL {name}: not a file the program bundles" for name in sorted(found - expected)]


def check_all(out: Path, workers: int = 8) -> list[str]:
    files = expected_files()
    with ThreadPoolExecutor(max_workers=workers) as pool:
        results = pool.map(lambda item: check_file(out, *item), files.items())
        failures = [line for lines in results for line in lines]
    return failures + unexpected_files(out, set(files))


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    out = Path(sys.argv[1])
    failures = check_all(out)
    for line in failures:
        print(line)
    if failures:
        print(f"media check failed: {len(failures)} problem(s) in {out}")
        return 1
    print(f"media check passed: {len(expected_files())} files in {out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
