"""Damaged CZI files for the conversion's fuzz test (see extra_kind in
fuzz_inputs.py): seeds from our CZI writer (czi_writer.py), damage to the
segments' counts, sizes, positions and dimension entries and to the texts of
the XML metadata, and a strict reading of the file from the format's layout
tables as the reference.

The strict reading takes each sub-block's own copy of its dimension entries
(the one the format's reader reads) and refuses whatever does not hold
together: a segment identifier other than its kind's, a position off the
32-byte grid or past the end, a data size other than the sizes' bytes, a
compressed or reduced sub-block, a size text that is not a whole number,
sub-blocks outside the metadata's channels and frames or spanning another
extent than its SizeX, SizeY and SizeZ. The XML ends in a comment that
damage to a text lengthens or shortens, so that the file keeps its layout.
"""
import os
import re
import struct
import sys
import xml.etree.ElementTree as ET

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "foundation", "voxels",
                                "scripts"))
import czi_writer as cw  # noqa: E402
import layout_damage  # noqa: E402
from layout_damage import TEXTS, count_field, need, replace_text  # noqa: E402

NAME = "image.czi"
PAD = 96
TYPES = {"Gray8": np.dtype("u1"), "Gray16": np.dtype("<u2"), "Gray32": np.dtype("<u4")}


def _write(folder, dtype, blocks, size, frames=None, size_c=None):
    """blocks: (dims, array (z, y, x)). source.npy is what the conversion
    stores: (frames, z, y, x[, channels])."""
    os.makedirs(folder, exist_ok=True)
    channels = size_c or 1
    vol = np.zeros((channels, frames or 1, size[2], size[1], size[0]), dtype=dtype)
    subs = []
    for dims, array in blocks:
        spans = {d[0]: (d[1], d[2]) for d in dims}
        x0, y0, z0 = (spans.get(k, (0, 1))[0] for k in "XYZ")
        c0 = spans.get("C", (0, 1))[0]
        t0 = spans.get("T", (0, 1))[0]
        zs, ys, xs = array.shape
        vol[c0, t0, z0:z0 + zs, y0:y0 + ys, x0:x0 + xs] = array
        subs.append(cw.SubBlock(dims, array, metadata=b"<METADATA/>"))
    name = {np.dtype("u1"): "Gray8", np.dtype("<u2"): "Gray16", np.dtype("<u4"): "Gray32"}[np.dtype(dtype)]
    xml = cw.metadata_xml(size, name, None, frames, {"X": 2.0e-7, "Y": 2.0e-7, "Z": 1.0e-6}, size_c,
                          extra="<!--" + " " * PAD + "-->")
    cw.write(os.path.join(folder, NAME), subs, xml)
    source = np.moveaxis(vol, 0, -1) if channels > 1 else vol[0]
    np.save(os.path.join(folder, "source.npy"), source)


def fixtures(out):
    rng = np.random.default_rng(64)

    def values(shape, dtype):
        return rng.integers(1, np.iinfo(dtype).max, size=shape, dtype=np.uint64).astype(dtype)

    made = []
    # Eight planes, a sub-block each: the shape of the file whose damaged
    # start grew the image.
    folder = os.path.join(out, "base_planes")
    _write(folder, np.uint16, [([("X", 0, 12), ("Y", 0, 10), ("Z", z, 1), ("C", 0, 1), ("T", 0, 1)],
                                values((1, 10, 12), np.uint16)) for z in range(8)], (12, 10, 8))
    made.append((folder, NAME))
    # Two channels and two frames of three planes.
    folder = os.path.join(out, "base_channels")
    _write(folder, np.uint8, [([("X", 0, 9), ("Y", 0, 7), ("Z", z, 1), ("C", c, 1), ("T", t, 1)],
                               values((1, 7, 9), np.uint8)) for t in range(2) for c in range(2) for z in range(3)],
           (9, 7, 3), frames=2, size_c=2)
    made.append((folder, NAME))
    # Planes of two tiles each, then one sub-block three planes deep.
    folder = os.path.join(out, "base_tiles")
    blocks = [([("X", x, w), ("Y", 0, 6), ("Z", z, 1)], values((1, 6, w), np.uint8))
              for z in range(2) for x, w in ((0, 5), (5, 6))]
    blocks.append(([("X", 0, 11), ("Y", 0, 6), ("Z", 2, 3)], values((3, 6, 11), np.uint8)))
    _write(folder, np.uint8, blocks, (11, 6, 5))
    made.append((folder, NAME))
    return made


# --- damage -------------------------------------------------------------------

def _xml_span(data):
    meta_pos = struct.unpack_from("<q", data, 32 + 60)[0]
    size = struct.unpack_from("<i", data, meta_pos + 32)[0]
    start = meta_pos + 32 + 256
    return start, start + size


def _text_field(data, rng):
    """A text of the metadata replaced, the trailing comment taking up the
    difference in length."""
    start, end = _xml_span(data)
    xml = data[start:end].decode("utf-8")
    m = rng.choice(list(re.finditer(r">([^<>]*)</(Size[XYZCT]|PixelType|Value)>", xml)))
    new = rng.choice(TEXTS + ["Gray16", "Gray8", "Bgr24"]) if m.group(2) == "PixelType" else rng.choice(TEXTS)
    changed = replace_text(xml, m.start(1), m.end(1), new, lambda text: len(text.encode()))
    return data[:start] + changed.encode() + data[end:], "%s text %r -> %r" % (m.group(2), m.group(1), new)


def field(data, rng):
    if rng.randrange(3) == 0:
        return _text_field(data, rng)
    return count_field(data, rng, cw.count_fields, [1, -1, 2, 7, 23544, -(1 << 20), 1 << 20])


