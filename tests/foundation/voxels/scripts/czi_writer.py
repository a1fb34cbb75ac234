"""A writer of Zeiss CZI files from the format's layout tables, for the CZI
reader's tests and benchmarks (struct, numpy, xml.etree only), and a reader of
what it wrote, so that the writer is checked without the engine.

Layout (little-endian; every segment starts on a multiple of 32 bytes):
  segment header   16 bytes identifier (NUL-padded), int64 allocated size,
                   int64 used size
  ZISRAWFILE       at 0: int32 major, int32 minor, 8 reserved, 2 x 16 GUID,
                   int32 file part, int64 directory position, int64 metadata
                   position, int32 update pending, int64 attachment directory
  ZISRAWMETADATA   int32 XML size, int32 attachment size, 248 spare, XML
  ZISRAWSUBBLOCK   int32 metadata size, int32 attachment size, int64 data
                   size, its directory entry, padding up to
                   max(256, 48 + 20 x dimensions), metadata, pixels
  ZISRAWDIRECTORY  int32 entry count, 124 reserved, the entries
  directory entry  "DV", int32 pixel type, int64 segment position, int32
                   file part, int32 compression, byte pyramid type, 5 spare,
                   int32 dimension count, then 20 bytes per dimension:
                   4 bytes letter, int32 start, int32 size, float32 start
                   coordinate, int32 stored size
Pixels of a sub-block of several planes go row by row, each row of every
plane in turn (row 0 of plane 0, row 0 of plane 1, ..., row 1 of plane 0).
"""
import struct
import xml.etree.ElementTree as ET

import numpy as np

ALIGN = 32


def _pad(data, align=ALIGN):
    return data + b"\0" * (-len(data) % align)


def segment(identifier, data, used=None):
    """A segment: header and data, the allocation rounded up to 32 bytes."""
    body = _pad(data)
    ident = identifier.encode("ascii")[:16].ljust(16, b"\0")
    return struct.pack("<16sqq", ident, len(body), len(data) if used is None else used) + body


def dimension_entries(dims):
    out = b""
    for d in dims:
        letter, start, size = d[0], d[1], d[2]
        stored = d[3] if len(d) > 3 else size
        out += struct.pack("<4siifi", letter.encode("ascii").ljust(4, b"\0"), start, size, float(start), stored)
    return out


def directory_entry(position, dims, pixel_type=0, compression=0, pyramid=0, dimension_count=None):
    count = len(dims) if dimension_count is None else dimension_count
    return struct.pack("<2siqiiB5si", b"DV", pixel_type, position, 0, compression, pyramid, b"\0" * 5, count) + \
        dimension_entries(dims)


def pixel_bytes(array):
    """The sub-block's pixel bytes of a (z, y, x) array: rows of every plane
    in turn."""
    array = np.asarray(array)
    return np.ascontiguousarray(array.transpose(1, 0, 2)).astype(array.dtype.newbyteorder("<")).tobytes()


class SubBlock:
    """One sub-block. `dims` are (letter, start, size[, stored size]) in the
    order they are written; `array` is (z, y, x). `data` replaces the pixel
    bytes when given (a lying or compressed sub-block); `metadata_size`
    replaces the size the sub-block states for its metadata (the bytes
    written and the segment's used size stay those of `metadata`)."""

    def __init__(self, dims, array=None, metadata=b"", compression=0, pyramid=0, identifier="ZISRAWSUBBLOCK",
                 data=None, data_size=None, in_directory=True, metadata_size=None):
        self.dims = dims
        self.array = array
        self.metadata = metadata
        self.compression = compression
        self.pyramid = pyramid
        self.identifier = identifier
        self.data = pixel_bytes(array) if data is None else data
        self.data_size = len(self.data) if data_size is None else data_size
        self.in_directory = in_directory
        self.metadata_size = len(metadata) if metadata_size is None else metadata_size


def metadata_xml(size, pixel_type="Gray16", channels=None, frames=None, distances=None, size_c=None, extra=""):
    """The metadata document: sizes, pixel type, channel names and the
    scaling distances (metres) by axis."""
    root = ET.Element("ImageDocument")
    meta = ET.SubElement(root, "Metadata")
    info = ET.SubElement(meta, "Information")
    image = ET.SubElement(info, "Image")
    for name, value in (("SizeX", size[0]), ("SizeY", size[1]), ("SizeZ", size[2])):
        ET.SubElement(image, name).text = str(value)
    if size_c is not None:
        ET.SubElement(image, "SizeC").text = str(size_c)
    if frames is not None:
        ET.SubElement(image, "SizeT").text = str(frames)
    if pixel_type is not None:
        ET.SubElement(image, "PixelType").text = pixel_type
    if channels is not None:
        dims = ET.SubElement(image, "Dimensions")
        chans = ET.SubElement(dims, "Channels")
        for name in channels:
            ET.SubElement(chans, "Channel", {"Id": "Channel:%d" % len(chans), "Name": name})
    if distances:
        scaling = ET.SubElement(meta, "Scaling")
        items = ET.SubElement(scaling, "Items")
        for axis, value in distances.items():
            d = ET.SubElement(items, "Distance", {"Id": axis})
            ET.SubElement(d, "Value").text = value if isinstance(value, str) else repr(value)
    return ET.tostring(root, encoding="utf-8") + extra.encode("utf-8")


