#!/usr/bin/python3
"""Damaged image files for the conversion's fuzz test, each with what an
independent decoder makes of it.

  fuzz_inputs.py make KIND OUTDIR COUNT SEED
      KIND is tiff, png, jpeg, bmp, nifti, dicom or the name of a module
      fuzz_kind_KIND.py beside this script (see extra_kind). Writes small healthy
      series (tool_fixtures.py, tifffile, PIL, nibabel, pydicom, DCMTK),
      then COUNT variants, each a folder OUTDIR/NNNN holding a copy of one
      series with one file damaged: cut at evenly spaced lengths, a byte
      changed at a place drawn from SEED, or a header field set to an
      extreme value. OUTDIR/manifest.tsv has one line per variant:
        name  input  damaged-file  reference  without  description
      where input is the file named on the command line and reference is
      "refuse:HEALTHY" (the decoder refuses the file, so the conversion must
      fail or store exactly HEALTHY, the .npy of the undamaged series),
      "any" (the file may soundly be read in more than one way) or the
      path of a .npy of (frames, z, y, x[, channels]) voxels as the
      conversion stores them. without is, for a DICOM file that repeats
      another file's slice (same Instance Number and Image Position) or lies
      at either end of the series, the .npy of the series without the
      damaged file (what a conversion that leaves it out, with a warning,
      must store); "slice" for any other DICOM slice (leaving it out leaves
      a gap); else "-".
  fuzz_inputs.py check LIST
      LIST holds lines "volume-file reference.npy"; prints one line per
      entry: "ok ..." or "FAIL: ..." (tool_fixtures.py check on each).

The decoders: tifffile (PIL for LZW strips, which tifffile cannot decode
here), PIL, nibabel, pydicom with GDCM. What a decoder only reads after
warning about the file (a broken page chain, a short strip) is counted as
refused: the conversion must not make a volume of it either; a warning
about a TIFF tag that does not decide the pixels is not.
"""
import contextlib
import gzip
import io
import json
import logging
import os
import random
import select
import shutil
import signal
import struct
import subprocess
import sys
import warnings
import zlib

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import tool_fixtures  # noqa: E402

EXTREMES32 = [0, 1, -1, 0x7FFFFFFF, -0x80000000, 0xFFFF, 0x10000, 3, 1 << 24]
EXTREMES16 = [0, 1, 0xFFFF, 0x7FFF, 0x8000, 2, 3, 1000]


class Refused(Exception):
    pass


class Ambiguous(Exception):
    """The file may be read in more than one sound way: any voxels count,
    only the rule's other parts are checked."""


@contextlib.contextmanager
def strict_decoder(harmless=lambda message: False):
    """Warnings and logged complaints of a decoder count as refusals, but
    for those `harmless` lets pass."""
    records = []

    class Collect(logging.Handler):
        def emit(self, record):
            if record.levelno >= logging.WARNING:
                records.append(record.getMessage())

    handler = Collect()
    root = logging.getLogger()
    root.addHandler(handler)
    try:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            yield
        complaints = [c for c in records + [str(w.message) for w in caught] if not harmless(c)]
        if complaints:
            raise Refused("decoder warned: " + complaints[0][:200])
    finally:
        root.removeHandler(handler)


def as_unsigned(array):
    if array.dtype.kind == "i":
        return array.view(array.dtype.str.replace("i", "u"))
    if array.dtype.kind == "b":
        return array.astype(np.uint8)
    if array.dtype.kind != "u":
        raise Refused("%s samples" % array.dtype)
    return array


# --- damage ------------------------------------------------------------------

def cut(data, index, count):
    """The index-th of count evenly spaced lengths, 0 excluded, the whole
    file excluded."""
    length = len(data) * (index + 1) // (count + 1)
    return data[:max(1, length)], "cut to %d of %d bytes" % (max(1, length), len(data))


def flip(data, rng):
    data = bytearray(data)
    position = rng.randrange(len(data))
    value = rng.randrange(1, 256)
    data[position] ^= value
    return bytes(data), "byte %d xor 0x%02x" % (position, value)


def put(data, offset, fmt, value):
    data = bytearray(data)
    struct.pack_into(fmt, data, offset, value)
    return bytes(data)


def field_value(fmt, rng):
    if fmt[-1] in "hH":
        value = rng.choice(EXTREMES16)
        return value - 0x10000 if fmt[-1] == "h" and value >= 0x8000 else value
    if fmt[-1] in "iI":
        value = rng.choice(EXTREMES32)
        return value & 0xFFFFFFFF if fmt[-1] == "I" else (value - (1 << 32) if value > 0x7FFFFFFF else value)
    if fmt[-1] in "qQ":
        value = rng.choice([0, 1, -1, 1 << 40, -(1 << 62), (1 << 63) - 1, 3, 1000])
        return value & ((1 << 64) - 1) if fmt[-1] == "Q" else value
    if fmt[-1] in "fd":
        return rng.choice([0.0, -1.0, 1e30, -1e30, float("nan"), float("inf"), 351.0, 2.0])
    if fmt[-1] == "B":
        return rng.choice([0, 1, 2, 3, 4, 7, 8, 16, 255])
    raise ValueError(fmt)


