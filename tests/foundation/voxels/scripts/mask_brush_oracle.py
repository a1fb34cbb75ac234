"""Independent model of the mask brush, with numpy.

  paint <params.json>   checks a painted mask brick against a ball brush
  relabel <before> <after> <from> <to>
                        checks after == before with id `from` set to `to`
  record <out> <x> <y> <z> <radius> <flags>
                        writes one 84-byte little-endian stroke record with
                        an identity inverse rotation (brush type 0)

paint parameters (JSON): size [x,y,z]; before, after, data: raw uint16
files (x fastest); brick [6] and reference [6] boxes; roi [6]; position [3];
radius; id; erase; editCurrent; editPainted; paintVisible; low, high
(normalised thresholds of channel 0).

A voxel lies at the centre of its cell in the brick box; local coordinates
put the reference box's centre at the origin. Voxels within a relative 1e-4
of the brush surface may go either way and are not compared.
"""
import json
import math
import struct
import sys

import numpy as np


def load(path, size):
    return np.fromfile(path, dtype="<u2").reshape(size[2], size[1], size[0])


def paint(params_path):
    p = json.load(open(params_path))
    size = p["size"]
    before = load(p["before"], size).astype(np.int64)
    after = load(p["after"], size).astype(np.int64)
    data = load(p["data"], size).astype(np.float64) / 65535.0
    brick = np.array(p["brick"], dtype=np.float64)
    ref = np.array(p["reference"], dtype=np.float64)
    roi = np.array(p["roi"], dtype=np.float64)
    extent = ref[3:] - ref[:3]
    z, y, x = np.meshgrid(*(np.arange(n) for n in size[::-1]), indexing="ij")
    idx = [x, y, z]
    local = []
    normalised = []
    for a in range(3):
        lo = (brick[a] - ref[a]) / extent[a]
        hi = (brick[3 + a] - ref[a]) / extent[a]
        n = lo + (idx[a] + 0.5) / size[a] * (hi - lo)
        normalised.append(n)
        local.append((n - 0.5) * extent[a])
    dist = np.sqrt(sum((local[a] - p["position"][a]) ** 2 for a in range(3)))
    r = p["radius"]
    inside = dist <= r
    unsure = np.abs(dist - r) <= 1e-4 * max(r, 1e-6)
    roi_lo = (roi[:3] - ref[:3]) / extent
    roi_hi = (roi[3:] - ref[:3]) / extent
    for a in range(3):
        inside &= (normalised[a] >= roi_lo[a]) & (normalised[a] <= roi_hi[a])
        unsure |= np.isclose(normalised[a], roi_lo[a], rtol=0, atol=1e-5)
        unsure |= np.isclose(normalised[a], roi_hi[a], rtol=0, atol=1e-5)
    if p["paintVisible"]:
        inside &= (data >= p["low"]) & (data <= p["high"])
        unsure |= np.isclose(data, p["low"], atol=1e-6) | np.isclose(data, p["high"], atol=1e-6)
    expected = before.copy()
    if p["erase"]:
        target = inside & (before != 0)
        if p["editCurrent"]:
            target &= before == p["id"]
        expected[target] = 0
    else:
        target = inside
        if p["editPainted"]:
            target &= before != 0
        expected[target] = p["id"]
    wrong = (expected != after) & ~unsure
    changed = int(np.count_nonzero(expected != before))
    if wrong.any():
        got = np.argwhere(after != before)
        sys.exit("%d voxels differ from the ball brush (%d expected to change, %d changed), first at zyx %s; "
                 "changed voxels span zyx %s to %s"
                 % (int(wrong.sum()), changed, len(got), np.argwhere(wrong)[0].tolist(),
                    got.min(axis=0).tolist() if len(got) else None, got.max(axis=0).tolist() if len(got) else None))
    print("changed", changed)


def relabel(before_path, after_path, source, target, size):
    before = load(before_path, size)
    after = load(after_path, size)
    expected = np.where(before == source, target, before)
    if not np.array_equal(expected, after):
        sys.exit("%d voxels differ from the relabelling" % int((expected != after).sum()))
    print("relabelled", int((before == source).sum()))


def record(out, x, y, z, radius, flags, degrees=None):
    """A ball's record; with `degrees` a cube's, turned that much about z."""
    rotation = [1.0 if i % 5 == 0 else 0.0 for i in range(16)]
    rotation[15] = 0.0  # brush type 0: the ball
    if degrees is not None:
        c, s = math.cos(math.radians(degrees)), math.sin(math.radians(degrees))
        rotation[0:2], rotation[4:6] = [c, s], [-s, c]
        rotation[15] = 1.0  # brush type 1: the cube
    blob = struct.pack("<3ffI16f", x, y, z, radius, flags, *rotation)
    assert len(blob) == 84
    open(out, "wb").write(blob)


if __name__ == "__main__":
    mode = sys.argv[1]
    if mode == "paint":
        paint(sys.argv[2])
    elif mode == "relabel":
        size = [int(v) for v in sys.argv[6:9]]
        relabel(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]), size)
    elif mode == "record":
        turn = [float(sys.argv[8])] if len(sys.argv) > 8 else []
        record(sys.argv[2], *(float(v) for v in sys.argv[3:7]), int(sys.argv[7], 0), *turn)
    else:
        sys.exit("unknown mode " + mode)
