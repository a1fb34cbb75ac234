#!/usr/bin/python3
"""Runs the decorator and drawing icons' check on the icons read back from
the built resource archive, then on copies of them with one fault each,
made here with numpy and scipy, and checks that the real ones pass and each
fault is reported by name.

  check_decorator_drawing_icons_test.py DATA_VF KEY
"""
import os
import struct
import subprocess
import sys
import tempfile

import numpy as np
from scipy import ndimage

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, "check_decorator_drawing_icons.py")
sys.path.insert(0, HERE)
import check_decorator_drawing_icons as icons  # noqa: E402
import check_cutplane_textures as textures  # noqa: E402

SIDE = icons.SIDE
ARROW, BOX, CROSS, SQUARE, CUBE = icons.ARROW, icons.BOX, icons.CROSS, icons.SQUARE, icons.CUBE


def encode(image):
    """An uncompressed RGBA8 PVR (version 3) file of one face and level."""
    height, width = image.shape[:2]
    header = struct.pack("<13I", textures.PVR_VERSION, 0, textures.RGBA8[0], textures.RGBA8[1], 0, 0, height, width,
                         1, 1, 1, 1, 0)
    return header + np.ascontiguousarray(image, dtype=np.uint8).tobytes()


def image_of(files, name):
    problems = []
    image = textures.decode(name, files[name], problems)
    if image is None:
        raise AssertionError("%s does not decode: %r" % (name, problems))
    return image.copy()


def changed(name, change):
    """An edit that replaces icon `name` by change(its texels)."""
    def edit(files):
        files[name] = encode(change(image_of(files, name)))
    return edit


def copied(source, target):
    def edit(files):
        files[target] = files[source]
    return edit


def removed(name):
    def edit(files):
        del files[name]
    return edit


def truncated(name, size):
    def edit(files):
        files[name] = files[name][:size]
    return edit


def white(alpha):
    """A white icon of the given coverage (0 to 1 per texel)."""
    image = np.zeros((SIDE, SIDE, 4), dtype=np.uint8)
    image[:, :, :3] = 255
    image[:, :, 3] = np.round(255 * np.clip(alpha, 0.0, 1.0))
    image[:, :, :3][image[:, :, 3] == 0] = 255
    return image


ROWS, COLUMNS = np.indices((SIDE, SIDE)) + 0.5


def headless(_):
    # The shaft alone, from corner to corner of the arrow's square.
    across = np.abs(COLUMNS - ROWS) / np.sqrt(2.0)
    return white((across < 7.5) & (COLUMNS > 16) & (COLUMNS < 110))


def flat_frame(_):
    outer = (COLUMNS > 20) & (COLUMNS < 108) & (ROWS > 20) & (ROWS < 108)
    inner = (COLUMNS > 28) & (COLUMNS < 100) & (ROWS > 28) & (ROWS < 100)
    return white(outer & ~inner)


def filled(image):
    image[:, :, 3][ndimage.binary_fill_holes(image[:, :, 3] > 0)] = 255
    return image


def one_diagonal(image):
    far = np.abs(COLUMNS - ROWS) > 20
    image[:, :, 3][far] = 0
    return image


def turned_45(image):
    return np.dstack([np.full((SIDE, SIDE), 255, np.uint8),
                      np.full((SIDE, SIDE), 255, np.uint8),
                      np.full((SIDE, SIDE), 255, np.uint8),
                      ndimage.rotate(image[:, :, 3], 45, reshape=False, order=1)])


def holed(image):
    image[56:72, 56:72, 3] = 0
    return image


def squashed(image):
    image[26:52, :, 3] = 0
    return image


def stacked(_):
    # Three faces of one size in a column: one above the middle, but no
    # face on either side below it.
    return white(np.maximum.reduce([np.hypot(COLUMNS - 64, ROWS - row) < 17 for row in (26, 64, 102)]))


def seams_closed(image):
    image[:, :, 3] = ndimage.grey_closing(image[:, :, 3], size=(11, 11))
    return image


def tinted(image):
    image[:, :, 1][image[:, :, 3] > 0] = 180
    return image