# --- TIFF ---------------------------------------------------------------------

TIFF_TYPES = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8, 6: 1, 7: 1, 8: 2, 9: 4, 10: 8, 11: 4, 12: 8, 16: 8}
TIFF_FIELDS = [256, 257, 258, 259, 262, 273, 277, 278, 279, 284, 317, 339]


def tiff_entries(data):
    """(entry offset, tag, type, count) of every IFD entry, and the offsets of
    the next-IFD words, along the chain of a little-endian classic TIFF."""
    entries, links = [], [4]
    (ifd,) = struct.unpack_from("<I", data, 4)
    seen = set()
    while ifd and ifd not in seen and ifd + 2 <= len(data):
        seen.add(ifd)
        (n,) = struct.unpack_from("<H", data, ifd)
        for k in range(n):
            at = ifd + 2 + 12 * k
            tag, typ, count = struct.unpack_from("<HHI", data, at)
            entries.append((at, tag, typ, count))
        links.append(ifd + 2 + 12 * n)
        (ifd,) = struct.unpack_from("<I", data, ifd + 2 + 12 * n)
    return entries, links


def tiff_field(data, rng):
    entries, links = tiff_entries(data)
    wanted = [e for e in entries if e[1] in TIFF_FIELDS]
    choice = rng.randrange(4)
    if choice == 0:
        at = rng.choice(links)
        value = field_value("<I", rng)
        return put(data, at, "<I", value), "page link at %d set to %d" % (at, value)
    at, tag, typ, count = rng.choice(wanted)
    if choice == 1:
        value = field_value("<I", rng)
        return put(data, at + 4, "<I", value), "tag %d count set to %d" % (tag, value)
    size = TIFF_TYPES.get(typ, 4)
    if count * size > 4:
        # An array elsewhere: move the pointer to it.
        value = field_value("<I", rng)
        return put(data, at + 8, "<I", value), "tag %d array offset set to %d" % (tag, value)
    if size == 2:
        value = field_value("<H", rng)
        return put(data, at + 8, "<H", value), "tag %d set to %d" % (tag, value)
    value = field_value("<I", rng)
    return put(data, at + 8, "<I", value), "tag %d set to %d" % (tag, value)


# The tags that decide what the pixels are; a complaint about any other
# (a resolution, a software name) leaves the pixels as they are.
TIFF_PIXEL_TAGS = {254, 255, 256, 257, 258, 259, 262, 266, 273, 277, 278, 279, 284, 317, 320, 322, 323, 324, 325,
                   338, 339, 530, 532}


def metadata_only(message):
    import re

    tags = [int(t) for t in re.findall(r"[Tt]ag (\d+)", message)]
    return bool(tags) and not any(t in TIFF_PIXEL_TAGS for t in tags)


def decode_tiff(path):
    import tifffile

    try:
        with strict_decoder():
            with tifffile.TiffFile(path) as tif:
                pages = list(tif.pages)
    except Refused as e:
        # A broken page chain is a damaged file; a tag of no use to the
        # voxels (a resolution, say) that tifffile skips is not.
        if "TiffPages" in str(e) or "IFD" in str(e):
            raise
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        with tifffile.TiffFile(path) as tif:
            pages = list(tif.pages)
            if not pages:
                raise Refused("no pages")
            planes = []
            for index, page in enumerate(pages):
                if page.compression == 1 and page.predictor != 1:
                    # libtiff undoes a predictor only inside a codec.
                    raise Ambiguous("a predictor on uncompressed samples")
                # What the decoder says while decoding (a short strip) counts.
                with strict_decoder(metadata_only):
                    if page.compression == 5:
                        planes.append(decode_lzw_page(path, index, page))
                    else:
                        planes.append(page.asarray())
    shapes = set((p.shape, p.dtype.str) for p in planes)
    if len(shapes) != 1:
        raise Refused("pages differ: %s" % sorted(shapes))
    return as_unsigned(np.stack(planes))[np.newaxis]


def decode_lzw_page(path, index, page):
    from PIL import Image

    with Image.open(path) as image:
        image.seek(index)
        image.load()
        array = np.asarray(image)
    if array.shape != page.shape:
        raise Refused("PIL reads page %d as %s, the tags say %s" % (index, array.shape, page.shape))
    return array.astype(page.dtype)


# --- PNG ----------------------------------------------------------------------

def png_chunks(data):
    chunks, at = [], 8
    while at + 12 <= len(data):
        (length,) = struct.unpack_from(">I", data, at)
        kind = data[at + 4:at + 8]
        chunks.append((at, kind, length))
        if at + 12 + length > len(data):
            break
        at += 12 + length
    return chunks


