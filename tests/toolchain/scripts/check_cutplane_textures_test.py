#!/usr/bin/python3
"""Runs the cut plane textures' check on the seven textures read back from
the built resource archive, then on copies of them with one fault each,
made here with numpy, and checks that the real ones pass and each fault is
reported by name.

  check_cutplane_textures_test.py DATA_VF KEY
"""
import os
import struct
import subprocess
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, "check_cutplane_textures.py")
sys.path.insert(0, HERE)
import check_cutplane_textures as textures  # noqa: E402

BLADES = textures.BLADES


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
    """An edit that replaces texture `name` by change(its texels)."""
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


def recoded(name, offset, word):
    """A header word of texture `name` overwritten."""
    def edit(files):
        data = bytearray(files[name])
        struct.pack_into("<I", data, offset, word)
        files[name] = bytes(data)
    return edit


def opaque_blades(image):
    covered = image[:, :, 3] > 0
    image[:, :, 3][covered] = 255
    return image


def faded_edge(image):
    # Halves the alpha near the long side, where the cutting edge is.
    side = image.shape[0]
    rows, columns = np.indices((side, side))
    near = (rows + columns + 1.0) > side - 12
    image[:, :, 3][near] //= 2
    return image


def tinted(image):
    image[:, :, 0][image[:, :, 3] > 0] = 200
    return image


def nudged(image):
    return np.roll(image, 5, axis=1)


def shrunk(image):
    return image[::2, ::2]


