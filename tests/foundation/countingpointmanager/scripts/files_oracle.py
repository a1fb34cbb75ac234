#!/usr/bin/python3
"""Independent view of the counting-point files: Python's csv and json read
what the engine wrote and write what it reads, LevelDB's Python binding
(plyvel) reads the store, and numpy's float32 arithmetic converts between
the stored voxel positions and the four coordinate frames (centre or
corner, voxels or physical units) in the engine's order of operations.

  files_oracle.py session DB EXP FIELDS...
      stores "EXP::proofSession" from 23 numbers in the record's order:
      8 int32 (n, N, additions, deletions, current region, step, original
      and final count), 15 float32, then the four containers empty
  files_oracle.py export FILE DB EXP FRAME KIND [SESSION]
      checks the engine's CSV or JSON export (KIND csv|json) of the points
      stored in DB against Python's conversion, "%f" for CSV; with SESSION
      ("n,N,add,del,orig,final,pred,time,pct,mean,sd,err") the statistics
      block, without it that there is none
  files_oracle.py fixture OUT KIND FRAME SEED EXPECT
      writes an import fixture (KIND csv|json|vaa3d, FRAME or the volume
      size "sx,sy,sz" for vaa3d) and what the store must hold afterwards
  files_oracle.py stored DB EXP EXPECT COUNTER
      the store against EXPECT: the family numbered from 0 in file order
      (float32 equal to one unit in the last place), "proofSession" gone,
      "countUniqueID" equal to COUNTER
  files_oracle.py cuts FIXTURE KIND OUTDIR COUNT
      COUNT prefixes of FIXTURE at evenly spaced lengths, with what a
      model of the import says of each (OUTDIR/expect.txt: "name count"
      lines, count -1 for a refusal)
FRAME is "vx,vy,vz,sx,sy,sz,origin,units" (origin 0 centre, 1 corner;
units 0 voxels, 1 physical). Every command prints "ok" or what differs.
"""
import csv
import io
import json
import os
import random
import re
import struct
import sys

import numpy as np
import plyvel

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support", "scripts"))
from managerfiles import from_frame, parse_frame, to_frame  # noqa: E402

F = np.float32
POINT = struct.Struct("<3fii")
NAMES = ["Red", "Orange", "Yellow", "Green", "Cyan", "Blue", "Violet", "Eraser"]


def name_of(color):
    return NAMES[color] if 0 <= color < len(NAMES) else "Error"


def stored_points(db_path, exp):
    db = plyvel.DB(db_path, create_if_missing=False)
    vs = db.get(b"voxelSize")
    vs = np.array(struct.unpack("<3f", vs), dtype=F) if vs else np.ones(3, dtype=F)
    prefix = (exp + "::countingPoints::").encode()
    points = [(k.decode(), POINT.unpack(v)) for k, v in db.iterator(prefix=prefix) if v]
    rest = {k: v for k, v in db.iterator(prefix=(exp + "::").encode())}
    db.close()
    return vs, points, rest


def fixed(value):
    return "%f" % float(value)


def block_lines(session, lead):
    n, N, add, dele, orig, final = (int(x) for x in session[:6])
    pred, time, pct, mean, sd, err = (F(x) for x in session[6:12])
    return [
        lead + "%d of %d Regions Proofed" % (n, N),
        lead + "Percent of Volume Proofed: " + fixed(pct),
        lead + "False Positives (Deletions): %d" % dele,
        lead + "False Negatives (Additions): %d" % add,
        lead + "Sample Mean: " + fixed(mean),
        lead + "Sample Standard Deviation: " + fixed(sd),
        lead + "Sampling Error: " + fixed(F(2) * err),
        lead + "Original Count: %d" % orig,
        lead + "Final Count: %d" % final,
        lead + fixed(pred) + " +/- " + fixed(F(N) * err) + " points predicted at a 95 percent confidence level",
        lead + "Proofread Time (s): " + fixed(time),
    ]


STUDENT_NOTE = "Student's t quantile of n - 1 degrees of freedom"


def check_block(lines, session, first, lead, last):
    """The statistics block at the start of `lines`; returns the rest."""
    want = [first[0], first[1]] + block_lines(session, lead)
    got = lines[:len(want)]
    if got != want:
        return None, "block differs:\n%s\nwanted:\n%s" % ("\n".join(got), "\n".join(want))
    rest = lines[len(want):]
    if not rest or STUDENT_NOTE not in rest[0] or not rest[0].startswith(lead):
        return None, "no note on Student's t after the values: %r" % (rest[:1],)
    if len(rest) < 2 or rest[1] != last:
        return None, "block does not end with %r: %r" % (last, rest[1:2])
    return rest[2:], None


