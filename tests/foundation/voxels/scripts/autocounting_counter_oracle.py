#!/usr/bin/python3
"""A model of how automatic counting cuts a region into tiles and finds the
brick each tile is read from, written from the description of the counter
(float32 numpy, as the engine computes), and a generator of blob projects.

  autocounting_counter_oracle.py MANIFEST.json
      MANIFEST: {"cases": [{"name", "geometry": {"blockSize", "dims",
      "voxelSize", "height", "k"}, "regionMin", "regionMax", "tiles": [...]}]}
      where each tile is what the engine made: "a", "b" (finest voxels),
      "lo", "hi", "centre" (physical), "node" {"id", "depth", "lo", "hi"}
      and "chain": the location after each step to the parent, down to
      the root, each {"id", "lo", "hi", "offset", "size", "scale"} (the
      region of that node's brick). Prints "OK <name>" or
      "FAIL <name>: <reason>" per case.

      The tiles are modelled with the cut that ends every tile at the
      first brick boundary after its start. The node of a tile is found by
      walking the children's boxes; each ancestor's corners are computed
      from that ancestor's own box (not by stepping), so the engine's
      parent step is checked against geometry.

  autocounting_counter_oracle.py blobs SPEC.json OUTDIR
      SPEC: {"edge": 128, "block": 32, "voxelSize": [x, y, z], "seed",
      "background", "noise", "blobs": [{"class", "kind": "gauss"|"ball",
      "sigma" (physical), "radius" (physical), "peak", "count"}],
      "spacing" (voxels between candidate centres), "offset" (the first
      centre's voxel, spacing / 2 unless given), "jitter" (voxels),
      "rootBlobs": optional, as "blobs", for a root block that holds other
      objects than the finest level (the middle level is then empty)}.
      Writes OUTDIR/blocks.raw (uint8, every node of the octree of height
      log2(edge / block) in id order, x fastest, each the average of the
      finest voxels under it), OUTDIR/finest.raw (the finest level as one
      edge^3 uint8 volume, x fastest) and OUTDIR/truth.json ({"centres": [[x, y,
      z, class]...], "rootCentres": [...]}, physical and centred on the
      volume: finest voxel i spans [i, i + 1) x voxel size - dims / 2, a
      centre is the middle of its voxel).
"""
import json
import math
import sys

import numpy as np

F = np.float32
# Relative corners are compared within this share of the node's extent.
TOLERANCE = 1e-4
MAX_TILE = 256


def f32(values):
    return np.array(values, dtype=np.float32)


def round_half_away(x):
    x = F(x)
    return F(math.copysign(math.floor(abs(float(x)) + 0.5), float(x)))


