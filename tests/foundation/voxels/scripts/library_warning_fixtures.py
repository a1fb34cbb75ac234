#!/usr/bin/python3
"""Writes PNG and TIFF planes that libpng and libtiff decode with warnings,
some of which mean the pixel data is damaged and some of which do not.

Usage: library_warning_fixtures.py OUTDIR

Each file is an 8 x 4 grey plane of 8 bits whose samples are `SAMPLES`,
written here byte by byte (PNG chunks with their CRCs, TIFF headers and
directories), so that each case holds exactly the damage it names. The
sound files are checked with Pillow, which must decode them to the samples.

manifest.json: "samples" (the expected plane, rows top first), "cases"
(name, file, kind "png" or "tiff", "damaged" true when the plane must be
refused, and "message", a part of the library's own warning that the
reader's line must carry).
"""
import json
import os
import struct
import sys
import zlib

import numpy as np
from PIL import Image

WIDTH, HEIGHT = 8, 4
SAMPLES = (np.arange(WIDTH * HEIGHT, dtype=np.uint8) * 7 + 3).reshape(HEIGHT, WIDTH)


def chunk(kind, data, crc=None):
    if crc is None:
        crc = zlib.crc32(kind + data) & 0xFFFFFFFF
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", crc)


def filtered_rows(rows):
    return b"".join(b"\x00" + bytes(row) for row in rows)


def png(idat, before_idat=b"", height=HEIGHT):
    header = struct.pack(">IIBBBBB", WIDTH, height, 8, 0, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + before_idat + chunk(b"IDAT", idat) +
            chunk(b"IEND", b""))


def png_cases():
    plain = zlib.compress(filtered_rows(SAMPLES))
    # The stream holds two rows more than the header's four.
    longer = zlib.compress(filtered_rows(np.vstack([SAMPLES, SAMPLES[:2]])))
    # The image's rows and two more in one block, flushed, then a dynamic
    # block that asks for 288 length codes: zlib's "too many length or
    # distance symbols" once the image is complete.
    compressor = zlib.compressobj()
    flushed = compressor.compress(filtered_rows(np.vstack([SAMPLES, SAMPLES[:2]])))
    flushed += compressor.flush(zlib.Z_FULL_FLUSH)
    bad_block = flushed + b"\xfd\xff\xff\xff"
    # The same damage where the image's own rows are: libpng stops there.
    compressor = zlib.compressobj()
    early = compressor.compress(filtered_rows(SAMPLES[:2])) + compressor.flush(zlib.Z_FULL_FLUSH) + b"\xfd\xff\xff\xff"
    return [
        ("png_sound", png(plain), False, ""),
        ("png_too_much_data", png(longer), True, "Too much image data"),
        ("png_bad_block_after_image", png(bad_block), True, "too many length or distance symbols"),
        ("png_bad_block_in_image", png(early), True, "too many length or distance symbols"),
        ("png_extra_after_stream", png(plain + b"\x00\x00\x00\x00"), True, "Extra compressed data"),
        # Ancillary chunks that libpng passes over with a warning.
        ("png_gamma_zero", png(plain, chunk(b"gAMA", struct.pack(">I", 0))), False, "gAMA"),
        ("png_gamma_cut", png(plain, chunk(b"gAMA", b"\x00\x01")), False, "gAMA"),
        ("png_text_bad_crc", png(plain, chunk(b"tEXt", b"Title\x00plane", crc=0)), False, "tEXt"),
    ]


BYTE, ASCII, SHORT, LONG = 1, 2, 3, 4
TYPE_SIZES = {BYTE: 1, ASCII: 1, SHORT: 2, LONG: 4}


def tiff(entries, pixels_at, pixels):
    """A little-endian TIFF of one directory at offset 8 whose entries
    (tag, type, values) are written in tag order; values that do not fit in
    four bytes go after the directory, the pixels at `pixels_at`."""
    entries = sorted(entries)
    directory_size = 2 + 12 * len(entries) + 4
    extra_at = 8 + directory_size
    body = b""
    records = b""
    for tag, kind, values in entries:
        size = TYPE_SIZES[kind]
        fmt = {1: "B", 2: "B", 3: "H", 4: "I"}[kind]
        data = struct.pack("<%d%s" % (len(values), fmt), *values)
        if len(data) <= 4:
            field = data.ljust(4, b"\x00")
        else:
            field = struct.pack("<I", extra_at + len(body))
            body += data
            if len(body) % 2:
                body += b"\x00"
        records += struct.pack("<HHI", tag, kind, len(data) // size) + field
    head = b"II*\x00" + struct.pack("<I", 8) + struct.pack("<H", len(entries)) + records + b"\x00\x00\x00\x00" + body
    assert len(head) <= pixels_at, (len(head), pixels_at)
    return head.ljust(pixels_at, b"\x00") + pixels


def grey_entries(offset_type, offset):
    return [
        (256, SHORT, [WIDTH]), (257, SHORT, [HEIGHT]), (258, SHORT, [8]), (259, SHORT, [1]),
        (262, SHORT, [1]), (273, offset_type, [offset]), (277, SHORT, [1]), (278, SHORT, [HEIGHT]),
        (279, LONG, [WIDTH * HEIGHT]),
    ]


def tiff_cases():
    pixels = SAMPLES.tobytes()
    at = 200  # a StripOffsets of type BYTE can point no further than 255
    return [
        ("tiff_sound", tiff(grey_entries(LONG, at), at, pixels), False, ""),
        ("tiff_strip_offsets_byte", tiff(grey_entries(BYTE, at), at, pixels), True, "StripOffsets"),
        ("tiff_private_tag", tiff(grey_entries(LONG, at) + [(65000, SHORT, [7])], at, pixels), False, "65000"),
    ]


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    cases = []
    for kind, made in (("png", png_cases()), ("tiff", tiff_cases())):
        for name, data, damaged, message in made:
            file = name + (".png" if kind == "png" else ".tif")
            path = os.path.join(out, file)
            with open(path, "wb") as handle:
                handle.write(data)
            cases.append({"name": name, "file": file, "kind": kind, "damaged": damaged, "message": message})
    for sound in ("png_sound.png", "tiff_sound.tif"):
        decoded = np.asarray(Image.open(os.path.join(out, sound)))
        assert decoded.dtype == np.uint8 and np.array_equal(decoded, SAMPLES), sound
    manifest = {"width": WIDTH, "height": HEIGHT, "samples": SAMPLES.flatten().tolist(), "cases": cases}
    with open(os.path.join(out, "manifest.json"), "w") as handle:
        json.dump(manifest, handle, indent=1)


main()
