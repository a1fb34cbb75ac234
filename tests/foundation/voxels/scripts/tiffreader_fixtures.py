#!/usr/bin/python3
"""Writes the TIFF fixtures of the TIFF reader tests and what an independent
reader (tifffile) finds in them.

Usage:
  tiffreader_fixtures.py fixtures OUTDIR     the read cases, the error files
                                             and manifest.json
  tiffreader_fixtures.py concurrency OUTDIR  one 500-page file, pages500.tif,
                                             and its planes, pages500.raw

Files come from tifffile and from libtiff's tiffcp (tifffile cannot encode
LZW here); a few tag combinations that no writer produces on purpose (no
Photometric, 4-bit samples, an unknown alpha type, lying sizes) are written
by the small writer below.

Every read case in the manifest names the files, how the test opens them and
what it must find: size, frames, data type (0 UINT8, 1 UINT16, 2 UINT32,
3 HALF_FLOAT, 4 FLOAT), channels, and a raw file holding every delivered
plane as tifffile decodes it, frames then planes, rows top first, channels
interleaved, little-endian (shape frames x depth x height x width x channels).
"""
import json
import os
import struct
import subprocess
import sys
import zlib

import numpy as np
import tifffile

UINT8, UINT16, UINT32, HALF_FLOAT, FLOAT = range(5)


def data_type_of(dtype):
    dtype = np.dtype(dtype)
    if dtype.kind == "f":
        return {2: HALF_FLOAT, 4: FLOAT}[dtype.itemsize]
    return {1: UINT8, 2: UINT16, 4: UINT32}[dtype.itemsize]


def little_endian_bytes(array):
    array = np.asarray(array)
    if array.dtype == np.bool_:
        array = array.astype(np.uint8) * 255
    return np.ascontiguousarray(array.astype(array.dtype.newbyteorder("<"))).tobytes()


def pages_of(path):
    """Every page of the file as tifffile decodes it, each (height, width, samples)."""
    with tifffile.TiffFile(path) as tif:
        pages = []
        for page in tif.pages:
            array = page.asarray()
            if array.ndim == 2:
                array = array[:, :, np.newaxis]
            pages.append(array)
        return pages


def random_array(shape, dtype, seed):
    rng = np.random.default_rng(seed)
    dtype = np.dtype(dtype)
    if dtype.kind == "f":
        return (rng.random(shape) * 1000 - 500).astype(dtype)
    if dtype == np.bool_:
        return rng.random(shape) > 0.5
    info = np.iinfo(dtype)
    return rng.integers(info.min, info.max, size=shape, endpoint=True, dtype=dtype)


class Manifest:
    def __init__(self, folder):
        self.folder = folder
        self.cases = []

    def path(self, name):
        return os.path.join(self.folder, name)

    def add(self, name, files, planes, *, open_mode="file", stack_per_file=False, included=None,
            frames=1, voxel=None, unit=None):
        """planes: frames x depth arrays of (height, width, channels), as delivered."""
        volume = np.stack([np.stack(frame) for frame in planes])
        raw = name + ".raw"
        with open(self.path(raw), "wb") as out:
            out.write(little_endian_bytes(volume))
        case = {
            "name": name,
            "open": open_mode,
            "files": files,
            "stackPerFile": stack_per_file,
            "size": [int(volume.shape[3]), int(volume.shape[2]), int(volume.shape[1])],
            "frames": frames,
            "dataType": data_type_of(volume.dtype if volume.dtype != np.bool_ else np.uint8),
            "channels": int(volume.shape[4]),
            "expected": raw,
        }
        if included is not None:
            case["included"] = included
        if voxel is not None:
            case["voxel"] = voxel
            case["unit"] = unit
        self.cases.append(case)

    def write(self, extra):
        with open(self.path("manifest.json"), "w") as out:
            json.dump({"cases": self.cases, **extra}, out, indent=1)


def tiffcp(source, target, compression):
    subprocess.run(["tiffcp", "-c", compression, source, target], check=True)