# --- the strict reading -----------------------------------------------------------

def _ident(data, at, name):
    need(at >= 0 and at % 32 == 0 and at + 32 <= len(data), "segment %s at %d is off the grid or past the end"
         % (name, at))
    ident = data[at:at + 16]
    need(ident == name.encode().ljust(16, b"\0"), "segment at %d is %r, not %s" % (at, ident, name))


def _whole(root, name, default=None):
    node = root.find(".//" + name)
    if node is None:
        need(default is not None, "no " + name)
        return default
    text = node.text or ""
    need(re.fullmatch(r"[0-9]+", text) is not None and 0 < int(text) < 2 ** 31, "%s text %r" % (name, text))
    return int(text)


def decode(folder, files):
    with open(os.path.join(folder, NAME), "rb") as f:
        data = f.read()
    need(len(data) >= 112, "too short")
    _ident(data, 0, "ZISRAWFILE")
    dir_pos, meta_pos = struct.unpack_from("<qq", data, 32 + 52)
    _ident(data, meta_pos, "ZISRAWMETADATA")
    need(meta_pos + 32 + 256 <= len(data), "metadata header past the end")
    xml_size = struct.unpack_from("<i", data, meta_pos + 32)[0]
    need(0 <= xml_size and meta_pos + 32 + 256 + xml_size <= len(data), "XML size %d" % xml_size)
    try:
        root = ET.fromstring(data[meta_pos + 288:meta_pos + 288 + xml_size])
    except ET.ParseError as e:
        raise layout_damage.Refusal("XML: %s" % e)
    size = [_whole(root, n) for n in ("SizeX", "SizeY", "SizeZ")]
    channels = _whole(root, "SizeC", 1)
    frames = _whole(root, "SizeT", 1)
    node = root.find(".//PixelType")
    need(node is not None and node.text in TYPES, "pixel type")
    dtype = TYPES[node.text]

    _ident(data, dir_pos, "ZISRAWDIRECTORY")
    need(dir_pos + 32 + 128 <= len(data), "directory header past the end")
    count = struct.unpack_from("<i", data, dir_pos + 32)[0]
    at = dir_pos + 32 + 128
    need(0 < count <= (len(data) - at) // 32, "entry count %d" % count)
    blocks = []
    for i in range(count):
        need(at + 32 <= len(data), "directory cut short")
        schema, _, position, _, _, _, _, ndims = struct.unpack_from("<2siqiiB5si", data, at)
        need(schema == b"DV" and 0 < ndims <= 64, "entry %d: schema %r, %d dimensions" % (i, schema, ndims))
        at += 32 + 20 * ndims
        need(at <= len(data), "directory cut short")
        _ident(data, position, "ZISRAWSUBBLOCK")
        sub = position + 32
        area = max(256, 48 + 20 * ndims)
        need(sub + area <= len(data), "sub-block %d cut short" % i)
        meta_size, attachment_size, data_size = struct.unpack_from("<iiq", data, sub)
        used = struct.unpack_from("<q", data, position + 24)[0]
        # The segment's used size is its parts end to end.
        need(attachment_size >= 0 and area + meta_size + data_size + attachment_size == used,
             "sub-block %d parts and used size" % i)
        own = struct.unpack_from("<2siqiiB5si", data, sub + 16)
        need(own[0] == b"DV" and own[4] == 0 and own[5] == 0, "sub-block %d compressed or reduced" % i)
        dims = {}
        for d in range(ndims):
            letter, start, extent, _, stored = struct.unpack_from("<4siifi", data, sub + 48 + 20 * d)
            letter = letter.split(b"\0")[0].decode("ascii", "replace")
            need(letter not in dims and extent > 0 and stored == extent, "sub-block %d dimension %r" % (i, letter))
            dims[letter] = (start, extent)
        (x0, xn), (y0, yn), (z0, zn), (c0, cn), (t0, tn) = (dims.get(k, (0, 1)) for k in "XYZCT")
        need(0 <= c0 and c0 + cn <= channels and cn == 1, "sub-block %d channel %d" % (i, c0))
        need(0 <= t0 and t0 + tn <= frames and tn == 1, "sub-block %d frame %d" % (i, t0))
        need(meta_size >= 0 and data_size == xn * yn * zn * dtype.itemsize, "sub-block %d data size" % i)
        pixels = sub + area + meta_size
        need(pixels + data_size <= len(data), "sub-block %d pixels past the end" % i)
        raw = np.frombuffer(data[pixels:pixels + data_size], dtype=dtype).reshape(yn, zn, xn).transpose(1, 0, 2)
        blocks.append(((x0, y0, z0), (xn, yn, zn), c0, t0, raw))
    lo = [min(b[0][a] for b in blocks) for a in range(3)]
    hi = [max(b[0][a] + b[1][a] for b in blocks) for a in range(3)]
    need([hi[a] - lo[a] for a in range(3)] == size, "the sub-blocks span %s, the metadata says %s"
         % ([hi[a] - lo[a] for a in range(3)], size))
    served = min(channels, 4)
    vol = np.zeros((served, frames, size[2], size[1], size[0]), dtype=dtype)
    for (x0, y0, z0), (xn, yn, zn), c, t, raw in blocks:
        if c < served:
            vol[c, t, z0 - lo[2]:z0 - lo[2] + zn, y0 - lo[1]:y0 - lo[1] + yn, x0 - lo[0]:x0 - lo[0] + xn] = raw
    return np.moveaxis(vol, 0, -1) if served > 1 else vol[0]
