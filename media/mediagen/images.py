"""Tile pictures: title cards drawn by ImageMagick, coded by cjpeg, given their segments."""

from __future__ import annotations

import subprocess
from dataclasses import dataclass
from pathlib import Path

from mediagen import icc, jpeg, xmp

BOLD_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
QUALITY = 90

# Seven scans at full precision: DC, then luma in two bands and both chroma components,
# then the last bit of DC and of the luma bands.
PROGRESSIVE_SCANS = """\
0,1,2: 0-0, 0, 1 ;
0: 1-5, 0, 1 ;
2: 1-63, 0, 0 ;
1: 1-63, 0, 0 ;
0: 6-63, 0, 1 ;
0,1,2: 0-0, 1, 0 ;
0: 1-63, 1, 0 ;
"""


@dataclass(frozen=True)
class TitleCard:
    """One tile: a gradient, a kicker line, a big headline and a name under it."""
    file_name: str
    size: tuple[int, int]
    top_colour: str
    bottom_colour: str
    kicker: str
    headline: str
    headline_points: int  # at 1080 lines
    name: str
    progressive: bool     # else baseline
    jfif_and_xmp: bool    # the JFIF and XMP segments, besides Exif, ICC, Photoshop and Adobe


def _draw_arguments(card: TitleCard) -> list[str]:
    width, height = card.size
    unit = height / 1080  # text sizes are given for a 1080-line card
    centre_x, centre_y, radius = round(width * 0.5), round(height * 0.48), round(height * 0.30)
    ring = f"circle {centre_x},{centre_y} {centre_x + radius},{centre_y}"
    return [
        "-size", f"{width}x{height}", f"gradient:{card.top_colour}-{card.bottom_colour}",
        "-fill", "none", "-stroke", "rgba(255,255,255,0.35)", "-strokewidth", str(round(10 * unit)),
        "-draw", ring, "-stroke", "none",
        "-fill", "white", "-gravity", "north",
        "-font", FONT, "-pointsize", str(round(62 * unit)), "-annotate", f"+0+{round(70 * unit)}", card.kicker,
        "-gravity", "center",
        "-font", BOLD_FONT, "-pointsize", str(round(card.headline_points * unit)), "-annotate", f"+0-{round(20 * unit)}", card.headline,
        "-gravity", "south",
        "-font", BOLD_FONT, "-pointsize", str(round(110 * unit)), "-annotate", f"+0+{round(90 * unit)}", card.name,
    ]


def render_pixels(card: TitleCard) -> bytes:
    """The card as an 8-bit binary PPM."""
    command = ["convert", *_draw_arguments(card), "-depth", "8", "ppm:-"]
    return subprocess.run(command, check=True, capture_output=True).stdout


def encode(pixels: bytes, progressive: bool, work: Path) -> bytes:
    """cjpeg: 4:4:4 (no chroma subsampling), baseline or progressive in seven scans."""
    command = ["cjpeg", "-quality", str(QUALITY), "-sample", "1x1", "-optimize"]
    if progressive:
        scans = work / "scans.txt"
        scans.write_text(PROGRESSIVE_SCANS)
        command += ["-scans", str(scans)]
    return subprocess.run(command, input=pixels, check=True, capture_output=True).stdout


def tile(card: TitleCard, work: Path) -> bytes:
    """The finished JPEG with its metadata segments."""
    coded = encode(render_pixels(card), card.progressive, work)
    title = f"{card.kicker} {card.headline} {card.name}"
    segments = [jpeg.exif(*card.size)]
    if card.jfif_and_xmp:
        segments.append(jpeg.xmp(xmp.packet(title, "image/jpeg")))
    segments += [jpeg.icc(icc.srgb_profile()), jpeg.photoshop(title), jpeg.adobe()]
    return jpeg.with_segments(coded, segments, keep_jfif=card.jfif_and_xmp)
