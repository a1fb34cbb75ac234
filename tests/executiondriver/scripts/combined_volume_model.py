#!/usr/bin/python3
"""Volumes for the combined reader's tests, and numpy's model of how the
reader builds its grid over two placed projects and samples them.

  combined_volume_model.py make OUTDIR SPEC
      SPEC is JSON: {"shape": [x, y, z], "channels": C, "frames": F,
      "dtype": "uint8" | "uint16", "voxel": [vx, vy, vz], "seed": S}, and
      optionally "pattern": "ball" (a ball of 40000 on a ground of 100) in
      place of noise over the whole range.
      Writes volume.npy (frames, z, y, x, channels) and the image to convert:
      TIFF with tifffile for a voxel of (1, 1, 1), else an OME-Zarr store
      with that scale in micrometres. Prints the file to convert.
  combined_volume_model.py leaves OUTDIR BRICK HEIGHT
      writes volume.npy of the bricks project of the octree driver's tests
      (OctreeTesting::WriteProject): BRICK^3 bricks, HEIGHT levels below the
      root, one UINT16 channel, every finest brick holding its node + 1.
  combined_volume_model.py check CASE
      CASE is a JSON file written by the test: per project its volume.npy,
      voxel size and pose (the corrected transform and its inverse, 16
      floats each, column-major), the stitch flag, the magnitude set (or
      null), what the reader answered (size, type, channels, frames,
      magnitude) and the file of its planes (every frame, plane by plane,
      rows without padding). Prints "ok", or what differs and exits 1.
  combined_volume_model.py project CASE
      CASE as for check, with "vxg" (the project a conversion made of the
      reader) in place of the planes: its finest level, read by the
      independent parser tests/projectfileio/scripts/volume_oracle.py, must
      hold the model's volume (the padding beyond it is not compared).
  combined_volume_model.py selftest
      The model's own geometry rows: the truncation of GetSize and a point
      on a face.

The model, written from the reader's description: a project's box is +-
half its padded extent (each axis of a one-brick project rounded up to 4
voxels) times its voxel size; the 16 corners placed by each pose bound the
union; the magnitude is the larger box diagonal counted in its own voxels;
direction = |extent| / length; step = extent / (magnitude x direction);
size = trunc(magnitude x direction); the world point of output voxel (i, j,
k) is union minimum + (i, j, k) x step; q = inverse pose x (p, 1) counts only
strictly inside the box; v = q / voxel size is sampled as the octree's value
at a position reads it (v + half the padded extent, floored, zero outside
the image). Every product and sum is float32, summed in glm's order, so
that a point on a face falls on the same side as in the engine.
"""
import json
import os
import sys

import numpy as np

from open_fixtures import write_tiff  # the stacks the other open-project tests convert

f32 = np.float32
TYPE_NAMES = {0: "UINT8", 1: "UINT16", 2: "UINT32"}
DTYPES = {0: np.uint8, 1: np.uint16, 2: np.uint32}


def make(outdir, spec):
    shape = spec["shape"]
    channels, frames = spec["channels"], spec["frames"]
    dtype = np.dtype(spec["dtype"])
    top = 255 if dtype == np.uint8 else 65535
    rng = np.random.default_rng(spec["seed"])
    # No zero samples: a voxel that reads 0 then always lies outside.
    data = rng.integers(1, top + 1, size=(frames, shape[2], shape[1], shape[0], channels)).astype(dtype)
    if spec.get("pattern") == "ball":
        z, y, x = np.mgrid[0:shape[2], 0:shape[1], 0:shape[0]]
        centre = (np.array(shape) - 1) / 2.0
        r2 = ((x - centre[0]) / shape[0]) ** 2 + ((y - centre[1]) / shape[1]) ** 2 + ((z - centre[2]) / shape[2]) ** 2
        inside = (r2 <= 0.16)[None, :, :, :, None]
        data = np.broadcast_to(np.where(inside, 40000, 100), data.shape).astype(dtype)
    os.makedirs(outdir, exist_ok=True)
    np.save(os.path.join(outdir, "volume.npy"), data)
    voxel = spec.get("voxel", [1, 1, 1])
    if list(voxel) == [1, 1, 1]:
        return write_tiff(outdir, data)
    return write_zarr(outdir, data, voxel)


