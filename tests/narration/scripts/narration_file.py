#!/usr/bin/python3
"""An independent writer and reader of the narration file layout (".vxn"),
format versions 1 to 5, with nothing but struct.

  narration_file.py write OUT VERSION [INDEX_ENTRIES]
      writes a deterministic narration and prints its dump
  narration_file.py read FILE
      prints the dump of FILE, or "error: ..." and exits 1

Little-endian, no padding. Strings: int32 byte count and the bytes. Buffers:
uint64 length and the bytes. A raster: int32 type, int32 x, y, z, then rows
of x * bytes-per-voxel rounded up to 4 bytes, y * z of them. An index entry's
world state is opaque to the engine; this script frames it as a uint32 length
and the bytes.

The dump is one field per line; bytes and texts are lowercase hex ("-" when
empty), times the hex of their 8 little-endian bytes, so that a C++ test can
print the same text from the record it read or wrote and compare whole lines.
"""
import random
import struct
import sys

BYTES_PER_VOXEL = [1, 2, 4, 2, 4, 8, 3, 6, 12, 4, 8, 16, 4, 8, 12, 16, 2, 4, 6, 8]
NODE = struct.Struct("<10fHii")  # 50 bytes


def hx(data):
    return data.hex() if data else "-"


def time_hex(t):
    return struct.pack("<d", t).hex()


def raster_bytes(kind, x, y, z, rng):
    stride = (x * BYTES_PER_VOXEL[kind] + 3) & ~3
    return bytes(rng.randrange(256) for _ in range(stride * y * z))


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        if n < 0 or self.pos + n > len(self.data):
            raise ValueError("short read of %d bytes at offset %d" % (n, self.pos))
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def unpack(self, fmt):
        s = struct.Struct("<" + fmt)
        return s.unpack(self.take(s.size))

    def count(self):
        (n,) = self.unpack("i")
        if n < 0:
            raise ValueError("negative count %d" % n)
        return n

    def string(self):
        return self.take(self.count())

    def buffer(self):
        (n,) = self.unpack("Q")
        return self.take(n)

    def raster(self):
        kind, x, y, z = self.unpack("4i")
        if not 0 <= kind < len(BYTES_PER_VOXEL) or min(x, y, z) < 0:
            raise ValueError("bad raster header")
        stride = (x * BYTES_PER_VOXEL[kind] + 3) & ~3
        return (kind, x, y, z, self.take(stride * y * z))


def read_index(r, full):
    """A seek index: short entries, or full ones with their drawing lists.
    A repeated time keeps its last entry, as the engine's map does."""
    entries = {}
    for _ in range(r.count()):
        t, = r.unpack("d")
        (state_len,) = r.unpack("I")
        state = r.take(state_len)
        offset, = r.unpack("Q")
        lists = []
        if full:
            for _ in range(r.count()):
                lists.append([NODE.unpack(r.take(NODE.size)) for _ in range(r.count())])
        entries[t] = (state, offset, lists)
    return sorted(entries.items())


def read_thumbnails(r):
    thumbs = {}
    for _ in range(r.count()):
        t, = r.unpack("d")
        thumbs[t] = r.raster()
    return sorted(thumbs.items())


def index_lines(index):
    lines = ["index %d" % len(index)]
    for t, (state, offset, lists) in index:
        lines.append("entry %s %s %d %s" % (time_hex(t), hx(state), offset,
                                             ",".join(str(len(l)) for l in lists) or "-"))
    return lines


def thumbnail_lines(label, thumbs):
    lines = ["%s %d" % (label, len(thumbs))]
    for t, (kind, x, y, z, pixels) in thumbs:
        lines.append("thumb %s %d %d %d %d %s" % (time_hex(t), kind, x, y, z, hx(pixels)))
    return lines


def s_index(entries, full):
    """entries: (time, state bytes, file offset, drawing lists) in the order
    to store; a drawing node is the ten floats, the uint16 and two int32."""
    out = struct.pack("<i", len(entries))
    for t, state, offset, lists in entries:
        out += struct.pack("<d", t) + struct.pack("<I", len(state)) + state + struct.pack("<Q", offset)
        if full:
            out += struct.pack("<i", len(lists))
            for nodes in lists:
                out += struct.pack("<i", len(nodes)) + b"".join(NODE.pack(*node) for node in nodes)
    return out