# A one-page, one-strip, little-endian TIFF with exactly the tags given.
# entries: {tag: (type, [values])}; type 2 ASCII (values is a str), 3 SHORT,
# 4 LONG, 5 RATIONAL (values are (numerator, denominator) pairs).
# Strip offsets and byte counts are added unless given.
def write_minimal_tiff(path, entries, pixels):
    entries = dict(entries)
    entries.setdefault(273, (4, [0]))  # patched below
    entries.setdefault(279, (4, [len(pixels)]))
    sizes = {2: 1, 3: 2, 4: 4, 5: 8}
    formats = {3: "<H", 4: "<I"}
    count = len(entries)
    ifd_size = 2 + count * 12 + 4
    data_at = 8 + ifd_size
    extra = b""
    strip_at = None
    records = []
    for tag in sorted(entries):
        kind, values = entries[tag]
        if kind == 2:
            payload = values.encode("latin-1") + b"\0"
            number = len(payload)
        elif kind == 5:
            payload = b"".join(struct.pack("<II", n, d) for n, d in values)
            number = len(values)
        else:
            payload = b"".join(struct.pack(formats[kind], v) for v in values)
            number = len(values)
        records.append([tag, kind, number, payload])
    # Out-of-line values follow the IFD, then the strip.
    for record in records:
        if len(record[3]) > 4:
            offset = data_at + len(extra)
            extra += record[3]
            if len(extra) % 2:
                extra += b"\0"
            record.append(offset)
    strip_at = data_at + len(extra)
    out = bytearray(b"II*\0" + struct.pack("<I", 8) + struct.pack("<H", count))
    for record in records:
        tag, kind, number, payload = record[:4]
        if tag == 273 and entries[273][1] == [0]:
            payload = struct.pack("<I", strip_at)
        if len(payload) > 4:
            field = struct.pack("<I", record[4])
        else:
            field = payload.ljust(4, b"\0")
        out += struct.pack("<HHI", tag, kind, number) + field
    out += struct.pack("<I", 0) + extra + pixels
    with open(path, "wb") as handle:
        handle.write(out)


