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

  "jpeg": name, jpeg, raw      case name, encoded file, raw RGB8 source
         width, height, planes extents of the buffer (rows padded to 4 bytes)
         quality               the quality Pillow encodes its model at
         top (optional)        [r, g, b] the decoded top row must hold
                               within 8 levels at every pixel
         top_darker (optional) the decoded top row is darker than the
                               bottom row (their sums of samples)
  The JPEG must be a baseline RGB JPEG of width x height whose quantisation
  tables and decoded pixels equal those of Pillow's own encoding, at
  `quality`, of the first plane turned upright (Pillow and the engine use
  Debian's one libjpeg, with its default chroma subsampling).

  "decode": name, file, width, height
  The file must decode whole (Pillow) to a picture of that size.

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
import io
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


def frame_marker(data):
    """The start-of-frame marker of a JPEG (0xC0 baseline, 0xC2
    progressive, ...), walking its segments up to the scan; None when the
    bytes are no JPEG."""
    if data[:2] != b"\xff\xd8":
        return None
    at = 2
    while at + 4 <= len(data) and data[at] == 0xFF:
        marker = data[at + 1]
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            return marker
        if marker == 0xDA:
            return None
        at += 2 + struct.unpack(">H", data[at + 2 : at + 4])[0]
    return None


def check_jpeg(case):
    width, height = case["width"], case["height"]
    rows = rows_of(case["raw"], width, height, case["planes"], 3)
    upright = np.ascontiguousarray(rows[::-1, : width * 3]).reshape(height, width, 3)
    with open(case["jpeg"], "rb") as handle:
        data = handle.read()
    frame = frame_marker(data)
    if frame != 0xC0:
        return "not a baseline JPEG (frame marker %s)" % (None if frame is None else hex(frame))
    with Image.open(io.BytesIO(data)) as image:
        if image.format != "JPEG" or image.mode != "RGB" or image.size != (width, height):
            return "Pillow reads %s %s %s, expected JPEG RGB %s" % (image.format, image.mode, image.size,
                                                                   (width, height))
        tables = image.quantization
        decoded = np.asarray(image.convert("RGB")).astype(np.int64)
    model = io.BytesIO()
    Image.fromarray(upright, mode="RGB").save(model, "JPEG", quality=case["quality"])
    model.seek(0)
    with Image.open(model) as image:
        model_tables = image.quantization
        model_pixels = np.asarray(image.convert("RGB")).astype(np.int64)
    if {k: list(v) for k, v in tables.items()} != {k: list(v) for k, v in model_tables.items()}:
        return "quantisation tables differ from Pillow's at quality %d" % case["quality"]
    if not np.array_equal(decoded, model_pixels):
        at = np.argwhere(decoded != model_pixels)[0]
        flipped = np.array_equal(decoded, model_pixels[::-1])
        return "decoded sample at %s is %d, Pillow's encoding gives %d%s" % (
            tuple(at), decoded[tuple(at)], model_pixels[tuple(at)], " (rows not flipped)" if flipped else "")
    if "top" in case:
        worst = int(np.max(np.abs(decoded[0] - np.array(case["top"], dtype=np.int64))))
        if worst > 8:
            return "the top row is %s, expected %s" % (decoded[0].tolist(), case["top"])
    if case.get("top_darker") and not decoded[0].sum() < decoded[-1].sum():
        return "the top row %s is not darker than the bottom row %s" % (decoded[0].tolist(), decoded[-1].tolist())
    return None


def check_decode(case):
    with Image.open(case["file"]) as image:
        image.load()
        if image.size != (case["width"], case["height"]):
            return "decodes to %s, expected %s" % (image.size, (case["width"], case["height"]))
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
            checks = {"png": check_png, "jpeg": check_jpeg, "decode": check_decode, "resize": check_resize}
            reason = checks[case["kind"]](case)
        except Exception as error:  # a broken file is a failed case, not a crash
            reason = "%s: %s" % (type(error).__name__, error)
        if reason is None:
            print("OK " + case["name"])
        else:
            failed = True
            print("FAIL %s: %s" % (case["name"], reason))
    return 1 if failed else 0


sys.exit(main())
