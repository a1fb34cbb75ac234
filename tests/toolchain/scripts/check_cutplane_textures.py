#!/usr/bin/python3
"""Reads the cut plane tool's seven textures back from the built resource
archive, decodes each with the tests' own reader of the archive and of the
texture format (numpy for the texels, scipy for connected shapes), and
checks that each is the picture the tool means by it.

  check_cutplane_textures.py DATA_VF [--key KEY]

--key  the archive key the build packed with (the environment variable
       VOXMIRA_RESOURCE_ARCHIVE_KEY, when set, wins as in the engine)

Every texture is an uncompressed RGBA8 PVR (version 3) texture, one face
and one level, square.

The blades ("CutplaneBlades.pvr", a side that is a power of two, 64 or
more) are drawn as the parallelogram the renderer spans on three vertices:
the first gets texture coordinates (0, 0), the second (1, 0), the third
(0, 1) and the fourth corner (1, 1); the tool's blades are the triangle of
the three vertices, u + v <= 1. So every texel beyond that triangle's long
side must be clear (it would show past the blades), the triangle must be
covered, the blade must be see-through over a good part of it (the volume
shows through while cutting) and its cutting edge, along the long side,
opaque.

The six radial icons are 128 x 128, white (the menu tints them),
transparent at their corners, their shape covering a fair part of the
square but not all of it, no two alike. Then each shows what its section
says: the padlock of "Cutplane_LockCut.pvr" is symmetric left to right;
the arrow of "Cutplane_ResetCut.pvr" is one shape round an empty middle,
turning one way (symmetric neither way); "Cutplane_SlabOFF.pvr" is one
plane and "Cutplane_SlabON.pvr" two planes of that size apart;
"Cutplane_PatchON.pvr" is symmetric both ways and "Cutplane_PatchOFF.pvr"
that patch struck through (most texels alike, but not symmetric).

Prints one line per problem, naming the texture and what is wrong, and
exits 1 when there is any; prints nothing and exits 0 otherwise.
"""
import argparse
import os
import struct
import sys

import numpy as np
from scipy import ndimage

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import check_catalogue  # noqa: E402

BLADES = "CutplaneBlades.pvr"
ICONS = ("Cutplane_LockCut.pvr", "Cutplane_ResetCut.pvr", "Cutplane_SlabON.pvr", "Cutplane_SlabOFF.pvr",
         "Cutplane_PatchON.pvr", "Cutplane_PatchOFF.pvr")
NAMES = (BLADES,) + ICONS
ICON_SIDE = 128
PVR_VERSION = 0x03525650
RGBA8 = (0x61626772, 0x08080808)
COVER = (0.05, 0.6)


def decode(name, data, problems):
    """The texels as a side x side x 4 array (rows from the first), or
    None."""
    if len(data) < 52:
        problems.append("%s: is %d bytes, shorter than a texture header" % (name, len(data)))
        return None
    fields = struct.unpack_from("<13I", data, 0)
    if fields[0] != PVR_VERSION or fields[2:4] != RGBA8:
        problems.append("%s: is not an uncompressed RGBA8 PVR texture (version %#x, format %#x %#x)"
                        % (name, fields[0], fields[2], fields[3]))
        return None
    height, width, depth, surfaces, faces, levels, meta = fields[6:13]
    texels = data[52 + meta:]
    if width != height or (depth, surfaces, faces, levels) != (1, 1, 1, 1) or len(texels) != width * height * 4:
        problems.append("%s: is %d x %d x %d, %d surfaces, %d faces, %d levels with %d texel bytes; a square "
                        "texture of one face and one level was expected" % (name, width, height, depth, surfaces,
                                                                            faces, levels, len(texels)))
        return None
    return np.frombuffer(texels, dtype=np.uint8).reshape(height, width, 4)


