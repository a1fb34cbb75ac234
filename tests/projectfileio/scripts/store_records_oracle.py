#!/usr/bin/python3
"""Independent view of the mask and structure records of a closed project: the metadata
archive "<N>.vxm" is unzipped with zipfile, opened with LevelDB's Python
binding and every value decoded with struct; the expectations come from a
numpy model of the mask colour maps and a Python model of the mask settings
file, both written from the record layout, not from the engine.

  store_records_oracle.py maps ARCHIVE OPS
      OPS: one operation per line, tab-separated:
        base EXP MAP FILE    the map record was stored as FILE's bytes
        update EXP MAP LIST  UpdateMaskColorMap with LIST "id,r,g,b,a;..."
        absent EXP MAP       no record may exist
        raw EXP MAP FILE     the record must still be FILE's bytes
      every map that an update touched must equal the model: the default
      palette (id i: entry i % 24, alpha 255 but 0 for id 0), or its base when the base is an
      RGBA8 raster of 256 x 256 x 1, with red, green and blue of each update
      written in order and the alpha kept
  store_records_oracle.py records ARCHIVE EXPECT
      EXPECT: lines "KEY<TAB>TYPE<TAB>VALUE", TYPE one of string, strings
      (VALUE split at '|', empty for an empty list), floats (VALUE numbers
      separated by ',', stored as float32), ints (the same as int32), file
      (VALUE a path: the stored bytes must be that file's), missing, present
      (any value)
  store_records_oracle.py csv CSVFILE ARCHIVE EXP ID...
      reads the exported settings file with the csv module: the header, then
      one row per distinct ID ascending with its stored name (its decimal id
      when it has none) and its colour in map 1 (default palette without one)
  store_records_oracle.py writecsv KIND OUT
      writes an import fixture (see FIXTURES)
  store_records_oracle.py writemap KIND OUT
      writes a stored colour map record as another program may have left it
      (see map_record)
  store_records_oracle.py import ARCHIVE EXP CSVFILE
      the records of EXP must be what importing CSVFILE gives by the
      settings file's rules; a file that does not read must have left EXP
      without any mask name or colour map

Exit status 0 when everything matches; the differences are printed.
"""
import csv
import struct
import sys
import tempfile
import zipfile

import numpy
import plyvel

PALETTE = numpy.array([
    (255, 0, 0), (128, 255, 0), (0, 255, 255), (128, 0, 255), (255, 112, 64), (112, 255, 64),
    (64, 208, 255), (208, 64, 255), (255, 192, 128), (128, 255, 128), (128, 192, 255), (255, 128, 255),
    (255, 192, 0), (0, 255, 64), (0, 64, 255), (255, 0, 192), (255, 255, 64), (64, 255, 160),
    (64, 64, 255), (255, 64, 160), (224, 255, 128), (128, 255, 224), (160, 128, 255), (255, 128, 160),
], dtype=numpy.uint8)

HEADER = struct.pack("<4i", 9, 256, 256, 1)
PIXEL_BYTES = 256 * 256 * 4

FIXTURES = {
    # Windows line ends: CR LF leaves empty lines between the records.
    "crlf": b"id,name,r,g,b\r\n3,Axon,1,2,3\r\n9,Soma,40,50,60\r\n",
    # No header: the first record is dropped as the header.
    "noheader": b"4,Lost,1,1,1\n5,Kept,7,8,9\n",
    # A sixth field makes a line no record; blanks and signs read as strtoul.
    "sixth": b"id,name,r,g,b\n6,Six,1,2,3,extra\n7,Seven, 10,+20,30\n",
    # Numbers keep their low bits: red 300 is 44, id 65541 is 5.
    "red300": b"id,name,r,g,b\n12,Red,300,0,0\n65541,Wrapped,1,2,3\n",
    # A colour without digits refuses the whole file, also the line before it.
    "nodigits": b"id,name,r,g,b\n1,Fine,1,2,3\n2,Bad,x,2,3\n",
    # A value beyond 32 bits refuses the whole file.
    "beyond32": b"id,name,r,g,b\n1,Fine,1,2,3\n4294967296,Big,1,2,3\n",
}


def map_record(kind):
    rng = numpy.random.default_rng(20240611)
    if kind == "alpha":  # a whole map whose ids carry alpha bytes of their own
        return HEADER + rng.integers(0, 256, PIXEL_BYTES, dtype=numpy.uint8).tobytes()
    if kind == "small":  # a valid RGBA8 raster, but 16 x 16 x 1
        return struct.pack("<4i", 9, 16, 16, 1) + bytes(range(256)) * 4
    if kind == "r8":  # a valid raster of the right size, one byte per voxel
        return struct.pack("<4i", 0, 256, 256, 1) + bytes(65536)
    if kind == "short":  # the right header, a thousand pixel bytes
        return HEADER + bytes(1000)
    if kind == "empty":
        return b""
    raise KeyError(kind)