def png_field(data, rng):
    chunks = png_chunks(data)
    ihdr = chunks[0][0]
    fields = [(">I", 8, "width"), (">I", 12, "height"), ("B", 16, "bit depth"), ("B", 17, "colour type"),
              ("B", 18, "compression"), ("B", 19, "filter"), ("B", 20, "interlace")]
    if rng.randrange(4) == 0:
        at, kind, _ = rng.choice(chunks)
        value = field_value(">I", rng)
        return put(data, at, ">I", value), "%s chunk length set to %d" % (kind.decode("latin-1"), value)
    fmt, offset, name = rng.choice(fields)
    value = field_value(fmt, rng)
    damaged = bytearray(put(data, ihdr + offset, fmt, value))
    # A fresh check value, so that the reader meets the field itself.
    struct.pack_into(">I", damaged, ihdr + 8 + 13, zlib.crc32(bytes(damaged[ihdr + 4:ihdr + 8 + 13])))
    return bytes(damaged), "IHDR %s set to %d (check value renewed)" % (name, value)


# --- JPEG ---------------------------------------------------------------------

def jpeg_segments(data):
    segments, at = [], 2
    while at + 4 <= len(data) and data[at] == 0xFF:
        marker = data[at + 1]
        (length,) = struct.unpack_from(">H", data, at + 2)
        segments.append((at, marker, length))
        if marker == 0xDA:
            break
        at += 2 + length
    return segments


def jpeg_field(data, rng):
    segments = jpeg_segments(data)
    sof = [s for s in segments if s[1] in (0xC0, 0xC1, 0xC2)]
    sos = [s for s in segments if s[1] == 0xDA]
    choice = rng.randrange(3)
    if choice == 0 or not sof:
        at, marker, _ = rng.choice(segments)
        value = field_value(">H", rng)
        return put(data, at + 2, ">H", value), "segment FF%02X length set to %d" % (marker, value)
    if choice == 1:
        at = sof[0][0]
        fmt, offset, name = rng.choice([("B", 4, "precision"), (">H", 5, "height"), (">H", 7, "width"),
                                        ("B", 9, "component count"), ("B", 11, "sampling factors"),
                                        ("B", 12, "quantisation table")])
        value = field_value(fmt, rng)
        return put(data, at + offset, fmt, value), "frame header %s set to %d" % (name, value)
    at = sos[0][0]
    fmt, offset, name = rng.choice([("B", 4, "component count"), ("B", 6, "table selectors")])
    value = field_value(fmt, rng)
    return put(data, at + offset, fmt, value), "scan header %s set to %d" % (name, value)


# --- BMP ----------------------------------------------------------------------

BMP_FIELDS = [("<I", 2, "file size"), ("<I", 10, "pixel offset"), ("<I", 14, "header size"), ("<i", 18, "width"),
              ("<i", 22, "height"), ("<H", 26, "planes"), ("<H", 28, "bits per pixel"), ("<I", 30, "compression"),
              ("<I", 34, "image size"), ("<I", 46, "colours used")]


def bmp_field(data, rng):
    fmt, offset, name = rng.choice(BMP_FIELDS)
    value = field_value(fmt, rng)
    return put(data, offset, fmt, value), "%s set to %d" % (name, value)


# --- plane series (PNG, JPEG, BMP) -------------------------------------------