def model_tiles(geometry, region_min, region_max):
    vs = f32(geometry["voxelSize"])
    dims = f32(geometry["dims"])
    block = [max(1, int(b)) for b in geometry["blockSize"]]
    rmin, rmax = f32(region_min), f32(region_max)
    if not rmin.any() and not rmax.any():
        rmin, rmax = -dims * F(0.5), dims * F(0.5)
    n, o, e, t = [], [], [], []
    for axis in range(3):
        inverse = F(1.0) / vs[axis]
        n.append(int(F(rmax[axis] - rmin[axis]) * inverse))
        o.append(int(F(dims[axis] * F(0.5) + rmin[axis]) * inverse))
        e.append(o[axis] + n[axis])
        t.append(min(n[axis], MAX_TILE))

    def spans(axis):
        out = []
        offset = 0
        while offset < n[axis]:
            a = o[axis] + offset
            b = min(a + t[axis], e[axis], (a // block[axis] + 1) * block[axis])
            out.append((a, b))
            offset = b - o[axis]
        return out

    tiles = []
    for ax, bx in spans(0):
        for ay, by in spans(1):
            for az, bz in spans(2):
                a = np.array([ax, ay, az])
                b = np.array([bx, by, bz])
                lo = a.astype(np.float32) * vs - dims / F(2.0)
                hi = b.astype(np.float32) * vs - dims / F(2.0)
                tiles.append({"a": a, "b": b, "lo": lo, "hi": hi, "centre": (lo + hi) / F(2.0)})
    return tiles


def scale_at(geometry, depth):
    factor = F(2.0) ** F(geometry["height"] - depth)
    return f32([factor, factor, factor if geometry["k"] == 8 else 1.0])


def child_box(box_min, box_max, c, k):
    cmin, cmax = box_min.copy(), box_max.copy()
    for axis in range(3 if k == 8 else 2):
        middle = (box_min[axis] + box_max[axis]) / F(2.0)
        if (c >> axis) & 1:
            cmin[axis] = middle
        else:
            cmax[axis] = middle
    return cmin, cmax


def model_node_path(geometry, lo, hi):
    """The ids and boxes from the root down to the deepest node holding the box."""
    dims = f32(geometry["dims"])
    k = geometry["k"]
    node_min, node_max = -dims / F(2.0), dims / F(2.0)
    path = [(0, node_min, node_max)]
    node = 0
    for _ in range(geometry["height"]):
        for c in range(k):
            cmin, cmax = child_box(node_min, node_max, c, k)
            if np.all(cmin <= lo) and np.all(hi <= cmax):
                node = node * k + 1 + c
                node_min, node_max = cmin, cmax
                path.append((node, node_min, node_max))
                break
        else:
            break
    return path


def model_region(geometry, rel_lo, rel_hi, depth):
    vs = f32(geometry["voxelSize"])
    offset, size = [], []
    for axis in range(3):
        lo_v = round_half_away(F(rel_lo[axis]) / vs[axis])
        hi_v = round_half_away(F(rel_hi[axis]) / vs[axis])
        extent = max(0, int(hi_v - lo_v))
        size.append((extent + 3) // 4 * 4)
        offset.append(int(lo_v))
    return offset, size, scale_at(geometry, depth)


def close(actual, expected, extent):
    actual = np.array(actual, dtype=np.float64)
    expected = np.array(expected, dtype=np.float64)
    return np.all(np.abs(actual - expected) <= TOLERANCE * np.maximum(np.abs(extent), 1.0))


def check_case(case):
    geometry = case["geometry"]
    expected = model_tiles(geometry, case["regionMin"], case["regionMax"])
    tiles = case["tiles"]
    if len(tiles) != len(expected):
        spans = [(list(map(int, t["a"])), list(map(int, t["b"]))) for t in expected[:8]]
        return "%d tiles, the model has %d (first: %s)" % (len(tiles), len(expected), spans)
    dims = f32(geometry["dims"])
    for i, (tile, model) in enumerate(zip(tiles, expected)):
        if list(tile["a"]) != model["a"].tolist() or list(tile["b"]) != model["b"].tolist():
            return "tile %d is [%s, %s), the model's [%s, %s)" % (i, tile["a"], tile["b"], model["a"].tolist(),
                                                                  model["b"].tolist())
        for key in ("lo", "hi", "centre"):
            if not close(tile[key], model[key], dims):
                return "tile %d %s %s, the model's %s" % (i, key, tile[key], model[key].tolist())
        path = model_node_path(geometry, model["lo"], model["hi"])
        node, node_min, node_max = path[-1]
        depth = len(path) - 1
        got = tile["node"]
        if got["id"] != node or got["depth"] != depth:
            return "tile %d lies in node %d at depth %d, the model's %d at %d" % (i, got["id"], got["depth"], node,
                                                                                depth)
        chain = tile["chain"]
        if len(chain) != depth + 1:
            return "tile %d: %d locations from its node to the root, the model has %d" % (i, len(chain), depth + 1)
        for step, located in enumerate(chain):
            ancestor, a_min, a_max = path[depth - step]
            d = depth - step
            inverse = F(1.0) / scale_at(geometry, d)
            rel_lo = (model["lo"] - a_min) * inverse
            rel_hi = (model["hi"] - a_min) * inverse
            extent = (a_max - a_min) * inverse
            where = "tile %d, %d step(s) up" % (i, step)
            if located["id"] != ancestor:
                return "%s: node %d, the model's %d" % (where, located["id"], ancestor)
            if not close(located["lo"], rel_lo, extent) or not close(located["hi"], rel_hi, extent):
                return "%s: corners %s %s, the model's %s %s" % (where, located["lo"], located["hi"],
                                                                  rel_lo.tolist(), rel_hi.tolist())
            offset, size, scale = model_region(geometry, rel_lo, rel_hi, d)
            if list(located["offset"]) != offset or list(located["size"]) != size:
                return "%s: region at %s of %s, the model's at %s of %s" % (where, located["offset"],
                                                                           located["size"], offset, size)
            if not close(located["scale"], scale, scale):
                return "%s: scale %s, the model's %s" % (where, located["scale"], scale.tolist())
    return None


def verdicts(manifest_path):
    with open(manifest_path) as handle:
        manifest = json.load(handle)
    for case in manifest["cases"]:
        try:
            reason = check_case(case)
        except Exception as error:  # a malformed case is a failure of that case only
            reason = "model error: %r" % (error,)
        print("OK %s" % case["name"] if reason is None else "FAIL %s: %s" % (case["name"], reason))
    return 0


# ---- blob projects ---------------------------------------------------------


def centres_on_grid(edge, spacing, jitter, count, rng, offset):
    """count distinct candidate centres on a grid `spacing` voxels apart (the
    first at `offset`), each moved by up to `jitter` voxels per axis; cells
    whose centre would leave the volume are not used."""
    steps = (edge - offset - jitter - 1) // spacing + 1
    grid = [(x, y, z) for x in range(steps) for y in range(steps) for z in range(steps)]
    order = rng.permutation(len(grid))[:count]
    centres = []
    for index in order:
        cell = np.array(grid[index], dtype=np.int64)
        centre = cell * spacing + offset + rng.integers(-jitter, jitter + 1, size=3)
        centres.append(centre)
    return centres


def paint(volume, voxel_size, centre, blob):
    """Adds one object around finest voxel `centre` (index, x y z order)."""
    edge = volume.shape[0]
    vs = np.array(voxel_size, dtype=np.float64)
    reach = (3.5 * blob.get("sigma", 0.0) + blob.get("radius", 0.0) + 1.0) / vs
    lo = np.maximum(0, np.floor(centre - reach).astype(int))
    hi = np.minimum(edge, np.ceil(centre + reach + 1).astype(int))
    z, y, x = np.mgrid[lo[2]:hi[2], lo[1]:hi[1], lo[0]:hi[0]].astype(np.float64)
    r2 = ((x - centre[0]) * vs[0]) ** 2 + ((y - centre[1]) * vs[1]) ** 2 + ((z - centre[2]) * vs[2]) ** 2
    if blob["kind"] == "gauss":
        values = blob["peak"] * np.exp(-r2 / (2.0 * blob["sigma"] ** 2))
    else:
        # A saturated ball with a one-voxel soft edge.
        values = blob["peak"] * np.clip(blob["radius"] + 0.5 * vs.min() - np.sqrt(r2), 0.0, vs.min()) / vs.min()
    region = volume[lo[2]:hi[2], lo[1]:hi[1], lo[0]:hi[0]]
    np.maximum(region, values, out=region)


def volume_of(edge, voxel_size, blobs, centres_by_class, kinds=("gauss", "ball"), volume=None):
    if volume is None:
        volume = np.zeros((edge, edge, edge), dtype=np.float64)
    for blob in blobs:
        if blob["kind"] not in kinds:
            continue
        for centre in centres_by_class[blob["class"]]:
            paint(volume, voxel_size, centre, blob)
    return volume


def down_average(volume, factor):
    n = volume.shape[0] // factor
    return volume.reshape(n, factor, n, factor, n, factor).mean(axis=(1, 3, 5))


def write_blocks(path, levels, block, height):
    """levels[d]: the volume down-sampled to depth d (edge block * 2^d)."""
    with open(path, "wb") as out:
        node = 0
        for depth in range(height + 1):
            level = levels[depth]
            width = 2 ** depth
            for index in range(width ** 3):
                # The node's path from the root: child bits x, y, z per level.
                offset = np.zeros(3, dtype=int)
                remainder = index
                digits = []
                for _ in range(depth):
                    digits.append(remainder % 8)
                    remainder //= 8
                # Ids of one depth run in breadth-first order: the most
                # significant base-8 digit is the child of the root.
                for level_index, c in enumerate(reversed(digits)):
                    size = (block * 2 ** depth) >> (level_index + 1)
                    offset += np.array([(c >> 0) & 1, (c >> 1) & 1, (c >> 2) & 1]) * size
                brick = level[offset[2]:offset[2] + block, offset[1]:offset[1] + block, offset[0]:offset[0] + block]
                out.write(np.ascontiguousarray(brick).astype(np.uint8).tobytes())
                node += 1
    return node


def to_bytes(volume):
    return np.clip(np.floor(volume + 0.5), 0, 255)


def blobs(spec_path, out_dir):
    with open(spec_path) as handle:
        spec = json.load(handle)
    edge, block = spec["edge"], spec["block"]
    height = int(round(math.log2(edge // block)))
    vs = np.array(spec["voxelSize"], dtype=np.float64)
    rng = np.random.default_rng(spec["seed"])
    dims = vs * edge

    # One draw of grid cells for every object, the root's included, so that
    # no two objects share a cell.
    root_blobs = spec.get("rootBlobs") or []
    total = sum(b["count"] for b in spec["blobs"] + root_blobs)
    offset = spec.get("offset", spec["spacing"] // 2)
    cells = centres_on_grid(edge, spec["spacing"], spec["jitter"], total, rng, offset)
    if len(cells) < total:
        raise ValueError("%d objects do not fit %d cells" % (total, len(cells)))
    taken = [0]

    def place(blob_list):
        by_class = {}
        for blob in blob_list:
            by_class[blob["class"]] = cells[taken[0]:taken[0] + blob["count"]]
            taken[0] += blob["count"]
        return by_class

    def physical(by_class):
        out = []
        for name, centres in by_class.items():
            for c in centres:
                p = (np.array(c, dtype=np.float64) + 0.5) * vs - dims / 2.0
                out.append([float(p[0]), float(p[1]), float(p[2]), name])
        return out

    by_class = place(spec["blobs"])
    finest = volume_of(edge, vs, spec["blobs"], by_class, kinds=("gauss",))
    finest = finest + spec.get("background", 0.0) + rng.normal(0.0, spec.get("noise", 0.0), finest.shape)
    # A saturated object reads 255 whatever the noise.
    finest = to_bytes(volume_of(edge, vs, spec["blobs"], by_class, kinds=("ball",), volume=finest))
    levels = {height: finest}
    for depth in range(height - 1, -1, -1):
        levels[depth] = to_bytes(down_average(finest, 2 ** (height - depth)))
    truth = {"centres": physical(by_class), "rootCentres": []}
    if root_blobs:
        # The root holds its own objects, painted at the finest resolution
        # and averaged; the middle levels hold nothing.
        root_by_class = place(root_blobs)
        root_finest = volume_of(edge, vs, root_blobs, root_by_class)
        levels[0] = to_bytes(down_average(root_finest, 2 ** height))
        for depth in range(1, height):
            levels[depth] = np.zeros_like(levels[depth])
        truth["rootCentres"] = physical(root_by_class)
    nodes = write_blocks(out_dir + "/blocks.raw", levels, block, height)
    finest.astype(np.uint8).tofile(out_dir + "/finest.raw")
    truth["nodes"] = nodes
    with open(out_dir + "/truth.json", "w") as handle:
        json.dump(truth, handle)
    return 0


def main(argv):
    if len(argv) == 4 and argv[1] == "blobs":
        return blobs(argv[2], argv[3])
    if len(argv) == 2:
        return verdicts(argv[1])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
