#!/usr/bin/python3
"""Writes the PNG fixtures of the PNG reader tests and what independent
decoders find in them.

Usage: png_fixtures.py OUTDIR

Files come from Pillow and from ImageMagick's convert. Every file's IHDR is
checked here, so that each case really has the bit depth, colour type and
interlacing it claims to test (the writers choose these themselves unless
told).

The expected plane of each read case is written beside it as raw bytes: rows
top first, channels interleaved, 16-bit samples little-endian, grey of 1, 2
or 4 bits scaled to 0..255 and palette images as RGB. It comes from Pillow's
decoding where Pillow keeps every bit (grey, grey + alpha, RGB and RGBA of
8 bits, 16-bit grey, palette images through convert("RGB"), which ignores
transparency as the reader does), and from the source samples otherwise
(16-bit colour, which Pillow reduces to 8 bits), after checking that
ImageMagick decodes the file back to them.

manifest.json lists the read cases (file, expected, size, data type 0 UINT8
or 1 UINT16, channels), the series files (8-bit grey, 10 x 8, each with its
expected plane series_N.raw), the files that differ from them in one
property and the damaged files.
"""
import json
import os
import warnings
import struct
import subprocess
import sys
import zlib

import numpy as np
from PIL import Image

UINT8, UINT16 = 0, 1


def ihdr(path):
    with open(path, "rb") as handle:
        head = handle.read(33)
    assert head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR", path
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", head[16:29])
    return width, height, depth, colour, interlace


def has_chunk(path, name):
    with open(path, "rb") as handle:
        data = handle.read()
    at = 8
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == name:
            return True
        at += 12 + length
    return False


