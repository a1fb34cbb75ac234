#!/usr/bin/python3
"""Independent reader and writer of the native volume container (".vxg" volume
files and ".vxk" mask files), written from the container's byte tables.

  volume_oracle.py check MANIFEST.json   parse a file and compare every field
                                         with the manifest; exit 0 when equal
  volume_oracle.py write KIND OUT        write a small valid file (KIND is
                                         "volume" or "mask") for the engine
  volume_oracle.py records FILE          list the records the table names:
                                         "entry frame path offset c u"
  volume_oracle.py hash FILE S1 S2 S3 S4  print the project hash of an
                                         unsigned file (four XXH64 values
                                         with the seeds S1..S4, base 10)
  volume_oracle.py corrupt FILE OFFSET WHAT
                                         damage the record at OFFSET in place
                                         (WHAT is "start" or "lz4")

The manifest gives each block's raster bytes either inline ("data", hex) or
as a range ("data_at", "data_len") of the raw file named by "data_file".
"stored" may be null when either body encoding is acceptable. With "packed"
false the records are found through the table only (a file grown after it
was finished may hold unused bytes between records); they must still lie
between the headers and the table without overlapping.
"""
import json
import struct
import sys

import lz4.block
import xxhash

IO_MAGIC_INT = 0x6C677876
IO_MAGIC_INT_MASK = 0x5EDA8A6D
BLOCK_START = 0x75677666
BLOCK_END = 0x46687869
INDX = b"INDX"


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def blocks_per_frame(levels):
    return (8 ** (levels + 1) - 1) // 7


def table_size(count):
    size = 1
    while size < count:
        size *= 2
    return 0 if count == 0 else size


def parse(data, packed=True):
    """Everything the file says, read only from the tables' offsets."""
    if len(data) < 36:
        fail("file shorter than its headers")
    magic, version = struct.unpack_from("<II", data, 0)
    main = list(struct.unpack_from("<7i", data, 8))
    if data[-4:] != INDX:
        fail("tail is not INDX")
    (table_offset,) = struct.unpack_from("<Q", data, len(data) - 12)
    size, bpf, n = struct.unpack_from("<iii", data, table_offset)
    offsets = list(struct.unpack_from("<%dQ" % n, data, table_offset + 12))
    own_offset, word = struct.unpack_from("<QI", data, table_offset + 12 + 8 * n)
    if table_offset + 24 + 8 * n != len(data):
        fail("table of %d entries at %d does not end the file of %d bytes" % (n, table_offset, len(data)))
    if own_offset != table_offset or word != 0x58444E49:
        fail("table's own offset/word disagree with the tail")
    records = {}
    if packed:
        # The records between the headers and the table, packed without gaps.
        pos = 36
        while pos < table_offset:
            records[pos], length = read_record(data, pos, table_offset)
            pos += length
        if pos != table_offset:
            fail("records overrun the table: %d != %d" % (pos, table_offset))
    else:
        # Every record the table names, inside the record area, none
        # overlapping another.
        named = sorted(set(o for o in offsets if o > 1))
        previous_end = 36
        for pos in named:
            if pos < previous_end:
                fail("record at %d overlaps the one before (ending at %d)" % (pos, previous_end))
            records[pos], length = read_record(data, pos, table_offset)
            previous_end = pos + length
    return {
        "magic": magic, "version": version, "main": main, "table_offset": table_offset,
        "size": size, "bpf": bpf, "n": n, "offsets": offsets, "records": records,
        "table": data[table_offset:],
    }


def read_record(data, pos, limit):
    """The record at pos, which must end at or before limit, and its length."""
    if pos + 24 > limit:
        fail("record at %d runs past %d" % (pos, limit))
    start, rsize, timepoint, path, kind = struct.unpack_from("<Iiiii", data, pos)
    if start != BLOCK_START:
        fail("no BlockStart at %d" % pos)
    if not 1 <= rsize <= 2 ** 30:
        fail("bad size %d at %d" % (rsize, pos))
    if pos + 24 + rsize > limit:
        fail("record of %d body bytes at %d runs past %d" % (rsize, pos, limit))
    body = data[pos + 20:pos + 20 + rsize]
    (end,) = struct.unpack_from("<I", data, pos + 20 + rsize)
    if end != BLOCK_END:
        fail("no BlockEnd after the record at %d" % pos)
    return (timepoint, path, kind, body), 24 + rsize


def block_raster(manifest, block, raw):
    if "data" in block:
        return bytes.fromhex(block["data"])
    at, length = block["data_at"], block["data_len"]
    if at + length > len(raw):
        fail("data range %d+%d outside the data file" % (at, length))
    return raw[at:at + length]


