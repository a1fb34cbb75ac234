#!/usr/bin/python3
"""Reads the counting tool's eight icons back from the built resource
archive, decodes each with the tests' own reader of the archive and of the
texture format (numpy for the texels), and checks that each is the picture
the tool means by it.

  check_counting_icons.py DATA_VF [--key KEY]

--key  the archive key the build packed with (the environment variable
       VOXMIRA_RESOURCE_ARCHIVE_KEY, when set, wins as in the engine)

Every icon is an uncompressed RGBA8 PVR (version 3) texture of 128 x 128
texels, one face and one level, transparent at its corners, its shape
covering a fair part of the square but not all of it. The radial menu's
icons are white (the menu tints them); the prompt's check marks are cyan
and magenta in every texel they cover, one shape in two colours. Then the
pairs: "previous_icon.pvr" is "next_icon.pvr" mirrored, and the next arrow's
head (its tallest column) lies on the right of its length; the open eye of
"show.pvr" is symmetric both ways, "hide.pvr" is that eye struck through
(most texels alike, but not symmetric); "Counting_HIDEOutsideROI.pvr" is
"Counting_SHOWOutsideROI.pvr" with some points left hollow (most texels
alike, less ink).

Prints one line per problem, naming the icon and what is wrong, and exits 1
when there is any; prints nothing and exits 0 otherwise.
"""
import argparse
import os
import struct
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import check_catalogue  # noqa: E402

SIDE = 128
WHITE = ("show.pvr", "hide.pvr", "Counting_SHOWOutsideROI.pvr", "Counting_HIDEOutsideROI.pvr", "next_icon.pvr",
         "previous_icon.pvr")
COLOURED = {"checkMarkCyan.pvr": (0, 255, 255), "checkMarkMagenta.pvr": (255, 0, 255)}
PVR_VERSION = 0x03525650
RGBA8 = (0x61626772, 0x08080808)
COVER = (0.05, 0.6)


def decode(name, data, problems):
    """The texels as a 128 x 128 x 4 array (rows from the top), or None."""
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
    if (width, height, depth, surfaces, faces, levels) != (SIDE, SIDE, 1, 1, 1, 1) \
            or len(texels) != SIDE * SIDE * 4:
        problems.append("%s: is %d x %d x %d, %d surfaces, %d faces, %d levels with %d texel bytes; a %d x %d "
                        "icon was expected" % (name, width, height, depth, surfaces, faces, levels, len(texels),
                                               SIDE, SIDE))
        return None
    return np.frombuffer(texels, dtype=np.uint8).reshape(SIDE, SIDE, 4)


def check_one(name, image, colour, problems):
    alpha = image[:, :, 3].astype(np.float64) / 255.0
    corners = [int(image[y, x, 3]) for y in (0, SIDE - 1) for x in (0, SIDE - 1)]
    if any(corners):
        problems.append("%s: is not transparent at its corners: %r" % (name, corners))
    cover = alpha.mean()
    if not COVER[0] <= cover <= COVER[1]:
        problems.append("%s: covers %.3f of its square, not %.2f to %.2f" % (name, cover, *COVER))
    covered = image[:, :, 3] > 0
    wrong = np.any(image[:, :, :3][covered] != np.array(colour, dtype=np.uint8), axis=1)
    if wrong.any():
        problems.append("%s: %d of the %d texels it covers are not %r" % (name, int(wrong.sum()),
                                                                          int(covered.sum()), colour))


def alike(a, b, tolerance=8):
    """The share of texels whose alpha differs by at most `tolerance`."""
    return float((np.abs(a[:, :, 3].astype(int) - b[:, :, 3].astype(int)) <= tolerance).mean())


