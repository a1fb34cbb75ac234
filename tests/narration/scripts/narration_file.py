#!/usr/bin/python3
"""An independent writer and reader of the narration file layout (".vxn"),
format versions 1 to 5, with nothing but struct.

  narration_file.py write OUT VERSION [INDEX_ENTRIES]
      writes a deterministic narration and prints its dump
  narration_file.py read FILE
      prints the dump of FILE, or "error: ..." and exits 1
  narration_file.py swap IN OUT NAME
      retargets IN to the project NAME, writes OUT and prints its dump
  narration_file.py projects FILE | files FILE
      the sorted names of the OpenedProject / SupplementalImage items

Little-endian, no padding. Strings: int32 byte count and the bytes. Buffers:
uint64 length and the bytes. A raster: int32 type, int32 x, y, z, then rows
of x * bytes-per-voxel rounded up to 4 bytes, y * z of them. An index
entry's world state is the room state's stored form, framed and built with
the world-state model (tests/statesync/scripts/worldstate_model.py); the
packet stream's items are built and stepped over with that model's table of
state types (the types whose payloads this script can measure).

The dump is one field per line; bytes and texts are lowercase hex ("-" when
empty), times the hex of their 8 little-endian bytes, so that a C++ test can
print the same text from the record it read or wrote and compare whole lines.
"""
import os
import random
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "statesync", "scripts"))
import worldstate_model as wm  # noqa: E402

TYPE_BY_ID = {t[0]: t for t in wm.STATE_TYPES}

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
        state = read_state(r)
        offset, = r.unpack("Q")
        lists = []
        if full:
            for _ in range(r.count()):
                lists.append([NODE.unpack(r.take(NODE.size)) for _ in range(r.count())])
        entries[t] = (state, offset, lists)
    return sorted(entries.items())


def skip_block(r):
    """Steps over the block's fields of its layout version; the version."""
    version = None
    for threshold, names in wm.GROUPS:
        if version is not None and version < threshold:
            continue
        for name in names:
            _, _, fmt, count, _ = wm.FIELD[name]
            data = r.take(9 * count if name == "ConfettiBuffer" else wm.entry_size(fmt) * count)
            if name == "layoutVersion":
                version, = struct.unpack("<i", data)
    return version


def read_state(r):
    """The bytes of one stored world state: the block's fields of its layout
    version, the state buffer (1 to 31 sections), from version 31 the image."""
    start = r.pos
    version = skip_block(r)
    sections, = r.unpack("Q")
    if not 1 <= sections <= 31:
        raise ValueError("a world state of %d sections" % sections)
    starts = r.unpack("%dQ" % sections)
    length, = r.unpack("Q")
    if any(a > b for a, b in zip(starts, starts[1:])) or starts[-1] > length:
        raise ValueError("world state sections out of order")
    r.take(length)
    if version > 30:
        r.string()
        r.buffer()
    return r.data[start:r.pos]


def split_state(state):
    """(bytes before the buffer, starts, content, bytes after it)."""
    r = Reader(state)
    skip_block(r)
    head = state[:r.pos]
    sections, = r.unpack("Q")
    starts = list(r.unpack("%dQ" % sections))
    length, = r.unpack("Q")
    content = r.take(length)
    return head, starts, content, state[r.pos:]


def join_state(head, starts, content, tail):
    return head + struct.pack("<Q", len(starts)) + b"".join(struct.pack("<Q", x) for x in starts) + \
        struct.pack("<Q", len(content)) + content + tail


def state_section(state, section):
    _, starts, content, _ = split_state(state)
    end = starts[section + 1] if section + 1 < len(starts) else len(content)
    return content[starts[section]:end]


def retarget_state(state, name):
    head, starts, content, tail = split_state(state)
    end = starts[1] if len(starts) > 1 else len(content)
    new = wm.enc_str(name)
    diff = len(new) - (end - starts[0])
    content = content[:starts[0]] + new + content[end:]
    starts = [starts[0]] + [x + diff for x in starts[1:]]
    return join_state(head, starts, content, tail)


