#!/usr/bin/python3
"""Checks pictures made by the engine from raw raster buffers: PNG bytes
decoded by pypng and Pillow, and resized pictures against Pillow's bicubic
resize of the same source.

    picture_oracle.py <manifest.json>

The manifest is a list of cases, each with a "kind":

  "png": name, png, raw        case name, encoded file, raw source buffer
         width, height, planes extents of the buffer (rows padded to 4 bytes)
         bpv                   bytes per voxel of the source
         channels, sample      channels and bytes per sample the PNG must
                               hold (1 or 2); the PNG's samples are the
                               leading width x channels x sample bytes of
                               each source row, little-endian
  The PNG must be width x height, not interlaced, its first row the last
  row of the first plane, and of the bit depth and colour type that the
  channels and sample size call for.

  "resize": name, raw, result  source buffer and the resized buffer
         width, height         source extents (one plane)
         to_width, to_height   result extents
         channels              8-bit channels of both
         tolerance             largest difference allowed per sample
         margin (optional)     pixels left out of the comparison at
                               each side of the result
  Each channel is resized on its own (no alpha weighting) by Pillow's
  BICUBIC filter and compared with the result.

Prints "OK <name>" or "FAIL <name>: <reason>" per case; the exit status is
1 when any case failed.
"""
import json
import struct
import sys

import numpy as np
import png
from PIL import Image

# PNG colour types by channel count: grey, grey + alpha, RGB, RGBA.
COLOUR_TYPES = {1: 0, 2: 4, 3: 2, 4: 6}
# Pillow's modes that keep every bit; 16-bit grey is "I" or "I;16" by
# Pillow's release.
PIL_MODES = {(1, 1): ("L",), (2, 1): ("LA",), (3, 1): ("RGB",), (4, 1): ("RGBA",), (1, 2): ("I", "I;16")}


def rows_of(raw_path, width, height, planes, bpv):
    """The raster's rows of the first plane as a bytes array, row 0 first."""
    stride = (width * bpv + 3) & ~3
    raw = np.fromfile(raw_path, dtype=np.uint8)
    if raw.size != stride * height * planes:
        raise ValueError("raw buffer holds %d bytes, layout needs %d" % (raw.size, stride * height * planes))
    return raw.reshape(planes, height, stride)[0]


def ihdr(path):
    with open(path, "rb") as handle:
        head = handle.read(33)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        raise ValueError("no PNG signature and IHDR")
    return struct.unpack(">IIBBBBB", head[16:29])


def check_png(case):
    width, height, channels, sample = case["width"], case["height"], case["channels"], case["sample"]
    rows = rows_of(case["raw"], width, height, case["planes"], case["bpv"])
    used = rows[:, : width * channels * sample]
    dtype = np.dtype("<u%d" % sample)
    # Top row first: raster row height - 1 is the top of the picture.
    expected = np.ascontiguousarray(used[::-1]).view(dtype).reshape(height, width * channels).astype(np.int64)

    w, h, depth, colour, _, _, interlace = ihdr(case["png"])
    if (w, h) != (width, height):
        return "IHDR size %dx%d, expected %dx%d" % (w, h, width, height)
    if depth != 8 * sample or colour != COLOUR_TYPES[channels]:
        return "IHDR depth %d colour type %d, expected %d and %d" % (depth, colour, 8 * sample, COLOUR_TYPES[channels])
    if interlace != 0:
        return "interlaced"

    reader = png.Reader(filename=case["png"])
    pw, ph, prows, info = reader.read()
    decoded = np.array([list(r) for r in prows], dtype=np.int64)
    if info["planes"] != channels or info["bitdepth"] != 8 * sample:
        return "pypng reads %d planes of %d bits" % (info["planes"], info["bitdepth"])
    if decoded.shape != expected.shape:
        return "pypng shape %s, expected %s" % (decoded.shape, expected.shape)
    if not np.array_equal(decoded, expected):
        at = np.argwhere(decoded != expected)[0]
        flipped = np.array_equal(decoded, expected[::-1])
        return "pypng sample at row %d, index %d is %d, expected %d%s" % (
            at[0], at[1], decoded[tuple(at)], expected[tuple(at)], " (rows not flipped)" if flipped else "")

    # A second decoder, where Pillow keeps every bit.
    modes = PIL_MODES.get((channels, sample))
    if modes is not None:
        with Image.open(case["png"]) as image:
            if image.mode not in modes:
                return "Pillow mode %s, expected %s" % (image.mode, " or ".join(modes))
            pixels = np.asarray(image).astype(np.int64).reshape(height, width * channels)
        if not np.array_equal(pixels, expected):
            return "Pillow's samples differ"
    return None


def check_resize(case):
    width, height, channels = case["width"], case["height"], case["channels"]
    to_width, to_height = case["to_width"], case["to_height"]
    source = rows_of(case["raw"], width, height, 1, channels)[:, : width * channels].reshape(height, width, channels)
    stride = (to_width * channels + 3) & ~3
    result_raw = np.fromfile(case["result"], dtype=np.uint8)
    if result_raw.size != stride * to_height:
        return "result holds %d bytes, layout needs %d" % (result_raw.size, stride * to_height)
    result_rows = result_raw.reshape(to_height, stride)
    if np.any(result_rows[:, to_width * channels:]):
        return "row padding of the result is not zero"
    result = result_rows[:, : to_width * channels].reshape(to_height, to_width, channels).astype(np.int64)
    # Filters differ at the borders (how each extends the picture past its
    # edge); a margin compares only the pixels that far inside.
    m = case.get("margin", 0)
    worst = 0
    for c in range(channels):
        band = Image.fromarray(np.ascontiguousarray(source[:, :, c]), mode="L")
        model = np.asarray(band.resize((to_width, to_height), Image.BICUBIC)).astype(np.int64)
        inner = (slice(m, to_height - m), slice(m, to_width - m))
        worst = max(worst, int(np.max(np.abs(model[inner] - result[:, :, c][inner]))))
    if worst > case["tolerance"]:
        return "differs from Pillow by up to %d levels (allowed %d)" % (worst, case["tolerance"])
    return None


def main():
    with open(sys.argv[1], encoding="utf-8") as handle:
        cases = json.load(handle)
    failed = False
    for case in cases:
        try:
            reason = check_png(case) if case["kind"] == "png" else check_resize(case)
        except Exception as error:  # a broken file is a failed case, not a crash
            reason = "%s: %s" % (type(error).__name__, error)
        if reason is None:
            print("OK " + case["name"])
        else:
            failed = True
            print("FAIL %s: %s" % (case["name"], reason))
    return 1 if failed else 0


sys.exit(main())