def write(path, subblocks, xml, *, extra_entries=(), file_id="ZISRAWFILE", metadata_id="ZISRAWMETADATA",
          directory_id="ZISRAWDIRECTORY", zero_directory=False, zero_metadata=False):
    """Writes the file; `extra_entries` are raw directory entries appended
    after the sub-blocks' (an entry without dimensions, say)."""
    header_size = ALIGN + 80 + (-80 % ALIGN)
    meta = segment(metadata_id, struct.pack("<ii248s", len(xml), 0, b"\0" * 248) + xml)
    meta_pos = header_size
    blob = b""
    entries = []
    position = meta_pos + len(meta)
    for sb in subblocks:
        entry = directory_entry(position, sb.dims, compression=sb.compression, pyramid=sb.pyramid)
        fixed = struct.pack("<iiq", sb.metadata_size, 0, sb.data_size) + entry
        area = max(256, 48 + 20 * len(sb.dims))
        data = fixed.ljust(area, b"\0") + sb.metadata + sb.data
        seg = segment(sb.identifier, data)
        if sb.in_directory:
            entries.append(entry)
        blob += seg
        position += len(seg)
    entries += list(extra_entries)
    directory = segment(directory_id, struct.pack("<i124s", len(entries), b"\0" * 124) + b"".join(entries))
    dir_pos = position
    file_data = struct.pack("<ii8s16s16siqqiq", 1, 0, b"\0" * 8, b"\1" * 16, b"\1" * 16, 0,
                            0 if zero_directory else dir_pos, 0 if zero_metadata else meta_pos, 0, 0)
    head = segment(file_id, file_data)
    assert len(head) == header_size
    with open(path, "wb") as f:
        f.write(head + meta + blob + directory)
    return dir_pos


def read_back(path, dtype):
    """What the file holds, read from the layout tables alone: the XML and,
    per sub-block with dimensions, its dimensions by letter and its (z, y, x)
    array. Checks the alignment of every segment on the way."""
    with open(path, "rb") as f:
        data = f.read()
    ident, _, _ = struct.unpack_from("<16sqq", data, 0)
    assert ident.rstrip(b"\0") == b"ZISRAWFILE"
    dir_pos, meta_pos = struct.unpack_from("<qq", data, 32 + 52)
    assert dir_pos % ALIGN == 0 and meta_pos % ALIGN == 0
    xml_size = struct.unpack_from("<i", data, meta_pos + 32)[0]
    xml = data[meta_pos + 32 + 256:meta_pos + 32 + 256 + xml_size]
    count = struct.unpack_from("<i", data, dir_pos + 32)[0]
    at = dir_pos + 32 + 128
    blocks = []
    for _ in range(count):
        _, _, position, _, _, _, _, ndims = struct.unpack_from("<2siqiiB5si", data, at)
        dims = {}
        for i in range(ndims):
            letter, start, size, _, _ = struct.unpack_from("<4siifi", data, at + 32 + 20 * i)
            dims[letter.rstrip(b"\0").decode()] = (start, size)
        at += 32 + 20 * ndims
        if ndims == 0:
            continue
        assert position % ALIGN == 0
        meta_size, _, data_size = struct.unpack_from("<iiq", data, position + 32)
        start = position + 32 + max(256, 48 + 20 * ndims) + meta_size
        shape = [dims.get(k, (0, 1))[1] for k in ("Y", "Z", "X")]
        raw = np.frombuffer(data[start:start + data_size], dtype=np.dtype(dtype).newbyteorder("<"))
        if raw.size == shape[0] * shape[1] * shape[2]:
            blocks.append((dims, raw.reshape(shape).transpose(1, 0, 2)))
        else:
            blocks.append((dims, None))
    return xml, blocks


def count_fields(path):
    """(offset, width) of every count, size, position and dimension count the
    file holds, for corrupting them one at a time."""
    with open(path, "rb") as f:
        data = f.read()
    fields = [(32 + 52, 8), (32 + 60, 8)]
    dir_pos, meta_pos = struct.unpack_from("<qq", data, 32 + 52)
    fields += [(meta_pos + 32, 4), (dir_pos + 32, 4)]
    count = struct.unpack_from("<i", data, dir_pos + 32)[0]
    at = dir_pos + 32 + 128
    for _ in range(count):
        position, ndims = struct.unpack_from("<q", data, at + 6)[0], struct.unpack_from("<i", data, at + 28)[0]
        fields += [(at + 6, 8), (at + 28, 4)]
        if ndims:
            sub = position + 32
            fields += [(sub, 4), (sub + 8, 8), (sub + 16 + 18, 4), (sub + 16 + 28, 4)]
            for i in range(ndims):
                fields += [(sub + 48 + 20 * i + 4, 4), (sub + 48 + 20 * i + 8, 4), (sub + 48 + 20 * i + 16, 4)]
        at += 32 + 20 * ndims
    return fields
