"""What the bundled media are: loop sets, tracks, tiles, main videos and their paths.

Shared by the generator and the checker, so both agree on names and counts.
"""

from dataclasses import dataclass
from pathlib import PurePosixPath


@dataclass(frozen=True)
class LoopSet:
    set_id: str
    clip_count: int
    name: str

    def clip_names(self) -> list[str]:
        return [f"{self.set_id}{n:02d}" for n in range(1, self.clip_count + 1)]

    def clip_path(self, clip_name: str) -> PurePosixPath:
        return PurePosixPath("web/videos", self.set_id, clip_name + ".mp4")

    def track_path(self, track: str) -> PurePosixPath:
        return PurePosixPath("web/audio", self.set_id, f"{self.set_id}_{track}.mp3")


@dataclass(frozen=True)
class MainVideo:
    set_id: str
    part: int
    relative_path: str  # relative to the resource directory
    seconds: int

    def path(self) -> PurePosixPath:
        return PurePosixPath("resource", self.relative_path)


LOOP_SETS = (
    LoopSet("01", 6, "Dawn"),
    LoopSet("02", 10, "Tide"),
    LoopSet("03", 8, "Ember"),
    LoopSet("04", 16, "Aurora"),
)

# Track file suffixes in catalogue order: first voice (the master clock), second voice, effects.
TRACKS = ("velmara", "sg", "efe")

MAIN_VIDEOS = (
    MainVideo("10", 1, "a052d2db-1b5a-12a8-b135-3d9361855cf8/6fa236f7-f91f-c287-f663-92caf3718d0b/"
              "27511fa2-4769-7d24-a2db-0f20fff8981c.dat", 90),
    MainVideo("20", 2, "a052d2db-1b5a-12a8-b135-3d9361855cf8/ed61cde3-bb28-e95e-107b-046dc7f31b49/"
              "1d031223-6cea-2b02-09a0-d9e013fde916.dat", 75),
)

TILE_SIZE = (1920, 1080)
PART_TILE_SIZE = (1200, 630)


def tile_path(set_id: str) -> PurePosixPath:
    return PurePosixPath("web/img", set_id + ".jpg")


def part_tile_path(part: int) -> PurePosixPath:
    return PurePosixPath("web/img", f"Part{part}.jpg")


# Largest media blob the web view plays (its blob range reads break above 2 MiB).
CLIP_SIZE_LIMIT = 2_097_152