def fail_list(problems):
    for line in problems:
        print(line)
    return 1 if problems else 0


def load(archive):
    with zipfile.ZipFile(archive) as z, tempfile.TemporaryDirectory() as folder:
        z.extractall(folder)
        db = plyvel.DB(folder, create_if_missing=False)
        stored = dict(db.iterator())
        db.close()
    return stored


def s(text):
    data = text.encode("utf-8") if isinstance(text, str) else text
    return struct.pack("<i", len(data)) + data


def strings(items):
    return struct.pack("<i", len(items)) + b"".join(s(i) for i in items)


def default_map():
    """The palette at full opacity, so that "Mask colours" shows each label;
    id 0, unmasked, stays transparent."""
    pixels = numpy.zeros((65536, 4), dtype=numpy.uint8)
    pixels[:, :3] = PALETTE[numpy.arange(65536) % 24]
    pixels[1:, 3] = 255
    return pixels


def map_key(exp, number):
    return ("%s::maskColorMap::%d" % (exp, int(number))).encode()


def maps(archive, ops_path):
    stored = load(archive)
    state = {}
    problems = []
    with open(ops_path) as ops:
        lines = [line.rstrip("\n").split("\t") for line in ops if line.strip()]
    for op in lines:
        kind, exp, number = op[0], op[1], op[2]
        key = map_key(exp, number)
        if kind == "base":
            data = open(op[3], "rb").read()
            if data[:16] == HEADER and len(data) >= 16 + PIXEL_BYTES:
                state[key] = numpy.frombuffer(data[16:16 + PIXEL_BYTES], dtype=numpy.uint8).reshape(65536, 4).copy()
            else:
                state[key] = None  # not a usable map: the default palette
        elif kind == "update":
            pixels = state.get(key)
            if pixels is None:
                pixels = default_map()
            for item in filter(None, op[3].split(";") if len(op) > 3 else []):
                i, r, g, b, _a = (int(v) for v in item.split(","))
                pixels[i, :3] = (r, g, b)
            state[key] = pixels
        elif kind == "absent":
            if key in stored:
                problems.append("%r: stored, expected no record" % key)
        elif kind == "raw":
            if stored.get(key) != open(op[3], "rb").read():
                problems.append("%r: not the bytes of %s" % (key, op[3]))
        else:
            problems.append("unknown operation " + kind)
    for key, pixels in state.items():
        if pixels is None:
            continue
        value = stored.get(key)
        if value is None:
            problems.append("%r: missing" % key)
            continue
        if len(value) != 16 + PIXEL_BYTES:
            problems.append("%r: %d bytes, expected %d" % (key, len(value), 16 + PIXEL_BYTES))
            continue
        header = struct.unpack_from("<4i", value, 0)
        if header != (9, 256, 256, 1):
            problems.append("%r: header %r" % (key, header))
        got = numpy.frombuffer(value, dtype=numpy.uint8, offset=16).reshape(65536, 4)
        wrong = numpy.nonzero((got != pixels).any(axis=1))[0]
        if wrong.size:
            i = int(wrong[0])
            problems.append("%r: %d ids differ, first %d: stored %r, expected %r"
                            % (key, wrong.size, i, tuple(got[i]), tuple(pixels[i])))
    return fail_list(problems)


def records(archive, expect_path):
    stored = load(archive)
    problems = []
    with open(expect_path, encoding="utf-8") as expect:
        for line in expect:
            line = line.rstrip("\n")
            if not line:
                continue
            key, kind, value = (line.split("\t") + [""])[:3]
            got = stored.get(key.encode())
            if kind == "present":
                if got is None:
                    problems.append("%s: missing" % key)
                continue
            if kind == "missing":
                want = None
            elif kind == "string":
                want = s(value)
            elif kind == "strings":
                want = strings(value.split("|") if value else [])
            elif kind == "floats":
                numbers = [float(v) for v in value.split(",")]
                want = struct.pack("<%df" % len(numbers), *numbers)
            elif kind == "ints":
                numbers = [int(v) for v in value.split(",")]
                want = struct.pack("<%di" % len(numbers), *numbers)
            elif kind == "file":
                want = open(value, "rb").read()
            else:
                problems.append("unknown type " + kind)
                continue
            if got != want:
                problems.append("%s: stored %r, expected %r" % (key, got, want))
    return fail_list(problems)


