#!/usr/bin/python3
"""Writes the BMP fixtures of the BMP reader tests and what Pillow decodes in
them.

Usage: bmp_fixtures.py OUTDIR

Files come from Pillow, from ImageMagick's convert and, for the header forms
neither writes on purpose (top-down rows, the 12-byte core header with a
palette, 40-byte headers followed by colour masks, short colour tables,
4-bit run-length data, lying sizes), from the small writer below.

manifest.json:
  cases:       every readable file: name, width, height and "grey", a raw file
               holding (R + G + B) // 3 of Pillow's decoding, rows top first
  resolutions: files that differ only in their pixels per metre, with the
               voxel size and unit the header implies
  broken:      files the reader must refuse (cut or oversized run-length
               data, JPEG inside, lying sizes, not a BMP)
  edge:        a 3 x 1 file of red, white and (1, 1, 0)
  series:      first and second (13 x 7), and files of other sizes that
               must not join them: larger (20 x 10), smaller (5 x 5) and
               row (13 x 1)
"""
import json
import os
import struct
import subprocess
import sys

import numpy as np
from PIL import Image

CONVERT = "/usr/bin/convert"


def grey_of(path):
    rgb = np.asarray(Image.open(path).convert("RGB")).astype(np.int32)
    return (rgb.sum(axis=2) // 3).astype(np.uint8)


def pattern(width, height, seed):
    rng = np.random.default_rng(seed)
    return rng.integers(0, 256, size=(height, width, 3), dtype=np.uint8)


def row_stride(width, bits):
    return (width * bits + 31) // 32 * 4


def pack_rows(rows, stride):
    return b"".join(bytes(r) + b"\0" * (stride - len(r)) for r in rows)


def write_bmp(path, width, height, bits, pixel_rows, *, header_size=40, compression=0, palette=None,
              masks=None, ppm=(2835, 2835), top_down=False, colours_used=None, palette_entry=4,
              height_field=None, width_field=None, truncate_pixels=None):
    """Rows are given top first as bytes already packed for the bit count."""
    stride = row_stride(width, bits)
    stored = pixel_rows if top_down else list(reversed(pixel_rows))
    pixels = pack_rows(stored, stride)
    if truncate_pixels is not None:
        pixels = pixels[:truncate_pixels]
    pal = b""
    if palette is not None:
        pal = b"".join(bytes(p[:palette_entry]) for p in palette)
    extra = b""
    if header_size == 12:
        header = struct.pack("<IHHHH", 12, width, height, 1, bits)
    else:
        h = height_field if height_field is not None else (-height if top_down else height)
        w = width_field if width_field is not None else width
        used = colours_used if colours_used is not None else (len(palette) if palette else 0)
        header = struct.pack("<IiiHHIIiiII", header_size, w, h, 1, bits, compression, len(pixels), ppm[0], ppm[1],
                             used, 0)
        if header_size == 40:
            if masks is not None:
                extra = b"".join(struct.pack("<I", m) for m in masks)
        else:
            tail = b"".join(struct.pack("<I", m) for m in (masks or (0, 0, 0, 0)))
            tail = tail.ljust(16, b"\0")
            header += tail
            if header_size >= 108:
                header += struct.pack("<I", 0x73524742)  # 'sRGB'
            header = header.ljust(header_size, b"\0")
    offset = 14 + len(header) + len(extra) + len(pal)
    body = header + extra + pal + pixels
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", 14 + len(body), 0, 0, offset) + body)


def write_raw_rle(path, width, height, bits, compression, palette, data):
    pal = b"".join(bytes(p[:4]) for p in palette)
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, len(data), 0, 0, len(palette), 0)
    offset = 14 + len(header) + len(pal)
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset) + header + pal + data)


