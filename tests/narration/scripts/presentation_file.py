#!/usr/bin/python3
"""An independent writer and reader of the presentation file layout (".vxp"),
format versions 0 to 5, with nothing but struct (and the narration pieces of
narration_file.py, which the presentation's narrations embed).

  presentation_file.py write OUT VERSION [--word HEX] [--seek N] [--modules N]
                             [--lie FIELD] [--narrations N] [--voice 1]
      writes a deterministic presentation and prints its dump. --word stores
      another version word (bit 15 set over a plain body is what a deciphered
      stream holds); --seek gives the second narration N seek-index entries
      (format 4 and later); --modules stores N learning modules (format 3 and
      later); --lie replaces one count or length by a value that the file
      cannot hold (see LIES) and prints nothing. --narrations stores N
      narrations instead of 2; --voice 1 makes each recording a playable
      stream: narration k holds k + 2 records 0.5 s apart, each one voice
      block of the narrator (user 0) whose samples are all k + 1.
  presentation_file.py read FILE
      prints the dump of FILE, or "error: ..." and exits 1
  presentation_file.py offsets FILE
      prints "header N" and "preview N": where the header and the preview end

Layout: version word (uint16), build (uint32), title, author, creation date,
description (strings), tags (string list), preview (buffer), projects (int32
count; name, hash, url), files (int32 count; name, int32 format, buffer),
narrations (int32 count; records by version, below), then from version 3 on
learning modules (int32 count; records) and the play order (int32 count;
int32 item types). Bits 0 to 14 of the word select the layout, "5" meaning
5 and later.

Narration record: name, int32 duration, recording buffer; from version 2 the
thumbnail buffer; from version 4 the audio buffer, the seek index (short
entries in 4, full in 5 and later, as narration_file.py frames them), a
uint16 narration format version and the thumbnail map.

A learning module is an int32 version, a name and an int32 exercise count,
then per exercise an int32 type, an int32 version and a body that this
script frames as a uint32 length and the bytes (the engine cannot read
exercises). Module m of --modules holds m exercises, so the first has none.

The dump is one field per line, in the form of narration_file.py. A file
whose learning modules hold exercises also prints the bytes from the module
count on as "tail" (what a reader that cannot parse exercises keeps); other
files print "tail -".
"""
import os
import random
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from narration_file import (Reader, hx, index_lines, raster_bytes, read_index, read_thumbnails, s_index,  # noqa: E402
                            s_raster, s_string, snapshot, thumbnail_lines)

FORMATS = 6  # PNG, JPEG, PDF, VXC, MP4, Unknown
ITEM_TYPES = 2  # narration, learning module
HUGE_COUNT = 0x7FFFFFFF
HUGE_LENGTH = 1 << 63
LIES = ["title", "tags", "preview", "projects", "files", "format", "file", "narrations",
        "recording", "thumbnails", "order", "itemtype"]


def layout(word):
    return min(word & 0x7FFF, 5)


def read_narration(r, v):
    n = {"name": r.string()}
    n["duration"], = r.unpack("i")
    n["recording"] = r.buffer()
    n["thumbnail"] = r.buffer() if v >= 2 else None
    n["audio"] = None
    n["index"] = []
    n["formatversion"] = 1
    n["thumbs"] = []
    if v >= 4:
        n["audio"] = r.buffer()
        n["index"] = read_index(r, full=v >= 5)
        n["formatversion"], = r.unpack("H")
        n["thumbs"] = read_thumbnails(r)
    return n


def read_module(r):
    version, = r.unpack("i")
    name = r.string()
    exercises = []
    for _ in range(r.count()):
        kind, ex_version, body_len = r.unpack("iiI")
        exercises.append((kind, ex_version, r.take(body_len)))
    return (version, name, exercises)


def read_header(r):
    p = {}
    p["word"], = r.unpack("H")
    p["build"], = r.unpack("I")
    for field in ("title", "author", "date", "description"):
        p[field] = r.string()
    return p