# ---- Packets -----------------------------------------------------------------
FIXED = {"slot": 4, "node": 50, "whiteboard": 36, "maskstroke": 84, "meshmatrix": 64}


def item_end(packet, pos):
    """Where the item at `pos` ends; ValueError for a type this script cannot
    measure or one that no processor has."""
    r = Reader(packet)
    r.pos = pos
    type_id, = r.unpack("I")
    if type_id not in TYPE_BY_ID:
        raise ValueError("unknown item type %d" % type_id)
    for field in TYPE_BY_ID[type_id][3]:
        if field in FIXED:
            r.take(FIXED[field])
        elif field in ("text", "meshname"):
            r.string()
        elif field == "samples":
            n, = r.unpack("I")
            r.take(n)
        elif field == "image":
            r.buffer()
        elif field == "planes":
            r.take(16 * r.count())
        elif field.startswith("section:"):
            kind = wm.SECTIONS[int(field[8:])][0]
            if kind == "string":
                r.string()
            elif kind == "strings":
                for _ in range(r.count()):
                    r.string()
            else:
                raise ValueError("cannot measure item type %d" % type_id)
        elif field == "65s":
            r.take(65)
        else:
            r.take(struct.calcsize("<" + field))
    return r.pos


def records(stream, start=0):
    """(start, time, packet) of every record from `start` to the end."""
    r = Reader(stream)
    r.pos = start
    while r.pos < len(stream):
        at = r.pos
        t, = r.unpack("d")
        n, = r.unpack("I")
        yield at, t, r.take(n)


def items(packet):
    pos = 0
    while pos < len(packet):
        end = item_end(packet, pos)
        yield struct.unpack_from("<I", packet, pos)[0], packet[pos:end]
        pos = end


def replays(stream, offset):
    try:
        for _, _, packet in records(stream, offset):
            for _ in items(packet):
                pass
    except ValueError:
        return False
    return True


def names_of(stream, type_id):
    out = set()
    for _, _, packet in records(stream):
        for t, item in items(packet):
            if t == type_id:
                out.add(Reader(item[4:]).string())
    return sorted(out)


PACKET_TYPES = ["UserColors", "UserAvatarVersions", "UserAudioBufferMeans", "UserAudioBuffer", "OpenedProject",
                "UserAvatarURLs", "DrawingPoints", "SupplementalImage", "HeadTransform", "IsRoomOn", "SkyboxID",
                "UserNames"]