def bgr_rows(rgb):
    return [rgb[y, :, ::-1].tobytes() for y in range(rgb.shape[0])]


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    cases = []

    def case(name):
        grey = grey_of(os.path.join(out, name))
        raw = name + ".grey"
        grey.tofile(os.path.join(out, raw))
        cases.append({"name": name, "width": int(grey.shape[1]), "height": int(grey.shape[0]), "grey": raw})

    rgb = pattern(13, 7, 1)
    # Pillow: 1-bit, 8-bit grey and palette, 24-bit, 32-bit.
    Image.fromarray(rgb).convert("1").save(os.path.join(out, "pil_mono1.bmp"))
    Image.fromarray(rgb).convert("L").save(os.path.join(out, "pil_grey8.bmp"))
    Image.fromarray(rgb).quantize(200).save(os.path.join(out, "pil_palette8.bmp"))
    Image.fromarray(rgb).save(os.path.join(out, "pil_rgb24.bmp"))
    rgba = np.dstack([rgb, pattern(13, 7, 2)[:, :, 0]])
    Image.fromarray(rgba, "RGBA").save(os.path.join(out, "pil_rgba32.bmp"))
    for name in ("pil_mono1.bmp", "pil_grey8.bmp", "pil_palette8.bmp", "pil_rgb24.bmp", "pil_rgba32.bmp"):
        case(name)

    # ImageMagick: V5 headers with 5-6-5 and 5-5-5 masks and with alpha,
    # the 12-byte core header, a 4-bit and an 8-bit palette.
    ppm = os.path.join(out, "source.ppm")
    Image.fromarray(pattern(11, 9, 3)).save(ppm)
    im_cases = [
        ("im_rgb565.bmp", ["-define", "bmp:subtype=RGB565"], "BMP"),
        ("im_rgb555.bmp", ["-define", "bmp:subtype=RGB555"], "BMP"),
        ("im_argb32.bmp", ["-alpha", "set", "-channel", "A", "-evaluate", "set", "50%", "+channel"], "BMP"),
        ("im_rgb24.bmp", [], "BMP3"),
        ("im_core24.bmp", [], "BMP2"),
        ("im_palette4.bmp", ["-colors", "16"], "BMP3"),
        ("im_palette8.bmp", ["-colors", "100", "-type", "Palette"], "BMP3"),
    ]
    for name, options, kind in im_cases:
        subprocess.run([CONVERT, ppm] + options + [kind + ":" + os.path.join(out, name)], check=True)
        case(name)
    subprocess.run([CONVERT, ppm, "-colors", "100", "-compress", "RLE", "BMP3:" + os.path.join(out, "im_rle8.bmp")],
                   check=True)
    case("im_rle8.bmp")
    os.remove(ppm)

    # Written here: forms the tools above do not produce on request.
    w, h = 10, 6
    rgb = pattern(w, h, 4)
    write_bmp(os.path.join(out, "top_down24.bmp"), w, h, 24, bgr_rows(rgb), top_down=True)
    write_bmp(os.path.join(out, "bottom_up24_v4.bmp"), w, h, 24, bgr_rows(rgb), header_size=108)
    palette = [tuple(int(v) for v in pattern(1, 1, 10 + i)[0, 0]) + (0,) for i in range(256)]
    indices = np.random.default_rng(5).integers(0, 256, size=(h, w), dtype=np.uint8)
    write_bmp(os.path.join(out, "core_palette8.bmp"), w, h, 8, [indices[y].tobytes() for y in range(h)],
              header_size=12, palette=palette, palette_entry=3)
    write_bmp(os.path.join(out, "top_down_palette8.bmp"), w, h, 8, [indices[y].tobytes() for y in range(h)],
              palette=palette, top_down=True)
    # A colour table of 5 entries for 4-bit indices below 5.
    small = np.random.default_rng(6).integers(0, 5, size=(h, w), dtype=np.uint8)
    packed4 = [bytes((int(r[i]) << 4) | (int(r[i + 1]) if i + 1 < w else 0) for i in range(0, w, 2)) for r in small]
    write_bmp(os.path.join(out, "short_palette4.bmp"), w, h, 4, packed4, palette=palette[:5], colours_used=5)
    # 16-bit: 5-6-5 masks after a 40-byte header, and plain 5-5-5.
    values = np.random.default_rng(7).integers(0, 65536, size=(h, w), dtype=np.uint16)
    rows16 = [values[y].astype("<u2").tobytes() for y in range(h)]
    write_bmp(os.path.join(out, "fields565_info.bmp"), w, h, 16, rows16, compression=3,
              masks=(0xF800, 0x07E0, 0x001F))
    write_bmp(os.path.join(out, "plain555.bmp"), w, h, 16, [(v & 0x7FFF).astype("<u2").tobytes() for v in values])
    # 32-bit: plain BGRX and bit fields in a V4 header, top-down.
    values32 = np.random.default_rng(8).integers(0, 2**32, size=(h, w), dtype=np.uint32)
    rows32 = [values32[y].astype("<u4").tobytes() for y in range(h)]
    write_bmp(os.path.join(out, "plain32.bmp"), w, h, 32, rows32)
    write_bmp(os.path.join(out, "fields32_v4_top_down.bmp"), w, h, 32, rows32, header_size=108, compression=3,
              masks=(0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000), top_down=True)
    # Run-length data as Pillow reads it: runs, even literals, end of line
    # after every row and end of bitmap after the last.
    rle4 = bytes([4, 0x12, 0, 4, 0x34, 0x56, 2, 0x77, 0, 0, 10, 0x89, 0, 0] + [10, 0xAB, 0, 0] * 4 + [0, 1])
    write_raw_rle(os.path.join(out, "rle4.bmp"), w, h, 4, 2, palette[:16], rle4)
    rle8 = bytes([5, 200, 0, 3, 1, 2, 3, 0, 2, 7, 0, 0] * 6 + [0, 1])
    write_raw_rle(os.path.join(out, "rle8_written.bmp"), w, h, 8, 1, palette, rle8)
    # The codes Pillow gets wrong (a move, an odd 4-bit literal, an early end
    # of bitmap): the expected picture is the one the data describes, pixels
    # it does not reach taking index 0. Rows are listed from the bottom.
    moves = bytes([3, 0x12, 0, 3, 0x45, 0x60, 0, 2, 2, 1, 2, 0x99, 0, 0, 0, 1])
    write_raw_rle(os.path.join(out, "rle4_moves.bmp"), w, h, 4, 2, palette[:16], moves)
    intended = np.zeros((h, w), dtype=np.uint8)
    intended[0, 0:6] = [1, 2, 1, 4, 5, 6]
    intended[1, 8:10] = [9, 9]
    colours = np.array([p[:3] for p in palette[:16]], dtype=np.int32)  # blue, green, red
    grey = (colours.sum(axis=1) // 3).astype(np.uint8)[intended[::-1]]
    grey.tofile(os.path.join(out, "rle4_moves.bmp.grey"))
    cases.append({"name": "rle4_moves.bmp", "width": w, "height": h, "grey": "rle4_moves.bmp.grey"})
    for name in ("rle4.bmp", "rle8_written.bmp", "top_down24.bmp", "bottom_up24_v4.bmp", "core_palette8.bmp", "top_down_palette8.bmp",
                 "short_palette4.bmp", "fields565_info.bmp", "plain555.bmp", "plain32.bmp",
                 "fields32_v4_top_down.bmp"):
        case(name)

    # Resolutions: (file, pixels per metre x, y).
    resolutions = []
    for name, ppm_x, ppm_y in (("res3780.bmp", 3780, 3780), ("res500.bmp", 500, 500), ("res0.bmp", 0, 0),
                               ("res0x.bmp", 0, 3780), ("res_nm.bmp", 2000000000, 2000000000),
                               ("res_mixed.bmp", 3780, 500), ("res_negative.bmp", -3780, -3780),
                               ("res_metre.bmp", 1, 1)):
        write_bmp(os.path.join(out, name), 4, 3, 24, bgr_rows(pattern(4, 3, 9)), ppm=(ppm_x, ppm_y))
        x, y, unit = 1.0, 1.0, ""
        if ppm_x > 0 and ppm_y > 0:
            x, y = 1.0 / ppm_x, 1.0 / ppm_y
            smallest = min(x, y)
            for limit, factor, symbol in ((1e-6, 1e9, "nm"), (1e-3, 1e6, "micrometre"), (1.0, 1e3, "mm")):
                if smallest < limit:
                    x, y, unit = x * factor, y * factor, symbol
                    break
        resolutions.append({"name": name, "voxel": [x, y, 1.0], "unit": unit})

    edge = np.array([[[255, 0, 0], [255, 255, 255], [1, 1, 0]]], dtype=np.uint8)
    write_bmp(os.path.join(out, "edge.bmp"), 3, 1, 24, bgr_rows(edge))

    # A series of two 13 x 7 planes and files of other sizes, which would be
    # cropped or padded into it.
    Image.fromarray(pattern(13, 7, 11)).save(os.path.join(out, "series0.bmp"))
    Image.fromarray(pattern(13, 7, 14)).save(os.path.join(out, "series1.bmp"))
    Image.fromarray(pattern(20, 10, 12)).save(os.path.join(out, "series_larger.bmp"))
    Image.fromarray(pattern(5, 5, 13)).save(os.path.join(out, "series_smaller.bmp"))
    Image.fromarray(pattern(13, 1, 15)).save(os.path.join(out, "series_row.bmp"))
    for name in ("series0", "series1"):
        grey_of(os.path.join(out, name + ".bmp")).tofile(os.path.join(out, name + ".grey"))

    broken = []
    with open(os.path.join(out, "not_a_bmp.bmp"), "w") as f:
        f.write("this is text, not a bitmap\n")
    broken.append("not_a_bmp.bmp")
    # Run-length data that stops in the second row, and a huge image over a
    # few bytes of runs.
    write_raw_rle(os.path.join(out, "rle8_cut.bmp"), w, h, 8, 1, palette, bytes([5, 200, 0, 0, 3]))
    write_raw_rle(os.path.join(out, "rle8_huge.bmp"), 100000, 100000, 8, 1, palette, bytes([255, 1, 0, 1]))
    with open(os.path.join(out, "jpeg_inside.bmp"), "wb") as f:
        header = struct.pack("<IiiHHIIiiII", 40, 4, 4, 1, 0, 4, 4, 0, 0, 0, 0)
        f.write(b"BM" + struct.pack("<IHHI", 14 + 40 + 4, 0, 0, 54) + header + b"\xff\xd8\xff\xd9")
    broken += ["rle8_cut.bmp", "rle8_huge.bmp", "jpeg_inside.bmp"]
    # Sizes the file cannot hold: a huge claimed size over a few bytes, a
    # size past the decoder's limit, and rows cut short.
    write_bmp(os.path.join(out, "lying_size.bmp"), 4, 2, 24, [b"\0" * 12] * 2, width_field=100000,
              height_field=100000)
    write_bmp(os.path.join(out, "too_wide.bmp"), 4, 2, 24, [b"\0" * 12] * 2, width_field=2**31 - 1, height_field=1)
    write_bmp(os.path.join(out, "short_rows.bmp"), 40, 40, 24, [b"\0" * 120] * 40, truncate_pixels=100)
    write_bmp(os.path.join(out, "no_pixels.bmp"), 4, 2, 24, [b"\0" * 12] * 2, width_field=0)
    write_bmp(os.path.join(out, "bad_masks.bmp"), 2, 2, 16, [b"\0" * 4] * 2, compression=3,
              masks=(0xF0F0, 0x0700, 0x001F))
    broken += ["lying_size.bmp", "too_wide.bmp", "short_rows.bmp", "no_pixels.bmp", "bad_masks.bmp"]
    with open(os.path.join(out, "header_only.bmp"), "wb") as f:
        f.write(b"BM" + b"\0" * 16)
    broken.append("header_only.bmp")

    manifest = {
        "cases": cases,
        "resolutions": resolutions,
        "broken": broken,
        "edge": "edge.bmp",
        "series": {"first": "series0.bmp", "second": "series1.bmp", "larger": "series_larger.bmp",
                   "smaller": "series_smaller.bmp", "row": "series_row.bmp"},
    }
    with open(os.path.join(out, "manifest.json"), "w") as f:
        json.dump(manifest, f, indent=1)


if __name__ == "__main__":
    main()