def check_blades(image, problems):
    side = image.shape[0]
    if side < 64 or side & (side - 1):
        problems.append("%s: is %d x %d; its side must be a power of two, 64 or more" % (BLADES, side, side))
        return
    centres = (np.arange(side) + 0.5) / side
    u = centres[np.newaxis, :]  # along a row: from the first vertex to the second
    v = centres[:, np.newaxis]  # down a column: from the first vertex to the third
    alpha = image[:, :, 3].astype(np.float64) / 255.0
    texel = 1.0 / side
    beyond = (u + v) > 1.0 + 2.0 * texel
    within = (u + v) < 1.0 - 2.0 * texel
    shown = int((alpha[beyond] > 0).sum())
    if shown:
        problems.append("%s: %d texels beyond the long side of the blades' triangle (u + v > 1) are not clear; the "
                        "renderer draws the whole parallelogram, so they show past the blades" % (BLADES, shown))
    covered = float((alpha[within] > 0).mean())
    if covered < 0.99:
        problems.append("%s: covers %.0f %% of the blades' triangle (u + v < 1); the blades fill it"
                        % (BLADES, 100 * covered))
    inside = alpha[within & (alpha > 0)]
    see_through = float((inside < 0.75).mean()) if inside.size else 0.0
    if see_through < 0.3:
        problems.append("%s: only %.0f %% of the blades' triangle is see-through (alpha below 0.75); the volume "
                        "must show through the blades" % (BLADES, 100 * see_through))
    edge = ((u + v) < 1.0 - 2.0 * texel) & ((u + v) > 1.0 - 6.0 * texel)
    edge_alpha = float(alpha[edge].mean())
    if edge_alpha < 0.9:
        problems.append("%s: its cutting edge along the long side has a mean alpha of %.2f; it should be opaque"
                        % (BLADES, edge_alpha))


def check_icon(name, image, problems):
    if image.shape[:2] != (ICON_SIDE, ICON_SIDE):
        problems.append("%s: is %d x %d; a %d x %d icon was expected" % (name, image.shape[1], image.shape[0],
                                                                         ICON_SIDE, ICON_SIDE))
        return False
    alpha = image[:, :, 3].astype(np.float64) / 255.0
    corners = [int(image[y, x, 3]) for y in (0, ICON_SIDE - 1) for x in (0, ICON_SIDE - 1)]
    if any(corners):
        problems.append("%s: is not transparent at its corners: %r" % (name, corners))
    cover = alpha.mean()
    if not COVER[0] <= cover <= COVER[1]:
        problems.append("%s: covers %.3f of its square, not %.2f to %.2f" % (name, cover, *COVER))
    covered = image[:, :, 3] > 0
    wrong = np.any(image[:, :, :3][covered] != 255, axis=1)
    if wrong.any():
        problems.append("%s: %d of the %d texels it covers are not white; the radial menu tints its icons"
                        % (name, int(wrong.sum()), int(covered.sum())))
    return True


def alike(a, b, tolerance=8):
    """The share of texels whose alpha differs by at most `tolerance`."""
    return float((np.abs(a[:, :, 3].astype(int) - b[:, :, 3].astype(int)) <= tolerance).mean())


def shapes(image):
    """The sizes of the connected shapes of texels more than half covered,
    largest first."""
    labels, count = ndimage.label(image[:, :, 3] > 127)
    return sorted((int((labels == k).sum()) for k in range(1, count + 1)), reverse=True)