def decode_string(value):
    (n,) = struct.unpack_from("<i", value, 0)
    return value[4:4 + n].decode("utf-8")


def colour_of(stored, exp, i):
    value = stored.get(map_key(exp, 1))
    if value is not None and value[:16] == HEADER and len(value) >= 16 + PIXEL_BYTES:
        return tuple(value[16 + 4 * i:16 + 4 * i + 3])
    return tuple(int(c) for c in PALETTE[i % 24])


def name_of(stored, exp, i):
    value = stored.get(("%s::mask::%d" % (exp, i)).encode())
    name = decode_string(value) if value else ""
    return name if name else str(i)


def csv_check(csv_path, archive, exp, ids):
    stored = load(archive)
    raw = open(csv_path, "rb").read()
    problems = []
    if b"\r" in raw or not raw.endswith(b"\n"):
        problems.append("line ends: %r" % raw[-20:])
    with open(csv_path, newline="", encoding="utf-8") as handle:
        rows = list(csv.reader(handle))
    expected = [["id", "name", "r", "g", "b"]]
    for i in sorted(set(ids)):
        r, g, b = colour_of(stored, exp, i)
        expected.append([str(i), name_of(stored, exp, i), str(r), str(g), str(b)])
    if rows != expected:
        problems.append("rows %r, expected %r" % (rows, expected))
    return fail_list(problems)


def strtoul32(field):
    """strtoul where unsigned long has 32 bits; None for a parse error."""
    text = field.lstrip(" \t\n\v\f\r")
    sign = 1
    if text[:1] in ("+", "-"):
        sign = -1 if text[0] == "-" else 1
        text = text[1:]
    digits = ""
    for c in text:
        if not c.isdigit():
            break
        digits += c
    if not digits or int(digits) > 0xFFFFFFFF:
        return None
    return (sign * int(digits)) % (1 << 32)


def import_model(data):
    """(names by id, colour updates in order), or None when it does not read."""
    text = data.decode("utf-8")
    lines = text.replace("\r", "\n").split("\n")[1:]
    names, updates = {}, []
    for line in lines:
        fields = line.split(",")
        if len(fields) != 5:
            continue
        numbers = [strtoul32(fields[k]) for k in (0, 2, 3, 4)]
        if None in numbers:
            return None
        i = numbers[0] & 0xFFFF
        names[i] = fields[1]
        updates.append((i, numbers[1] & 0xFF, numbers[2] & 0xFF, numbers[3] & 0xFF))
    return names, updates


def import_check(archive, exp, csv_path):
    stored = load(archive)
    model = import_model(open(csv_path, "rb").read())
    problems = []
    prefix = (exp + "::").encode()
    mine = {k: v for k, v in stored.items() if k.startswith(prefix)}
    if model is None:
        touched = [k for k in mine if b"::mask::" in k or b"::maskColorMap::" in k]
        if touched:
            problems.append("a refused file left records: %r" % touched)
        return fail_list(problems)
    names, updates = model
    for i, name in names.items():
        want = s(name)
        got = mine.get(("%s::mask::%d" % (exp, i)).encode())
        if got != want:
            problems.append("mask::%d: stored %r, expected %r" % (i, got, want))
    extra = [k for k in mine if b"::mask::" in k and int(k.rsplit(b":", 1)[1]) not in names]
    if extra:
        problems.append("names not in the file: %r" % extra)
    pixels = default_map()
    for i, r, g, b in updates:
        pixels[i, :3] = (r, g, b)
    value = mine.get(map_key(exp, 1))
    if value is None or value[:16] != HEADER or len(value) != 16 + PIXEL_BYTES:
        problems.append("colour map 1: %r" % (value[:16] if value else value,))
    elif not numpy.array_equal(numpy.frombuffer(value, dtype=numpy.uint8, offset=16).reshape(65536, 4), pixels):
        problems.append("colour map 1 differs from the model")
    return fail_list(problems)


def main():
    command = sys.argv[1]
    if command == "maps":
        return maps(sys.argv[2], sys.argv[3])
    if command == "records":
        return records(sys.argv[2], sys.argv[3])
    if command == "csv":
        return csv_check(sys.argv[2], sys.argv[3], sys.argv[4], [int(v) for v in sys.argv[5:]])
    if command == "writecsv":
        with open(sys.argv[3], "wb") as out:
            out.write(FIXTURES[sys.argv[2]])
        return 0
    if command == "writemap":
        with open(sys.argv[3], "wb") as out:
            out.write(map_record(sys.argv[2]))
        return 0
    if command == "import":
        return import_check(sys.argv[2], sys.argv[3], sys.argv[4])
    print("unknown command " + command)
    return 1


if __name__ == "__main__":
    sys.exit(main())
