"""A writer of Leica LIF files from the format's layout tables, for the LIF
reader's tests and benchmarks (struct, numpy, xml.etree only), and a reader of
what it wrote, so that the writer is checked without the engine.

Layout (little-endian):
  int32 0x70, int32 n (bytes from offset 8 to the end of the XML), byte 0x2A,
  int32 UTF-16 character count, the XML header in UTF-16LE; then memory
  blocks: int32 0x70, int32 block header length, byte 0x2A, memory size
  (int32 for header version 1, int64 for version 2), byte 0x2A, int32
  identifier character count, the identifier in UTF-16LE, the data.
Inside a block, sample (c, x, y, z) of a frame lies at the channel's
"BytesInc" plus x, y and z times their dimensions' "BytesInc".
"""
import struct
import xml.etree.ElementTree as ET

import numpy as np


def layout_increments(x, y, z, channels, sample_bytes, layout):
    """Channel and (x, y, z) byte increments: "channel" keeps each channel's
    whole stack together, "plane" puts the channels of one plane together."""
    plane = x * y * sample_bytes
    if layout == "channel":
        return [c * plane * z for c in range(channels)], [sample_bytes, x * sample_bytes, plane]
    return [c * plane for c in range(channels)], [sample_bytes, x * sample_bytes, plane * channels]


def header_xml(version, size, resolutions, lengths, frames, channel_incs, dim_incs, memory_sizes,
               dims_count=3, with_incs=True):
    root = ET.Element("LMSDataContainerHeader", {"Version": str(version)})
    element = ET.SubElement(root, "Element", {"Name": "series"})
    data = ET.SubElement(element, "Data")
    image = ET.SubElement(data, "Image")
    desc = ET.SubElement(image, "ImageDescription")
    chans = ET.SubElement(desc, "Channels")
    for i, r in enumerate(resolutions):
        attrs = {"DataType": "0", "Resolution": str(r)}
        if with_incs:
            attrs["BytesInc"] = str(channel_incs[i])
        ET.SubElement(chans, "ChannelDescription", attrs)
    dims = ET.SubElement(desc, "Dimensions")
    for i in range(dims_count):
        attrs = {"DimID": str(i + 1), "NumberOfElements": str(size[i]), "Origin": "0", "Length": lengths[i],
                 "Unit": "m"}
        if with_incs:
            attrs["BytesInc"] = str(dim_incs[i])
        ET.SubElement(dims, "DimensionDescription", attrs)
    if frames is not None:
        stamps = ET.SubElement(image, "TimeStampList")
        for t in range(frames):
            ET.SubElement(stamps, "TimeStamp", {"HighInteger": "0", "LowInteger": str(t)})
    for i, m in enumerate(memory_sizes):
        ET.SubElement(element, "Memory", {"Size": str(m), "MemoryBlockID": "MemBlock_%d" % i})
    return ET.tostring(root, encoding="unicode")


def block_bytes(arrays, channel_incs, dim_incs, memory_size, sample_dtype):
    """One frame's block: `arrays` is one (z, y, x) array per channel, each
    sample put at its increments."""
    block = np.zeros(memory_size, dtype=np.uint8)
    itemsize = np.dtype(sample_dtype).itemsize
    for c, array in enumerate(arrays):
        z, y, x = array.shape
        raw = np.ascontiguousarray(array.astype(np.dtype(sample_dtype).newbyteorder("<"))).view(np.uint8)
        raw = raw.reshape(z, y, x, itemsize)
        zi, yi, xi = np.meshgrid(np.arange(z), np.arange(y), np.arange(x), indexing="ij")
        offsets = channel_incs[c] + xi * dim_incs[0] + yi * dim_incs[1] + zi * dim_incs[2]
        for b in range(itemsize):
            block[offsets + b] = raw[..., b]
    return block.tobytes()


def write(path, xml, blocks, version, test_value=0x70):
    """`blocks` is (identifier, bytes) in file order."""
    text = xml.encode("utf-16-le")
    out = [struct.pack("<iiBi", test_value, 5 + len(text), 0x2A, len(text) // 2), text]
    size_format = "<i" if version == 1 else "<q"
    for identifier, data in blocks:
        ident = identifier.encode("utf-16-le")
        fields = struct.pack("<B", 0x2A) + struct.pack(size_format, len(data)) + \
            struct.pack("<Bi", 0x2A, len(ident) // 2) + ident
        out.append(struct.pack("<ii", 0x70, len(fields)) + fields + data)
    with open(path, "wb") as f:
        for piece in out:
            f.write(piece)


def read_back(path):
    """The XML (parsed) and the non-empty blocks' bytes, in file order, read
    from the layout tables alone."""
    with open(path, "rb") as f:
        data = f.read()
    _, n, marker, chars = struct.unpack_from("<iiBi", data, 0)
    assert marker == 0x2A and n == 5 + 2 * chars
    root = ET.fromstring(data[13:8 + n].decode("utf-16-le"))
    width = 4 if root.get("Version") == "1" else 8
    at = 8 + n
    blocks = []
    while at < len(data):
        at += 8 + 1
        size = struct.unpack_from("<i" if width == 4 else "<q", data, at)[0]
        at += width + 1
        chars = struct.unpack_from("<i", data, at)[0]
        at += 4 + 2 * chars
        if size:
            blocks.append(data[at:at + size])
        at += size
    return root, blocks


def sample(block, channel_inc, dim_incs, shape, dtype):
    """One channel's (z, y, x) array out of a block, by its increments."""
    z, y, x = shape
    zi, yi, xi = np.meshgrid(np.arange(z), np.arange(y), np.arange(x), indexing="ij")
    offsets = channel_inc + xi * dim_incs[0] + yi * dim_incs[1] + zi * dim_incs[2]
    raw = np.frombuffer(block, dtype=np.uint8)
    itemsize = np.dtype(dtype).itemsize
    parts = np.stack([raw[offsets + b] for b in range(itemsize)], axis=-1)
    return parts.copy().view(np.dtype(dtype).newbyteorder("<"))[..., 0]


def count_fields(path):
    """(offset, width) of every length, count and memory size the file holds,
    for corrupting them one at a time."""
    with open(path, "rb") as f:
        data = f.read()
    _, n, _, _ = struct.unpack_from("<iiBi", data, 0)
    fields = [(0, 4), (4, 4), (9, 4)]
    root = ET.fromstring(data[13:8 + n].decode("utf-16-le"))
    width = 4 if root.get("Version") == "1" else 8
    at = 8 + n
    while at < len(data):
        fields += [(at + 4, 4), (at + 9, width), (at + 10 + width, 4)]
        size = struct.unpack_from("<i" if width == 4 else "<q", data, at + 9)[0]
        chars = struct.unpack_from("<i", data, at + 10 + width)[0]
        at += 14 + width + 2 * chars + size
    return fields
