"""Damaged LIF files for the conversion's fuzz test (see extra_kind in
fuzz_inputs.py): seeds from our LIF writer (lif_writer.py), damage to the
lengths, counts and memory sizes and to the attribute texts of the XML
header, and a strict reading of the file from the format's layout tables as
the reference.

The strict reading refuses whatever does not hold together: test values
and bytes other than the format's, a header length other than its
characters', memory blocks that do not end at the end of the file or whose
sizes differ from the header's "Memory" sizes, a count, size or increment
text that is not a whole number, channels of different resolutions, fewer
memory blocks than frames, and samples outside their block. The XML ends in
a comment that damage to a text lengthens or shortens, so that the file
keeps its layout.
"""
import os
import re
import struct
import sys
import xml.etree.ElementTree as ET

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "foundation", "voxels",
                                "scripts"))
import lif_writer as lw  # noqa: E402
import layout_damage  # noqa: E402
from layout_damage import TEXTS, count_field, need, replace_text  # noqa: E402

NAME = "image.lif"
PAD = 96


def _write(folder, version, size, resolution, channels, frames, layout, empty_first=False):
    os.makedirs(folder, exist_ok=True)
    x, y, z = size
    dtype = np.uint8 if resolution <= 8 else np.uint16 if resolution <= 16 else np.uint32
    itemsize = np.dtype(dtype).itemsize
    channel_incs, dim_incs = lw.layout_increments(x, y, z, channels, itemsize, layout)
    memory = x * y * z * channels * itemsize
    rng = np.random.default_rng(sum(map(ord, folder)) % 1000)
    top = 2 ** resolution - 1
    volumes = [[rng.integers(0, top, size=(z, y, x), dtype=np.uint64, endpoint=True).astype(dtype)
                for _ in range(channels)] for _ in range(frames)]
    blocks = [("MemBlock_empty", b"")] if empty_first else []
    blocks += [("MemBlock_%d" % t, lw.block_bytes(volumes[t], channel_incs, dim_incs, memory, dtype))
               for t in range(frames)]
    xml = lw.header_xml(version, size, [resolution] * channels, ("1.3e-05", "7e-06", "3e-06"), frames,
                        channel_incs, dim_incs, [len(b[1]) for b in blocks]) + "<!--" + " " * PAD + "-->"
    lw.write(os.path.join(folder, NAME), xml, blocks, version)
    stacks = [np.stack(v, axis=-1) if channels > 1 else v[0] for v in volumes]
    np.save(os.path.join(folder, "source.npy"), np.stack(stacks))


def fixtures(out):
    made = []
    for label, args in [("v2_12bit", (2, (13, 7, 3), 12, 1, 2, "channel")),
                        ("v1_planes", (1, (9, 6, 2), 8, 2, 1, "plane")),
                        ("v2_channels", (2, (8, 5, 3), 16, 2, 1, "channel", True))]:
        folder = os.path.join(out, "base_" + label)
        _write(folder, *args)
        made.append((folder, NAME))
    return made


# --- damage -------------------------------------------------------------------

LIF_TEXTS = TEXTS + ["16", "8", "32", "64", "1e-6", "-0"]


def _text_field(data, rng):
    n = struct.unpack_from("<i", data, 4)[0]
    xml = data[13:8 + n].decode("utf-16-le")
    m = rng.choice(list(re.finditer(r'(\w+)="([^"]*)"', xml)))
    new = rng.choice(LIF_TEXTS)
    changed = replace_text(xml, m.start(2), m.end(2), new)
    return data[:13] + changed.encode("utf-16-le") + data[8 + n:], "%s %r -> %r" % (m.group(1), m.group(2), new)


def field(data, rng):
    if rng.randrange(3) == 0:
        return _text_field(data, rng)
    return count_field(data, rng, lw.count_fields, [1, -1, 2, -2, 7, 1 << 20])


