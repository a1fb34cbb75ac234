#!/usr/bin/python3
"""Thumbnail pictures written by PIL, for the menu thumbnail tests.

  thumbnail_fixtures.py OUTDIR

For every NAME below writes OUTDIR/NAME (the picture file, as the library's
entries carry it after Base64) and, for those PIL can decode, OUTDIR/NAME.rgba:
PIL's own decode of the same bytes converted to RGBA, top row first, with
OUTDIR/NAME.size holding "WIDTH HEIGHT" and OUTDIR/NAME.b64 the file in
standard Base64 (Python's base64 module).

Pictures: rgba.png, rgb.png, grey.png, palette.png (135 x 135, noise over a
gradient), rgb444.jpg and rgb420.jpg (the same RGB picture as JPEG, chroma
at full and at half resolution), progressive.jpg (the same as a
progressive JPEG, whose Huffman tables come between its scans), grey.jpg,
greyalpha.png, grey16.png and rgb16.png (16-bit, written by pypng; their
.rgba holds the high byte of each of PIL's 16-bit samples, for grey16, and
PIL's own 8-bit RGB, for rgb16), cmyk.jpg (PIL's Adobe-style inverted CMYK;
its .rgba holds R = C' x K' / 255 and so on over the stored, inverted
samples C' = 255 - C of PIL's decode, rounded as (t + t / 256) / 256 with
t = C' x K' + 128), one.png (1 x 1), wide4096.png (4096 x 1,
the largest side allowed) and wide4097.png (4097 x 1). Forged headers:
huge.png (a valid signature and IHDR claiming 100000 x 100000, one tiny
IDAT) and huge.jpg (rgb444.jpg with its frame header claiming 65000 x
65000) and big8000.jpg (the same claiming 8000 x 8000, which a decoder
without bounds would fill from 21 KB of data).
"""
import base64
import io
import os
import struct
import sys
import zlib

import numpy as np
import png
from PIL import Image


def picture(width, height, seed):
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width]
    base = np.stack([x * 255 // max(width - 1, 1), y * 255 // max(height - 1, 1), (x + y) % 256,
                     255 - (x * y) % 256], axis=-1)
    noise = rng.integers(-40, 41, size=base.shape)
    return np.clip(base + noise, 0, 255).astype(np.uint8)


def save(out, name, image, expected=None, data=None, **options):
    if data is None:
        buffer = io.BytesIO()
        image.save(buffer, format="PNG" if name.endswith(".png") else "JPEG", **options)
        data = buffer.getvalue()
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
    opened = Image.open(io.BytesIO(data))
    rgba = expected(opened) if expected else np.asarray(opened.convert("RGBA"), dtype=np.uint8)
    with open(os.path.join(out, name + ".rgba"), "wb") as f:
        f.write(rgba.tobytes())
    with open(os.path.join(out, name + ".size"), "w") as f:
        f.write("%d %d\n" % opened.size)
    with open(os.path.join(out, name + ".b64"), "wb") as f:
        f.write(base64.b64encode(data))
    return data


def with_alpha(rgb):
    return np.dstack([rgb, np.full(rgb.shape[:2], 255, np.uint8)]).astype(np.uint8)


def grey16_expected(opened):
    high = (np.asarray(opened).astype(np.uint32) >> 8).astype(np.uint8)
    return with_alpha(np.dstack([high] * 3))


def cmyk_expected(opened):
    assert opened.mode == "CMYK"
    stored = 255 - np.asarray(opened).astype(np.uint32)
    t = stored[:, :, :3] * stored[:, :, 3:4] + 128
    return with_alpha(((t + (t >> 8)) >> 8).astype(np.uint8))


def png16(width, height, samples, greyscale):
    buffer = io.BytesIO()
    png.Writer(width, height, greyscale=greyscale, bitdepth=16).write(buffer, samples.reshape(height, -1).tolist())
    return buffer.getvalue()


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def forged_png(width, height):
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"\0" * 16)) +
            chunk(b"IEND", b""))


def forged_jpeg(jpeg, width, height):
    data = bytearray(jpeg)
    i = 2
    while i + 4 <= len(data):
        marker = data[i + 1]
        length = struct.unpack(">H", data[i + 2:i + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2):
            data[i + 5:i + 9] = struct.pack(">HH", height, width)
            return bytes(data)
        i += 2 + length
    raise SystemExit("no frame header in the JPEG")


def main():
    out = sys.argv[1]
    rgba = picture(135, 135, 1)
    save(out, "rgba.png", Image.fromarray(rgba, "RGBA"))
    save(out, "rgb.png", Image.fromarray(rgba[:, :, :3], "RGB"))
    save(out, "grey.png", Image.fromarray(rgba[:, :, 0], "L"))
    save(out, "palette.png", Image.fromarray(rgba[:, :, :3], "RGB").quantize(colors=64))
    jpeg = save(out, "rgb444.jpg", Image.fromarray(rgba[:, :, :3], "RGB"), quality=90, subsampling=0)
    save(out, "rgb420.jpg", Image.fromarray(rgba[:, :, :3], "RGB"), quality=90, subsampling=2)
    save(out, "progressive.jpg", Image.fromarray(rgba[:, :, :3], "RGB"), quality=90, subsampling=0,
         progressive=True, optimize=True)
    save(out, "grey.jpg", Image.fromarray(rgba[:, :, 0], "L"), quality=90)
    save(out, "greyalpha.png", Image.fromarray(rgba[:, :, 1:3], "LA"))
    wide = rgba.astype(np.uint16) * 257 + np.arange(135, dtype=np.uint16)[None, :, None]
    save(out, "rgb16.png", None, data=png16(135, 135, wide[:, :, :3], False))
    save(out, "grey16.png", None, expected=grey16_expected, data=png16(135, 135, wide[:, :, 0], True))
    save(out, "cmyk.jpg", Image.fromarray(rgba, "CMYK"), expected=cmyk_expected, quality=90)
    save(out, "one.png", Image.fromarray(rgba[:1, :1], "RGBA"))
    save(out, "wide4096.png", Image.fromarray(picture(4096, 1, 2), "RGBA"))
    save(out, "wide4097.png", Image.fromarray(picture(4097, 1, 3), "RGBA"))
    with open(os.path.join(out, "huge.png"), "wb") as f:
        f.write(forged_png(100000, 100000))
    with open(os.path.join(out, "huge.jpg"), "wb") as f:
        f.write(forged_jpeg(jpeg, 65000, 65000))
    with open(os.path.join(out, "big8000.jpg"), "wb") as f:
        f.write(forged_jpeg(jpeg, 8000, 8000))


if __name__ == "__main__":
    main()