# (case, the edit of the textures, the lines expected).
CASES = (
    ("the blades on the renderer's fourth corner", changed(BLADES, lambda image: image[::-1, ::-1]),
     ["CutplaneBlades.pvr: ", "texels beyond the long side of the blades' triangle (u + v > 1) are not clear",
      "CutplaneBlades.pvr: covers 0 % of the blades' triangle"]),
    ("the blades across the other diagonal", changed(BLADES, lambda image: image[:, ::-1]),
     ["texels beyond the long side of the blades' triangle (u + v > 1) are not clear"]),
    ("blades that hide the volume", changed(BLADES, opaque_blades),
     ["CutplaneBlades.pvr: only 0 % of the blades' triangle is see-through"]),
    ("a blunt cutting edge", changed(BLADES, faded_edge),
     ["CutplaneBlades.pvr: its cutting edge along the long side has a mean alpha of"]),
    ("blades of an odd size", changed(BLADES, lambda image: image[:200, :200]),
     ["CutplaneBlades.pvr: is 200 x 200; its side must be a power of two, 64 or more"]),
    ("an icon the menu cannot tint", changed("Cutplane_ResetCut.pvr", tinted),
     ["Cutplane_ResetCut.pvr: ", "texels it covers are not white"]),
    ("an icon at half size", changed("Cutplane_LockCut.pvr", shrunk),
     ["Cutplane_LockCut.pvr: is 64 x 64; a 128 x 128 icon was expected"]),
    ("a padlock off centre", changed("Cutplane_LockCut.pvr", nudged),
     ["Cutplane_LockCut.pvr: the padlock is not symmetric left to right"]),
    ("the reset section showing the padlock", copied("Cutplane_LockCut.pvr", "Cutplane_ResetCut.pvr"),
     ["Cutplane_LockCut.pvr: is the same picture as Cutplane_ResetCut.pvr",
      "Cutplane_ResetCut.pvr: its middle is not empty"]),
    ("a reset arrow turned into a ring", changed("Cutplane_ResetCut.pvr",
                                                 lambda image: np.maximum(image, image[:, ::-1])),
     ["Cutplane_ResetCut.pvr: is symmetric left to right; the arrow turns one way"]),
    ("the slab shown as one plane", copied("Cutplane_SlabOFF.pvr", "Cutplane_SlabON.pvr"),
     ["Cutplane_SlabON.pvr: is the same picture as Cutplane_SlabOFF.pvr",
      "Cutplane_SlabON.pvr: is 1 shapes; the slab is two planes apart"]),
    ("a plane cut shown as a slab", copied("Cutplane_SlabON.pvr", "Cutplane_SlabOFF.pvr"),
     ["Cutplane_SlabOFF.pvr: is 2 shapes; the plane cut is one plane"]),
    ("a slab of a larger plane", changed("Cutplane_SlabON.pvr",
                                         lambda image: np.maximum(image, np.roll(image, 3, axis=1))),
     ["Cutplane_SlabON.pvr: its planes (", "are not the size of the plane of Cutplane_SlabOFF.pvr"]),
    ("the patch not struck through", copied("Cutplane_PatchON.pvr", "Cutplane_PatchOFF.pvr"),
     ["Cutplane_PatchON.pvr: is the same picture as Cutplane_PatchOFF.pvr",
      "Cutplane_PatchOFF.pvr: is symmetric left to right: the patch is not struck through"]),
    ("a lopsided patch", changed("Cutplane_PatchON.pvr", nudged),
     ["Cutplane_PatchON.pvr: the patch is not symmetric left to right"]),
    ("an icon left out", removed("Cutplane_PatchOFF.pvr"),
     ["Cutplane_PatchOFF.pvr: is not in the archive (looked for Textures/Cutplane_PatchOFF.pvr)"]),
    ("a compressed texture", recoded(BLADES, 8, 0x0000000B),
     ["CutplaneBlades.pvr: is not an uncompressed RGBA8 PVR texture"]),
    ("a texture with mipmaps", recoded("Cutplane_SlabON.pvr", 44, 8),
     ["Cutplane_SlabON.pvr: is 128 x 128 x 1, 1 surfaces, 1 faces, 8 levels"]),
    ("a texture cut short", truncated("Cutplane_LockCut.pvr", 40),
     ["Cutplane_LockCut.pvr: is 40 bytes, shorter than a texture header"]),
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
    # The checker itself on the archive.
    result = subprocess.run([sys.executable, CHECKER, archive, "--key", key], capture_output=True, text=True)
    if result.returncode != 0 or result.stdout or result.stderr:
        failures.fail("the built textures: exit %d, output %r, errors %r"
                      % (result.returncode, result.stdout, result.stderr))
    with tempfile.TemporaryDirectory() as folder:
        wrong_key = subprocess.run([sys.executable, CHECKER, archive, "--key", key + "x"], capture_output=True,
                                   text=True, env=dict(os.environ, VOXMIRA_RESOURCE_ARCHIVE_KEY=""))
        if wrong_key.returncode != 1 or "CutplaneBlades.pvr: is not in the archive" not in wrong_key.stdout:
            failures.fail("the wrong archive key: exit %d, output %r" % (wrong_key.returncode, wrong_key.stdout))
        cut = os.path.join(folder, "cut.vf")
        with open(archive, "rb") as f, open(cut, "wb") as out:
            out.write(f.read()[:-30])
        short = subprocess.run([sys.executable, CHECKER, cut, "--key", key], capture_output=True, text=True)
        if short.returncode != 1 or "cut.vf: has no end record" not in short.stdout:
            failures.fail("an archive cut short: exit %d, output %r" % (short.returncode, short.stdout))
    real = textures.read_textures(archive, key)
    problems = textures.check_textures(dict(real))
    if problems:
        failures.fail("the built textures, read in: %r" % problems)
    for case, edit, expected in CASES:
        files = dict(real)
        edit(files)
        problems = textures.check_textures(files)
        if not problems:
            failures.fail("%s: no problem reported" % case)
        for want in expected:
            if not any(want in line for line in problems):
                failures.fail("%s: no line holds %r; output: %r" % (case, want, problems))
        for line in problems:
            if not any(line.startswith(name + ": ") for name in textures.NAMES):
                failures.fail("%s: line does not start with the texture it is about: %r" % (case, line))
    print("%d faulty textures tried, %d problems found with the checker" % (len(CASES) + 2, len(failures.lines)))
    return 1 if failures.lines else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