def write_zarr(outdir, data, voxel):
    import zarr

    store = os.path.join(outdir, "image.zarr")
    tczyx = np.ascontiguousarray(np.moveaxis(data, -1, 1))
    t, c, z, y, x = tczyx.shape
    array = zarr.create(shape=tczyx.shape, chunks=(1, 1, 1, y, x), dtype=tczyx.dtype, compressor=None,
                        store=zarr.DirectoryStore(os.path.join(store, "0")), dimension_separator=".", fill_value=0)
    array[...] = tczyx
    kinds = {"t": "time", "c": "channel", "z": "space", "y": "space", "x": "space"}
    axes = [{"name": a, "type": kinds[a]} for a in "tczyx"]
    for a in axes[-3:]:
        a["unit"] = "micrometer"
    scale = [1.0, 1.0, float(voxel[2]), float(voxel[1]), float(voxel[0])]
    attrs = {"multiscales": [{"version": "0.4", "axes": axes,
                              "datasets": [{"path": "0",
                                            "coordinateTransformations": [{"type": "scale", "scale": scale}]}]}]}
    with open(os.path.join(store, ".zattrs"), "w") as f:
        json.dump(attrs, f)
    return os.path.join(store, ".zattrs")


def leaves(outdir, brick, height):
    d = 2 ** height
    volume = np.zeros((1, d * brick, d * brick, d * brick, 1), dtype=np.uint16)
    for cz in range(d):
        for cy in range(d):
            for cx in range(d):
                node = 0
                for level in range(height):
                    shift = height - 1 - level
                    child = ((cx >> shift) & 1) | (((cy >> shift) & 1) << 1) | (((cz >> shift) & 1) << 2)
                    node = node * 8 + child + 1
                volume[0, cz * brick:(cz + 1) * brick, cy * brick:(cy + 1) * brick, cx * brick:(cx + 1) * brick] = \
                    node + 1
    os.makedirs(outdir, exist_ok=True)
    np.save(os.path.join(outdir, "volume.npy"), volume)


def columns(matrix):
    """Four float32 columns of a column-major 4x4 matrix."""
    return np.asarray(matrix, dtype=f32).reshape(4, 4)


def transform(matrix, points):
    """glm's mat4 x vec4(p, 1) for an (N, 3) float32 array: (c0 x + c1 y) +
    (c2 z + c3 1), each column a float32 product."""
    c = columns(matrix)
    a = c[0][None, :] * points[:, 0:1]
    b = c[1][None, :] * points[:, 1:2]
    d = c[2][None, :] * points[:, 2:3]
    e = c[3][None, :] * f32(1.0)
    return ((a + b) + (d + e))[:, :3]


def dot(v):
    """glm's dot of a float32 vec3 with itself: (x x + y y) + z z."""
    s = v * v
    return (s[..., 0] + s[..., 1]) + s[..., 2]