def check_pictures(icons, problems):
    names = [n for n in ICONS if n in icons]
    for i, a in enumerate(names):
        for b in names[i + 1:]:
            if alike(icons[a], icons[b], 2) > 0.995:
                problems.append("%s: is the same picture as %s; each section needs its own" % (a, b))
    lock = icons.get("Cutplane_LockCut.pvr")
    if lock is not None and alike(lock, lock[:, ::-1], 2) < 0.999:
        problems.append("Cutplane_LockCut.pvr: the padlock is not symmetric left to right")
    reset = icons.get("Cutplane_ResetCut.pvr")
    if reset is not None:
        middle = reset[ICON_SIDE // 2 - 12:ICON_SIDE // 2 + 12, ICON_SIDE // 2 - 12:ICON_SIDE // 2 + 12, 3]
        if middle.any():
            problems.append("Cutplane_ResetCut.pvr: its middle is not empty; the arrow runs round it")
        if len(shapes(reset)) != 1:
            problems.append("Cutplane_ResetCut.pvr: is %d shapes, not the one of an arrow" % len(shapes(reset)))
        for axis, flipped in (("left to right", reset[:, ::-1]), ("top to bottom", reset[::-1, :])):
            if alike(reset, flipped, 2) > 0.98:
                problems.append("Cutplane_ResetCut.pvr: is symmetric %s; the arrow turns one way" % axis)
    on, off = icons.get("Cutplane_SlabON.pvr"), icons.get("Cutplane_SlabOFF.pvr")
    if off is not None and len(shapes(off)) != 1:
        problems.append("Cutplane_SlabOFF.pvr: is %d shapes; the plane cut is one plane" % len(shapes(off)))
    if on is not None and len(shapes(on)) != 2:
        problems.append("Cutplane_SlabON.pvr: is %d shapes; the slab is two planes apart" % len(shapes(on)))
    if on is not None and off is not None and len(shapes(on)) == 2 and len(shapes(off)) == 1:
        one = shapes(off)[0]
        if any(abs(size - one) > 0.05 * one for size in shapes(on)):
            problems.append("Cutplane_SlabON.pvr: its planes (%s texels) are not the size of the plane of "
                            "Cutplane_SlabOFF.pvr (%d)" % (" and ".join(map(str, shapes(on))), one))
    shown, hidden = icons.get("Cutplane_PatchON.pvr"), icons.get("Cutplane_PatchOFF.pvr")
    if shown is not None:
        for axis, flipped in (("left to right", shown[:, ::-1]), ("top to bottom", shown[::-1, :])):
            if alike(shown, flipped, 2) < 0.999:
                problems.append("Cutplane_PatchON.pvr: the patch is not symmetric %s" % axis)
    if shown is not None and hidden is not None:
        if alike(shown, hidden) < 0.8:
            problems.append("Cutplane_PatchOFF.pvr: differs from Cutplane_PatchON.pvr on %.0f %% of its texels; it "
                            "should be the same patch struck through" % (100 * (1 - alike(shown, hidden))))
        if alike(hidden, hidden[:, ::-1], 2) > 0.98:
            problems.append("Cutplane_PatchOFF.pvr: is symmetric left to right: the patch is not struck through")


def check_textures(files):
    """The problems of the textures in `files` ({name: bytes}, a texture
    missing from it is reported as missing from the archive)."""
    problems = []
    icons = {}
    for name in NAMES:
        data = files.get(name)
        if data is None:
            problems.append("%s: is not in the archive (looked for Textures/%s)" % (name, name))
            continue
        image = decode(name, data, problems)
        if image is None:
            continue
        if name == BLADES:
            check_blades(image, problems)
        elif check_icon(name, image, problems):
            icons[name] = image
    check_pictures(icons, problems)
    return problems


def read_named_textures(archive, key, names):
    """{name: bytes} of those of `names` found under Textures/ in the archive."""
    entries, data, state = check_catalogue.read_archive(archive, key)
    return {name: check_catalogue.entry_bytes(data, state, entries["Textures/" + name])
            for name in names if "Textures/" + name in entries}


def run(argv, doc, names, check):
    """The command line of a texture checker: reads `names` from the archive
    given, prints what `check` ({name: bytes} -> problems) finds; 1 when it
    finds anything or the archive cannot be read."""
    parser = argparse.ArgumentParser(description=doc.split("\n")[0])
    parser.add_argument("archive")
    parser.add_argument("--key", default="")
    args = parser.parse_args(argv)
    key = os.environ.get("VOXMIRA_RESOURCE_ARCHIVE_KEY") or args.key
    label = os.path.basename(args.archive)
    try:
        files = read_named_textures(args.archive, key, names)
    except check_catalogue.ArchiveError as error:
        print("%s: %s" % (label, error))
        return 1
    except struct.error:
        print("%s: is cut short or damaged: a record runs past its end" % label)
        return 1
    problems = check(files)
    for line in problems:
        print(line)
    return 1 if problems else 0


def read_textures(archive, key):
    """{name: bytes} of the seven textures found in the archive."""
    return read_named_textures(archive, key, NAMES)


def main(argv):
    return run(argv, __doc__, NAMES, check_textures)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