def parse(data):
    r = Reader(data)
    p = read_header(r)
    v = layout(p["word"])
    p["tags"] = [r.string() for _ in range(r.count())]
    p["preview"] = r.buffer()
    p["projects"] = [(r.string(), r.string(), r.string()) for _ in range(r.count())]
    p["files"] = []
    for _ in range(r.count()):
        name = r.string()
        fmt, = r.unpack("i")
        if not 0 <= fmt < FORMATS:
            raise ValueError("unknown file format %d" % fmt)
        p["files"].append((name, fmt, r.buffer()))
    p["narrations"] = [read_narration(r, v) for _ in range(r.count())]
    p["modules"] = None
    p["order"] = None
    modules_start = r.pos
    if v >= 3:
        p["modules"] = [read_module(r) for _ in range(r.count())]
        p["order"] = [r.unpack("i")[0] for _ in range(r.count())]
        if any(not 0 <= t < ITEM_TYPES for t in p["order"]):
            raise ValueError("unknown item type in %r" % p["order"])
    if r.pos != len(data):
        raise ValueError("%d bytes after the end of the presentation" % (len(data) - r.pos))
    opaque = any(exercises for _, _, exercises in p["modules"] or [])
    p["tail"] = data[modules_start:] if opaque else b""
    return p


def dump(p):
    lines = ["version %d" % p["word"], "build %d" % p["build"]]
    for field in ("title", "author", "date", "description"):
        lines.append("%s %s" % (field, hx(p[field])))
    lines.append(" ".join(["tags", str(len(p["tags"]))] + [hx(t) for t in p["tags"]]))
    lines.append("preview " + hx(p["preview"]))
    lines.append("projects %d" % len(p["projects"]))
    for name, digest, url in p["projects"]:
        lines.append("project %s %s %s" % (hx(name), hx(digest), hx(url)))
    lines.append("files %d" % len(p["files"]))
    for name, fmt, content in p["files"]:
        lines.append("file %s %d %s" % (hx(name), fmt, hx(content)))
    lines.append("narrations %d" % len(p["narrations"]))
    for n in p["narrations"]:
        lines.append("narration %s %d %d" % (hx(n["name"]), n["duration"], n["formatversion"]))
        lines.append("recording " + hx(n["recording"]))
        for field in ("thumbnail", "audio"):
            lines.append("%s %s" % (field, "absent" if n[field] is None else hx(n[field])))
        lines += index_lines(n["index"])
        lines += thumbnail_lines("thumbs", n["thumbs"])
    if p["modules"] is None:
        lines.append("modules absent")
    else:
        lines.append("modules %d" % len(p["modules"]))
        for version, name, exercises in p["modules"]:
            lines.append("module %d %s %d" % (version, hx(name), len(exercises)))
    if p["order"] is None:
        lines.append("order absent")
    else:
        lines.append(" ".join(["order", str(len(p["order"]))] + [str(t) for t in p["order"]]))
    lines.append("tail " + hx(p["tail"]))
    return "\n".join(lines) + "\n"


class Writer:
    """Builds the bytes field by field; `lie` swaps one field's count or
    length for a value the file cannot hold, the rest left as it was."""

    def __init__(self, lie):
        self.out = b""
        self.lie = lie

    def count(self, field, n):
        self.out += struct.pack("<i", HUGE_COUNT if self.lie == field else n)

    def buffer(self, field, data):
        self.out += struct.pack("<Q", HUGE_LENGTH if self.lie == field else len(data)) + data

    def string(self, data):
        self.out += s_string(data)


def seek_entries(v, entries, rng):
    index = []
    for e in range(entries):
        state = snapshot(rng, b"Heart" if e % 2 == 0 else b"Lung", image=e == 1)
        lists = [[[float(k - i) / 4 for i in range(10)] + [k, 2, -1] for k in range(l + 1)] for l in range(e + 1)]
        index.append((1.0 + 2.5 * e, state, 512 * e + 3, lists))
    return s_index(index, full=v >= 5)


def voice_stream(k):
    block = struct.pack("<Iidi", 400, 0, 1.25, 2708) + struct.pack("<h", k + 1) * 1354
    return b"".join(struct.pack("<dI", 0.5 * r, len(block)) + block for r in range(k + 2))


def write_narration(w, v, k, seek, rng, voice=False):
    w.string(("Scene %d \u00e9" % k).encode("utf-8"))
    w.out += struct.pack("<i", 41 * k - 7)
    w.buffer("recording", voice_stream(k) if voice else bytes(rng.randrange(256) for _ in range(150 + 13 * k)))
    if v >= 2:
        thumbnail = s_raster(6, 3, 2, 1, raster_bytes(6, 3, 2, 1, rng)) if k % 2 == 0 else b""
        w.buffer("thumbnail", thumbnail)
    if v >= 4:
        w.buffer("audio", b"RIFF" + bytes(rng.randrange(256) for _ in range(60 + k)))
        w.out += seek_entries(v, seek, rng)
        w.out += struct.pack("<H", 3 + 2 * k)
        thumbs = sorted([(0.75, (0, 3, 2, 1)), (-4.5, (9, 1, 2, 1))][: k + 1])  # ascending time
        w.count("thumbnails", len(thumbs))
        for t, (kind, x, y, z) in thumbs:
            w.out += struct.pack("<d", t) + s_raster(kind, x, y, z, raster_bytes(kind, x, y, z, rng))


