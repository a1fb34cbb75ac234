"""What the record oracles share: a closed LevelDB metadata store opened
with Python's binding, fixtures written from a listing of one record a
line, an experiment's keys, the points of a record packed one after the
other as frame and position, and the files of update items or world-state
sections that the tests hand over, each entry as <I length and its bytes
behind its <I type."""
import struct

import numpy
import plyvel


def open_db(path):
    return plyvel.DB(path, create_if_missing=False)


def write_listing(db_path, listing, put, encoding=None):
    """Stores what LISTING lists: put(db, words) stores one line's records
    and returns False for a kind it does not know, which ends the run."""
    db = open_db(db_path)
    with open(listing, encoding=encoding) as f:
        for line in f:
            words = line.split()
            if words and put(db, words) is False:
                raise SystemExit("unknown listing line: %r" % line)
    db.close()


def record_options(words):
    """The words of a listing line that shape a record's bytes, and the
    rest: "n=N" a count to write in place of the real one, "cut=K" bytes
    dropped at the end, "extra=HEX" bytes added after them. Returns (N or
    None, a function that gives the packed value its cut and extra bytes,
    the other words in order)."""
    count, cut, extra, rest = None, 0, b"", []
    for word in words:
        if word.startswith("n="):
            count = int(word[2:])
        elif word.startswith("cut="):
            cut = int(word[4:])
        elif word.startswith("extra="):
            extra = bytes.fromhex(word[6:])
        else:
            rest.append(word)
    return count, lambda value: (value[:len(value) - cut] if cut else value) + extra, rest


def put_raw_or_delete(db, words):
    """The listing kinds "raw KEY HEX" (any bytes) and "delete KEY"; False
    for any other."""
    if words[0] == "raw":
        db.put(words[1].encode(), bytes.fromhex(words[2] if len(words) > 2 else ""))
    elif words[0] == "delete":
        db.delete(words[1].encode())
    else:
        return False
    return True


def key_word(word):
    """A key as a listing gives it: "hex:HEX" for any bytes (a space, a
    NUL), otherwise the word's own bytes."""
    return bytes.fromhex(word[4:]) if word.startswith("hex:") else word.encode()


def put_common(db, words):
    """The listing kinds every record oracle takes: "voxelsize X Y Z" (the
    project-wide "voxelSize", '<3f'), "raw KEY [HEX]" (any bytes under any
    key), "rawhex KEYHEX [HEX]" and "delete KEY", KEY as key_word reads it;
    False for any other."""
    kind = words[0]
    if kind == "voxelsize":
        db.put(b"voxelSize", struct.pack("<3f", *[float(v) for v in words[1:4]]))
    elif kind == "raw":
        db.put(key_word(words[1]), bytes.fromhex(words[2] if len(words) > 2 else ""))
    elif kind == "rawhex":
        db.put(bytes.fromhex(words[1]), bytes.fromhex(words[2]) if len(words) > 2 else b"")
    elif kind == "delete":
        db.delete(key_word(words[1]))
    else:
        return False
    return True


def print_keys(db_path, exp, encoding="utf-8"):
    """Every key of experiment EXP (its name in ENCODING) without "EXP::",
    one a line, in store order."""
    db = open_db(db_path)
    prefix = (exp + "::").encode(encoding)
    for key in db.iterator(prefix=prefix, include_value=False):
        print(key[len(prefix):].decode("latin-1"))
    db.close()


def pack_points(points, point):
    """The bytes of POINTS ((frame, xyz) in the order given), each packed as
    POINT (a struct of the frame and three floats)."""
    return b"".join(point.pack(frame, *(float(c) for c in p)) for frame, p in points)


def unpack_points(value, at, count, point):
    """({frame: float32 xyz}, the offset after them) of the COUNT points
    packed as POINT from AT of VALUE, which holds them all; a repeated frame
    keeps its last point."""
    points = {}
    for _ in range(count):
        frame, x, y, z = point.unpack_from(value, at)
        points[frame] = numpy.array([x, y, z], dtype=numpy.float32)
        at += point.size
    return points, at


def read_entries(path):
    """(type, body) of each entry of the file at PATH."""
    with open(path, "rb") as f:
        data = f.read()
    at = 0
    while at < len(data):
        (length,) = struct.unpack_from("<I", data, at)
        entry = data[at + 4:at + 4 + length]
        at += 4 + length
        (kind,) = struct.unpack_from("<I", entry)
        yield kind, entry[4:]


def print_entries(path, with_user, decode_payload):
    """One line per entry of the file at PATH: its type, "uUSER" for update
    items (WITH_USER: a <i user id leads the payload), then what
    decode_payload(type, payload) makes of the rest, which returns (text,
    bytes used) and raises struct.error for a payload too short for what it
    says; "(+K bytes)" when the entry holds more, "short" when less."""
    for kind, body in read_entries(path):
        words = [str(kind)]
        if with_user:
            words.append("u%d" % struct.unpack_from("<i", body)[0])
            body = body[4:]
        try:
            text, used = decode_payload(kind, body)
        except struct.error:
            print(" ".join(words), "short")
            continue
        words.append(text)
        if len(body) != used:
            words.append("(+%d bytes)" % (len(body) - used))
        print(" ".join(words))