def packet_stream(rng, count, projects, files):
    """`count` records of one to three items; every third record opens a
    project, and neighbours share their time now and then."""
    out, starts, t = b"", [], 0.0
    for k in range(count):
        packet = b""
        for i in range(1 + k % 3):
            name = PACKET_TYPES[(k * 5 + i * 7) % len(PACKET_TYPES)]
            choices = {"slot": rng.randrange(4)}
            if i == 0 and k % 3 == 0:
                name = "OpenedProject"
                choices["value"] = wm.enc_str(projects[(k // 3) % len(projects)])
            if name == "SupplementalImage":
                choices["text"] = files[k % len(files)]
                choices["image"] = bytes(rng.randrange(256) for _ in range(rng.randrange(40)))
            if name == "UserAudioBuffer":
                choices["n"] = 64
            item, _ = wm.make_item(rng, name, **choices)
            packet += item
        starts.append(len(out))
        out += struct.pack("<dI", t, len(packet)) + packet
        if k % 4 != 1:
            t += 0.5
    return out, starts


def snapshot(rng, project, image=False):
    model = wm.Model()
    model.sections[0] = wm.enc_str(project)
    model.sections[11] = wm.g_strings32(rng)
    model.sections[21] = wm.g_string(rng)
    if image:
        model.image_name = b"slide.png"
        model.image = bytes(rng.randrange(256) for _ in range(23))
    return wm.stored_form(model)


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
        lines.append("nodes " + (hx(b"".join(NODE.pack(*node) for l in lists for node in l))))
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
        out += struct.pack("<d", t) + state + struct.pack("<Q", offset)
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
    if v >= 3:
        n["index"] = read_index(r, full=v > 4)
        if v > 3:
            n["thumbnails"] = read_thumbnails(r)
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
    recording, starts = packet_stream(rng, 6 + 2 * index_entries, projects, [b"a.png", b"b.pdf"])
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
            state = snapshot(rng, projects[e % len(projects)], image=e == 1)
            lists = [[[float(k + i) for i in range(10)] + [k, 1, 0] for k in range(l + 1)] for l in range(e)]
            entries.append((0.25 + 1.5 * e, state, starts[2 * e], lists))
        out += s_index(entries, full=version > 4)
    if version > 3:
        thumbs = [(0.5, (0, 3, 2, 1)), (2.25, (9, 2, 2, 1))]
        out += struct.pack("<i", len(thumbs))
        for t, (kind, x, y, z) in thumbs:
            out += struct.pack("<d", t) + s_raster(kind, x, y, z, raster_bytes(kind, x, y, z, rng))
    return out


def serialise(n):
    v = n["version"]
    out = struct.pack("<HI", v, n["build"])
    out += struct.pack("<i", len(n["projects"])) + b"".join(s_string(p) for p in n["projects"])
    out += struct.pack("<i", len(n["supplementary"])) + b"".join(s_string(p) for p in n["supplementary"])
    out += struct.pack("<i", n["duration"]) + s_buffer(n["recording"]) + s_buffer(n["preview"])
    if v > 1:
        out += s_buffer(n["audio"])
    if v >= 3:
        out += s_index([(t, state, offset, lists) for t, (state, offset, lists) in n["index"]], full=v > 4)
    if v > 3:
        out += struct.pack("<i", len(n["thumbnails"]))
        for t, raster in n["thumbnails"]:
            out += struct.pack("<d", t) + s_raster(*raster)
    return out


def swap(n, name):
    """Every OpenedProject item and snapshot names `name`; each offset moves
    by the size changes of the records that start before it."""
    stream, changes, replaced = b"", [], set()
    for start, t, packet in records(n["recording"]):
        new = b""
        for type_id, item in items(packet):
            if type_id == 500:
                replaced.add(Reader(item[4:]).string())
                new += struct.pack("<I", 500) + s_string(name)
            else:
                new += item
        if len(new) != len(packet):
            changes.append((start, len(new) - len(packet)))
        stream += struct.pack("<dI", t, len(new)) + new
    n["recording"] = stream
    n["index"] = [(t, (retarget_state(state, name), offset + sum(c for s, c in changes if s < offset), lists))
                  for t, (state, offset, lists) in n["index"]]
    n["projects"] = [name] + [p for p in n["projects"] if p not in replaced]
    return n


def main(argv):
    if len(argv) == 5 and argv[1] == "swap":
        with open(argv[2], "rb") as f:
            n = swap(parse(f.read()), argv[4].encode())
        data = serialise(n)
        with open(argv[3], "wb") as f:
            f.write(data)
        sys.stdout.write(dump(parse(data)))
        for t, (state, offset, _) in n["index"]:
            print("replay %d %s %s" % (offset, "ok" if replays(n["recording"], offset) else "bad",
                                       hx(state_section(state, 0))))
        return 0
    if len(argv) == 3 and argv[1] in ("projects", "files"):
        with open(argv[2], "rb") as f:
            n = parse(f.read())
        names = names_of(n["recording"], 500 if argv[1] == "projects" else 700)
        print(" ".join([argv[1], str(len(names))] + [hx(x) for x in names]))
        return 0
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