def check_pairs(icons, problems):
    nxt, previous = icons.get("next_icon.pvr"), icons.get("previous_icon.pvr")
    if nxt is not None and previous is not None:
        if not np.array_equal(previous, nxt[:, ::-1]):
            problems.append("previous_icon.pvr: is not next_icon.pvr mirrored left to right")
        columns = (nxt[:, :, 3] > 127).sum(axis=0)
        used = np.nonzero(columns)[0]
        if used.size == 0 or not np.argmax(columns) > (used[0] + used[-1]) / 2:
            problems.append("next_icon.pvr: its tallest column (the arrow's head) is not on the right of its length")
    show, hide = icons.get("show.pvr"), icons.get("hide.pvr")
    if show is not None:
        for axis, flipped in (("left to right", show[:, ::-1]), ("top to bottom", show[::-1, :])):
            if alike(show, flipped, 2) < 0.999:
                problems.append("show.pvr: the open eye is not symmetric %s" % axis)
    if show is not None and hide is not None:
        if alike(show, hide) < 0.8:
            problems.append("hide.pvr: differs from show.pvr on %.0f %% of its texels; it should be the same eye "
                            "struck through" % (100 * (1 - alike(show, hide))))
        if alike(hide, hide[:, ::-1], 2) > 0.98:
            problems.append("hide.pvr: is symmetric left to right: the eye is not struck through")
    shown, hidden = icons.get("Counting_SHOWOutsideROI.pvr"), icons.get("Counting_HIDEOutsideROI.pvr")
    if shown is not None and hidden is not None:
        if alike(shown, hidden) < 0.9:
            problems.append("Counting_HIDEOutsideROI.pvr: differs from Counting_SHOWOutsideROI.pvr on %.0f %% of "
                            "its texels; it should be the same box and points" % (100 * (1 - alike(shown, hidden))))
        ink_shown, ink_hidden = shown[:, :, 3].mean(), hidden[:, :, 3].mean()
        if not ink_hidden < 0.98 * ink_shown:
            problems.append("Counting_HIDEOutsideROI.pvr: has %.1f %% of the ink of Counting_SHOWOutsideROI.pvr; its "
                            "hidden points should be hollow" % (100 * ink_hidden / max(ink_shown, 1e-9)))
    cyan, magenta = icons.get("checkMarkCyan.pvr"), icons.get("checkMarkMagenta.pvr")
    if cyan is not None and magenta is not None and not np.array_equal(cyan[:, :, 3], magenta[:, :, 3]):
        problems.append("checkMarkMagenta.pvr: is not the shape of checkMarkCyan.pvr")


def run_icon_check(argv, doc, colours, check_shapes, references=()):
    """The icon checkers' command: reads ARCHIVE [--key KEY], decodes each
    icon of `colours` (name: the colour its texels must have) and of
    `references` (decoded only) from Textures/, checks each coloured one,
    then `check_shapes(icons, problems)`; prints the problems. Returns the
    exit status."""
    parser = argparse.ArgumentParser(description=doc.split("\n")[0])
    parser.add_argument("archive")
    parser.add_argument("--key", default="")
    args = parser.parse_args(argv)
    key = os.environ.get("VOXMIRA_RESOURCE_ARCHIVE_KEY") or args.key
    label = os.path.basename(args.archive)
    try:
        entries, data, state = check_catalogue.read_archive(args.archive, key)
    except check_catalogue.ArchiveError as error:
        print("%s: %s" % (label, error))
        return 1
    except struct.error:
        print("%s: is cut short or damaged: a record runs past its end" % label)
        return 1
    problems = []
    icons = {}
    for name in tuple(colours) + tuple(r for r in references if r not in colours):
        entry = entries.get("Textures/" + name)
        if entry is None:
            problems.append("%s: is not in %s (looked for Textures/%s)" % (name, label, name))
            continue
        try:
            image = decode(name, check_catalogue.entry_bytes(data, state, entry), problems)
        except (check_catalogue.ArchiveError, struct.error) as error:
            problems.append("%s: cannot be read from %s (%s)" % (name, label, error))
            continue
        if image is None:
            continue
        icons[name] = image
        if name in colours:
            check_one(name, image, colours[name], problems)
    check_shapes(icons, problems)
    for line in problems:
        print(line)
    return 1 if problems else 0


def main(argv):
    colours = {name: COLOURED.get(name, (255, 255, 255)) for name in WHITE + tuple(COLOURED)}
    return run_icon_check(argv, __doc__, colours, check_pairs)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