def parse(data):
    r = Reader(data)
    n = {}
    n["version"], = r.unpack("H")
    n["build"], = r.unpack("I")
    n["projects"] = [r.string() for _ in range(r.count())]
    n["supplementary"] = [r.string() for _ in range(r.count())]
    n["duration"], = r.unpack("i")
    n["recording"] = r.buffer()
    n["preview"] = r.buffer()
    v = n["version"]
    n["audio"] = r.buffer() if v > 1 else None
    n["index"] = []
    n["thumbnails"] = []
    n["tail"] = b""
    if v >= 3:
        tail_start = r.pos
        n["index"] = read_index(r, full=v > 4)
        if v > 3:
            n["thumbnails"] = read_thumbnails(r)
        if n["index"]:
            n["tail"] = data[tail_start:r.pos]
    if r.pos != len(data):
        raise ValueError("%d bytes after the end of the narration" % (len(data) - r.pos))
    return n


def dump(n):
    lines = ["version %d" % n["version"], "build %d" % n["build"]]
    lines.append(" ".join(["projects", str(len(n["projects"]))] + [hx(p) for p in n["projects"]]))
    lines.append(" ".join(["supplementary", str(len(n["supplementary"]))] + [hx(p) for p in n["supplementary"]]))
    lines.append("duration %d" % n["duration"])
    lines.append("recording " + hx(n["recording"]))
    lines.append("preview " + hx(n["preview"]))
    if n["preview"]:
        kind, x, y, z, pixels = Reader(n["preview"]).raster()
        lines.append("previewraster %d %d %d %d %s" % (kind, x, y, z, hx(pixels)))
    lines.append("audio " + ("absent" if n["audio"] is None else hx(n["audio"])))
    lines += index_lines(n["index"])
    lines += thumbnail_lines("thumbnails", n["thumbnails"])
    lines.append("tail " + hx(n["tail"]))
    return "\n".join(lines) + "\n"


def s_string(b):
    return struct.pack("<i", len(b)) + b


def s_buffer(b):
    return struct.pack("<Q", len(b)) + b


def s_raster(kind, x, y, z, pixels):
    return struct.pack("<4i", kind, x, y, z) + pixels


def build(version, index_entries):
    rng = random.Random(version * 1000 + index_entries)
    projects = ["Heart".encode(), "Brain scan \u00fc".encode("utf-8")][: 1 + version % 2]
    supplementary = ["notes/a.pdf".encode()] * (version % 3)
    recording = bytes(rng.randrange(256) for _ in range(300 + version))
    preview = s_raster(6, 5, 3, 1, raster_bytes(6, 5, 3, 1, rng))
    audio = bytes(rng.randrange(256) for _ in range(200))
    out = struct.pack("<HI", version, 1000 + version)
    out += struct.pack("<i", len(projects)) + b"".join(s_string(p) for p in projects)
    out += struct.pack("<i", len(supplementary)) + b"".join(s_string(p) for p in supplementary)
    out += struct.pack("<i", 37 * version) + s_buffer(recording) + s_buffer(preview)
    if version > 1:
        out += s_buffer(audio)
    if version >= 3:
        entries = []
        for e in range(index_entries):
            state = bytes(rng.randrange(256) for _ in range(11 + 7 * e))
            lists = [[[float(k + i) for i in range(10)] + [k, 1, 0] for k in range(l + 1)] for l in range(e)]
            entries.append((0.25 + 1.5 * e, state, 4096 * e + 17, lists))
        out += s_index(entries, full=version > 4)
    if version > 3:
        thumbs = [(0.5, (0, 3, 2, 1)), (2.25, (9, 2, 2, 1))]
        out += struct.pack("<i", len(thumbs))
        for t, (kind, x, y, z) in thumbs:
            out += struct.pack("<d", t) + s_raster(kind, x, y, z, raster_bytes(kind, x, y, z, rng))
    return out


def main(argv):
    if len(argv) >= 4 and argv[1] == "write":
        data = build(int(argv[3]), int(argv[4]) if len(argv) > 4 else 0)
        with open(argv[2], "wb") as f:
            f.write(data)
        sys.stdout.write(dump(parse(data)))
        return 0
    if len(argv) == 3 and argv[1] == "read":
        with open(argv[2], "rb") as f:
            data = f.read()
        try:
            sys.stdout.write(dump(parse(data)))
        except (ValueError, struct.error) as error:
            print("error: %s" % error)
            return 1
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
