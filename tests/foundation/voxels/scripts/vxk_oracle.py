#!/usr/bin/python3
"""Independent reader and writer of mask files (.vxk) and their table
backups (.mib), written from the file layout with struct only.

  vxk_oracle.py check FILE BX BY BZ FRAMES LEVELS K
      prints one JSON line: {"ok": true, ...} with the header, the table,
      every record and the backup, or {"ok": false, "error": ...}.
  vxk_oracle.py write FILE BX BY BZ FRAMES LEVELS K [--mib] [--break WHAT]
                      FRAME:NODE[:outdated] ...
      writes a file whose records hold pattern(frame, node, x, y, z), in
      the order given, and prints {"size": ...}. --break spoils one thing.
"""
import json
import os
import struct
import sys

MAGIC = 0x5EDA8A6D
VERSION = 2
START = 0x75677666
END = 0x46687869
TAG = 0x58444E49


def up4(v):
    return (v + 3) // 4 * 4


def geometry(args):
    bx, by, bz, frames, levels, k = (int(a) for a in args)
    mask = (up4(bx), up4(by), up4(bz))
    per_frame = (k ** (levels + 1) - 1) // (k - 1)
    capacity = 1
    while capacity < per_frame * frames:
        capacity *= 2
    row = (2 * mask[0] + 3) // 4 * 4
    return {"mask": mask, "frames": frames, "levels": levels, "k": k, "perFrame": per_frame,
            "capacity": capacity, "row": row, "body": row * mask[1] * mask[2]}


def pattern(frame, node, x, y, z):
    return (frame * 1000 + node * 31 + x + 3 * y + 5 * z) & 0xFFFF


def body_bytes(g, frame, node):
    mx, my, mz = g["mask"]
    out = bytearray()
    for z in range(mz):
        for y in range(my):
            row = struct.pack("<%dH" % mx, *(pattern(frame, node, x, y, z) for x in range(mx)))
            out += row + b"\0" * (g["row"] - len(row))
    return bytes(out)


def table_bytes(capacity, per_frame, entries, offset):
    return (struct.pack("<iii", capacity, per_frame, capacity) + struct.pack("<%dQ" % capacity, *entries) +
            struct.pack("<QI", offset, TAG))


def check(path, g):
    data = open(path, "rb").read()
    size = len(data)
    if size < 36 + 24:
        return {"ok": False, "error": "short file"}
    magic, version, bx, by, bz, frames, levels, channels, dtype = struct.unpack_from("<iiiiiiiii", data, 0)
    if (magic & 0xFFFFFFFF, version) != (MAGIC, VERSION):
        return {"ok": False, "error": "magic/version"}
    if (bx, by, bz) != g["mask"] or (frames, levels, channels, dtype) != (g["frames"], g["levels"], 1, 1):
        return {"ok": False, "error": "header"}
    (tag,) = struct.unpack_from("<I", data, size - 4)
    if tag != TAG:
        return {"ok": False, "error": "no tag"}
    (offset,) = struct.unpack_from("<Q", data, size - 12)
    if offset < 36 or offset + 24 > size:
        return {"ok": False, "error": "table offset outside the file"}
    capacity, per_frame, count = struct.unpack_from("<iii", data, offset)
    if capacity != g["capacity"] or count != capacity or per_frame != g["perFrame"]:
        return {"ok": False, "error": "table header %d %d %d" % (capacity, per_frame, count)}
    if offset + 12 + 8 * count + 12 != size:
        return {"ok": False, "error": "table length"}
    entries = struct.unpack_from("<%dQ" % count, data, offset + 12)
    (inner_offset,) = struct.unpack_from("<Q", data, offset + 12 + 8 * count)
    if inner_offset != offset:
        return {"ok": False, "error": "table offset field"}
    records = []
    for i, value in enumerate(entries):
        if value < 2:
            continue
        at = value & ~1
        if at < 36 or at + 24 > offset:
            return {"ok": False, "error": "entry %d outside the records" % i}
        start, length, frame, node, kind = struct.unpack_from("<Iiiii", data, at)
        if start != START or length != g["body"] or kind != 2:
            return {"ok": False, "error": "record %d at %d" % (i, at)}
        if frame * per_frame + node != i:
            return {"ok": False, "error": "record %d names %d:%d" % (i, frame, node)}
        if at + 24 + length > offset:
            return {"ok": False, "error": "record %d overlaps the table" % i}
        (end,) = struct.unpack_from("<I", data, at + 20 + length)
        if end != END:
            return {"ok": False, "error": "record %d end marker" % i}
        body = data[at + 20:at + 20 + length]
        records.append({"i": i, "frame": frame, "node": node, "offset": at, "outdated": value & 1,
                        "zero": body.count(0) == len(body),
                        "pattern": body == body_bytes(g, frame, node)})
    result = {"ok": True, "size": size, "indexOffset": offset, "capacity": capacity, "blocksPerFrame": per_frame,
              "entries": {str(i): v for i, v in enumerate(entries) if v}, "records": records}
    mib = os.path.join(os.path.dirname(path), os.path.splitext(os.path.basename(path))[0] + ".mib")
    if os.path.exists(mib):
        backup = open(mib, "rb").read()
        mib_offset, mib_size = struct.unpack_from("<QQ", backup, 0)
        result["mib"] = {"indexOffset": mib_offset, "size": mib_size, "length": len(backup),
                         "tableMatches": backup[16:] == data[offset:]}
    return result