def smooth(shape, seed, top=255, dtype=np.uint8):
    """A gradient with noise, so that the files are neither flat nor random."""
    rng = np.random.default_rng(seed)
    height, width = shape[:2]
    y, x = np.mgrid[0:height, 0:width]
    base = (x * 7 + y * 13) % (top + 1)
    if len(shape) == 3:
        base = np.stack([(base + 31 * c) % (top + 1) for c in range(shape[2])], axis=-1)
    noise = rng.integers(0, max(2, top // 16), size=shape)
    return np.clip(base + noise, 0, top).astype(dtype)


def run(*command):
    subprocess.run(command, check=True)


class Fixtures:
    def __init__(self, folder):
        self.folder = folder
        self.cases = []

    def path(self, name):
        return os.path.join(self.folder, name)

    def add(self, name, expected, *, depth, colour, interlace=0, needs=None):
        """Registers name.png (written already) with its expected plane."""
        path = self.path(name + ".png")
        width, height, got_depth, got_colour, got_interlace = ihdr(path)
        assert (got_depth, got_colour, got_interlace) == (depth, colour, interlace), \
            (name, got_depth, got_colour, got_interlace)
        if needs:
            assert has_chunk(path, needs), (name, needs)
        expected = np.asarray(expected)
        if expected.ndim == 2:
            expected = expected[:, :, np.newaxis]
        assert expected.shape[:2] == (height, width), (name, expected.shape)
        data_type = UINT16 if expected.dtype.itemsize == 2 else UINT8
        with open(self.path(name + ".raw"), "wb") as handle:
            handle.write(np.ascontiguousarray(expected.astype(expected.dtype.newbyteorder("<"))).tobytes())
        self.cases.append({"name": name, "file": name + ".png", "expected": name + ".raw",
                           "size": [width, height], "dataType": data_type, "channels": int(expected.shape[2])})


def pil_decode(path):
    with Image.open(path) as image:
        if image.mode == "P":
            return np.asarray(image.convert("RGB"))
        if image.mode == "1":
            return np.asarray(image.convert("L"))
        if image.mode in ("I", "I;16", "I;16B"):
            return np.asarray(image).astype(np.uint16)
        return np.asarray(image)


def magick_raw16(path, kind, shape):
    """ImageMagick's 16-bit decoding of the file as a numpy array."""
    out = subprocess.run(["convert", path, "-depth", "16", "-endian", "MSB", kind + ":-"],
                         check=True, capture_output=True).stdout
    return np.frombuffer(out, dtype=">u2").reshape(shape)


def write_read_cases(fx):
    # Pillow: 1-bit grey ten pixels wide, so a row's second byte holds two.
    bits = np.random.default_rng(1).random((5, 10)) > 0.5
    Image.fromarray(bits).save(fx.path("pil_grey1.png"))
    fx.add("pil_grey1", pil_decode(fx.path("pil_grey1.png")), depth=1, colour=0)

    grey = smooth((7, 13), 2)
    Image.fromarray(grey).save(fx.path("pil_grey8.png"))
    fx.add("pil_grey8", pil_decode(fx.path("pil_grey8.png")), depth=8, colour=0)

    grey16 = smooth((6, 11), 3, top=65535, dtype=np.uint16)
    grey16[0, 0] = 0x1234
    Image.fromarray(grey16).save(fx.path("pil_grey16.png"))
    fx.add("pil_grey16", pil_decode(fx.path("pil_grey16.png")), depth=16, colour=0)

    la = smooth((9, 5, 2), 4)
    Image.fromarray(la, "LA").save(fx.path("pil_greyalpha8.png"))
    fx.add("pil_greyalpha8", pil_decode(fx.path("pil_greyalpha8.png")), depth=8, colour=4)

    rgb = smooth((8, 15, 3), 5)
    Image.fromarray(rgb, "RGB").save(fx.path("pil_rgb8.png"))
    fx.add("pil_rgb8", pil_decode(fx.path("pil_rgb8.png")), depth=8, colour=2)

    rgba = smooth((6, 7, 4), 6)
    Image.fromarray(rgba, "RGBA").save(fx.path("pil_rgba8.png"))
    fx.add("pil_rgba8", pil_decode(fx.path("pil_rgba8.png")), depth=8, colour=6)

    # Palette images of 1, 2, 4 and 8 index bits; Pillow picks the index
    # depth from the palette's length.
    rng = np.random.default_rng(7)
    for colours, depth in ((2, 1), (4, 2), (16, 4), (200, 8)):
        name = f"pil_palette{depth}"
        indices = rng.integers(0, colours, size=(6, 9), dtype=np.uint8)
        image = Image.fromarray(indices, "P")
        image.putpalette(rng.integers(0, 256, size=3 * colours, dtype=np.uint8).tobytes())
        image.save(fx.path(name + ".png"))
        fx.add(name, pil_decode(fx.path(name + ".png")), depth=depth, colour=3)

    # Palette with transparency: one transparent index, and an alpha per
    # entry. Both are stored in tRNS and neither reaches the plane.
    for name, transparency in (("pil_palette_trns_index", 3),
                               ("pil_palette_trns_alpha", bytes(range(0, 250, 10)))):
        indices = rng.integers(0, 20, size=(5, 8), dtype=np.uint8)
        image = Image.fromarray(indices, "P")
        image.putpalette(rng.integers(0, 256, size=3 * 20, dtype=np.uint8).tobytes())
        image.save(fx.path(name + ".png"), transparency=transparency)
        fx.add(name, pil_decode(fx.path(name + ".png")), depth=8, colour=3, needs=b"tRNS")

    # The byte order of 16-bit samples: every sample is stored as 12 34.
    Image.fromarray(np.full((2, 3), 0x1234, dtype=np.uint16)).save(fx.path("grey16_1234.png"))
    with open(fx.path("grey16_1234.png"), "rb") as handle:
        assert b"\x12\x34" in zlib.decompress(_idat(handle.read()))
    fx.add("grey16_1234", np.full((2, 3), 0x1234, dtype=np.uint16), depth=16, colour=0)

    # ImageMagick: grey of 1, 2 and 4 bits from a PGM, interlaced or not.
    pgm = fx.path("source.pgm")
    Image.fromarray(smooth((9, 11), 8)).save(pgm)
    for depth in (1, 2, 4):
        for interlace in (0, 1):
            name = f"im_grey{depth}" + ("_interlaced" if interlace else "")
            run("convert", pgm, "-define", f"png:bit-depth={depth}", "-define", "png:color-type=0",
                *(["-interlace", "PNG"] if interlace else []), fx.path(name + ".png"))
            fx.add(name, pil_decode(fx.path(name + ".png")), depth=depth, colour=0, interlace=interlace)

    ppm = fx.path("source.ppm")
    Image.fromarray(smooth((10, 12, 3), 9)).save(ppm)
    run("convert", ppm, "-define", "png:color-type=2", "-interlace", "PNG", fx.path("im_rgb8_interlaced.png"))
    fx.add("im_rgb8_interlaced", pil_decode(fx.path("im_rgb8_interlaced.png")), depth=8, colour=2, interlace=1)
    run("convert", ppm, "-colors", "12", "-type", "Palette", "PNG8:" + fx.path("im_palette.png"))
    _, _, im_depth, _, _ = ihdr(fx.path("im_palette.png"))
    fx.add("im_palette", pil_decode(fx.path("im_palette.png")), depth=im_depth, colour=3)

    # ImageMagick: 16-bit grey + alpha, RGB and RGBA from raw big-endian
    # samples; Pillow would reduce these to 8 bits, so the source samples
    # are the reference once ImageMagick decodes the file back to them.
    for name, kind, channels, colour, interlace in (("im_greyalpha16", "graya", 2, 4, 0),
                                                    ("im_rgb16", "rgb", 3, 2, 0),
                                                    ("im_rgba16", "rgba", 4, 6, 0),
                                                    ("im_rgb16_interlaced", "rgb", 3, 2, 1)):
        shape = (7, 9, channels)
        samples = smooth(shape, 10 + channels, top=65535, dtype=np.uint16)
        raw = fx.path(name + ".in")
        with open(raw, "wb") as handle:
            handle.write(samples.astype(">u2").tobytes())
        run("convert", "-size", "9x7", "-depth", "16", "-endian", "MSB", kind + ":" + raw,
            "-define", "png:bit-depth=16", *(["-interlace", "PNG"] if interlace else []),
            fx.path(name + ".png"))
        assert np.array_equal(magick_raw16(fx.path(name + ".png"), kind, shape), samples), name
        fx.add(name, samples, depth=16, colour=colour, interlace=interlace)
    run("convert", pgm, "-depth", "16", "-define", "png:bit-depth=16", fx.path("im_grey16.png"))
    fx.add("im_grey16", pil_decode(fx.path("im_grey16.png")), depth=16, colour=0)


def _idat(data):
    at, idat = 8, b""
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"IDAT":
            idat += data[at + 8:at + 8 + length]
        at += 12 + length
    return idat


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def write_series(fx):
    """Three planes of one shape and files that each differ in one way."""
    series = []
    for z in range(3):
        name = f"series_{z}.png"
        Image.fromarray(smooth((8, 10), 20 + z)).save(fx.path(name))
        with open(fx.path(f"series_{z}.raw"), "wb") as handle:
            handle.write(pil_decode(fx.path(name)).tobytes())
        series.append(name)
    different = {
        "wider.png": Image.fromarray(smooth((8, 12), 30)),
        "taller.png": Image.fromarray(smooth((9, 10), 31)),
        "deeper.png": Image.fromarray(smooth((8, 10), 32, top=65535, dtype=np.uint16)),
        "coloured.png": Image.fromarray(smooth((8, 10, 3), 33), "RGB"),
    }
    for name, image in different.items():
        image.save(fx.path(name))
    return series, sorted(different)


def write_damaged(fx):
    good = open(fx.path("series_0.png"), "rb").read()
    damaged = {}
    damaged["empty.png"] = b""
    damaged["garbage.png"] = np.random.default_rng(40).integers(0, 256, 300, dtype=np.uint8).tobytes()
    damaged["cut.png"] = good[:len(good) // 2]
    # One byte of the image data changed: its chunk's CRC no longer holds.
    flipped = bytearray(good)
    at = good.index(b"IDAT") + 10
    flipped[at] ^= 0x55
    damaged["bad_crc.png"] = bytes(flipped)
    # A header that claims 100000 x 100000 16-bit samples with one small
    # IDAT: 20 GB that the file cannot hold.
    head = struct.pack(">IIBBBBB", 100000, 100000, 16, 0, 0, 0, 0)
    damaged["lying_size.png"] = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) +
                                 chunk(b"IDAT", zlib.compress(b"\0" * 1000)) + chunk(b"IEND", b""))
    for name, data in damaged.items():
        with open(fx.path(name), "wb") as handle:
            handle.write(data)
    return sorted(damaged)


def main():
    # Pillow advises RGBA for palettes with per-entry alpha; the reader
    # ignores alpha, and so does the RGB reference.
    warnings.simplefilter("ignore", UserWarning)
    folder = sys.argv[1]
    fx = Fixtures(folder)
    write_read_cases(fx)
    series, different = write_series(fx)
    damaged = write_damaged(fx)
    manifest = {"cases": fx.cases, "series": series, "different": different, "damaged": damaged}
    with open(os.path.join(folder, "manifest.json"), "w") as handle:
        json.dump(manifest, handle, indent=1)


if __name__ == "__main__":
    main()