def decode_planes(files, fmt):
    from PIL import Image

    planes = []
    for name in files:
        with strict_decoder():
            with Image.open(name) as image:
                image.load()
                if fmt == "bmp":
                    array = np.asarray(image.convert("RGB"))
                    array = (array.astype(np.uint32).sum(axis=-1) // 3).astype(np.uint8)
                elif image.mode in ("L", "RGB"):
                    array = np.asarray(image)
                elif image.mode in ("I;16", "I;16B", "I"):
                    array = np.asarray(image).astype(np.uint16)
                else:
                    raise Refused("PIL mode %s" % image.mode)
        planes.append(array)
    if fmt == "bmp":
        # The first file gives the plane size; a larger file is read in its
        # top-left part, a smaller one cannot be read.
        height, width = planes[0].shape
        for name, plane in zip(files, planes):
            if plane.shape[0] < height or plane.shape[1] < width:
                raise Refused("%s is %d x %d, smaller than the first file's %d x %d" % (
                    os.path.basename(name), plane.shape[1], plane.shape[0], width, height))
        planes = [p[:height, :width] for p in planes]
    shapes = set((p.shape, p.dtype.str) for p in planes)
    if len(shapes) != 1:
        raise Refused("planes differ: %s" % sorted(shapes))
    return np.stack(planes)[np.newaxis]


# --- NIfTI --------------------------------------------------------------------

NIFTI1_FIELDS = [("<i", 0, "sizeof_hdr")] + [("<h", 40 + 2 * k, "dim[%d]" % k) for k in range(8)] + [
    ("<h", 70, "datatype"), ("<h", 72, "bitpix"), ("<f", 108, "vox_offset"), ("<f", 112, "scl_slope"),
    ("<f", 116, "scl_inter"), ("<i", 344, "magic")]
NIFTI2_FIELDS = [("<i", 0, "sizeof_hdr"), ("<q", 4, "magic"), ("<h", 12, "datatype"), ("<h", 14, "bitpix")] + [
    ("<q", 16 + 8 * k, "dim[%d]" % k) for k in range(8)] + [
    ("<q", 168, "vox_offset"), ("<d", 176, "scl_slope"), ("<d", 184, "scl_inter")]


def nifti_field(data, rng):
    fields = NIFTI2_FIELDS if struct.unpack_from("<i", data, 0)[0] == 540 else NIFTI1_FIELDS
    fmt, offset, name = rng.choice(fields)
    if name.startswith("dim[") and rng.randrange(2) == 0:
        wide = [0, -1, 5, 8, 1000, 100000, -1000000] if fmt == "<q" else [0, -1, 5, 8, 1000, 32767, -32768]
        value = rng.choice(wide if name == "dim[0]" else [0, -1, 2, 1])
    else:
        value = field_value(fmt, rng)
    return put(data, offset, fmt, value), "%s set to %s" % (name, value)


def stored_scaling(path):
    """scl_slope and scl_inter as the header stores them (nibabel's loaded
    header has them reset, its proxy has them cleaned)."""
    with (gzip.open(path, "rb") if path.endswith(".gz") else open(path, "rb")) as f:
        head = f.read(540)
    for order in "<>":
        size = struct.unpack_from(order + "i", head, 0)[0]
        if size == 348:
            return struct.unpack_from(order + "ff", head, 112)
        if size == 540:
            return struct.unpack_from(order + "dd", head, 176)
    raise Refused("header size")


def decode_nifti(path):
    """nibabel's unscaled samples, scaled as the reader's element rule says:
    with a slope other than 0 and scaling that changes anything, the sample
    as a double times the slope plus the intercept, truncated toward zero to
    a 64-bit integer for 32-bit samples and a 32-bit one otherwise; signed
    samples less the image's lowest value when it is negative; the plane
    keeps the low bits."""
    import nibabel as nib

    image = nib.load(path)
    raw = np.asanyarray(image.dataobj.get_unscaled())
    slope, inter = stored_scaling(path)
    if raw.ndim < 3:
        raw = raw.reshape(raw.shape + (1,) * (3 - raw.ndim))
    if raw.ndim > 4:
        raise Refused("%d dimensions" % raw.ndim)
    if raw.ndim == 3:
        raw = raw[..., np.newaxis]
    if raw.dtype.kind not in "iu" or raw.dtype.itemsize > 4:
        raise Refused("%s samples" % raw.dtype)
    if not np.isfinite(slope):
        # nibabel writes NaN for "no scaling"; an unusable slope scales
        # nothing (or the reader refuses it, which the rule allows).
        slope = 0.0
    if slope != 0.0 and not np.isfinite(inter):
        raise Refused("valid slope %r but intercept %r" % (slope, inter))
    signed = raw.dtype.kind == "i"
    if slope != 0.0 and (slope != 1.0 or inter != 0.0):
        values = np.trunc(raw.astype(np.float64) * slope + inter)
        limit = 2.0 ** (63 if raw.dtype.itemsize == 4 else 31)
        if np.any(values >= limit) or np.any(values < -limit):
            # Past the integer the rule truncates to, the result is not defined.
            raise Ambiguous("scaled samples beyond %d bits" % (64 if limit > 2.0 ** 31 else 32))
        values = values.astype(np.int64)
    else:
        values = raw.astype(np.int64)
    if signed and values.size:
        values = values - min(0, int(values.min()))
    raw = values.astype(np.uint64).astype(np.dtype("u%d" % raw.dtype.itemsize))
    return as_unsigned(np.ascontiguousarray(np.transpose(raw, (3, 2, 1, 0))))


# --- DICOM --------------------------------------------------------------------

DICOM_US = {(0x0028, 0x0002): "samples per pixel", (0x0028, 0x0010): "rows", (0x0028, 0x0011): "columns",
            (0x0028, 0x0100): "bits allocated", (0x0028, 0x0101): "bits stored", (0x0028, 0x0102): "high bit",
            (0x0028, 0x0103): "pixel representation"}
SYNTAXES = ["1.2.840.10008.1.2", "1.2.840.10008.1.2.1", "1.2.840.10008.1.2.2", "1.2.840.10008.1.2.5",
            "1.2.840.10008.1.2.4.50", "1.2.840.10008.1.2.4.70", "1.2.840.10008.1.2.4.90", "1.2.3"]


def find_element(data, group, element, vr):
    return data.find(struct.pack("<HH", group, element) + vr)


def cut_j2k_fragment(data, rng):
    """The JPEG 2000 codestream of the first fragment cut short inside
    intact items (its item length follows, the delimiters stay): by a few
    bytes, which the delimiters then stand in for, or at a tile-part."""
    at = data.find(b"\xff\x4f\xff\x51", find_element(data, 0x7FE0, 0x0010, b"OB"))
    if at < 8 or data[at - 8:at - 4] != b"\xfe\xff\x00\xe0":
        return None
    (length,) = struct.unpack_from("<I", data, at - 4)
    stream = data[at:at + length]
    tile_parts = [i for i in range(len(stream) - 1) if stream[i:i + 2] == b"\xff\x90"]
    keep = rng.choice([len(stream) - rng.randrange(1, 9), rng.choice(tile_parts + [len(stream) // 2])])
    fragment = stream[:keep] + (b"\0" if keep % 2 else b"")
    bad = data[:at - 4] + struct.pack("<I", len(fragment)) + fragment + data[at + length:]
    return bad, "JPEG 2000 codestream cut to %d of %d bytes inside its item" % (keep, len(stream))


def dicom_field(data, rng):
    choice = rng.randrange(7)
    if choice >= 5:
        cut_stream = cut_j2k_fragment(data, rng)
        if cut_stream is not None:
            return cut_stream
        choice = 4
    if choice == 4 and find_element(data, 0x7FE0, 0x0010, b"OW") >= 0:
        # Uncompressed pixel data keeps its length: read by the smaller size
        # it would pass for another picture. (A codestream larger than its
        # data set makes GDCM write past its buffer.)
        (tag, name) = rng.choice([((0x0028, 0x0010), "rows"), ((0x0028, 0x0011), "columns")])
        at = find_element(data, tag[0], tag[1], b"US")
        (old,) = struct.unpack_from("<H", data, at + 8)
        value = rng.randrange(1, old)
        return put(data, at + 8, "<H", value), "%s decreased from %d to %d, the pixel data unchanged" % (name, old, value)
    if choice == 0:
        at = data.find(b"1.2.840.10008.1.2", find_element(data, 0x0002, 0x0010, b"UI"))
        end = data.find(b"\0", at)
        old = data[at:end] if end > at else data[at:at + 22]
        new = rng.choice(SYNTAXES).encode().ljust(len(old), b"\0")[:len(old)]
        return data[:at] + new + data[at + len(old):], "transfer syntax set to %s" % new.rstrip(b"\0").decode()
    if choice == 1:
        at = find_element(data, 0x7FE0, 0x0010, b"OW")
        if at < 0:
            at = find_element(data, 0x7FE0, 0x0010, b"OB")
        value = field_value("<I", rng)
        return put(data, at + 8, "<I", value), "pixel data length set to %d" % value
    if choice == 2:
        (tag, name) = rng.choice(sorted(DICOM_US.items()))
        at = find_element(data, tag[0], tag[1], b"US")
        value = field_value("<H", rng)
        return put(data, at + 8, "<H", value), "%s set to %d" % (name, value)
    # The length of a text element.
    at = rng.choice([find_element(data, 0x0010, 0x0010, b"PN"), find_element(data, 0x0020, 0x0032, b"DS"),
                     find_element(data, 0x0008, 0x0060, b"CS")])
    value = field_value("<H", rng)
    return put(data, at + 6, "<H", value), "text element length at %d set to %d" % (at, value)


@contextlib.contextmanager
def gdcm_complaints():
    """GDCM reports a codestream it cannot decode (OpenJPEG's "Stream too
    short", say) only on the process's standard error, and pydicom still
    hands out an array: such a complaint counts as a refusal."""
    import tempfile

    sys.stderr.flush()
    saved = os.dup(2)
    with tempfile.TemporaryFile() as caught:
        os.dup2(caught.fileno(), 2)
        try:
            yield
        finally:
            os.dup2(saved, 2)
            os.close(saved)
        caught.seek(0)
        text = caught.read().decode("utf-8", "replace")
    complaints = [line for line in text.splitlines() if "Error" in line or "failed" in line]
    if complaints:
        raise Refused("GDCM: " + complaints[0][:200])


def decode_dicom(files):
    import pydicom

    try:
        import pydicom.config
        from pydicom.pixel_data_handlers import gdcm_handler, numpy_handler
        pydicom.config.pixel_data_handlers = [numpy_handler, gdcm_handler]
    except ImportError:
        pass
    slices = []
    for name in files:
        with strict_decoder(), gdcm_complaints():
            ds = pydicom.dcmread(name)
            pixels = ds.pixel_array
            position = [float(v) for v in ds.ImagePositionPatient]
            orientation = [float(v) for v in ds.ImageOrientationPatient]
        normal = np.cross(orientation[:3], orientation[3:])
        slices.append((float(np.dot(normal, position)), pixels))
    shapes = set((p.shape, p.dtype.str) for _, p in slices)
    if len(shapes) != 1:
        raise Refused("slices differ: %s" % sorted(shapes))
    order = sorted(slices, key=lambda s: s[0])
    if len(set(s[0] for s in order)) != len(order):
        raise Refused("two slices at one position")
    return as_unsigned(np.stack([p for _, p in order]))[np.newaxis]


def repeated_slices(folder, cache={}):
    """The names of the files of a healthy series whose Instance Number and
    Image Position another file repeats."""
    if folder not in cache:
        import pydicom

        places = {}
        for name in series_files(folder):
            ds = pydicom.dcmread(name, stop_before_pixels=True)
            place = (int(ds.InstanceNumber), tuple(float(v) for v in ds.ImagePositionPatient))
            places.setdefault(place, []).append(os.path.basename(name))
        cache[folder] = {n for names in places.values() if len(names) > 1 for n in names}
    return cache[folder]


def end_slices(folder, cache={}):
    """The names of the files of a healthy series at either end of it, by
    Instance Number: leaving one out leaves no gap."""
    if folder not in cache:
        import pydicom

        numbers = {}
        for name in series_files(folder):
            number = int(pydicom.dcmread(name, stop_before_pixels=True).InstanceNumber)
            numbers.setdefault(number, []).append(os.path.basename(name))
        cache[folder] = set(numbers[min(numbers)]) | set(numbers[max(numbers)]) if numbers else set()
    return cache[folder]


def compress_dicom(source, target, how):
    os.makedirs(target, exist_ok=True)
    for name in sorted(os.listdir(source)):
        if name.endswith(".npy"):
            continue
        if how == "jpeg-lossless":
            command = ["dcmcjpeg", "+e1", os.path.join(source, name), os.path.join(target, name)]
        else:
            command = ["gdcmconv", "--j2k", os.path.join(source, name), os.path.join(target, name)]
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class Decoder:
    """The reference decoders in a worker process of their own: GDCM and
    libtiff may abort or print on damaged input, which must not end this
    script. The worker answers each question in a child of its own (see
    worker()); a worker that dies all the same is started again."""

    def __init__(self, kind):
        self.kind = kind
        self.worker = None

    def start(self):
        self.worker = subprocess.Popen([sys.executable, os.path.abspath(__file__), "worker", self.kind],
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                       text=True)

    def decode(self, folder, result, leave_out=""):
        """The voxels of the series in `folder`, saved to `result`, without
        the file named `leave_out`."""
        if self.worker is None or self.worker.poll() is not None:
            self.start()
        try:
            self.worker.stdin.write("%s\t%s\t%s\n" % (folder, result, leave_out))
            self.worker.stdin.flush()
            answer = ""
            # A decoder whose heap a damaged file corrupted may hang instead
            # of dying.
            if select.select([self.worker.stdout], [], [], 60)[0]:
                answer = self.worker.stdout.readline()
            else:
                self.worker.kill()
        except BrokenPipeError:
            answer = ""
        if not answer:
            code = self.worker.wait()
            self.worker = None
            raise Refused("the decoder died (%s)" % ("signal %d" % -code if code < 0 else "exit %d" % code))
        if answer.startswith("ok"):
            return np.load(result)
        if answer.startswith("ambiguous: "):
            raise Ambiguous(answer[11:].strip())
        raise Refused(answer.strip())

    def close(self):
        if self.worker is not None and self.worker.poll() is None:
            self.worker.stdin.close()
            self.worker.wait()


def answer(kind, folder, result, leave_out):
    files = [f for f in series_files(folder) if os.path.basename(f) != leave_out]
    try:
        np.save(result, reference(kind, folder, files))
        return "ok"
    except Ambiguous as e:
        return "ambiguous: " + str(e)
    except Exception as e:  # noqa: BLE001 - every refusal of the decoder
        # A kind's own module may raise an Ambiguous of its own.
        prefix = "ambiguous: " if type(e).__name__ == "Ambiguous" else ""
        return prefix + (str(e) or type(e).__name__).replace("\n", " ")[:160]


def worker(kind):
    """Answers each question in a child forked for it from a process that has
    imported the decoders and decoded nothing: GDCM hands back a buffer it
    never filled for a JPEG 2000 codestream cut short (valgrind sees the
    uninitialised bytes reach Python) and aborts on others, so a decoder
    that outlives one damaged file carries what it left into the answers
    that follow. Every answer depends on its own files alone."""
    preload(kind)
    for line in sys.stdin:
        folder, result, leave_out = line.rstrip("\n").split("\t")
        reading, writing = os.pipe()
        child = os.fork()
        if child == 0:
            os.close(reading)
            # A decoder whose heap a damaged file corrupted may hang
            # instead of dying: the asker waits a minute.
            signal.alarm(50)
            text = answer(kind, folder, result, leave_out)
            os.write(writing, text.encode("utf-8", "replace"))
            os._exit(0)
        os.close(writing)
        with os.fdopen(reading, "rb") as pipe:
            text = pipe.read().decode("utf-8", "replace")
        _, status = os.waitpid(child, 0)
        if not text:
            # What the asker reports of a worker that died.
            code = -os.WTERMSIG(status) if os.WIFSIGNALED(status) else os.WEXITSTATUS(status)
            text = "the decoder died (%s)" % ("signal %d" % -code if code < 0 else "exit %d" % code)
        sys.stdout.write(text + "\n")
        sys.stdout.flush()


def extra_kind(kind):
    """A reader's kind kept in a module of its own, fuzz_kind_KIND.py, which
    defines fixtures(out) -> [(folder, main file or None)], field(data, rng)
    -> (bytes, what), decode(folder, files) -> voxels (any exception is a
    refusal; one of a class named Ambiguous lets any voxels count) and, if
    it needs one, preload()."""
    import importlib

    try:
        return importlib.import_module("fuzz_kind_" + kind)
    except ModuleNotFoundError:
        raise SystemExit("unknown kind " + kind)


def reference(kind, folder, files):
    if kind not in BUILT_IN_KINDS:
        return extra_kind(kind).decode(folder, files)
    if kind == "tiff":
        return decode_tiff(os.path.join(folder, "stack.tif"))
    if kind == "nifti":
        return decode_nifti([f for f in files if ".nii" in f][0])
    if kind == "dicom":
        return decode_dicom(files)
    return decode_planes(files, kind)


# --- kinds ----------------------------------------------------------------------

def gz_field_or_flip(path, data, rng, field):
    """For .nii.gz: damage the header inside the stream and compress again,
    or damage the compressed bytes themselves."""
    if path.endswith(".gz") and rng.randrange(3) != 0:
        inner = gzip.decompress(data)
        damaged, what = field(inner, rng) if field else flip(inner, rng)
        return gzip.compress(damaged, mtime=0), what + " inside the gzip stream"
    return field(data, rng) if field else flip(data, rng)


class Kind:
    def __init__(self, name, fixtures, field, decode):
        self.name, self.fixtures, self.field, self.decode = name, fixtures, field, decode


def series_files(folder):
    return sorted(os.path.join(folder, n) for n in os.listdir(folder) if not n.endswith(".npy"))


def tiff_fixtures(out):
    made = []
    for label, spec, compression in [("plain", {"shape": [6, 12, 16], "dtype": "uint16", "layout": "stack"}, None),
                                     ("deflate", {"shape": [5, 12, 10], "dtype": "uint8", "layout": "stack"}, "deflate"),
                                     ("lzw", {"shape": [5, 10, 12], "dtype": "uint16", "layout": "stack"}, "lzw")]:
        folder = os.path.join(out, "base_" + label)
        os.makedirs(folder, exist_ok=True)
        tool_fixtures.write_tiff(folder, spec)
        stack = os.path.join(folder, "stack.tif")
        if compression == "deflate":
            data = np.load(os.path.join(folder, "source.npy"))[0]
            import tifffile
            # Several strips per page, so damage can meet a strip in the middle.
            tifffile.imwrite(stack, data, compression="zlib", rowsperstrip=4, photometric="minisblack")
        elif compression == "lzw":
            subprocess.run(["tiffcp", "-c", "lzw:2", "-r", "4", stack, stack + ".lzw"], check=True)
            os.replace(stack + ".lzw", stack)
        made.append((folder, "stack.tif"))
    return made


def plane_fixtures(out, fmt):
    specs = {"png": [("gray", {"shape": [4, 12, 10]}), ("wide", {"shape": [3, 8, 14], "dtype": "uint16"}),
                     ("rgb", {"shape": [3, 9, 11, 3]})],
             "jpeg": [("gray", {"shape": [3, 16, 16]}), ("rgb", {"shape": [3, 16, 24, 3]})],
             "bmp": [("rgb", {"shape": [4, 9, 11, 3]}), ("even", {"shape": [3, 8, 8, 3], "ppm": 1000})]}[fmt]
    made = []
    for label, spec in specs:
        folder = os.path.join(out, "base_" + label)
        os.makedirs(folder, exist_ok=True)
        tool_fixtures.write_planes(folder, spec, fmt)
        made.append((folder, None))
    return made


def nifti_fixtures(out):
    made = []
    for label, spec in [("n1", {"shape": [1, 4, 6, 5], "dtype": "int16", "pixdim": [0.5, 0.5, 2.0], "name": "vol.nii"}),
                        ("n1gz", {"shape": [2, 3, 5, 4], "dtype": "uint8", "pixdim": [1, 1, 1], "name": "vol.nii.gz"}),
                        ("n2", {"shape": [1, 4, 5, 6], "dtype": "uint16", "pixdim": [1.5, 1.5, 1.5], "name": "vol.nii",
                                "version": 2})]:
        folder = os.path.join(out, "base_" + label)
        os.makedirs(folder, exist_ok=True)
        tool_fixtures.write_nifti(folder, spec)
        made.append((folder, spec["name"]))
    return made


def dicom_fixtures(out):
    plain = os.path.join(out, "base_plain")
    os.makedirs(plain, exist_ok=True)
    tool_fixtures.write_dicom(plain, {"shape": [5, 12, 14], "spacing": [0.7, 2.5]})
    made = [(plain, None)]
    for how in ("jpeg-lossless", "j2k"):
        folder = os.path.join(out, "base_" + how)
        compress_dicom(plain, folder, how)
        shutil.copy(os.path.join(plain, "source.npy"), folder)
        made.append((folder, None))
    return made


BUILT_IN_KINDS = ("tiff", "png", "jpeg", "bmp", "nifti", "dicom")


def preload(kind):
    """Imports the decoders once, before the children that use them fork."""
    from PIL import Image  # noqa: F401

    if kind not in BUILT_IN_KINDS:
        getattr(extra_kind(kind), "preload", lambda: None)()

    if kind == "tiff":
        import tifffile  # noqa: F401
    elif kind == "nifti":
        import nibabel  # noqa: F401
    elif kind == "dicom":
        import pydicom  # noqa: F401
        from pydicom.pixel_data_handlers import gdcm_handler, numpy_handler  # noqa: F401


def make(kind, out, count, seed):
    rng = random.Random(seed)
    preload(kind)
    os.makedirs(out, exist_ok=True)
    if kind == "tiff":
        fixtures, field = tiff_fixtures(out), tiff_field
    elif kind in ("png", "jpeg", "bmp"):
        fixtures, field = plane_fixtures(out, kind), {"png": png_field, "jpeg": jpeg_field, "bmp": bmp_field}[kind]
    elif kind == "nifti":
        fixtures, field = nifti_fixtures(out), nifti_field
    elif kind == "dicom":
        fixtures, field = dicom_fixtures(out), dicom_field
    else:
        module = extra_kind(kind)
        fixtures, field = module.fixtures(out), module.field
    # A kind whose input is a folder of files (a Zarr store) picks the file
    # to damage itself; it is named by its path inside the folder.
    pick = getattr(module, "damaged_file", None) if kind not in BUILT_IN_KINDS else None

    # The healthy series must decode to what the fixture writer saved, or
    # the decoders are not the oracle they are taken for.
    healthy = {}
    for number, (folder, _) in enumerate(fixtures):
        expected = np.load(os.path.join(folder, "source.npy"))
        got = reference(kind, folder, series_files(folder))
        if got.shape != expected.shape or not np.array_equal(got, as_unsigned(expected)):
            raise SystemExit("the decoder does not read the healthy fixture %s" % folder)
        # Damage the decoder refuses may leave the voxels untouched (a
        # changed field the pixels do not depend on): a conversion that
        # stores exactly the healthy voxels has read the file right.
        healthy[folder] = os.path.join(out, "healthy-%d.npy" % number)
        np.save(healthy[folder], got)

    # A third of the variants are cuts, evenly spaced through each file.
    cuts = count // 3
    lines = []
    decoder = Decoder(kind)
    for index in range(count):
        folder, main = fixtures[index % len(fixtures)]
        files = series_files(folder)
        damaged = pick(folder, rng) if pick else os.path.join(folder, main) if main else rng.choice(files)
        with open(damaged, "rb") as f:
            data = f.read()
        if index < cuts:
            per_fixture = (cuts + len(fixtures) - 1) // len(fixtures)
            bad, what = cut(data, index // len(fixtures), per_fixture)
        elif index % 2 == 0:
            bad, what = gz_field_or_flip(damaged, data, rng, None) if kind == "nifti" else flip(data, rng)
        else:
            bad, what = gz_field_or_flip(damaged, data, rng, field) if kind == "nifti" else field(data, rng)
        name = "%04d" % index
        variant = os.path.join(out, name)
        os.makedirs(variant, exist_ok=True)
        for f in files:
            (shutil.copytree(f, os.path.join(variant, os.path.basename(f))) if os.path.isdir(f)
             else shutil.copy(f, variant))
        with open(os.path.join(variant, os.path.relpath(damaged, folder)), "wb") as f:
            f.write(bad)
        inputs = series_files(variant)
        named = os.path.join(variant, main) if main else inputs[len(inputs) // 2]
        try:
            ref = os.path.join(out, name + ".npy")
            decoder.decode(variant, ref)
        except Refused as e:
            ref = "refuse:" + healthy[folder]
            what += "; the decoder refuses: " + str(e)
        except Ambiguous as e:
            ref = "any"
            what += "; any voxels count: " + str(e)
        without = "-"
        if kind == "dicom":
            # Series discovery may leave the damaged file out, with a word,
            # only where the rest still makes the series without a gap:
            # where another file repeats its slice, or at either end.
            without = "slice"
            if os.path.basename(damaged) in repeated_slices(folder) | end_slices(folder):
                without = os.path.join(out, name + "-without.npy")
                try:
                    decoder.decode(variant, without, os.path.basename(damaged))
                except (Refused, Ambiguous):
                    without = "-"
        what = "%s: %s" % (os.path.basename(folder), what)
        lines.append("\t".join([name, named, os.path.relpath(damaged, folder), ref, without, what.replace("\t", " ")]))
    decoder.close()
    with open(os.path.join(out, "manifest.tsv"), "w") as f:
        f.write("\n".join(lines) + "\n")
    print("ok %d variants" % count)


def check_list(listing):
    with open(listing) as f:
        pairs = [line.split() for line in f if line.strip()]
    for vxg, npy in pairs:
        output = io.StringIO()
        try:
            with contextlib.redirect_stdout(output):
                tool_fixtures.check(vxg, npy)
        except SystemExit:
            pass
        except Exception as e:  # noqa: BLE001 - a damaged volume file
            output.write("FAIL: %s: %s\n" % (type(e).__name__, e))
        text = output.getvalue().strip().replace("\n", " ") or "FAIL: no verdict"
        print(text)


def main():
    if sys.argv[1] == "make":
        make(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]))
    elif sys.argv[1] == "worker":
        worker(sys.argv[2])
    elif sys.argv[1] == "check":
        check_list(sys.argv[2])
    else:
        raise SystemExit("unknown mode " + sys.argv[1])


if __name__ == "__main__":
    main()
