#!/usr/bin/env python3
"""The icon files kept with the sources are what draw_icons.py draws now, every size from the
same drawing, and the icon containers hold the sizes they should."""

import pathlib
import struct
import sys
import tempfile
import unittest

TOOLS = pathlib.Path(__file__).resolve().parent
ICONS = TOOLS.parent / "icons"
sys.path.insert(0, str(TOOLS))

import draw_icons  # noqa: E402


def png_size(blob):
    width, height, *_ = struct.unpack(">IIBBBBB", blob[16:29])
    return width, height


def ico_images(blob):
    _, kind, count = struct.unpack("<HHH", blob[:6])
    assert kind == 1, "not an icon file"
    images = []
    for index in range(count):
        *_, length, offset = struct.unpack("<BBBBHHII", blob[6 + 16 * index:22 + 16 * index])
        images.append(blob[offset:offset + length])
    return images


def icns_images(blob):
    assert blob[:4] == b"icns"
    images, pos = [], 8
    while pos < len(blob):
        kind, length = struct.unpack(">4sI", blob[pos:pos + 8])
        images.append((kind, blob[pos + 8:pos + length]))
        pos += length
    return images


class IconFiles(unittest.TestCase):
    def test_files_are_what_the_drawing_gives(self):
        with tempfile.TemporaryDirectory() as out:
            draw_icons.main(out)
            for name in ("32x32.png", "128x128.png", "128x128@2x.png", "icon.ico", "icon.icns"):
                with self.subTest(name):
                    fresh = (pathlib.Path(out) / name).read_bytes()
                    self.assertTrue((ICONS / name).read_bytes() == fresh,
                                    f"icons/{name} is stale: run native/tools/draw_icons.py")

    def test_containers_hold_the_sizes_of_one_picture(self):
        small = (ICONS / "32x32.png").read_bytes()
        self.assertEqual(png_size(small), (32, 32))
        self.assertEqual(png_size((ICONS / "128x128.png").read_bytes()), (128, 128))
        self.assertEqual(png_size((ICONS / "128x128@2x.png").read_bytes()), (256, 256))

        ico = ico_images((ICONS / "icon.ico").read_bytes())
        self.assertEqual([png_size(image)[0] for image in ico], [32, 16, 24, 48, 64, 256])
        self.assertEqual(ico[0], small)
        self.assertEqual(ico[-1], (ICONS / "128x128@2x.png").read_bytes())

        icns = icns_images((ICONS / "icon.icns").read_bytes())
        self.assertEqual([(kind, png_size(image)[0]) for kind, image in icns],
                         [(b"icp4", 16), (b"icp5", 32), (b"ic07", 128), (b"ic08", 256)])
        self.assertEqual(icns[1][1], small)


if __name__ == "__main__":
    unittest.main()
