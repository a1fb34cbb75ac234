#!/usr/bin/python3
"""Independent view of the onion tracking series shared with a session: the
series encoding packed and unpacked with struct (little-endian, no
padding), its hash from hashlib, positions scaled in float32 with numpy,
the handle places of a take-over, and the metadata store through LevelDB's
Python binding.

Series encoding: '<i' series count, then per series in ascending id order
'<i' id, '<3i' colour, '<i' point count and per point '<i3f' (frame, x, y,
z). A store record is the same without the id: '<3i', '<i' n, n x '<i3f'.

  sharing_oracle.py snapshot DB OUT [BEFORE] | keys DB EXP
      as every record oracle takes them (oraclecases.py): the closed
      store's snapshot and what changed since BEFORE, an experiment's keys
  sharing_oracle.py write DB LISTING
      stores what LISTING lists, one record a line:
        voxelsize x y z                      "voxelSize" = <3f
        series EXP KEY r g b [f,x,y,z ...]   a series record under "EXP::KEY"
        raw KEY [HEX] / delete KEY
  sharing_oracle.py encode REQUEST
      REQUEST (JSON): a list of {"series": [{"id": i, "colour": [r, g, b],
      "points": [[f, x, y, z], ...], "count": N (default the number of
      points), "voxelSize": [x, y, z] (this series' positions are
      multiplied by it in float32 first; default the request's)}, ...],
      "count": N (default the number of series), "voxelSize": [x, y, z]
      (default none), "cut": K (bytes dropped at the end, default 0)}; the
      series are written in ascending id order. One line each:
      the SHA-256 hex digest of the bytes, a space, the bytes in hex
  sharing_oracle.py items FILE
  sharing_oracle.py sections FILE
      FILE holds update items or world-state sections behind their item
      type (<I type, payload), each as <I length and its bytes; no user id
      is expected in either. One line per entry:
        250 'TEXT'          the hash item: exactly 65 bytes, TEXT up to the
                            first zero, only zeros after it; "no-zero" when
                            the 65 bytes hold none, "not-zero-after" when a
                            byte after the first zero is not zero
        524 sha=HEX N: id r g b n: f x y z, f x y z; id ...
                            the series map and the SHA-256 of its bytes
      floats "%.9g"; "(+K bytes)" when an entry holds more than its
      payload, "short" when it holds less
  sharing_oracle.py handles REQUEST
      REQUEST (JSON): {"series": [as for encode], "frames": [cur, ...]}.
      For each frame, each series with points in ascending id order: "cur
      id x y z", the point of the greatest frame not above cur, or the
      first point when all of them are later
"""
import hashlib
import json
import os
import struct
import sys

import numpy

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "support", "scripts"))
from oraclecases import g9, run  # noqa: E402
from storelisting import print_entries, put_common  # noqa: E402

F32 = numpy.float32
INT = struct.Struct("<i")
COLOUR = struct.Struct("<3i")
POINT = struct.Struct("<i3f")
HASH_ITEM = 250
SERIES_ITEM = 524
HASH_BYTES = 65


# ---- The store -------------------------------------------------------------

def put(db, words):
    if words[0] != "series":
        return put_common(db, words)
    points = [w.split(",") for w in words[6:]]
    value = COLOUR.pack(*[int(w) for w in words[3:6]]) + INT.pack(len(points))
    for f, x, y, z in points:
        value += POINT.pack(int(f), float(x), float(y), float(z))
    db.put(("%s::%s" % (words[1], words[2])).encode(), value)
    return True


# ---- The encoding ----------------------------------------------------------

def physical(point, voxel_size):
    f, x, y, z = point
    xyz = [F32(v) for v in (x, y, z)]
    if voxel_size is not None:
        xyz = [a * F32(b) for a, b in zip(xyz, voxel_size)]
    return int(f), xyz


def encode(request):
    series = sorted(request["series"], key=lambda s: int(s["id"]))
    data = INT.pack(request.get("count", len(series)))
    for s in series:
        voxel_size = s.get("voxelSize", request.get("voxelSize"))
        data += INT.pack(int(s["id"])) + COLOUR.pack(*[int(c) for c in s["colour"]])
        data += INT.pack(s.get("count", len(s["points"])))
        for point in sorted(s["points"], key=lambda p: int(p[0])):
            f, xyz = physical(point, voxel_size)
            data += POINT.pack(f, *[float(v) for v in xyz])
    cut = request.get("cut", 0)
    return data[:len(data) - cut] if cut else data


def decode_series(body):
    """The text of a series map and the number of bytes it used; raises
    struct.error when BODY is shorter than its counts say."""
    (n,) = INT.unpack_from(body)
    at = 4
    parts = []
    for _ in range(n):
        (sid,) = INT.unpack_from(body, at)
        colour = COLOUR.unpack_from(body, at + 4)
        (count,) = INT.unpack_from(body, at + 16)
        at += 20
        points = []
        for _ in range(count):
            f, x, y, z = POINT.unpack_from(body, at)
            at += POINT.size
            points.append("%d %s %s %s" % (f, g9(x), g9(y), g9(z)))
        parts.append("%d %d %d %d %d: %s" % (sid, colour[0], colour[1], colour[2], count, ", ".join(points)))
    return "%d: %s" % (n, "; ".join(parts)), at


def decode_payload(kind, body):
    if kind == HASH_ITEM:
        if len(body) < HASH_BYTES:
            raise struct.error("hash item short")
        held = body[:HASH_BYTES]
        if b"\0" not in held:
            return "no-zero", HASH_BYTES
        text, rest = held.split(b"\0", 1)
        if rest.strip(b"\0"):
            return "not-zero-after", HASH_BYTES
        return "'%s'" % text.decode("latin-1"), HASH_BYTES
    if kind == SERIES_ITEM:
        text, used = decode_series(body)
        return "sha=%s %s" % (hashlib.sha256(body[:used]).hexdigest(), text), used
    return "?", len(body)


# ---- The take-over's handles -----------------------------------------------

def handles(request):
    series = sorted(request["series"], key=lambda s: int(s["id"]))
    for cur in request["frames"]:
        for s in series:
            points = sorted(s["points"], key=lambda p: int(p[0]))
            if not points:
                continue
            at_or_before = [p for p in points if int(p[0]) <= cur]
            chosen = at_or_before[-1] if at_or_before else points[0]
            _, xyz = physical(chosen, None)
            print("%d %d %s" % (cur, int(s["id"]), " ".join(g9(v) for v in xyz)))


def main(argv):
    def encoded(a):
        with open(a[0]) as f:
            for request in json.load(f):
                data = encode(request)
                print(hashlib.sha256(data).hexdigest(), data.hex())

    def taken_over(a):
        with open(a[0]) as f:
            handles(json.load(f))

    run(argv, {
        "encode": encoded,
        "items": lambda a: print_entries(a[0], False, decode_payload),
        "sections": lambda a: print_entries(a[0], False, decode_payload),
        "handles": taken_over,
    }, put=put)


if __name__ == "__main__":
    main(sys.argv)
