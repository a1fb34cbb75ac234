#!/usr/bin/python3
"""Whole PNG and JPEG pictures written by Pillow (and pypng, for 16-bit
colour), for the shared picture decoder, with Pillow's own decode of each.

Usage: picture_fixtures.py OUTDIR

For every picture NAME: OUTDIR/NAME.rgba and OUTDIR/NAME.rgb, Pillow's
decode converted to RGBA and to RGB, top row first (for 16-bit pictures
the high byte of each of Pillow's samples: Pillow reads 16-bit colour as
its high bytes itself, and 16-bit grey as whole values). Damaged files:
cut.jpg and cut.png (the first two thirds of progressive.jpg and rgb.png),
crc.png (rgb.png with a byte of its IDAT chunk's CRC changed), text.txt and
forged.jpg (rgb444.jpg with its frame header claiming 8000 x 8000).

manifest.json: {"pictures": [[name, width, height]], "damaged": [names]}.
"""
import io
import json
import os
import struct
import sys

import numpy as np
import png
from PIL import Image


def picture(width, height, seed):
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width]
    base = np.stack([x * 255 // max(width - 1, 1), y * 255 // max(height - 1, 1), (x + y) % 256,
                     255 - (x * y) % 256], axis=-1)
    return np.clip(base + rng.integers(-40, 41, size=base.shape), 0, 255).astype(np.uint8)


def encoded(image, kind, **options):
    buffer = io.BytesIO()
    image.save(buffer, format=kind, **options)
    return buffer.getvalue()


def png16(samples, greyscale):
    height, width = samples.shape[:2]
    buffer = io.BytesIO()
    png.Writer(width, height, greyscale=greyscale, bitdepth=16).write(buffer, samples.reshape(height, -1).tolist())
    return buffer.getvalue()


def main():
    out = sys.argv[1]
    rgba = picture(37, 23, 5)
    wide = rgba.astype(np.uint16) * 257 + np.arange(37, dtype=np.uint16)[None, :, None]
    files = {
        "rgba.png": encoded(Image.fromarray(rgba, "RGBA"), "PNG"),
        "rgb.png": encoded(Image.fromarray(rgba[:, :, :3], "RGB"), "PNG"),
        "grey.png": encoded(Image.fromarray(rgba[:, :, 0], "L"), "PNG"),
        "greyalpha.png": encoded(Image.fromarray(rgba[:, :, 1:3], "LA"), "PNG"),
        "palette.png": encoded(Image.fromarray(rgba[:, :, :3], "RGB").quantize(colors=16), "PNG"),
        "grey16.png": png16(wide[:, :, 0], True),
        "rgb16.png": png16(wide[:, :, :3], False),
        "rgb444.jpg": encoded(Image.fromarray(rgba[:, :, :3], "RGB"), "JPEG", quality=90, subsampling=0),
        "rgb420.jpg": encoded(Image.fromarray(rgba[:, :, :3], "RGB"), "JPEG", quality=90, subsampling=2),
        "progressive.jpg": encoded(Image.fromarray(rgba[:, :, :3], "RGB"), "JPEG", quality=90, progressive=True),
        "grey.jpg": encoded(Image.fromarray(rgba[:, :, 0], "L"), "JPEG", quality=90),
    }
    pictures = []
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
        image = Image.open(io.BytesIO(data))
        if image.mode == "I":
            high = (np.asarray(image).astype(np.uint32) >> 8).astype(np.uint8)
            image = Image.fromarray(high, "L")
        for mode in ("RGBA", "RGB"):
            with open(os.path.join(out, name + "." + mode.lower()), "wb") as f:
                f.write(np.asarray(image.convert(mode), dtype=np.uint8).tobytes())
        pictures.append([name, image.size[0], image.size[1]])

    damaged = {
        "cut.jpg": files["progressive.jpg"][:len(files["progressive.jpg"]) * 2 // 3],
        "cut.png": files["rgb.png"][:len(files["rgb.png"]) * 2 // 3],
        "text.txt": b"hello, this is not a picture",
    }
    crc = bytearray(files["rgb.png"])
    idat = crc.index(b"IDAT")
    crc[idat + 4 + struct.unpack(">I", crc[idat - 4:idat])[0]] ^= 0x55
    damaged["crc.png"] = bytes(crc)
    forged = bytearray(files["rgb444.jpg"])
    i = 2
    while forged[i + 1] not in (0xC0, 0xC1, 0xC2):
        i += 2 + struct.unpack(">H", forged[i + 2:i + 4])[0]
    forged[i + 5:i + 9] = struct.pack(">HH", 8000, 8000)
    damaged["forged.jpg"] = bytes(forged)
    for name, data in damaged.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    with open(os.path.join(out, "manifest.json"), "w") as f:
        json.dump({"pictures": pictures, "damaged": sorted(damaged)}, f)


if __name__ == "__main__":
    main()