# --- the strict reading -----------------------------------------------------------

def _whole(element, name, low, high):
    text = element.get(name)
    need(text is not None and re.fullmatch(r"[0-9]+", text) is not None and low <= int(text) <= high,
         "%s %s=%r" % (element.tag, name, text))
    return int(text)


def decode(folder, files):
    with open(os.path.join(folder, NAME), "rb") as f:
        data = f.read()
    need(len(data) >= 13, "too short")
    test, n, marker, chars = struct.unpack_from("<iiBi", data, 0)
    need(test == 0x70 and marker == 0x2A and n == 5 + 2 * chars and 8 + n <= len(data), "header fields")
    try:
        root = ET.fromstring(data[13:8 + n].decode("utf-16-le"))
    except (ET.ParseError, UnicodeDecodeError) as e:
        raise layout_damage.Refusal("XML: %s" % e)
    need(root.tag == "LMSDataContainerHeader", "root")
    version = _whole(root, "Version", 1, 2)
    channels = list(root.find(".//Channels"))
    need(channels, "no channel")
    resolutions = {_whole(c, "Resolution", 1, 32) for c in channels}
    need(len(resolutions) == 1, "channels of different resolutions")
    resolution = resolutions.pop()
    dtype = np.dtype(np.uint8 if resolution <= 8 else "<u2" if resolution <= 16 else "<u4")
    dims = list(root.find(".//Dimensions"))
    need(len(dims) == 3, "%d dimensions" % len(dims))
    size = [_whole(d, "NumberOfElements", 1, 2 ** 31 - 1) for d in dims]
    dim_incs = [_whole(d, "BytesInc", 0, 2 ** 62) for d in dims]
    channel_incs = [_whole(c, "BytesInc", 0, 2 ** 62) for c in channels]
    stamps = root.find(".//TimeStampList")
    frames = len(stamps) if stamps is not None and len(stamps) else 1
    memory_sizes = [_whole(m, "Size", 0, 2 ** 62) for m in root.iter("Memory")]

    width = 4 if version == 1 else 8
    at = 8 + n
    sizes = []
    blocks = []
    while at < len(data):
        need(at + 14 + width <= len(data), "block header cut short")
        test, length, marker = struct.unpack_from("<iiB", data, at)
        size_ = struct.unpack_from("<i" if width == 4 else "<q", data, at + 9)[0]
        marker2, chars = struct.unpack_from("<Bi", data, at + 9 + width)
        need(test == 0x70 and marker == 0x2A and marker2 == 0x2A and chars >= 0 and
             length == 1 + width + 1 + 4 + 2 * chars, "block header at %d" % at)
        start = at + 14 + width + 2 * chars
        need(size_ >= 0 and start + size_ <= len(data), "block at %d past the end" % at)
        sizes.append(size_)
        if size_:
            blocks.append(data[start:start + size_])
        at = start + size_
    need(sizes == memory_sizes, "block sizes %s, the header's %s" % (sizes, memory_sizes))
    need(len(blocks) >= frames, "%d blocks for %d frames" % (len(blocks), frames))
    x, y, z = size
    served = min(len(channels), 4)
    out = np.zeros((frames, z, y, x, served), dtype=dtype)
    zi, yi, xi = np.meshgrid(np.arange(z), np.arange(y), np.arange(x), indexing="ij")
    for t in range(frames):
        raw = np.frombuffer(blocks[t], dtype=np.uint8)
        for c in range(served):
            offsets = channel_incs[c] + xi * dim_incs[0] + yi * dim_incs[1] + zi * dim_incs[2]
            need(int(offsets.max()) + dtype.itemsize <= raw.size, "channel %d outside its block" % c)
            parts = np.stack([raw[offsets + b] for b in range(dtype.itemsize)], axis=-1)
            out[t, ..., c] = parts.copy().view(dtype)[..., 0]
    return out if served > 1 else out[..., 0]