def decode_volume_body(body):
    c, u = struct.unpack_from("<ii", body, 0)
    if c == -1:
        if len(body) != u + 8:
            fail("stored body length %d for %d bytes" % (len(body), u))
        return body[8:], True
    if len(body) != c + 8 or c >= u:
        fail("compressed body: c=%d u=%d length=%d" % (c, u, len(body)))
    return lz4.block.decompress(body[8:], uncompressed_size=u), False


def check(manifest_path):
    with open(manifest_path) as f:
        m = json.load(f)
    with open(m["file"], "rb") as f:
        data = f.read()
    p = parse(data, m.get("packed", True))
    raw = b""
    if "data_file" in m:
        with open(m["data_file"], "rb") as f:
            raw = f.read()
    if "index_offset" in m and p["table_offset"] != m["index_offset"]:
        fail("table at %d, expected %d" % (p["table_offset"], m["index_offset"]))
    mask = m["mask"]
    if p["magic"] != (IO_MAGIC_INT_MASK if mask else IO_MAGIC_INT):
        fail("magic %x" % p["magic"])
    if data[0:4] != (bytes.fromhex("6D8ADA5E") if mask else b"vxgl"):
        fail("magic bytes %s" % data[0:4].hex())
    if p["version"] != m["version"]:
        fail("version %x != %x" % (p["version"], m["version"]))
    if p["main"] != m["main"]:
        fail("main header %s != %s" % (p["main"], m["main"]))
    frames, levels = m["main"][3], m["main"][4]
    bpf = blocks_per_frame(levels)
    if p["bpf"] != bpf:
        fail("blocks per frame %d != %d" % (p["bpf"], bpf))
    if p["size"] != table_size(frames * bpf) or p["n"] != p["size"]:
        fail("table size %d / n %d for %d blocks" % (p["size"], p["n"], frames * bpf))
    expected = {}
    for b in m["blocks"]:
        expected[b["frame"] * bpf + b["path"]] = b
    used = set()
    for i, entry in enumerate(p["offsets"]):
        offset = entry & ~1 if mask else entry
        if i not in expected:
            if offset != 0:
                fail("entry %d holds %d, expected none" % (i, entry))
            continue
        b = expected[i]
        if offset not in p["records"]:
            fail("entry %d names %d, which is not a record" % (i, offset))
        used.add(offset)
        timepoint, path, kind, body = p["records"][offset]
        if (timepoint, path) != (b["record_frame"], b["path"]):
            fail("entry %d: record names frame %d path %d" % (i, timepoint, path))
        if kind != (2 if mask else 0):
            fail("entry %d: kind %d" % (i, kind))
        raster = block_raster(m, b, raw)
        if mask:
            if body != raster:
                fail("mask body of entry %d differs" % i)
        else:
            decoded, stored = decode_volume_body(body)
            if decoded != raster:
                fail("body of entry %d decodes to other bytes" % i)
            if b.get("stored") is not None and stored != b["stored"]:
                fail("entry %d stored=%s, expected %s" % (i, stored, b["stored"]))
            # Stored only when LZ4 does not make the raster strictly smaller.
            if stored and len(lz4.block.compress(raster, store_size=False)) < len(raster):
                fail("entry %d stored raw although LZ4 shrinks it" % i)
    if used != set(p["records"]):
        fail("records no entry names: %s" % sorted(set(p["records"]) - used))
    if "hash" in m:
        got = project_hash(data, p, [int(s) for s in m["hash_seeds"]])
        if got != [int(s) for s in m["hash"]]:
            fail("project hash %s != %s" % (got, m["hash"]))
    print("ok %d records" % len(p["records"]))


# --- writer -----------------------------------------------------------------

