#!/usr/bin/python3
"""STEP fixtures written by OpenCASCADE's DRAWEXE (occt-draw) and checks of
the surfaces stored from them, against DRAWEXE's own triangulation, area
and distance queries and numpy; the record file is decoded as
import_oracle.py does (struct, python3-lz4). ngmesh files are written with
struct.

  step_oracle.py make KIND OUT.step
      box (10 x 20 x 30), moved (the box translated by 10 along x), disc (one
      planar face), sphere (one face of a radius 4000 sphere), edge (no face),
      cycle (the box with the point of its first placement replaced by a
      placement referring back to that one)
  step_oracle.py triangles STEP
      prints the triangle count DRAWEXE's mesher leaves on the file's shape
      with the reader's parameters (deflection 1, angular 0.5 rad)
  step_oracle.py box RECORD XMIN
      the record holds a closed box of 10 x 20 x 30 from x = XMIN: area 2200,
      signed volume +6000, every vertex within the box
  step_oracle.py unindexed RECORD T
      3T vertices, indices 0 .. 3T-1, 16-bit while 3T <= 65535
  step_oracle.py real RECORD STEP
      positive signed volume, sampled vertices within the deflection (1.0)
      of the solid (DRAWEXE's distmini), area within DRAWEXE's sprops area
      by deflection times the model's edge length (lprops)
  step_oracle.py ngmesh OUT CASE
      writes an ngmesh file: three (N 3, 3 indices, a coordinate 8.0),
      wide (70000 vertices), narrow (100 vertices, indices above 16 bits),
      partial (N 3, 4 indices), pastend (N 3, index 3), short (N 3, 20 bytes
      of positions), negative (N -1), zero (N 0), huge (N 2^31 - 1)
  step_oracle.py ngcheck RECORD CASE
      the record holds what the file of CASE describes
Exit status 0 when everything matches; the differences are printed.
"""
import os
import re
import struct
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from import_oracle import read_record  # noqa: E402

MESH = "incmesh {s} 1.0 -a 28.64788975654116"


def draw(script):
    with tempfile.NamedTemporaryFile("w", suffix=".tcl", delete=False) as f:
        f.write("pload MODELING DATAEXCHANGE\n" + script + "\nexit\n")
        name = f.name
    try:
        out = subprocess.run(["occt-draw", "-b", "-f", name], capture_output=True, text=True, timeout=600)
    finally:
        os.unlink(name)
    if out.returncode != 0:
        raise SystemExit("DRAWEXE failed: " + out.stdout + out.stderr)
    return out.stdout


def make(kind, path):
    if kind == "cycle":
        make("box", path)
        text = open(path).read()
        found = re.search(r"#(\d+) = AXIS2_PLACEMENT_3D\('',#(\d+),#(\d+),#(\d+)\);", text)
        placement, point, axis, direction = found.groups()
        text, count = re.subn(r"#%s = CARTESIAN_POINT\([^;]*\);" % point,
                              "#%s = AXIS2_PLACEMENT_3D('',#%s,#%s,#%s);" % (point, placement, axis, direction), text)
        if count != 1:
            raise SystemExit("no point to replace")
        open(path, "w").write(text)
        return
    shapes = {
        "box": "box s 10 20 30",
        "moved": "box s 10 20 30\nttranslate s 10 0 0",
        "disc": "circle c 0 0 0 10\nmkedge e c\nwire w e\nmkplane s w",
        "sphere": "sphere g 4000\nmkface s g",
        "edge": "circle c 0 0 0 10\nmkedge s c",
    }
    draw(shapes[kind] + "\nstepwrite a s " + path)
    if not os.path.exists(path):
        raise SystemExit("DRAWEXE wrote no " + path)


def read_shape(path):
    return "stepread " + path + " r *\nset n [llength [directory r_*]]\n" \
        "if {$n == 1} {renamevar r_1 s} else {eval compound [directory r_*] s}\n"


def triangles(path):
    out = draw(read_shape(path) + MESH.format(s="s") + "\nputs \"TRIINFO [trinfo s]\"")
    found = re.search(r"TRIINFO.*?(\d+) triangles", out, re.S)
    if not found:
        raise SystemExit("no triangle count in " + out)
    return int(found.group(1))


def geometry(record):
    words, raw, stride, indices, width = read_record(record)
    p = words[:, :3].astype(np.float64)
    t = p[indices.reshape(-1, 3)]
    cross = np.cross(t[:, 1] - t[:, 0], t[:, 2] - t[:, 0])
    area = 0.5 * np.linalg.norm(cross, axis=1).sum()
    volume = np.einsum("ij,ij->i", t[:, 0], np.cross(t[:, 1], t[:, 2])).sum() / 6.0
    return p, indices, width, area, volume


def check(problems, ok, text):
    if not ok:
        problems.append(text)


def check_box(record, xmin):
    p, indices, width, area, volume = geometry(record)
    problems = []
    check(problems, abs(area - 2200) <= 1e-3, "area %r, not 2200" % area)
    check(problems, abs(volume - 6000) <= 1e-3, "signed volume %r, not +6000" % volume)
    low, high = p.min(axis=0), p.max(axis=0)
    check(problems, np.allclose(low, [xmin, 0, 0], atol=1e-5) and np.allclose(high, [xmin + 10, 20, 30], atol=1e-5),
          "box %r .. %r" % (low, high))
    return problems


