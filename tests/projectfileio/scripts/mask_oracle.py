#!/usr/bin/python3
"""Independent writer and lister of native mask files (".vxk"), written from
the container's byte tables: an 8-byte first header (mask magic, version), a
28-byte main header, block records whose bodies are raw 16-bit mask ids with
rows padded to four bytes, and the block index table at the end.

  mask_oracle.py write SPEC.json   write the file SPEC describes; print one
                                   "record FRAME PATH OFFSET" line per record
                                   and "table OFFSET"
  mask_oracle.py list FILE         print "entry INDEX VALUE" for every
                                   non-zero table entry and "block X Y Z"
  mask_oracle.py body FILE INDEX OUT
                                   write the 16-bit ids of the record that
                                   table entry INDEX points to (its row
                                   padding dropped, x fastest) to OUT

SPEC (JSON):
  out            path of the file to write
  block          [x, y, z] voxels of every record body (the mask block size)
  header_block   [x, y, z] for the main header (default: block)
  frames, levels the table is sized for frames x (8^(levels+1) - 1) / 7
                 entries, rounded up to a power of two
  records        list of {frame, path, ids} in file order; voxel k (x
                 fastest, then y, then z) holds ids[k % len(ids)], row
                 padding holds 0xEE bytes. Optional per record:
                   mark          set bit 0 of the record's table entry
                   block         another voxel layout for this body
                   header_path, header_frame   what the record header says
                   declared_size the record header's size field
                   end_marker    the closing marker word
  entries        {"INDEX": VALUE} written into the table after the records
  tail           "INDX" (default) or "none": leave the file unfinished
"""
import json
import struct
import sys

from volume_oracle import blocks_per_frame, table_size

IO_MAGIC_INT_MASK = 0x5EDA8A6D
IO_VERSION = 2
BLOCK_START = 0x75677666
BLOCK_END = 0x46687869
INDX = 0x58444E49
MASK_KIND = 2


def body(block, ids):
    x, y, z = block
    row = (2 * x + 3) // 4 * 4
    out = bytearray()
    k = 0
    for _ in range(z):
        for _ in range(y):
            line = bytearray()
            for _ in range(x):
                line += struct.pack("<H", ids[k % len(ids)])
                k += 1
            line += b"\xee" * (row - len(line))
            out += line
    return bytes(out)


def write(spec_path):
    with open(spec_path) as f:
        spec = json.load(f)
    block = spec["block"]
    header_block = spec.get("header_block", block)
    frames = spec["frames"]
    levels = spec["levels"]
    per_frame = blocks_per_frame(levels)
    size = table_size(frames * per_frame)
    table = [0] * size

    data = bytearray(struct.pack("<II", IO_MAGIC_INT_MASK, IO_VERSION))
    data += struct.pack("<7i", header_block[0], header_block[1], header_block[2], frames, levels, 1, 1)
    lines = []
    for record in spec.get("records", []):
        frame = record["frame"]
        path = record["path"]
        content = body(record.get("block", block), record["ids"])
        offset = len(data)
        data += struct.pack("<I", BLOCK_START)
        data += struct.pack("<4i", record.get("declared_size", len(content)), record.get("header_frame", frame),
                            record.get("header_path", path), MASK_KIND)
        data += content
        data += struct.pack("<I", record.get("end_marker", BLOCK_END))
        table[frame * per_frame + path] = offset | (1 if record.get("mark") else 0)
        lines.append("record %d %d %d" % (frame, path, offset))
    for index, value in spec.get("entries", {}).items():
        table[int(index)] = value

    table_offset = len(data)
    if spec.get("tail", "INDX") == "INDX":
        data += struct.pack("<3i", size, per_frame, size)
        data += struct.pack("<%dQ" % size, *table)
        data += struct.pack("<QI", table_offset, INDX)
    with open(spec["out"], "wb") as f:
        f.write(data)
    lines.append("table %d" % table_offset)
    print("\n".join(lines))


def list_file(path):
    with open(path, "rb") as f:
        data = f.read()
    magic, _version = struct.unpack_from("<II", data, 0)
    if magic != IO_MAGIC_INT_MASK:
        print("FAIL: not a mask file")
        sys.exit(1)
    x, y, z = struct.unpack_from("<3i", data, 8)
    if struct.unpack_from("<I", data, len(data) - 4)[0] != INDX:
        print("FAIL: tail is not INDX")
        sys.exit(1)
    (table_offset,) = struct.unpack_from("<Q", data, len(data) - 12)
    size, _per_frame, n = struct.unpack_from("<3i", data, table_offset)
    if n != size or table_offset + 24 + 8 * n != len(data):
        print("FAIL: table does not fill the file's end")
        sys.exit(1)
    entries = struct.unpack_from("<%dQ" % n, data, table_offset + 12)
    print("block %d %d %d" % (x, y, z))
    for index, value in enumerate(entries):
        if value:
            print("entry %d %d" % (index, value))


def read_table(data):
    magic, _version = struct.unpack_from("<II", data, 0)
    if magic != IO_MAGIC_INT_MASK:
        raise ValueError("not a mask file")
    if struct.unpack_from("<I", data, len(data) - 4)[0] != INDX:
        raise ValueError("tail is not INDX")
    (table_offset,) = struct.unpack_from("<Q", data, len(data) - 12)
    _size, _per_frame, n = struct.unpack_from("<3i", data, table_offset)
    return struct.unpack_from("<%dQ" % n, data, table_offset + 12)


def record_body(path, index, out):
    with open(path, "rb") as f:
        data = f.read()
    x, y, z = struct.unpack_from("<3i", data, 8)
    entries = read_table(data)
    entry = entries[index] & ~1
    if entry < 2:
        print("FAIL: entry %d holds no record" % index)
        sys.exit(1)
    start, size, _frame, _path, kind = struct.unpack_from("<I4i", data, entry)
    row = (2 * x + 3) // 4 * 4
    if start != BLOCK_START or kind != MASK_KIND or size != row * y * z:
        print("FAIL: record %d: bad header" % index)
        sys.exit(1)
    body_at = entry + 20
    if struct.unpack_from("<I", data, body_at + size)[0] != BLOCK_END:
        print("FAIL: record %d: bad end marker" % index)
        sys.exit(1)
    ids = bytearray()
    for line in range(y * z):
        ids += data[body_at + line * row:body_at + line * row + 2 * x]
    with open(out, "wb") as f:
        f.write(bytes(ids))
    print("block %d %d %d" % (x, y, z))


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2])
    elif sys.argv[1] == "list":
        list_file(sys.argv[2])
    elif sys.argv[1] == "body":
        record_body(sys.argv[2], int(sys.argv[3]), sys.argv[4])
    else:
        print("unknown command " + sys.argv[1])
        sys.exit(2)