def export(path, db_path, exp, frame, kind, session=None):
    fr = parse_frame(frame)
    vs, points, _ = stored_points(db_path, exp)
    sess = [float(x) for x in session.split(",")] if session else None
    with open(path, "rb") as f:
        raw = f.read()
    text = raw.decode("utf-8")
    problems = []
    expected = []
    for _, (x, y, z, color, uid) in points:
        mem = np.array([x, y, z], dtype=F) * vs
        expected.append((color, to_frame(mem, fr)))
    if kind == "csv":
        lines = text.split("\n")
        if sess is not None:
            lines, why = check_block(lines, sess, ["/###", "# Proofreading Statistics"], "# ", "###")
            if why:
                print(why)
                return
        elif lines and lines[0].startswith("/###"):
            print("a statistics block without a session")
            return
        rows = list(csv.reader(io.StringIO("\n".join(lines))))
        if not rows or rows[0] != ["color", "x", "y", "z"]:
            problems.append("header %r" % (rows[:1],))
        body = rows[1:]
        if len(body) != len(expected):
            problems.append("%d rows for %d points" % (len(body), len(expected)))
        for i, (row, (color, p)) in enumerate(zip(body, expected)):
            want = [name_of(color)] + [fixed(c) for c in p]
            if row != want:
                problems.append("row %d: %r, wanted %r" % (i, row, want))
        if not raw.endswith(b"\n"):
            problems.append("no newline at the end")
    else:
        if sess is not None:
            lines = text.split("\n")
            rest, why = check_block(lines, sess, ["/**", "* Proofreading Statistics"], "* ", "**/")
            if why:
                print(why)
                return
            text = "\n".join(rest)
        elif text.startswith("/**"):
            print("a comment block without a session")
            return
        doc = json.loads(text)
        if sorted(doc) != ["countingList", "countingPoints"]:
            problems.append("members %r" % sorted(doc))
        counts = {}
        for _, (x, y, z, color, uid) in points:
            counts[color] = counts.get(color, 0) + 1
        for c in range(7):
            counts.setdefault(c, 0)
        want_list = [{"color": name_of(c), "count": counts[c]} for c in sorted(counts)]
        if doc.get("countingList") != want_list:
            problems.append("countingList %r, wanted %r" % (doc.get("countingList"), want_list))
        got = doc.get("countingPoints", [])
        if len(got) != len(expected):
            problems.append("%d points for %d" % (len(got), len(expected)))
        for i, (g, (color, p)) in enumerate(zip(got, expected)):
            want = {"color": name_of(color), "x": float(p[0]), "y": float(p[1]), "z": float(p[2])}
            if g != want:
                problems.append("point %d: %r, wanted %r" % (i, g, want))
        # The styled layout: members sorted, three spaces per level.
        if '\n   "countingList" : [' not in text:
            problems.append("not the styled layout")
    print("ok" if not problems else "\n".join(problems[:10]))


def session_record(db_path, exp, values):
    v = [float(x) for x in values]
    ints = struct.pack("<8i", int(v[0]), int(v[1]), int(v[2]), int(v[3]), int(v[4]), int(v[5]), int(v[6]), int(v[7]))
    floats = struct.pack("<15f", *v[8:23])
    empty = struct.pack("<4i", 0, 0, 0, 0)
    db = plyvel.DB(db_path, create_if_missing=False)
    db.put((exp + "::proofSession").encode(), ints + floats + empty)
    db.close()
    print("ok")


def number(rng):
    return "%f" % rng.uniform(-500, 500)


def fixture(out, kind, frame, seed, expect):
    rng = random.Random(int(seed))
    points = []  # (color, x, y, z) as the file says them
    if kind == "vaa3d":
        size = np.array([float(s) for s in frame.split(",")], dtype=F)
        rows = ["##x,y,z,radius,shape,name,comment, color_r,color_g,color_b"]
        for i in range(120):
            p = [rng.uniform(0, 200) for _ in range(3)]
            rows.append("%s,%s,%s,0,1,n%d,c,255,0,0" % (fixed(p[0]), fixed(p[1]), fixed(p[2]), i))
            pf = np.array([float(fixed(c)) for c in p], dtype=F)
            points.append((0, pf))
            if i == 5:
                rows.append("")
                rows.append("# a comment line,1,2,3")
                rows.append("1,2,3")  # three fields: skipped
        stored = [(c, np.array([p[0] - size[0] / F(2), size[1] / F(2) - p[1], p[2] - size[2] / F(2)], dtype=F))
                  for c, p in points]
        data = ("\r\n".join(rows) + "\r\n").encode()
        unknown = 0
    else:
        fr = parse_frame(frame)
        rows = []
        unknown = 0
        for i in range(250):
            choice = rng.random()
            if choice < 0.6:
                color = rng.randrange(7)
                text = NAMES[color]
            elif choice < 0.9:
                color = rng.randrange(12)
                text = str(color)
            else:
                color, text = 0, rng.choice(["red", "Purple", "", "-1"])
                unknown += 1
            p = [float(number(rng)) for _ in range(3)]
            rows.append((text, p))
            points.append((color, np.array(p, dtype=F)))
        stored = [(c, from_frame(p, fr)) for c, p in points]
        if kind == "csv":
            buf = io.StringIO()
            w = csv.writer(buf, lineterminator="\r\n")
            w.writerow(["Red", "9", "9", "9"])  # the first line is dropped whatever it holds
            w.writerow(["# a comment", "1", "2", "3"])
            for i, (text, p) in enumerate(rows):
                w.writerow([text] + [fixed(c) for c in p])
                if i == 10:
                    buf.write("\r\n")
                    w.writerow(["Red", "", "1", "2", "3"])  # five fields
                    w.writerow(["color", "x", "y", "z"])
            data = buf.getvalue().encode()
        else:
            doc = {"countingList": [{"color": "Red", "count": 1}],
                   "countingPoints": [{"color": (int(t) if t.isdigit() else t), "x": p[0], "y": p[1], "z": p[2]}
                                      for t, p in rows]}
            data = ("/* written by Python */\n" + json.dumps(doc, indent=1) + "\n").encode()
    with open(out, "wb") as f:
        f.write(data)
    with open(expect, "w") as f:
        json.dump({"points": [[int(c)] + [float(v) for v in p] for c, p in stored], "unknown": unknown}, f)
    print("ok")


