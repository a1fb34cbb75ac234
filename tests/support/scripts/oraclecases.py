"""What the record oracles share when they judge what the engine did: numbers
as the tests print them, float32 equality that holds NaN equal to NaN, the
project-wide voxel size as a load reads it, the store after a load against
the model's, a manifest of damaged-record cases (support/damagedstores.h)
judged in one run, and the commands every record oracle takes on its
command line."""
import math
import struct

import numpy

from dbsnapshot import snapshot
from storelisting import print_keys, write_listing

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
    MODEL's (both dicts of bytes to bytes)."""
    failures = []
    for key in sorted(set(model) | set(after)):
        if model.get(key) != after.get(key):
            failures.append("key %r: model %s, store %s" % (
                key, None if key not in model else model[key].hex(), None if key not in after else after[key].hex()))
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
