#!/usr/bin/python3
"""Writes the JPEG fixtures of the JPEG reader tests and Pillow's decoding
of them.

Usage: jpeg_fixtures.py OUTDIR

Files come from libjpeg-turbo's cjpeg (grey from a PGM, YCbCr from a PPM,
baseline, progressive, arithmetic-coded, with restart markers, with and
without chroma subsampling, at sizes that leave partial blocks) and from
Pillow (grey, RGB and CMYK).

The expected plane of each read case is written beside it as raw bytes
(rows top first, channels interleaved, no padding), taken from Pillow's
decoding with its default settings, which are libjpeg's defaults as the
reader uses them. For the cjpeg files it is checked against djpeg's output
too.

CMYK: the reader delivers the four samples libjpeg outputs, untouched.
Pillow writes CMYK inverted (raw mode "CMYK;I", the Adobe convention: 0 is
full ink) with an Adobe APP14 marker, and when it reads a file with that
marker it inverts the samples back. So Pillow's decoding is 255 minus what
libjpeg outputs, and the reference is 255 - Pillow's decoding (checked here
to be the inverse of the source within the codec's loss, which confirms the
direction of the inversion). Comparing Pillow's decoding directly would
expect the reader to undo the Adobe inversion, which the reader does not do.

manifest.json lists the read cases (file, expected, size, channels), the
series files (RGB, 16 x 12, each with its expected plane series_N.raw), the
files that differ from them in one property and the damaged files.
"""
import json
import os
import struct
import subprocess
import sys

import numpy as np
from PIL import Image


def smooth(shape, seed):
    """A gradient with a little noise: compressible, not flat."""
    rng = np.random.default_rng(seed)
    height, width = shape[:2]
    y, x = np.mgrid[0:height, 0:width]
    base = (x * 5 + y * 3) % 256
    if len(shape) == 3:
        base = np.stack([(base + 60 * c) % 256 for c in range(shape[2])], axis=-1)
    return np.clip(base + rng.integers(0, 12, size=shape), 0, 255).astype(np.uint8)


def pil_decode(path):
    with Image.open(path) as image:
        image.load()
        return np.asarray(image), image.mode, dict(image.info)


def djpeg_decode(path):
    out = subprocess.run(["djpeg", "-pnm", path], check=True, capture_output=True).stdout
    with open(path + ".pnm", "wb") as handle:
        handle.write(out)
    with Image.open(path + ".pnm") as image:
        array = np.asarray(image)
    os.remove(path + ".pnm")
    return array


class Fixtures:
    def __init__(self, folder):
        self.folder = folder
        self.cases = []

    def path(self, name):
        return os.path.join(self.folder, name)

    def add(self, name, expected, channels):
        expected = np.asarray(expected, dtype=np.uint8)
        if expected.ndim == 2:
            expected = expected[:, :, np.newaxis]
        assert expected.shape[2] == channels, (name, expected.shape)
        with open(self.path(name + ".raw"), "wb") as handle:
            handle.write(np.ascontiguousarray(expected).tobytes())
        self.cases.append({"name": name, "file": name + ".jpg", "expected": name + ".raw",
                           "size": [int(expected.shape[1]), int(expected.shape[0])], "channels": channels})


def write_read_cases(fx):
    pgm = fx.path("source.pgm")
    ppm = fx.path("source.ppm")
    Image.fromarray(smooth((29, 37), 1)).save(pgm)
    Image.fromarray(smooth((23, 41, 3), 2), "RGB").save(ppm)
    cjpeg_cases = (
        ("cjpeg_grey", pgm, [], 1),
        ("cjpeg_grey_progressive", pgm, ["-progressive"], 1),
        ("cjpeg_ycbcr", ppm, [], 3),
        ("cjpeg_ycbcr_444", ppm, ["-sample", "1x1"], 3),
        ("cjpeg_ycbcr_progressive", ppm, ["-progressive"], 3),
        ("cjpeg_ycbcr_arithmetic", ppm, ["-arithmetic"], 3),
        ("cjpeg_ycbcr_restart", ppm, ["-restart", "1B"], 3),
        ("cjpeg_rgb", ppm, ["-rgb"], 3),
    )
    for name, source, options, channels in cjpeg_cases:
        path = fx.path(name + ".jpg")
        subprocess.run(["cjpeg", "-quality", "85", *options, "-outfile", path, source], check=True)
        decoded, mode, _ = pil_decode(path)
        assert mode == ("L" if channels == 1 else "RGB"), (name, mode)
        assert np.array_equal(decoded, djpeg_decode(path)), name
        fx.add(name, decoded, channels)

    grey = smooth((16, 24), 3)
    Image.fromarray(grey).save(fx.path("pil_grey.jpg"), quality=90)
    fx.add("pil_grey", pil_decode(fx.path("pil_grey.jpg"))[0], 1)

    rgb = smooth((19, 22, 3), 4)
    Image.fromarray(rgb, "RGB").save(fx.path("pil_rgb.jpg"), quality=90)
    fx.add("pil_rgb", pil_decode(fx.path("pil_rgb.jpg"))[0], 3)

    cmyk = smooth((17, 21, 4), 5)
    Image.fromarray(cmyk, "CMYK").save(fx.path("pil_cmyk.jpg"), quality=95)
    decoded, mode, info = pil_decode(fx.path("pil_cmyk.jpg"))
    assert mode == "CMYK" and "adobe" in info, info
    # Pillow returns the source back (lossy); libjpeg's raw samples are the
    # inverse of that.
    assert np.abs(decoded.astype(int) - cmyk.astype(int)).mean() < 8
    fx.add("pil_cmyk", 255 - decoded, 4)


def write_series(fx):
    series = []
    for z in range(3):
        name = f"series_{z}.jpg"
        Image.fromarray(smooth((12, 16, 3), 10 + z), "RGB").save(fx.path(name), quality=90)
        with open(fx.path(f"series_{z}.raw"), "wb") as handle:
            handle.write(pil_decode(fx.path(name))[0].tobytes())
        series.append(name)
    different = {
        "wider.jpg": Image.fromarray(smooth((12, 24, 3), 20), "RGB"),
        "taller.jpg": Image.fromarray(smooth((13, 16, 3), 21), "RGB"),
        "grey.jpg": Image.fromarray(smooth((12, 16), 22)),
        "cmyk.jpg": Image.fromarray(smooth((12, 16, 4), 23), "CMYK"),
    }
    for name, image in different.items():
        image.save(fx.path(name), quality=90)
    return series, sorted(different)


def write_damaged(fx):
    good = open(fx.path("series_0.jpg"), "rb").read()
    damaged = {
        "empty.jpg": b"",
        "garbage.jpg": np.random.default_rng(40).integers(0, 256, 300, dtype=np.uint8).tobytes(),
        # Everything up to the middle of the entropy-coded data.
        "header_only.jpg": good[:good.index(b"\xff\xda") + 20],
    }
    # The frame header claims 60000 x 60000 pixels; the file holds a few
    # hundred bytes of data.
    at = good.index(b"\xff\xc0")
    lying = bytearray(good)
    lying[at + 5:at + 9] = struct.pack(">HH", 60000, 60000)
    damaged["lying_size.jpg"] = bytes(lying)
    for name, data in damaged.items():
        with open(fx.path(name), "wb") as handle:
            handle.write(data)
    return sorted(damaged)


def main():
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