# (case, the edit of the icons, the lines expected).
CASES = (
    ("the arrow turned round", changed(ARROW, lambda image: image[::-1, ::-1]),
     ["Decorator_Arrow.pvr: its head (the wide end) is at the lower right"]),
    ("the arrow pointing up and to the right", changed(ARROW, lambda image: image[:, ::-1]),
     ["Decorator_Arrow.pvr: its long axis runs at 135 degrees"]),
    ("an arrow without its head", changed(ARROW, headless),
     ["Decorator_Arrow.pvr: has no head at one end"]),
    ("an arrow with a head at both ends", changed(ARROW, lambda image: np.maximum(image, image[::-1, ::-1])),
     ["Decorator_Arrow.pvr: has no head at one end"]),
    ("an arrow in two pieces", changed(ARROW, lambda image: np.where((np.abs(ROWS + COLUMNS - 150) < 4)[..., None],
                                                                     0, image).astype(np.uint8)),
     ["Decorator_Arrow.pvr: is 2 shapes; an arrow is one"]),
    ("a filled box", changed(BOX, filled),
     ["Decorator_Box.pvr: its middle is covered", "Decorator_Box.pvr: its edges enclose 0 clear regions"]),
    ("a flat frame for the box", changed(BOX, flat_frame),
     ["Decorator_Box.pvr: its edges enclose 1 clear regions"]),
    ("a cross with one diagonal", changed(CROSS, one_diagonal),
     ["x.pvr: ", "of the middle half of the diagonal from the upper right to the lower left are not covered",
      "x.pvr: is not the same after a left-right flip"]),
    ("a plus for the cross", changed(CROSS, turned_45),
     ["of the middle half of the diagonal from the upper left to the lower right are not covered",
      "x.pvr: the middle of its top side is covered"]),
    ("the cross's section showing the box", copied(BOX, CROSS),
     ["Decorator_Box.pvr: is the same picture as x.pvr", "x.pvr: is not the same after a left-right flip"]),
    ("a square with a hole", changed(SQUARE, holed),
     ["stopIcon.pvr: has 256 clear texels inside it; the square is filled"]),
    ("a square squashed into a strip", changed(SQUARE, squashed),
     ["stopIcon.pvr: is 76 x 50 texels; a square is as wide as it is high", "stopIcon.pvr: its middle is at"]),
    ("a square off centre", changed(SQUARE, lambda image: np.roll(image, 9, axis=1)),
     ["stopIcon.pvr: its middle is at (73, 64)"]),
    ("the plane brush showing the cube", copied(CUBE, SQUARE),
     ["stopIcon.pvr: is the same picture as singleVolume.pvr", "stopIcon.pvr: is 3 shapes"]),
    ("a cube without its edges", changed(CUBE, seams_closed),
     ["singleVolume.pvr: is 1 shapes; a cube shows three faces apart by their edges"]),
    ("a cube upside down", changed(CUBE, lambda image: image[::-1]),
     ["singleVolume.pvr: no face lies above the middle (the top face)"]),
    ("three faces in a column", changed(CUBE, stacked),
     ["singleVolume.pvr: below the top face there is not one face on the left and one on the right"]),
    ("a cube off to one side", changed(CUBE, lambda image: np.roll(image, 6, axis=1)),
     ["singleVolume.pvr: its outline is not the same after a left-right flip"]),
    ("an icon the menu cannot tint", changed(CROSS, tinted),
     ["x.pvr: ", "texels it covers are not white"]),
    ("an icon at half size", changed(ARROW, lambda image: image[::2, ::2]),
     ["Decorator_Arrow.pvr: is 64 x 64; a 128 x 128 icon was expected"]),
    ("an icon left out", removed(CUBE),
     ["singleVolume.pvr: is not in the archive (looked for Textures/singleVolume.pvr)"]),
    ("a shared icon left out", removed("show.pvr"),
     ["show.pvr: is not in the archive (looked for Textures/show.pvr)"]),
    ("an icon cut short", truncated(BOX, 40),
     ["Decorator_Box.pvr: is 40 bytes, shorter than a texture header"]),
)


class Failures:
    def __init__(self):
        self.lines = []

    def fail(self, text):
        self.lines.append(text)
        print("FAIL " + text)


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    archive, key = argv
    failures = Failures()
    result = subprocess.run([sys.executable, CHECKER, archive, "--key", key], capture_output=True, text=True)
    if result.returncode != 0 or result.stdout or result.stderr:
        failures.fail("the built icons: exit %d, output %r, errors %r"
                      % (result.returncode, result.stdout, result.stderr))
    with tempfile.TemporaryDirectory() as folder:
        wrong_key = subprocess.run([sys.executable, CHECKER, archive, "--key", key + "x"], capture_output=True,
                                   text=True, env=dict(os.environ, VOXMIRA_RESOURCE_ARCHIVE_KEY=""))
        if wrong_key.returncode != 1 or "Decorator_Arrow.pvr: is not in the archive" not in wrong_key.stdout:
            failures.fail("the wrong archive key: exit %d, output %r" % (wrong_key.returncode, wrong_key.stdout))
        cut = os.path.join(folder, "cut.vf")
        with open(archive, "rb") as f, open(cut, "wb") as out:
            out.write(f.read()[:-30])
        short = subprocess.run([sys.executable, CHECKER, cut, "--key", key], capture_output=True, text=True)
        if short.returncode != 1 or "cut.vf: has no end record" not in short.stdout:
            failures.fail("an archive cut short: exit %d, output %r" % (short.returncode, short.stdout))
    real = icons.read_textures(archive, key)
    problems = icons.check_textures(dict(real))
    if problems:
        failures.fail("the built icons, read in: %r" % problems)
    for case, edit, expected in CASES:
        files = dict(real)
        edit(files)
        problems = icons.check_textures(files)
        if not problems:
            failures.fail("%s: no problem reported" % case)
        for want in expected:
            if not any(want in line for line in problems):
                failures.fail("%s: no line holds %r; output: %r" % (case, want, problems))
        for line in problems:
            if not any(line.startswith(name + ": ") for name in icons.NAMES):
                failures.fail("%s: line does not start with the icon it is about: %r" % (case, line))
    print("%d faulty icons tried, %d problems found with the checker" % (len(CASES) + 2, len(failures.lines)))
    return 1 if failures.lines else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
