#!/usr/bin/python3
"""Independent view of the counting points' records and shared items: the
metadata database is opened with LevelDB's Python binding and every value is
encoded and decoded with struct from the stored layouts (little-endian, no
padding); the searches and the clamping are numpy models of the rules.

  counting_oracle.py snapshot DB OUT [BEFORE]
      every key and value of the closed database DB, as JSON (hex); with
      BEFORE, then what "diff BEFORE OUT" prints
  counting_oracle.py diff BEFORE AFTER
      "same", or "changed" and one line per key added (+), removed (-) or
      given another value (~), in key order
  counting_oracle.py state DB EXP
      the counting records of experiment EXP, decoded:
        point KEY x y z color id      each "EXP::countingPoints::" record
        damaged KEY nbytes            one that is not 20 bytes long
        older KEY x y z color id      each "EXP::points::" record
        uniqueID N [(+K bytes)] | absent | short HEX
        last absent | last N x,y,z;...
  counting_oracle.py count DB EXP
      the number of "EXP::countingPoints::" keys
  counting_oracle.py write DB LISTING
      stores the records that LISTING lists, one a line:
        point EXP ID x y z color     "EXP::countingPoints::ID" = <3fii
        older EXP ID x y z color     "EXP::points::ID" = <3fii
        voxelsize x y z              "voxelSize" = <3f
        uniqueid EXP N               "EXP::countUniqueID" = <i
        last EXP x,y,z;...           "EXP::lastTempPoints" = <i + n x <3f
        raw KEY HEX                  any bytes
        delete KEY
  counting_oracle.py section points OUT [x,y,z,color,id ...]
  counting_oracle.py section map OUT [color:count ...]
      the world-state section's bytes: <i count then <3fii per point, or
      <i count then <ii pairs in ascending key order
  counting_oracle.py items FILE
      FILE holds update items, each as <I length and its bytes; one line per
      item: "214 id", "506 n: x,y,z,c,id; ..." or "507 n: k=v; ...", with
      "(+N bytes)" when an item holds more than its payload
  counting_oracle.py clip CASES RESULTS
  counting_oracle.py nearest CASES RESULTS
      CASES (written by "cases clip|nearest OUT SEED") and the engine's
      RESULTS; one verdict line per case, "OK name" or "FAIL name: why"
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support", "scripts"))
from dbsnapshot import diff, snapshot  # noqa: E402,F401
from storelisting import open_db, put_raw_or_delete, read_entries, write_listing  # noqa: E402

POINT = struct.Struct("<3fii")


def g(value):
    return "%g" % value


def decode_point(value):
    x, y, z, color, uid = POINT.unpack(value)
    return " ".join([g(x), g(y), g(z), str(color), str(uid)])


def state(db_path, exp):
    db = open_db(db_path)
    prefix = (exp + "::").encode()
    for key, value in db.iterator(prefix=prefix + b"countingPoints::"):
        if len(value) == POINT.size:
            print("point", key.decode(), decode_point(value))
        else:
            print("damaged", key.decode(), len(value))
    for key, value in db.iterator(prefix=prefix + b"points::"):
        print("older", key.decode(), decode_point(value[:POINT.size]) if len(value) >= POINT.size else len(value))
    counter = db.get(prefix + b"countUniqueID")
    if counter is None:
        print("uniqueID absent")
    elif len(counter) < 4:
        print("uniqueID short", counter.hex())
    else:
        extra = " (+%d bytes)" % (len(counter) - 4) if len(counter) > 4 else ""
        print("uniqueID %d%s" % (struct.unpack_from("<i", counter)[0], extra))
    last = db.get(prefix + b"lastTempPoints")
    if last is None:
        print("last absent")
    else:
        (n,) = struct.unpack_from("<i", last)
        points = [struct.unpack_from("<3f", last, 4 + 12 * i) for i in range(n)]
        extra = len(last) - 4 - 12 * n
        print("last", n, ";".join(",".join(g(c) for c in p) for p in points) + (" (+%d bytes)" % extra if extra else ""))
    db.close()


def count(db_path, exp):
    db = open_db(db_path)
    print(sum(1 for _ in db.iterator(prefix=(exp + "::countingPoints::").encode(), include_value=False)))
    db.close()


def put(db, parts):
    kind = parts[0]
    if kind in ("point", "older"):
        exp, uid = parts[1], int(parts[2])
        x, y, z = (float(v) for v in parts[3:6])
        family = "countingPoints" if kind == "point" else "points"
        db.put(("%s::%s::%d" % (exp, family, uid)).encode(), POINT.pack(x, y, z, int(parts[6]), uid))
    elif kind == "voxelsize":
        db.put(b"voxelSize", struct.pack("<3f", *(float(v) for v in parts[1:4])))
    elif kind == "uniqueid":
        db.put(("%s::countUniqueID" % parts[1]).encode(), struct.pack("<i", int(parts[2])))
    elif kind == "last":
        points = [tuple(float(c) for c in p.split(",")) for p in parts[2].split(";")] if len(parts) > 2 else []
        value = struct.pack("<i", len(points)) + b"".join(struct.pack("<3f", *p) for p in points)
        db.put(("%s::lastTempPoints" % parts[1]).encode(), value)
    else:
        return put_raw_or_delete(db, parts)
    return True


def write(db_path, listing):
    write_listing(db_path, listing, put)


def section(kind, out, values):
    if kind == "points":
        points = [v.split(",") for v in values]
        data = struct.pack("<i", len(points)) + b"".join(
            POINT.pack(float(p[0]), float(p[1]), float(p[2]), int(p[3]), int(p[4])) for p in points)
    else:
        pairs = sorted((int(k), int(v)) for k, v in (item.split(":") for item in values))
        data = struct.pack("<i", len(pairs)) + b"".join(struct.pack("<ii", k, v) for k, v in pairs)
    with open(out, "wb") as f:
        f.write(data)


def items(path):
    for kind, body in read_entries(path):
        if kind == 214:
            (uid,) = struct.unpack_from("<i", body)
            text, used = "214 %d" % uid, 4
        elif kind in (506, 507):
            (n,) = struct.unpack_from("<i", body)
            if kind == 506:
                entries = [decode_point(body[4 + 20 * i:24 + 20 * i]).replace(" ", ",") for i in range(n)]
                used = 4 + 20 * n
            else:
                entries = ["%d=%d" % struct.unpack_from("<ii", body, 4 + 8 * i) for i in range(n)]
                used = 4 + 8 * n
            text = "%d %d: %s" % (kind, n, "; ".join(entries))
        else:
            text, used = "%d ?" % kind, 0
        if len(body) != used:
            text += " (+%d bytes)" % (len(body) - used)
        print(text)


# ---- Random cases -----------------------------------------------------------
# Positions on a small integer grid: squared distances are exact integers in
# float32 as in float64, so ties are real ties for both and no two distinct
# distances round to one float.

def cases(kind, out, seed):
    import numpy
    rng = numpy.random.default_rng(seed)
    lines = []
    if kind == "clip":
        for c in range(12):
            n = int(rng.integers(0, 40))
            low = rng.integers(-10, 5, size=3).astype(float)
            high = low + rng.integers(0, 12, size=3)
            if c == 0:
                high = low.copy()  # a box of zero size
            points = rng.uniform(-20, 20, size=(n, 3)).astype(numpy.float32)
            # Some components exactly on the corners.
            for i in range(0, n, 5):
                points[i, i % 3] = low[i % 3] if i % 2 else high[i % 3]
            lines.append("case clip%d" % c)
            lines.append("box %s %s" % (" ".join(g(v) for v in low), " ".join(g(v) for v in high)))
            lines += ["pending %s" % " ".join(repr(float(v)) for v in p) for p in points]
            lines.append("end")
    else:
        for c in range(40):
            lines.append("case near%d" % c)
            n_committed = int(rng.integers(0, 12)) if c > 1 else (0 if c == 0 else 5)
            n_pending = int(rng.integers(0, 8)) if c > 1 else 0
            committed = rng.integers(-6, 7, size=(n_committed, 3))
            pending = rng.integers(-6, 7, size=(n_pending, 3))
            colors = rng.integers(0, 7, size=n_committed)
            if c % 5 == 2 and n_committed and n_pending:
                # A pending point where a committed one is: an exact tie.
                pending[-1] = committed[0]
            if c % 7 == 3 and n_committed > 1:
                committed[-1] = committed[0]  # a duplicate later in the list
            for i in range(n_committed):
                pos = " ".join(str(int(v)) for v in committed[i])
                if c % 6 == 4 and i == 0:
                    pos = "nan 0 0"
                if c == 1 and i == 0:
                    pos = "2e12 0 0"  # farther than the searches look
                # A manager without a store numbers its points from 0.
                lines.append("committed %s %d %d" % (pos, colors[i], i))
            for p in pending:
                lines.append("pending %s" % " ".join(str(int(v)) for v in p))
            queries = rng.integers(-7, 8, size=(6, 3))
            for q in queries:
                lines.append("query %s" % " ".join(str(int(v)) for v in q))
            lines.append("end")
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


def read_cases(path):
    result = []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if not parts:
                continue
            if parts[0] == "case":
                current = {"name": parts[1], "committed": [], "pending": [], "query": [], "box": None}
            elif parts[0] == "end":
                result.append(current)
            elif parts[0] == "box":
                current["box"] = [float(v) for v in parts[1:7]]
            elif parts[0] == "committed":
                current["committed"].append([float(v) for v in parts[1:4]] + [int(parts[4]), int(parts[5])])
            else:
                current[parts[0]].append([float(v) for v in parts[1:4]])
    return result


def read_results(path):
    result = {}
    with open(path) as f:
        for line in f:
            parts = line.split()
            if parts and parts[0] == "case":
                name = parts[1]
                result[name] = []
            elif parts:
                result[name].append(parts)
    return result


def check_clip(case_path, result_path):
    import numpy
    results = read_results(result_path)
    for case in read_cases(case_path):
        name = case["name"]
        low = numpy.array(case["box"][:3], dtype=numpy.float32)
        high = numpy.array(case["box"][3:], dtype=numpy.float32)
        points = numpy.array(case["pending"], dtype=numpy.float32).reshape(-1, 3)
        expected = numpy.clip(points, low, high)
        got = numpy.array([[float(v) for v in r[1:4]] for r in results.get(name, [])], dtype=numpy.float32).reshape(-1, 3)
        if got.shape != expected.shape:
            print("FAIL %s: %d pending points, expected %d" % (name, len(got), len(expected)))
        elif not numpy.array_equal(got, expected):
            i = int(numpy.argwhere((got != expected).any(axis=1))[0][0])
            print("FAIL %s: point %d is %s, numpy.clip gives %s" % (name, i, got[i], expected[i]))
        else:
            print("OK " + name)


def nearest_model(points, query, best=1e12):
    """Brute force: the index of the first point strictly nearest to query
    and nearer than best, or None. A NaN distance never wins."""
    import numpy
    if not points:
        return None, best
    d = numpy.sqrt(((numpy.array(points, dtype=float) - numpy.array(query, dtype=float)) ** 2).sum(axis=1))
    d = numpy.where(numpy.isnan(d), numpy.inf, d)
    i = int(numpy.argmin(d))  # the first of equal minima
    return (i, float(d[i])) if d[i] < best else (None, best)


def check_nearest(case_path, result_path):
    results = read_results(result_path)
    for case in read_cases(case_path):
        name = case["name"]
        got = results.get(name, [])
        problems = []
        committed = [c[:3] for c in case["committed"]]
        for qi, q in enumerate(case["query"]):
            rows = [r for r in got if int(r[1]) == qi]
            near = [r for r in rows if r[0] == "nearest"]
            proof = [r for r in rows if r[0] == "proof"]
            i, _ = nearest_model(committed, q)
            want = ["0", "0", "0", "9", "-1"] if i is None else [g(v) for v in committed[i]] + [str(case["committed"][i][3]), str(case["committed"][i][4])]
            if not near or near[0][2:] != want:
                problems.append("query %d nearest %s, expected %s" % (qi, near[0][2:] if near else None, want))
            pi, best = nearest_model(case["pending"], q)
            ci, _ = nearest_model(committed, q, best)
            if ci is not None:
                pwant = [str(case["committed"][ci][4])] + [g(v) for v in committed[ci]]
            elif pi is not None:
                pwant = ["-2"] + [g(v) for v in case["pending"][pi]]
            else:
                pwant = ["-2", "0", "0", "0"]
            if not proof or proof[0][2:] != pwant:
                problems.append("query %d proof %s, expected %s" % (qi, proof[0][2:] if proof else None, pwant))
        print(("FAIL %s: %s" % (name, "; ".join(problems))) if problems else "OK " + name)


def main():
    command, args = sys.argv[1], sys.argv[2:]
    if command == "snapshot":
        snapshot(*args)
    elif command == "diff":
        diff(*args)
    elif command == "state":
        state(*args)
    elif command == "count":
        count(*args)
    elif command == "write":
        write(*args)
    elif command == "section":
        section(args[0], args[1], args[2:])
    elif command == "items":
        items(*args)
    elif command == "cases":
        cases(args[0], args[1], int(args[2]))
    elif command == "clip":
        check_clip(*args)
    elif command == "nearest":
        check_nearest(*args)
    else:
        raise SystemExit("unknown command " + command)


if __name__ == "__main__":
    main()
