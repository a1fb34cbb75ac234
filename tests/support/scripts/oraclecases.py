"""What the record oracles share when they judge what the engine did: numbers
as the tests print them, float32 equality that holds NaN equal to NaN,
points written "F:x,y,z", the project-wide voxel size as a load reads it,
the records of a family in key order and as the state command prints them,
the store after a load against the model's, a manifest of damaged-record
cases (support/damagedstores.h) judged in one run, and the commands every
record oracle takes on its command line."""
import math
import struct

import numpy

from dbsnapshot import snapshot
from storelisting import open_db, print_keys, write_listing

F32 = numpy.float32
VEC3 = struct.Struct("<3f")


def g9(value):
    """An int as it is, a float in "%.9g" (a float32 reads back exactly)."""
    return str(value) if isinstance(value, int) else "%.9g" % value


def same_number(x, y):
    """Equal as float32, NaN equal to NaN."""
    x, y = float(x), float(y)
    if math.isnan(x) or math.isnan(y):
        return math.isnan(x) and math.isnan(y)
    return F32(x) == F32(y)


def parse_point(word):
    """(frame, [x, y, z]) of a point written "F:x,y,z"."""
    frame, xyz = word.split(":", 1)
    return int(frame), [float(v) for v in xyz.split(",")]


def point_words(points):
    """"F:x,y,z" of each (frame, xyz) of POINTS, the coordinates in g9."""
    return ["%d:%s" % (f, ",".join(g9(float(c)) for c in p)) for f, p in points]


def same_points(model, words):
    """Whether WORDS ("F:x,y,z" in frame order) are the points of MODEL
    ({frame: xyz}): the same frames, each coordinate the same float32."""
    if len(words) != len(model):
        return False
    for (frame, p), word in zip(sorted(model.items()), words):
        f, xyz = parse_point(word)
        if f != frame or len(xyz) != 3 or not all(same_number(a, b) for a, b in zip(p, xyz)):
            return False
    return True


def family(store, prefix):
    """(key, value) of every record of STORE (a dict) under PREFIX, in key
    order."""
    return sorted((k, v) for k, v in store.items() if k.startswith(prefix))


def print_state(db_path, exp, families, describe):
    """One line per record of experiment EXP whose key without "EXP::"
    starts with one of FAMILIES (bytes), in store order: that key, then
    "empty" for an empty value, "damaged NBYTES" where describe(value) gives
    None, otherwise the words it gives; then "voxelSize x y z" when the
    project-wide record holds three floats."""
    db = open_db(db_path)
    prefix = (exp + "::").encode()
    for key, value in db.iterator(prefix=prefix):
        name = key[len(prefix):]
        if not name.startswith(tuple(families)):
            continue
        words = [name.decode("latin-1")]
        described = describe(value) if value else None
        if not value:
            words.append("empty")
        elif described is None:
            words += ["damaged", str(len(value))]
        else:
            words += described
        print(" ".join(words))
    voxel = db.get(b"voxelSize")
    if voxel is not None and len(voxel) == VEC3.size:
        print("voxelSize", " ".join(g9(v) for v in VEC3.unpack(voxel)))
    db.close()


def voxel_size(records):
    """The "voxelSize" of RECORDS (bytes to bytes) as the managers' loads read
    it: (1, 1, 1) without one, and for one too short or holding a component
    that is zero, negative or not finite."""
    value = records.get(b"voxelSize")
    if value is None or len(value) < VEC3.size:
        return numpy.ones(3, dtype=F32)
    size = numpy.array(VEC3.unpack_from(value), dtype=F32)
    if not all(math.isfinite(v) and v > 0 for v in size):
        return numpy.ones(3, dtype=F32)
    return size


def store_failures(model, after):
    """One line for each key whose bytes in the store AFTER differ from the
    MODEL's (both dicts of bytes to bytes). A model value may instead judge
    the bytes: its matches(bytes) says whether they will do, its text() what
    it expects."""
    failures = []
    for key in sorted(set(model) | set(after)):
        want, got = model.get(key), after.get(key)
        if hasattr(want, "matches"):
            if got is None or not want.matches(got):
                failures.append("key %r: model %s, store %s" % (key, want.text(), None if got is None else got.hex()))
        elif want != got:
            failures.append("key %r: model %s, store %s" % (
                key, None if want is None else want.hex(), None if got is None else got.hex()))
    return failures


def word_lines(path):
    """The words of each non-empty line of the file at PATH."""
    with open(path) as f:
        return [line.split() for line in f if line.strip()]


def log_failures(lines, named):
    """What the outcome's log words (damagedstores.h's DamagedLogWords) say
    against the keys the load must name, in order: "named KEYHEX" for each
    line about a damaged record, "log HEX" for any other line."""
    failures = []
    got = [bytes.fromhex(w[1]) for w in lines if w[0] == "named"]
    if got != named:
        failures.append("named %r, model %r" % (got, named))
    for w in lines:
        if w[0] == "log":
            failures.append("log line %r" % bytes.fromhex(w[1]).decode("latin-1"))
    return failures


def checkmany(manifest, check_case):
    """Prints "ok", or the "FAIL WHAT: ..." lines of the cases of MANIFEST:
    check_case(DB, BEFORE, FIELD, OUTCOME, WHAT) for each line "DB BEFORE
    FIELD OUTCOME WHAT...", returning its failures."""
    failures = []
    with open(manifest) as f:
        for line in f:
            words = line.split()
            if words:
                what = " ".join(words[4:])
                failures += ["FAIL %s: %s" % (what, failure)
                             for failure in check_case(words[0], words[1], words[2], words[3], what)]
    print("\n".join(failures) if failures else "ok")


def run(argv, commands, put=None, check_case=None):
    """Runs the command argv[1] with the rest of ARGV: one of COMMANDS
    (name to a function of the remaining words), or one every record oracle
    takes: "snapshot DB OUT [BEFORE]" (dbsnapshot.py), "keys DB EXP"
    (storelisting.py), with PUT "write DB LISTING", with CHECK_CASE
    "checkmany MANIFEST"."""
    common = {
        "snapshot": lambda a: snapshot(a[0], a[1], a[2] if len(a) > 2 else None),
        "keys": lambda a: print_keys(a[0], a[1]),
    }
    if put is not None:
        common["write"] = lambda a: write_listing(a[0], a[1], put)
    if check_case is not None:
        common["checkmany"] = lambda a: checkmany(a[0], check_case)
    command = argv[1] if len(argv) > 1 else ""
    handler = commands.get(command, common.get(command))
    if handler is None:
        raise SystemExit("unknown command: " + command)
    handler(argv[2:])