def padded_extent(shape_xyz):
    """A converted project small enough for one brick: each axis rounded up
    to 4 (the bricks project of several bricks fills its extent, a
    multiple of 4 already)."""
    return np.array([(s + 3) // 4 * 4 for s in shape_xyz], dtype=np.int64)


class Project:
    def __init__(self, entry):
        self.volume = np.load(entry["volume"])
        frames, z, y, x, channels = self.volume.shape
        self.frames, self.channels = frames, channels
        self.shape = np.array([x, y, z])
        self.voxel = np.asarray(entry["voxel"], dtype=f32)
        self.padded = padded_extent(self.shape)
        dims = self.padded.astype(f32) * self.voxel
        self.box_min = -dims * f32(0.5)
        self.box_max = dims * f32(0.5)
        self.pose = entry["pose"]
        self.inverse = entry["inverse"]
        self.type = 0 if self.volume.dtype == np.uint8 else 1

    def corners(self):
        out = []
        for i in range(8):
            out.append([self.box_min[0] if i & 1 else self.box_max[0], self.box_min[1] if i & 2 else self.box_max[1],
                        self.box_min[2] if i & 4 else self.box_max[2]])
        return transform(self.pose, np.asarray(out, dtype=f32))

    def sample(self, frame, world):
        """(N, channels) values at the world points, and which lay inside."""
        q = transform(self.inverse, world)
        inside = np.all(self.box_min[None, :] < q, axis=1) & np.all(q < self.box_max[None, :], axis=1)
        v = q / self.voxel[None, :]
        at = v + (self.padded.astype(f32) * f32(0.5))[None, :]
        index = np.floor(at).astype(np.int64)
        within = inside & np.all(index >= 0, axis=1) & np.all(index < self.shape[None, :], axis=1)
        values = np.zeros((len(world), self.channels), dtype=np.int64)
        f = min(frame, self.frames - 1)
        ix = index[within]
        values[within] = self.volume[f, ix[:, 2], ix[:, 1], ix[:, 0], :]
        return values, inside


def grid(projects, magnitude=None):
    union_min = np.full(3, f32(3.4028235e38), dtype=f32)
    union_max = np.full(3, f32(-3.4028235e38), dtype=f32)
    for p in projects:
        c = p.corners()
        union_min = np.minimum(union_min, c.min(axis=0))
        union_max = np.maximum(union_max, c.max(axis=0))
    own = max(np.sqrt(dot((p.box_max - p.box_min) / p.voxel)) for p in projects)
    extent = np.abs(union_min - union_max)
    direction = extent / np.sqrt(dot(extent))
    m = f32(own if magnitude is None else magnitude)
    return union_min, union_max, direction, m


def geometry(union_min, union_max, direction, m):
    step = np.zeros(3, dtype=f32)
    for axis in range(3):
        if direction[axis] > 0:
            step[axis] = (union_max[axis] - union_min[axis]) / (m * direction[axis])
    size = [int(m * direction[axis]) for axis in range(3)]
    return step, size


def model(case):
    projects = [Project(e) for e in case["projects"]]
    union_min, union_max, direction, m = grid(projects, case.get("magnitude"))
    step, size = geometry(union_min, union_max, direction, m)
    stitch = case["stitch"]
    channels = max(p.channels for p in projects) if stitch else sum(p.channels for p in projects)
    frames = max(p.frames for p in projects)
    kind = max(p.type for p in projects)
    out = np.zeros((frames, size[2], size[1], size[0], channels), dtype=DTYPES[kind])
    k, j, i = np.meshgrid(np.arange(size[2]), np.arange(size[1]), np.arange(size[0]), indexing="ij")
    ijk = np.stack([i.ravel(), j.ravel(), k.ravel()], axis=1).astype(f32)
    world = union_min[None, :] + ijk * step[None, :]
    width = np.iinfo(DTYPES[kind]).max
    for frame in range(frames):
        flat = np.zeros((len(world), channels), dtype=np.int64)
        first = 0
        for p in projects:
            values, _ = p.sample(frame, world)
            for local in range(p.channels):
                dest = local if stitch else first + local
                flat[:, dest] = np.maximum(flat[:, dest], values[:, local] & width)
            first += p.channels
        out[frame] = flat.reshape(size[2], size[1], size[0], channels).astype(DTYPES[kind])
    return {"size": size, "type": kind, "channels": channels, "frames": frames, "magnitude": float(m),
            "boxes": [[p.box_min.tolist(), p.box_max.tolist()] for p in projects]}, out


def check(path):
    with open(path) as f:
        case = json.load(f)
    facts, expected = model(case)
    got = case["reader"]
    problems = []
    for key in ("size", "type", "channels", "frames"):
        if got[key] != facts[key]:
            problems.append("%s: reader %s, model %s" % (key, got[key], facts[key]))
    if abs(got["magnitude"] - facts["magnitude"]) > 0:
        problems.append("magnitude: reader %r, model %r" % (got["magnitude"], facts["magnitude"]))
    for i, entry in enumerate(case["projects"]):
        if [entry["boxMin"], entry["boxMax"]] != facts["boxes"][i]:
            problems.append("box of project %d: room %s .. %s, model %s .. %s" %
                            (i, entry["boxMin"], entry["boxMax"], facts["boxes"][i][0], facts["boxes"][i][1]))
    if problems:
        print("; ".join(problems))
        return 1
    data = np.fromfile(case["planes"], dtype=np.dtype(DTYPES[facts["type"]]).newbyteorder("<"))
    if data.size != expected.size:
        print("the planes hold %d samples, the model %d" % (data.size, expected.size))
        return 1
    data = data.reshape(expected.shape)
    wrong = np.argwhere(data != expected)
    if len(wrong) > 0:
        shown = ", ".join("frame %d z %d y %d x %d channel %d: reader %d, model %d" %
                          (tuple(w) + (int(data[tuple(w)]), int(expected[tuple(w)]))) for w in wrong[:5])
        print("%d of %d samples differ (%d nonzero in the model); first: %s" %
              (len(wrong), expected.size, int(np.count_nonzero(expected)), shown))
        return 1
    nonzero = int(np.count_nonzero(expected))
    if nonzero == 0:
        print("the model's volume is all zero: the case shows nothing")
        return 1
    print("ok %d samples, %d nonzero" % (expected.size, nonzero))
    return 0


def check_project(path):
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "projectfileio",
                                    "scripts"))
    import volume_oracle

    with open(path) as f:
        case = json.load(f)
    facts, expected = model(case)
    with open(case["vxg"], "rb") as handle:
        parsed = volume_oracle.parse(handle.read(), packed=False)
    bx, by, bz, frames, levels, channels, data_type = parsed["main"]
    size = facts["size"]
    if levels != 0 or frames != facts["frames"] or channels != facts["channels"] or data_type != facts["type"] or \
            [bx, by, bz] != [(s + 3) // 4 * 4 for s in size]:
        print("project of %dx%dx%d blocks, %d levels, %d frames, %d channels of type %d; the model: %s" %
              (bx, by, bz, levels, frames, channels, data_type, facts))
        return 1
    dtype = np.dtype(DTYPES[data_type]).newbyteorder("<")
    width = dtype.itemsize * channels
    row = (bx * width + 3) // 4 * 4
    for frame in range(frames):
        found = [r for r in parsed["records"].values() if r[0] == frame and r[1] == 0]
        if len(found) != 1:
            print("frame %d: %d root records" % (frame, len(found)))
            return 1
        raw, _ = volume_oracle.decode_volume_body(found[0][3])
        rows = np.frombuffer(raw, dtype=np.uint8).reshape(bz, by, row)[:, :, :bx * width]
        block = np.ascontiguousarray(rows).view(dtype).reshape(bz, by, bx, channels)
        got = block[:size[2], :size[1], :size[0]]
        wrong = np.argwhere(got != expected[frame])
        if len(wrong):
            w = tuple(wrong[0])
            print("frame %d: %d of %d samples differ; first z %d y %d x %d channel %d: %d, model %d" %
                  ((frame, len(wrong), got.size) + w + (int(got[w]), int(expected[frame][w]))))
            return 1
    print("ok %d samples, %d nonzero" % (expected.size, int(np.count_nonzero(expected))))
    return 0


def selftest():
    # A union of extent (6, 8, 0) at magnitude 100: direction (0.6, 0.8, 0).
    union_min = np.zeros(3, dtype=f32)
    union_max = np.array([6, 8, 0], dtype=f32)
    extent = np.abs(union_min - union_max)
    direction = extent / np.sqrt(dot(extent))
    step, size = geometry(union_min, union_max, direction, f32(100))
    assert size == [60, 80, 0], size
    assert step[2] == 0 and abs(step[0] - 0.1) < 1e-6 and abs(step[1] - 0.1) < 1e-6, step
    # A point on a face of the box takes nothing; just inside it does.
    entry = {"volume": None, "voxel": [1, 1, 1], "pose": np.eye(4).ravel().tolist(),
             "inverse": np.eye(4).ravel().tolist()}
    p = Project.__new__(Project)
    p.volume = np.full((1, 4, 4, 4, 1), 9, dtype=np.uint16)
    p.frames, p.channels, p.shape = 1, 1, np.array([4, 4, 4])
    p.voxel = np.ones(3, dtype=f32)
    p.padded = padded_extent(p.shape)
    p.box_min, p.box_max = np.full(3, f32(-2)), np.full(3, f32(2))
    p.pose, p.inverse = entry["pose"], entry["inverse"]
    points = np.array([[-2, 0, 0], [2, 0, 0], [-1.99, 0, 0], [0, 1.999, 0]], dtype=f32)
    values, inside = p.sample(0, points)
    assert inside.tolist() == [False, False, True, True], inside
    assert values[:, 0].tolist() == [0, 0, 9, 9], values
    print("ok")
    return 0


def main():
    if sys.argv[1] == "make":
        print(make(sys.argv[2], json.loads(sys.argv[3])))
        return 0
    if sys.argv[1] == "leaves":
        leaves(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
        return 0
    if sys.argv[1] == "check":
        return check(sys.argv[2])
    if sys.argv[1] == "project":
        return check_project(sys.argv[2])
    if sys.argv[1] == "selftest":
        return selftest()
    sys.exit("combined_volume_model.py: no such command: %s" % sys.argv[1])


if __name__ == "__main__":
    sys.exit(main())