def check_unindexed(record, t):
    words, raw, stride, indices, width = read_record(record)
    problems = []
    check(problems, len(words) == 3 * t, "%d vertices, not 3 x %d" % (len(words), t))
    check(problems, np.array_equal(indices, np.arange(3 * t)), "indices are not 0 .. 3T-1")
    check(problems, width == (2 if 3 * t <= 65535 else 4), "index width %d for %d vertices" % (width, 3 * t))
    return problems


def check_real(record, step):
    p, indices, width, area, volume = geometry(record)
    problems = []
    check(problems, volume > 0, "signed volume %r is not positive" % volume)
    sample = p[np.linspace(0, len(p) - 1, min(len(p), 100)).astype(int)]
    script = read_shape(step) + "puts \"AREA [sprops s]\"\nputs \"LENGTH [lprops s]\"\n"
    for k, (x, y, z) in enumerate(sample):
        script += "vertex v %r %r %r\ndistmini d v s\nputs \"DIST %d [dval d_val]\"\n" % (x, y, z, k)
    out = draw(script)
    exact = float(re.search(r"AREA.*?Mass :\s*([-\d.e+]+)", out, re.S).group(1))
    length = float(re.search(r"LENGTH.*?Mass :\s*([-\d.e+]+)", out, re.S).group(1))
    distances = [float(d) for d in re.findall(r"DIST \d+ ([-\d.e+]+)", out)]
    check(problems, len(distances) == len(sample), "%d distances for %d vertices" % (len(distances), len(sample)))
    check(problems, max(distances) <= 1.0 + 1e-6, "a vertex lies %r from the solid" % max(distances))
    check(problems, abs(area - exact) <= 1.0 * length, "area %r, DRAWEXE's %r, bound %r" % (area, exact, length))
    return problems


def ngmesh(path, case):
    rng = np.random.default_rng(7)
    if case in ("three", "partial", "pastend", "short"):
        n = 3
        positions = np.array([[8.0, 0, 0], [0, 16.0, 0], [0, 0, -4.0]], "<f4")
        indices = {"three": [0, 1, 2], "partial": [0, 1, 2, 1], "pastend": [0, 1, 3], "short": []}[case]
        body = positions.tobytes() if case != "short" else positions.tobytes()[:20]
        data = struct.pack("<i", n) + body + np.array(indices, "<u4").tobytes()
    elif case in ("wide", "narrow"):
        n = 70000 if case == "wide" else 100
        positions = rng.uniform(-100, 100, (n, 3)).astype("<f4")
        faces = rng.integers(0, n, (200, 3)).astype("<u4")
        if case == "narrow":
            faces = faces + (np.uint32(1) << np.uint32(16)) * rng.integers(1, 5, faces.shape).astype("<u4")
        data = struct.pack("<i", n) + positions.tobytes() + faces.tobytes()
    else:
        n = {"negative": -1, "zero": 0, "huge": 2 ** 31 - 1}[case]
        data = struct.pack("<i", n) + bytes(24)
    with open(path, "wb") as f:
        f.write(data)


def check_ng(record, case):
    words, raw, stride, indices, width = read_record(record)
    problems = []
    rng = np.random.default_rng(7)
    if case in ("three", "partial"):
        check(problems, len(words) == 3 and len(indices) == 3, "%d vertices, %d indices" % (len(words), len(indices)))
        check(problems, np.allclose(words[:, :3], [[1, 0, 0], [0, 2, 0], [0, 0, -0.5]]), "positions %r" % words[:, :3])
        check(problems, list(indices) == [0, 1, 2], "indices %r" % list(indices))
    else:
        n = 70000 if case == "wide" else 100
        positions = rng.uniform(-100, 100, (n, 3)).astype("<f4")
        faces = rng.integers(0, n, (200, 3)).astype("<u4")
        check(problems, np.array_equal(words[:, :3], positions * np.float32(0.125)), "positions differ")
        check(problems, np.array_equal(indices, faces.reshape(-1)), "indices differ")
        check(problems, width == (4 if case == "wide" else 2), "index width %d" % width)
    return problems


def main():
    command = sys.argv[1]
    problems = []
    if command == "make":
        make(sys.argv[2], sys.argv[3])
    elif command == "triangles":
        print(triangles(sys.argv[2]))
    elif command == "box":
        problems = check_box(sys.argv[2], float(sys.argv[3]))
    elif command == "unindexed":
        problems = check_unindexed(sys.argv[2], int(sys.argv[3]))
    elif command == "real":
        problems = check_real(sys.argv[2], sys.argv[3])
    elif command == "ngmesh":
        ngmesh(sys.argv[2], sys.argv[3])
    elif command == "ngcheck":
        problems = check_ng(sys.argv[2], sys.argv[3])
    else:
        raise SystemExit("unknown command " + command)
    for p in problems:
        print(p)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