def content(frame, path, size):
    """The raster bytes the engine's test expects for (frame, path)."""
    if path % 2 == 0:
        return bytes(((j // 8) + path + 3 * frame) & 0xFF for j in range(size))
    x = 12345 + 977 * path + 31 * frame
    out = bytearray()
    for _ in range(size):
        x = (x * 1103515245 + 12345) % 2 ** 31
        out.append((x >> 16) & 0xFF)
    return bytes(out)


def write(kind, out):
    mask = kind == "mask"
    # 8 x 4 x 2 voxels of one 16-bit channel: rows of 16 bytes, 128 bytes.
    bx, by, bz, frames, levels = 8, 4, 2, 2, 1
    raster_size = ((bx * 2 + 3) // 4 * 4) * by * bz
    bpf = blocks_per_frame(levels)
    size = table_size(frames * bpf)
    out_bytes = bytearray()
    out_bytes += struct.pack("<II", IO_MAGIC_INT_MASK if mask else IO_MAGIC_INT, 0 if mask else 2)
    out_bytes += struct.pack("<7i", bx, by, bz, frames, levels, 1, 1)
    offsets = [0] * size
    # Frame 0 in a shuffled order; frame 1 repeats frame 0's records.
    for path in [5, 0, 8, 3, 1, 7, 2, 6, 4]:
        raster = content(0, path, raster_size)
        if mask:
            body = raster
        else:
            packed = lz4.block.compress(raster, store_size=False)
            if len(packed) < len(raster):
                body = struct.pack("<ii", len(packed), len(raster)) + packed
            else:
                body = struct.pack("<ii", -1, len(raster)) + raster
        offsets[path] = len(out_bytes)
        out_bytes += struct.pack("<Iiiii", BLOCK_START, len(body), 0, path, 2 if mask else 0)
        out_bytes += body + struct.pack("<I", BLOCK_END)
    for path in range(bpf):
        offsets[bpf + path] = offsets[path]
    if mask:
        # The editor's state flag in bit 0 of some entries.
        for path in (1, 4):
            offsets[path] |= 1
    table_offset = len(out_bytes)
    out_bytes += struct.pack("<iii", size, bpf, size)
    out_bytes += struct.pack("<%dQ" % size, *offsets)
    out_bytes += struct.pack("<Q", table_offset) + INDX
    with open(out, "wb") as f:
        f.write(out_bytes)


# --- record listing and damage, for the engine's reading tests --------------

def records(path):
    """One line per table entry that names a record: entry, the record's
    frame and path, its offset, and the body's size prefix c and u."""
    with open(path, "rb") as f:
        data = f.read()
    p = parse(data, packed=False)
    for i, offset in enumerate(p["offsets"]):
        if offset == 0:
            continue
        timepoint, rpath, _, body = p["records"][offset]
        c, u = struct.unpack_from("<ii", body, 0)
        print("%d %d %d %d %d %d" % (i, timepoint, rpath, offset, c, u))


def project_hash(data, p, seeds):
    """The four XXH64 values: first header (signing flags cleared), main
    header, the table as stored, the body of the first table entry."""
    first = struct.pack("<II", p["magic"], p["version"] & ~0x70000)
    first_body = p["records"][p["offsets"][0]][3]
    return [xxhash.xxh64(first, seed=seeds[0]).intdigest(),
            xxhash.xxh64(data[8:36], seed=seeds[1]).intdigest(),
            xxhash.xxh64(p["table"], seed=seeds[2]).intdigest(),
            xxhash.xxh64(first_body, seed=seeds[3]).intdigest()]


def print_hash(path, seeds):
    with open(path, "rb") as f:
        data = f.read()
    p = parse(data, packed=False)
    print(" ".join(str(v) for v in project_hash(data, p, [int(s) for s in seeds])))


def corrupt(path, offset, what):
    """"start" flips the first byte of the record's BlockStart marker; "lz4"
    flips the first byte of its LZ4 block whose change keeps the block from
    decoding to its stated size (checked with the lz4 library)."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    if what == "start":
        data[offset] ^= 0xFF
    elif what == "lz4":
        body_at = offset + 20
        c, u = struct.unpack_from("<ii", data, body_at)
        if c == -1:
            fail("record at %d is stored, not compressed" % offset)
        for k in range(body_at + 8, body_at + 8 + c):
            data[k] ^= 0xFF
            try:
                decoded = lz4.block.decompress(bytes(data[body_at + 8:body_at + 8 + c]), uncompressed_size=u)
                intact = len(decoded) == u
            except lz4.block.LZ4BlockError:
                intact = False
            if not intact:
                break
            data[k] ^= 0xFF
        else:
            fail("no single byte change breaks the LZ4 block at %d" % offset)
    else:
        fail("unknown damage " + what)
    with open(path, "wb") as f:
        f.write(data)
    print("damaged")


if __name__ == "__main__":
    if sys.argv[1] == "check":
        check(sys.argv[2])
    elif sys.argv[1] == "write":
        write(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "records":
        records(sys.argv[2])
    elif sys.argv[1] == "hash":
        print_hash(sys.argv[2], sys.argv[3:7])
    elif sys.argv[1] == "corrupt":
        corrupt(sys.argv[2], int(sys.argv[3]), sys.argv[4])
    else:
        fail("unknown mode")