def write(path, g, blocks, with_mib, spoil):
    out = bytearray(struct.pack("<9i", MAGIC, VERSION, *g["mask"], g["frames"], g["levels"], 1, 1))
    if spoil == "magic":
        struct.pack_into("<i", out, 0, 0x6C677876)
    if spoil == "version":
        struct.pack_into("<i", out, 4, 3)
    if spoil == "frames":
        struct.pack_into("<i", out, 20, g["frames"] + 1)
    if spoil == "blocksize":
        struct.pack_into("<i", out, 8, g["mask"][0] + 4)
    entries = [0] * g["capacity"]
    for n, block in enumerate(blocks):
        parts = block.split(":")
        frame, node = int(parts[0]), int(parts[1])
        at = len(out)
        length = g["body"] + (4 if spoil == "bodysize" and n == 0 else 0)
        stored_node = node + 1 if spoil == "node" and n == 0 else node
        body = body_bytes(g, frame, node) + b"\0" * (length - g["body"])
        out += struct.pack("<Iiiii", START, length, frame, stored_node, 2) + body + struct.pack("<I", END)
        entries[frame * g["perFrame"] + node] = at | (1 if len(parts) > 2 else 0)
    offset = len(out)
    if spoil == "entrypast" and blocks:
        first = next(i for i, v in enumerate(entries) if v)
        entries[first] = offset + 4096
    table = bytearray(table_bytes(g["capacity"], g["perFrame"], entries, offset))
    if spoil == "count":
        struct.pack_into("<ii", table, 0, 1 << 29, 1 << 29)
    out += table
    if spoil == "tableoffset":
        struct.pack_into("<Q", out, len(out) - 12, len(out) + 100)
    open(path, "wb").write(out)
    if with_mib:
        mib = os.path.join(os.path.dirname(path), os.path.splitext(os.path.basename(path))[0] + ".mib")
        open(mib, "wb").write(struct.pack("<QQ", offset, len(out)) + bytes(out[offset:]))
    return {"size": len(out), "indexOffset": offset}


def main(argv):
    command, path = argv[1], argv[2]
    g = geometry(argv[3:9])
    if command == "check":
        print(json.dumps(check(path, g)))
        return 0
    rest = argv[9:]
    with_mib = "--mib" in rest
    spoil = None
    if "--break" in rest:
        spoil = rest[rest.index("--break") + 1]
        rest.remove("--break")
        rest.remove(spoil)
    blocks = [a for a in rest if not a.startswith("--")]
    print(json.dumps(write(path, g, blocks, with_mib, spoil)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