def minimal_gray(width, height, extra_entries=None, omit=(), samples=1, bits=8, pixels=None):
    entries = {
        256: (4, [width]),
        257: (4, [height]),
        258: (3, [bits] * samples),
        259: (3, [1]),
        262: (3, [1 if samples == 1 else 2]),
        277: (3, [samples]),
        278: (4, [height]),
    }
    for tag in omit:
        entries.pop(tag, None)
    entries.update(extra_entries or {})
    if pixels is None:
        pixels = bytes((i * 7) & 0xFF for i in range((width * samples * bits + 7) // 8 * height))
    return entries, pixels


def write_read_cases(m):
    # ImageJ hyperstack: 50 slices of 2 channels, pages interleave the channels.
    stack = random_array((50, 2, 24, 20), np.uint16, 1)
    tifffile.imwrite(m.path("hyperstack.tif"), stack, imagej=True, metadata={"axes": "ZCYX"})
    with tifffile.TiffFile(m.path("hyperstack.tif")) as tif:
        zcyx = tif.series[0].asarray()
    assert zcyx.shape == (50, 2, 24, 20)
    for name, included in (("hyperstack_c01", [0, 1]), ("hyperstack_c1", [1]), ("hyperstack_c10", [1, 0])):
        planes = [np.stack([zcyx[z, c] for c in included], axis=-1) for z in range(50)]
        m.add(name, ["hyperstack.tif"], [planes], included=included)
    # Nothing included: the file's channels in their order.
    m.add("hyperstack_default", ["hyperstack.tif"], [[np.stack([zcyx[z, 0], zcyx[z, 1]], axis=-1) for z in range(50)]])

    # 200 pages whose ImageJ counts (2 frames of 50 slices of 2 channels) do
    # not multiply out to images=200: plain pages of one channel.
    frames = random_array((2, 50, 2, 16, 12), np.uint16, 2)
    tifffile.imwrite(m.path("pages200.tif"), frames, imagej=True, metadata={"axes": "TZCYX"})
    m.add("pages200", ["pages200.tif"], [pages_of(m.path("pages200.tif"))])

    # Plane per file: ten one-page files make one frame of ten planes.
    series = []
    for i in range(10):
        name = f"plane_{i:02d}.tif"
        tifffile.imwrite(m.path(name), random_array((18, 14), np.uint8, 100 + i))
        series.append(name)
    m.add("plane_series", series, [[pages_of(m.path(f))[0] for f in series]], open_mode="files")

    # One multi-page file per time frame.
    timeline = []
    for t in range(3):
        name = f"frame_{t}.tif"
        tifffile.imwrite(m.path(name), random_array((5, 10, 9), np.uint16, 200 + t), photometric="minisblack")
        timeline.append(name)
    timeline_planes = [pages_of(m.path(f)) for f in timeline]
    m.add("frame_series", timeline, timeline_planes, open_mode="files", stack_per_file=True, frames=3)
    # A multi-page first file makes it a time series whatever the caller says.
    m.add("frame_series_forced", timeline, timeline_planes, open_mode="files", stack_per_file=False, frames=3)

    # RGB with resolution tags: 300 dots per inch is 2.54 / 300 cm, shown in mm.
    rgb = random_array((3, 12, 10, 3), np.uint8, 3)
    tifffile.imwrite(m.path("rgb300dpi.tif"), rgb, photometric="rgb", resolution=(300, 300), resolutionunit="INCH")
    m.add("rgb300dpi", ["rgb300dpi.tif"], [pages_of(m.path("rgb300dpi.tif"))],
          voxel=[25.4 / 300] * 3, unit="mm")
    # Two of the three colours, in the caller's order.
    m.add("rgb_included_20", ["rgb300dpi.tif"], [[p[:, :, [2, 0]] for p in pages_of(m.path("rgb300dpi.tif"))]],
          included=[2, 0])
    # Micrometres and different x and y: z follows x.
    gray = random_array((2, 8, 6), np.uint8, 4)
    tifffile.imwrite(m.path("um.tif"), gray, photometric="minisblack", resolution=(10000, 5000),
                     resolutionunit="CENTIMETER")
    m.add("micrometre", ["um.tif"], [pages_of(m.path("um.tif"))], voxel=[1.0, 2.0, 1.0], unit="\u00b5m")

    # RGBA: the alpha sample is not delivered.
    rgba = random_array((2, 9, 7, 4), np.uint8, 5)
    tifffile.imwrite(m.path("rgba.tif"), rgba, photometric="rgb", extrasamples=["unassalpha"])
    m.add("rgba", ["rgba.tif"], [[p[:, :, :3] for p in pages_of(m.path("rgba.tif"))]])

    # Compression: LZW through tiffcp (with and without the predictor),
    # deflate through tifffile; several strips per page.
    source = random_array((4, 33, 21), np.uint16, 6)
    source[:, 10:20, :] = 1234  # something to compress
    tifffile.imwrite(m.path("plain16.tif"), source, photometric="minisblack", rowsperstrip=5)
    tiffcp(m.path("plain16.tif"), m.path("lzw16.tif"), "lzw")
    tiffcp(m.path("plain16.tif"), m.path("lzw16_predictor.tif"), "lzw:2")
    tifffile.imwrite(m.path("deflate16.tif"), source, photometric="minisblack", compression="zlib", predictor=True,
                     rowsperstrip=7)
    rgb_source = random_array((3, 17, 13, 3), np.uint8, 7)
    tifffile.imwrite(m.path("rgb_plain.tif"), rgb_source, photometric="rgb")
    tiffcp(m.path("rgb_plain.tif"), m.path("lzw_rgb.tif"), "lzw:2")
    tifffile.imwrite(m.path("deflate_rgb.tif"), rgb_source, photometric="rgb", compression="zlib")
    # tifffile cannot decode LZW here either: the LZW files must hold what
    # tifffile reads from the files tiffcp encoded.
    for name, decoded_from in (("plain16", "plain16"), ("lzw16", "plain16"), ("lzw16_predictor", "plain16"),
                               ("deflate16", "deflate16"), ("lzw_rgb", "rgb_plain"), ("deflate_rgb", "deflate_rgb")):
        m.add(name, [name + ".tif"], [pages_of(m.path(decoded_from + ".tif"))])

    # Big-endian files: libtiff swaps the samples.
    tifffile.imwrite(m.path("bigendian16.tif"), random_array((3, 11, 9), np.uint16, 8), byteorder=">",
                     photometric="minisblack")
    tifffile.imwrite(m.path("bigendian_float.tif"), random_array((2, 7, 5), np.float32, 9), byteorder=">",
                     photometric="minisblack")
    m.add("bigendian16", ["bigendian16.tif"], [pages_of(m.path("bigendian16.tif"))])
    m.add("bigendian_float", ["bigendian_float.tif"], [pages_of(m.path("bigendian_float.tif"))])

    # Sample formats: 32-bit integers stay integers, signed samples keep their
    # bits in unsigned channels, 16-bit floats are half floats.
    for name, dtype in (("uint32", np.uint32), ("int32", np.int32), ("float32", np.float32), ("int16", np.int16),
                        ("float16", np.float16), ("int8", np.int8)):
        tifffile.imwrite(m.path(name + ".tif"), random_array((2, 6, 5), dtype, 10), photometric="minisblack")
        pages = pages_of(m.path(name + ".tif"))
        unsigned = {np.dtype(np.int32): np.uint32, np.dtype(np.int16): np.uint16, np.dtype(np.int8): np.uint8}
        pages = [p.view(unsigned.get(p.dtype, p.dtype)) for p in pages]
        m.add(name, [name + ".tif"], [pages])

    # Bilevel: one bit per pixel, delivered as 0 and 255.
    tifffile.imwrite(m.path("bilevel.tif"), random_array((2, 13, 19), np.bool_, 11), photometric="minisblack")
    m.add("bilevel", ["bilevel.tif"], [pages_of(m.path("bilevel.tif"))])

    # Palette: the indices are the values.
    colormap = np.arange(3 * 256, dtype=np.uint16).reshape(3, 256)
    tifffile.imwrite(m.path("palette.tif"), random_array((6, 5), np.uint8, 12), photometric="palette",
                     colormap=colormap)
    m.add("palette", ["palette.tif"], [pages_of(m.path("palette.tif"))])

    # No Photometric tag and three samples: read as RGB.
    entries, pixels = minimal_gray(5, 4, samples=3, omit=(262,))
    write_minimal_tiff(m.path("nophotometric_rgb.tif"), entries, pixels)
    m.add("nophotometric_rgb", ["nophotometric_rgb.tif"], [pages_of(m.path("nophotometric_rgb.tif"))])

    # Rows per strip far beyond the height: one strip (the buffer must not
    # follow the tag).
    entries, pixels = minimal_gray(7, 5, extra_entries={278: (4, [0x7FFFFFFF])})
    write_minimal_tiff(m.path("rows_per_strip_huge.tif"), entries, pixels)
    m.add("rows_per_strip_huge", ["rows_per_strip_huge.tif"], [pages_of(m.path("rows_per_strip_huge.tif"))])
    # Black and white with two samples and no extra sample declared: a
    # warning, then both samples as channels.
    entries, pixels = minimal_gray(5, 4, samples=2, extra_entries={262: (3, [1])})
    write_minimal_tiff(m.path("gray2samples.tif"), entries, pixels)
    m.add("gray2samples", ["gray2samples.tif"], [pages_of(m.path("gray2samples.tif"))])

    # Five samples and no channel chosen: the first four are delivered.
    entries, pixels = minimal_gray(5, 4, samples=5, extra_entries={262: (3, [1])})
    write_minimal_tiff(m.path("gray5samples.tif"), entries, pixels)
    m.add("gray5samples", ["gray5samples.tif"], [[p[:, :, :4] for p in pages_of(m.path("gray5samples.tif"))]])
    # RGB with a fourth sample not declared extra: a warning, four channels.
    entries, pixels = minimal_gray(5, 4, samples=4, extra_entries={262: (3, [2])})
    write_minimal_tiff(m.path("rgb4samples.tif"), entries, pixels)
    m.add("rgb4samples", ["rgb4samples.tif"], [pages_of(m.path("rgb4samples.tif"))])

    # ImageJ descriptions that are not hyperstacks, or are.
    descriptions = {
        "desc_images3_channels3": ("images=3\nchannels=3\n", 3),  # no slices: 3 != 3 x -1
        "desc_channels1": ("channels=1\n", 3),  # 1 x -1 = -1 = images: a hyperstack of one channel
        "desc_images1": ("images=1\n", 1),  # -1 x -1 = 1 = images, but no channel to divide by
        "desc_channels_empty": ("images=0\nchannels=\nslices=4\n", 4),  # channels 0
        "desc_huge_number": ("images=4\nchannels=99999999999999999999999\nslices=2\n", 4),
        "desc_hyperstack": ("images=4\nchannels=2\nslices=2\nhyperstack=true\n", 4),
    }
    for name, (description, pages) in descriptions.items():
        data = random_array((pages, 6, 4), np.uint8, 13)
        tifffile.imwrite(m.path(name + ".tif"), data, description=description, metadata=None,
                         photometric="minisblack")
        read = pages_of(m.path(name + ".tif"))
        if name == "desc_hyperstack":
            m.add(name, [name + ".tif"], [[np.concatenate(read[z * 2:z * 2 + 2], axis=-1) for z in range(2)]])
        else:
            m.add(name, [name + ".tif"], [read])


def write_error_files(m):
    tifffile.imwrite(m.path("tiled.tif"), random_array((2, 32, 32), np.uint8, 20), tile=(16, 16),
                     photometric="minisblack")
    tifffile.imwrite(m.path("float64.tif"), random_array((4, 4), np.float64, 21))
    tifffile.imwrite(m.path("separate.tif"), random_array((3, 6, 5), np.uint8, 22), photometric="rgb",
                     planarconfig="separate")
    tifffile.imwrite(m.path("cmyk.tif"), random_array((6, 5, 4), np.uint8, 23), photometric="separated")
    tifffile.imwrite(m.path("cielab.tif"), random_array((6, 5, 3), np.uint8, 24), photometric="cielab")
    entries, pixels = minimal_gray(5, 4, samples=2, omit=(262,))
    write_minimal_tiff(m.path("nophotometric_2.tif"), entries, pixels)
    entries, pixels = minimal_gray(5, 4, extra_entries={262: (3, [2])})
    write_minimal_tiff(m.path("rgb1sample.tif"), entries, pixels)
    entries, pixels = minimal_gray(6, 4, bits=4)
    write_minimal_tiff(m.path("bits4.tif"), entries, pixels)
    # Sizes that the file cannot hold: a 4 GB plane in a file of a few bytes.
    entries, pixels = minimal_gray(65536, 65536, pixels=b"\0" * 64)
    write_minimal_tiff(m.path("huge_plane.tif"), entries, pixels)
    entries, pixels = minimal_gray(4000000000, 1, pixels=b"\0" * 64)
    write_minimal_tiff(m.path("huge_width.tif"), entries, pixels)
    # The strip lies beyond the end of the file.
    entries, pixels = minimal_gray(7, 5, extra_entries={273: (4, [100000])})
    write_minimal_tiff(m.path("strip_beyond_end.tif"), entries, pixels)
    # Resolution cases (x and y resolution as rationals, unit).
    resolutions = {
        "res_none": {},
        "res_unit3_only": {296: (3, [3])},
        "res_half_per_cm": {282: (5, [(1, 2)]), 283: (5, [(1, 2)]), 296: (3, [3])},
        "res_200cm": {282: (5, [(1, 200)]), 283: (5, [(1, 200)]), 296: (3, [3])},
        "res_nm": {282: (5, [(10000000, 1)]), 283: (5, [(10000000, 1)]), 296: (3, [3])},
        "res_unit1": {282: (5, [(4, 1)]), 283: (5, [(4, 1)]), 296: (3, [1])},
        "res_no_unit": {282: (5, [(4, 1)]), 283: (5, [(8, 1)])},
    }
    for name, extra in resolutions.items():
        entries, pixels = minimal_gray(3, 2, extra_entries=extra)
        write_minimal_tiff(m.path(name + ".tif"), entries, pixels)
    # Series whose second file is wider than the first.
    tifffile.imwrite(m.path("mixed_0.tif"), random_array((6, 5), np.uint8, 25))
    tifffile.imwrite(m.path("mixed_1.tif"), random_array((6, 7), np.uint8, 26))
    tifffile.imwrite(m.path("mixed_2.tif"), random_array((6, 5), np.uint8, 27))
    # A stack whose third page is smaller than the others.
    with tifffile.TiffWriter(m.path("odd_page.tif")) as writer:
        for i, shape in enumerate([(6, 5), (6, 5), (4, 3), (6, 5)]):
            writer.write(random_array(shape, np.uint16, 30 + i))
    with open(m.path("odd_page.raw"), "wb") as out:
        for page in pages_of(m.path("odd_page.tif")):
            if page.shape[:2] == (6, 5):
                out.write(little_endian_bytes(page))


def tifffile_complaints(path):
    """tifffile's verdict on a file: the pages it reads and what it logged
    (a broken chain of pages is logged, not raised) or raised."""
    import logging
    records = []

    class Collect(logging.Handler):
        def emit(self, record):
            records.append(record.getMessage())

    handler = Collect(level=logging.WARNING)
    logger = logging.getLogger("tifffile")
    logger.addHandler(handler)
    saved = logger.propagate
    logger.propagate = False
    try:
        with tifffile.TiffFile(path) as tif:
            pages = len(tif.pages)
            for page in tif.pages:
                page.asarray()
    except Exception as error:  # noqa: BLE001 - any refusal is a verdict
        records.append(str(error))
        pages = None
    finally:
        logger.removeHandler(handler)
        logger.propagate = saved
    return pages, records


def ifd_offsets(data, bigtiff):
    """The offset of every directory and of the link that ends it."""
    order = "<" if data[:2] == b"II" else ">"
    count_fmt, entry, link_fmt = ("Q", 20, "Q") if bigtiff else ("H", 12, "I")
    offset = struct.unpack_from(order + link_fmt, data, 8 if bigtiff else 4)[0]
    found = []
    while offset:
        entries = struct.unpack_from(order + count_fmt, data, offset)[0]
        link = offset + struct.calcsize(count_fmt) + entries * entry
        found.append((offset, link))
        offset = struct.unpack_from(order + link_fmt, data, link)[0]
    return order, link_fmt, found


def write_damaged_files(m):
    """Damage libtiff reads past without an error, under damaged/ (outside
    the list the truncation fuzz cuts): chains of pages that break off or
    loop, and deflate strips whose data no longer matches their check value.
    tifffile complains about every one of them (checked here)."""
    os.makedirs(m.path("damaged"), exist_ok=True)
    chains, deflate = [], []

    stack = random_array((12, 40, 32), np.uint16, 40)
    for bigtiff in (False, True):
        tag = "big" if bigtiff else "classic"
        sound = m.path("damaged/chain_%s.tif" % tag)
        tifffile.imwrite(sound, stack, bigtiff=bigtiff, photometric="minisblack", metadata=None)
        data = open(sound, "rb").read()
        order, link_fmt, ifds = ifd_offsets(data, bigtiff)
        assert len(ifds) == 12

        def variant(name, content):
            path = "damaged/chain_%s_%s.tif" % (tag, name)
            with open(m.path(path), "wb") as out:
                out.write(content)
            pages, complaints = tifffile_complaints(m.path(path))
            return path, pages, complaints

        def relinked(page, target):
            patched = bytearray(data)
            struct.pack_into(order + link_fmt, patched, ifds[page][1], target)
            return bytes(patched)

        damaged = [
            # The issue's stack: the last 1,456 bytes cut off.
            ("cut", data[:-1456]),
            ("cut_in_directory", data[:ifds[6][0] + 5]),
            ("loop", relinked(4, ifds[1][0])),
            ("past_end", relinked(4, len(data) + 100)),
            ("into_pixels", relinked(4, ifds[0][0] + 2000)),
        ]
        for name, content in damaged:
            path, pages, complaints = variant(name, content)
            assert complaints, path
            chains.append({"file": path, "pages": None})
        # A link of 0 ends the chain properly: five pages, as tifffile reads.
        path, pages, complaints = variant("ends_after_5", relinked(4, 0))
        assert pages == 5 and not complaints, (path, complaints)
        chains.append({"file": path, "pages": 5})

    # Deflate strips with one flipped byte that still inflate to a full
    # strip: libtiff stops there and delivers other voxels, where zlib's
    # check value (and tifffile) refuses the strip. Without a predictor the
    # reader compares adler32 of what libtiff decoded; with one, or with
    # big-endian samples, it inflates the strip once more.
    z, y, x = np.mgrid[0:6, 0:32, 0:64]
    smooth = ((x // 4 + y // 3 + z) % 23 * 9).astype(np.uint16)
    smooth[:, ::3, ::7] = random_array(smooth[:, ::3, ::7].shape, np.uint8, 41)
    variants = [
        ("u8", smooth.astype(np.uint8), {}),
        ("u16_predictor", smooth, {"predictor": True}),
        ("u16_bigendian", smooth, {"byteorder": ">"}),
    ]
    for name, array, options in variants:
        sound = m.path("damaged/deflate_%s_sound.tif" % name)
        tifffile.imwrite(sound, array, compression="zlib", photometric="minisblack", metadata=None, rowsperstrip=16,
                         **options)
        data = open(sound, "rb").read()
        with tifffile.TiffFile(sound) as tif:
            page = tif.pages[3]
            offset, size = page.dataoffsets[1], page.databytecounts[1]
            strip_bytes = 16 * page.imagewidth * array.dtype.itemsize
        for position, bit in ((p, b) for b in (0x10, 0x01, 0x40) for p in range(2, size - 4)):
            patched = bytearray(data)
            patched[offset + position] ^= bit
            chunk = bytes(patched[offset:offset + size])
            try:
                zlib.decompress(chunk)
                continue
            except zlib.error:
                pass
            try:
                partial = zlib.decompressobj().decompress(chunk, strip_bytes)
            except zlib.error:
                continue
            if len(partial) == strip_bytes and partial != zlib.decompress(data[offset:offset + size]):
                break
        else:
            raise AssertionError("no silent flip found in " + sound)
        path = "damaged/deflate_%s_flipped.tif" % name
        with open(m.path(path), "wb") as out:
            out.write(bytes(patched))
        pages, complaints = tifffile_complaints(m.path(path))
        assert complaints, path
        deflate.append({"file": path, "sound": "damaged/deflate_%s_sound.tif" % name, "page": 3, "strip": 1})

    # A sound strip whose byte count runs past the end of its stream (a
    # writer's padding): the check value is not in the strip's last bytes.
    pixels = smooth[0, :8].astype(np.uint8)
    stream = zlib.compress(pixels.tobytes()) + b"\0" * 6
    entries, _ = minimal_gray(64, 8)
    entries[259] = (3, [8])
    write_minimal_tiff(m.path("damaged/deflate_padded.tif"), entries, stream)
    assert np.array_equal(tifffile.imread(m.path("damaged/deflate_padded.tif")), pixels)
    with open(m.path("damaged/deflate_padded.raw"), "wb") as out:
        out.write(pixels.tobytes())
    return {"chains": chains, "deflate": deflate, "pages": write_damaged_pages(m)}


def entry_offset(data, order, ifd, tag):
    """Where the entry of `tag` of the classic TIFF directory at `ifd` is."""
    for i in range(struct.unpack_from(order + "H", data, ifd)[0]):
        at = ifd + 2 + 12 * i
        if struct.unpack_from(order + "H", data, at)[0] == tag:
            return at
    raise AssertionError("no tag %d in the directory at %d" % (tag, ifd))


def pil_refuses_page(path, page):
    """PIL's verdict on one page: tifffile reads samples whatever their
    photometric interpretation says, PIL refuses a pixel mode it cannot be."""
    from PIL import Image
    try:
        with Image.open(path) as image:
            image.seek(page)
            image.load()
    except Exception:  # noqa: BLE001 - any refusal is a verdict
        return True
    return False


def write_damaged_pages(m):
    """One page of a stack damaged in a way libtiff reads past or reports
    without naming the file or the page: a photometric interpretation its
    samples cannot be, a predictor libtiff refuses while decoding, a strip
    beyond the end of the file, a tag whose values run past the end of the
    file (libtiff reads the few it needs). tifffile or PIL refuses each.
    "page": the plane that fails to read (0-based); "open": refused when
    the file is opened; "words": what the reason says."""
    stack = random_array((5, 10, 12), np.uint16, 42)
    sound = m.path("damaged/pages_sound.tif")
    tifffile.imwrite(sound, stack, compression="zlib", predictor=True, photometric="minisblack", metadata=None,
                     rowsperstrip=4)
    data = open(sound, "rb").read()
    order, _, ifds = ifd_offsets(data, False)
    assert len(ifds) == 5

    def value(page, tag, number):
        patched = bytearray(data)
        struct.pack_into(order + "H", patched, entry_offset(data, order, ifds[page][0], tag) + 8, number)
        return patched

    def count(page, tag, number):
        patched = bytearray(data)
        struct.pack_into(order + "I", patched, entry_offset(data, order, ifds[page][0], tag) + 4, number)
        return patched

    def strip_offset(page, number):
        with tifffile.TiffFile(sound) as tif:
            at = tif.pages[page].tags[273].valueoffset
        patched = bytearray(data)
        struct.pack_into(order + "I", patched, at, number)
        return patched

    cases = [
        ("photometric_rgb", value(1, 262, 2), 1, False, ["Page 1 of", "PhotometricInterpretation (262) is RGB"]),
        ("photometric_1000", value(1, 262, 1000), 1, False, ["Page 1 of", "PhotometricInterpretation (262) 1000"]),
        ("predictor_32768", value(2, 317, 32768), 2, False, ["Page 2 of", "Predictor", "32768"]),
        # Samples stored otherwise than on the first page, which laid out the plane.
        ("samples_2", value(1, 277, 2), 1, False, ["Page 1 of", "SamplesPerPixel (277) is 2 where the first page has 1"]),
        ("strip_past_end", strip_offset(4, len(data) - 3), 4, False, ["Page 4 of", "strip 0"]),
        ("bytecounts_count", count(3, 279, 2147483647), 3, True,
         ["tag 279 of page 4 has 2147483647 values", "past the end of the file"]),
        ("photometric_count", count(4, 262, 2147483647), 4, True, ["tag 262 of page 5", "past the end of the file"]),
    ]
    pages = []
    for name, content, page, at_open, words in cases:
        path = "damaged/pages_%s.tif" % name
        with open(m.path(path), "wb") as out:
            out.write(bytes(content))
        _, complaints = tifffile_complaints(m.path(path))
        assert complaints or pil_refuses_page(m.path(path), page), path
        pages.append({"file": path, "sound": "damaged/pages_sound.tif", "page": page, "open": at_open,
                      "words": words})
    return pages


def main():
    mode, folder = sys.argv[1], sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    m = Manifest(folder)
    if mode == "fixtures":
        write_read_cases(m)
        write_error_files(m)
        damaged = write_damaged_files(m)
        m.write({"tiffs": sorted(f for f in os.listdir(folder) if f.endswith(".tif")), **damaged})
    elif mode == "concurrency":
        pages = random_array((500, 40, 36), np.uint16, 99)
        pages[:, ::3, :] = 7
        tifffile.imwrite(m.path("pages500.tif"), pages, compression="zlib", rowsperstrip=8)
        with open(m.path("pages500.raw"), "wb") as out:
            for page in pages_of(m.path("pages500.tif")):
                out.write(little_endian_bytes(page))
        # A plane-per-file series, whose handles the pool keeps for one file
        # at a time.
        with open(m.path("series40.raw"), "wb") as out:
            for i in range(40):
                name = f"series_{i:02d}.tif"
                tifffile.imwrite(m.path(name), random_array((30, 26), np.uint8, 300 + i), rowsperstrip=4)
                out.write(little_endian_bytes(pages_of(m.path(name))[0]))
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main()