def ulp_equal(a, b):
    a, b = F(a), F(b)
    return a == b or abs(float(a) - float(b)) <= float(np.spacing(max(abs(a), abs(b))))


def stored(db_path, exp, expect, counter):
    with open(expect) as f:
        want = json.load(f)["points"]
    _, points, rest = stored_points(db_path, exp)
    problems = []
    keys = sorted(("%s::countingPoints::%d" % (exp, i) for i in range(len(want))), key=lambda k: k.encode())
    if [k for k, _ in points] != keys:
        problems.append("keys %r..., wanted %r..." % ([k for k, _ in points][:4], keys[:4]))
    by_key = dict(points)
    for i, w in enumerate(want):
        got = by_key.get("%s::countingPoints::%d" % (exp, i))
        if got is None:
            continue
        x, y, z, color, uid = got
        if uid != i or color != w[0] or not all(ulp_equal(g, e) for g, e in zip((x, y, z), w[1:])):
            problems.append("point %d: %r, wanted %r" % (i, got, w))
    if (exp + "::proofSession").encode() in rest:
        problems.append("proofSession is still there")
    c = rest.get((exp + "::countUniqueID").encode())
    got_counter = struct.unpack("<i", c[:4])[0] if c else None
    want_counter = None if counter == "absent" else int(counter)
    if got_counter != want_counter:
        problems.append("countUniqueID %r, wanted %r" % (got_counter, want_counter))
    print("ok" if not problems else "\n".join(problems[:10]))


NUMBER = re.compile(r"[ \t\n\v\f\r]*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?")


def model_float(field):
    m = NUMBER.match(field)
    if not m:
        return None
    text = m.group(0)
    e = m.group(2)
    if e and not re.fullmatch(r"[eE][+-]?\d+", e):
        text = text[: m.start(2)]
    v = np.float32(float(text))
    return None if not np.isfinite(v) else v


def model_csv(text, vaa3d):
    if text.startswith("\ufeff"):
        text = text[1:]
    if not text:
        return -1
    lines = re.split(r"\r\n|\r|\n", text)
    count = 0
    for number, line in enumerate(lines):
        if vaa3d:
            fields = line.split(",")
            if len(fields) < 4 or fields[0].startswith("#"):
                continue
            coords = fields[0:3]
        else:
            if number == 0 or line.startswith("#") or line.startswith("color,x,y,z"):
                continue
            fields = line.split(",")
            if len(fields) != 4:
                continue
            c = fields[0]
            if c[:1].isdigit() and int(re.match(r"\d+", c).group(0)) > 2**31 - 1:
                return -1
            coords = fields[1:4]
        if any(model_float(f) is None for f in coords):
            return -1
        count += 1
    return count


def model_json(text):
    if not text:
        return -1
    if text.startswith("/*"):
        end = text.find("*/", 2)
        if end < 0:
            return -1
        text = text[end + 2:]
    try:
        doc = json.loads(text)
    except ValueError:
        return -1
    if not isinstance(doc, dict) or not isinstance(doc.get("countingPoints"), list):
        return -1
    return len(doc["countingPoints"])


def cuts(fixture_path, kind, outdir, count):
    with open(fixture_path, "rb") as f:
        data = f.read()
    count = int(count)
    expect = {}
    for i in range(count):
        length = (len(data) * i) // (count - 1)
        name = "cut%04d" % i
        piece = data[:length]
        with open(os.path.join(outdir, name), "wb") as f:
            f.write(piece)
        text = piece.decode("utf-8", errors="replace")
        expect[name] = model_json(text) if kind == "json" else model_csv(text, kind == "vaa3d")
    with open(os.path.join(outdir, "expect.txt"), "w") as f:
        for name in sorted(expect):
            f.write("%s %d\n" % (name, expect[name]))
    print("ok")


def main():
    command, args = sys.argv[1], sys.argv[2:]
    if command == "session":
        session_record(args[0], args[1], args[2:])
    elif command == "export":
        export(*args)
    elif command == "fixture":
        fixture(*args)
    elif command == "stored":
        stored(*args)
    elif command == "cuts":
        cuts(*args)
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main()