def write_module(w, m, rng):
    w.out += struct.pack("<i", 2 + m)
    w.string(("Quiz %d" % m).encode())
    w.out += struct.pack("<i", m)
    for e in range(m):
        body = bytes(rng.randrange(256) for _ in range(7 + e))
        w.out += struct.pack("<iiI", 3 + e, 1, len(body)) + body


def build(version, word, seek, modules, lie, narrations=2, voice=False):
    # The seed of the two-narration files stays what it was: other tests
    # compare their bytes.
    rng = random.Random(version * 97 + seek * 7 + modules + 1009 * (narrations - 2))
    v = layout(word)
    w = Writer(lie)
    w.out += struct.pack("<HI", word, 20000 + version)
    w.out += struct.pack("<i", HUGE_COUNT) if lie == "title" else s_string(b"Cells & \xc3\xa9tudes %d" % version)
    for text in (b"Dr. Ada", b"2024-03-05T14:07:09Z", b"About\nthe \0cell"[: 6 + version]):
        w.string(text)
    tags = [b"biology", b"", b"micro \xc3\xbc"][: 1 + version % 3]
    w.count("tags", len(tags))
    for t in tags:
        w.string(t)
    w.buffer("preview", s_raster(9, 2, 2, 1, raster_bytes(9, 2, 2, 1, rng)) if version != 1 else b"")
    projects = [(b"Heart", b"ab12" * 8, b"https://example.org/heart.vxg"), (b"Lung", b"", b"")]
    w.count("projects", len(projects))
    for project in projects:
        for text in project:
            w.string(text)
    files = [(b"slides.pdf", 2), (b"card.vxc", 3), (b"clip", 5)][: 2 + version % 2]
    w.count("files", len(files))
    for i, (name, fmt) in enumerate(files):
        w.string(name)
        w.out += struct.pack("<i", 99 if lie == "format" else fmt)
        w.buffer("file", bytes(rng.randrange(256) for _ in range(20 * i)))
    w.count("narrations", narrations)
    for k in range(narrations):
        write_narration(w, v, k, seek if k == 1 else 0, rng, voice)
    if v >= 3:
        w.out += struct.pack("<i", modules)
        for m in range(modules):
            write_module(w, m, rng)
        order = [0, 1] * modules + [0] * (narrations - modules) if modules <= narrations else [1] * modules
        if lie == "itemtype":
            order[-1] = 7
        w.count("order", len(order))
        w.out += b"".join(struct.pack("<i", t) for t in order)
    return w.out


def offsets(data):
    r = Reader(data)
    read_header(r)
    header_end = r.pos
    for _ in range(r.count()):
        r.string()
    r.buffer()
    return "header %d\npreview %d\n" % (header_end, r.pos)


def main(argv):
    if len(argv) >= 4 and argv[1] == "write":
        version = int(argv[3])
        options = dict(zip(argv[4::2], argv[5::2]))
        word = int(options.get("--word", str(version)), 0)
        lie = options.get("--lie")
        if lie is not None and lie not in LIES:
            sys.stderr.write("unknown lie %s\n" % lie)
            return 2
        data = build(version, word, int(options.get("--seek", "0")), int(options.get("--modules", "0")), lie,
                     int(options.get("--narrations", "2")), options.get("--voice", "0") == "1")
        with open(argv[2], "wb") as f:
            f.write(data)
        if lie is None:
            sys.stdout.write(dump(parse(data)))
        return 0
    show = {"read": lambda data: dump(parse(data)), "offsets": offsets}.get(argv[1] if len(argv) == 3 else None)
    if show is None:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[2], "rb") as f:
        data = f.read()
    try:
        text = show(data)
    except (ValueError, struct.error) as error:
        text, status = "error: %s\n" % error, 1
    else:
        status = 0
    sys.stdout.write(text)
    return status

if __name__ == "__main__":
    sys.exit(main(sys.argv))
