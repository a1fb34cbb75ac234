#!/usr/bin/python3
"""Independent writer and reader of the saved regions of interest in a
project's metadata store (a LevelDB folder opened with LevelDB's Python
binding while the engine has it closed), and numpy models of the box.

Records: "<exp>::roiMeta::<id>" holds '<i6f' (id, lower corner, upper
corner, voxel units); "<exp>::roiMin::<id>" and "<exp>::roiMax::<id>" hold
'<3f' (physical units); "voxelSize" (no experiment) holds '<3f'.

  roi_oracle.py write DB SPEC   SPEC lines:
      roi EXP ID X0 Y0 Z0 X1 Y1 Z1     a region record
      voxel X Y Z                      the project-wide voxel size
      raw KEY HEX                      any bytes under a full key
  roi_oracle.py dump DB         the region records, one per line in key
      order: "KEY ID X0 Y0 Z0 X1 Y1 Z1" or "KEY X Y Z" (%.9g), or
      "KEY raw HEX" for a value of another length
  roi_oracle.py clamp AX AY AZ BX BY BZ LX LY LZ HX HY HZ
      the box from corners A and B held inside the bounds L, H (either
      order): "X0 Y0 Z0 X1 Y1 Z1"
  roi_oracle.py size EX EY EZ BYTES FRAMES VX VY VZ
      bytes of a region of extent E: float32 of bytes x trunc(volume) x
      frames over the voxel volume, truncated
  roi_oracle.py grid NX NY NZ SX SY SZ
      the proofreading cells over a volume of size S, one box per line
  roi_oracle.py gridrecords EXP FIRST NX NY NZ SX SY SZ VX VY VZ
      the same cells as their region records with ids from FIRST on, in
      voxel units of size V, as dump prints them
  roi_oracle.py unitbox LX LY LZ HX HY HZ AX AY AZ BX BY BZ
      the volume pass's region matrix for the box A-B in a volume whose
      bounding box is L-H (the box in the unit cube of the volume: a
      translation to A's place and a scale by the box's share of each
      side), then its inverse: 32 numbers, each matrix column after column
"""
import struct
import sys

import numpy as np
import plyvel

FAMILIES = (b"::roiMeta::", b"::roiMin::", b"::roiMax::", b"::roiMask::")


def fmt(values):
    return " ".join("%.9g" % v for v in values)


def write(db, spec):
    store = plyvel.DB(db, create_if_missing=True)
    for line in open(spec):
        words = line.split()
        if not words:
            continue
        if words[0] == "roi":
            exp, rid = words[1], int(words[2])
            corners = [float(w) for w in words[3:9]]
            store.put(("%s::roiMeta::%d" % (exp, rid)).encode(), struct.pack("<i6f", rid, *corners))
        elif words[0] == "voxel":
            store.put(b"voxelSize", struct.pack("<3f", *[float(w) for w in words[1:4]]))
        elif words[0] == "raw":
            store.put(words[1].encode(), bytes.fromhex(words[2]) if len(words) > 2 else b"")
        else:
            sys.exit("unknown spec line: " + line)
    store.close()


def dump(db):
    store = plyvel.DB(db)
    for key, value in store:
        if not any(f in key for f in FAMILIES):
            continue
        name = key.decode()
        if b"::roiMeta::" in key and len(value) == 28:
            rid, *corners = struct.unpack("<i6f", value)
            print("%s %d %s" % (name, rid, fmt(corners)))
        elif (b"::roiMin::" in key or b"::roiMax::" in key) and len(value) == 12:
            print("%s %s" % (name, fmt(struct.unpack("<3f", value))))
        else:
            print("%s raw %s" % (name, value.hex()))
    store.close()


def clamp(args):
    a, b, lo, hi = (np.array(args[i:i + 3], dtype=np.float32) for i in range(0, 12, 3))
    low, high = np.minimum(lo, hi), np.maximum(lo, hi)
    lower = np.clip(np.minimum(a, b), low, high)
    upper = np.clip(np.maximum(a, b), low, high)
    print(fmt(list(lower) + list(upper)))


def size(args):
    e = np.array(args[0:3], dtype=np.float32)
    bytes_per_voxel, frames = int(args[3]), int(args[4])
    v = np.array(args[5:8], dtype=np.float32)
    volume = np.trunc(np.float64(e[0] * e[1] * e[2]))
    total = np.float32(bytes_per_voxel * volume * frames)
    print(int(np.trunc(total / np.float32(v[0] * v[1] * v[2]))))


def cells(n, s):
    c = s / n.astype(np.float32)
    m = np.float32(0.1) * c
    half = s / np.float32(2)
    for i in range(n[0]):
        for j in range(n[1]):
            for k in range(n[2]):
                index = np.array([i, j, k], dtype=np.float32)
                yield (np.maximum(-half, c * index - m - half),
                       np.minimum(half, c * (index + 1) + np.float32(2) * m - half))


def gridrecords(args):
    exp, first = args[0], int(args[1])
    n = np.array([int(a) for a in args[2:5]])
    s = np.array([float(a) for a in args[5:8]], dtype=np.float32)
    v = np.array([float(a) for a in args[8:11]], dtype=np.float32)
    lines = []
    for offset, (lower, upper) in enumerate(cells(n, s)):
        rid = first + offset
        lines.append(("%s::roiMeta::%d" % (exp, rid), rid, list(lower / v) + list(upper / v)))
    # Key order, as the store lists them.
    for key, rid, corners in sorted(lines, key=lambda line: line[0].encode()):
        print("%s %d %s" % (key, rid, fmt(corners)))


def grid(args):
    n = np.array([int(a) for a in args[0:3]])
    s = np.array([float(a) for a in args[3:6]], dtype=np.float32)
    for lower, upper in cells(n, s):
        print(fmt(list(lower) + list(upper)))


def unitbox(args):
    lo, hi = np.array(args[0:3], np.float64), np.array(args[3:6], np.float64)
    a, b = np.array(args[6:9], np.float64), np.array(args[9:12], np.float64)
    extent = hi - lo
    matrix = np.eye(4)
    matrix[0:3, 0:3] = np.diag((b - a) / extent)
    matrix[0:3, 3] = (a - lo) / extent
    inverse = np.linalg.inv(matrix)
    # Column after column, as the engine keeps its matrices.
    print(fmt(list(matrix.T.reshape(-1)) + list(inverse.T.reshape(-1))))


def main():
    command, args = sys.argv[1], sys.argv[2:]
    if command == "write":
        write(args[0], args[1])
    elif command == "gridrecords":
        gridrecords(args)
    elif command == "dump":
        dump(args[0])
    elif command == "clamp":
        clamp([float(a) for a in args])
    elif command == "size":
        size(args)
    elif command == "grid":
        grid(args)
    elif command == "unitbox":
        unitbox([float(a) for a in args])
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main()
