#!/usr/bin/python3
"""Fixtures and independent checks for the marching-cubes tests.

Volumes are numpy arrays indexed [z, y, x], written as raw little-endian
bytes with a "<name>.json" beside them giving their shape and dtype. The
C++ side writes what it made the same way; the checks compare it with
scikit-image's marching cubes, scipy.ndimage and numpy models, print what
differs and exit 1.

  make-volumes DIR           balls, an ellipsoid, smoothed noise, two balls,
                             a 16-bit label volume
  check-skimage DIR NAME     our mesh of NAME against skimage and the area table
  area-table DIR             the per-configuration areas, numpy, for sizes 1 and 2
  check-smooth DIR NAME N    our smoothed mesh against the two-buffer model
  check-components DIR       the two balls' components against scipy.ndimage
"""
import json
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mc_tables  # noqa: E402

BALL_CENTRE = (7.2, 6.6, 6.1)
CORNERS = [(0, 0, 0), (0, 1, 0), (1, 1, 0), (1, 0, 0), (0, 0, 1), (0, 1, 1), (1, 1, 1), (1, 0, 1)]


def save(folder, name, array):
    array = np.ascontiguousarray(array)
    with open(os.path.join(folder, name + ".raw"), "wb") as f:
        f.write(array.astype(array.dtype.newbyteorder("<")).tobytes())
    with open(os.path.join(folder, name + ".json"), "w") as f:
        json.dump({"shape": list(array.shape), "dtype": array.dtype.str}, f)


def load(folder, name):
    with open(os.path.join(folder, name + ".json")) as f:
        meta = json.load(f)
    data = np.fromfile(os.path.join(folder, name + ".raw"), dtype=np.dtype(meta["dtype"]))
    return data.reshape(meta["shape"])


def pad(volume):
    # The creation pipeline leaves one empty voxel around the data, so that
    # every surface closes.
    return np.pad(volume, 1)


def ball(shape, centre, radius):
    z, y, x = np.indices(shape)
    return ((x - centre[0]) ** 2 + (y - centre[1]) ** 2 + (z - centre[2]) ** 2 <= radius ** 2).astype(np.uint8)


def make_volumes(folder):
    from scipy import ndimage
    save(folder, "ball", pad(ball((13, 14, 15), BALL_CENTRE, 5.3)) * 255)
    z, y, x = np.indices((12, 17, 21))
    ellipsoid = (((x - 10.3) / 9.0) ** 2 + ((y - 8.1) / 6.5) ** 2 + ((z - 5.7) / 4.4) ** 2 <= 1.0)
    save(folder, "ellipsoid", pad(ellipsoid.astype(np.uint8)))
    noise = np.random.default_rng(5).random((18, 19, 23))
    save(folder, "noise", pad((ndimage.gaussian_filter(noise, 1.5) > 0.5).astype(np.uint8) * 7))
    two = np.maximum(ball((14, 14, 30), (6.5, 6.5, 6.5), 5.2), ball((14, 14, 30), (20.5, 6.5, 6.5), 5.2))
    save(folder, "twoballs", pad(two))
    blob = ndimage.gaussian_filter(np.random.default_rng(3).random((11, 12, 13)), 2.0)
    save(folder, "blob", pad((blob > np.median(blob)).astype(np.uint8)))
    rng = np.random.default_rng(9)
    labels = ndimage.zoom(rng.integers(0, 5, (5, 6, 7)), 3, order=0).astype(np.uint16)
    labels[labels == 4] = 0x8004 | 0x0002
    save(folder, "labels", pad(labels))


def cube_indices(inside):
    """The configuration of every cube of a padded boolean volume [z, y, x]."""
    nz, ny, nx = inside.shape
    index = np.zeros((nz - 1, ny - 1, nx - 1), dtype=np.int64)
    for c, (dx, dy, dz) in enumerate(CORNERS):
        index |= inside[dz:dz + nz - 1, dy:dy + ny - 1, dx:dx + nx - 1].astype(np.int64) << c
    return index


def area_table(size):
    size = np.asarray(size, dtype=np.float32)
    m = np.asarray(mc_tables.EDGE_MIDPOINTS, dtype=np.float32)
    table = []
    for row in mc_tables.TRIANGLE_TABLE:
        total = 0.0
        for i in range(0, len(row), 3):
            a, b, c = m[row[i]], m[row[i + 1]], m[row[i + 2]]
            u = (b - a) * size
            v = (c - a) * size
            w = np.cross(u, v).astype(np.float32)
            total += float(np.float32(0.5) * np.sqrt(np.float32(w[0] * w[0] + w[1] * w[1] + w[2] * w[2])))
        table.append(total)
    return table


def mesh_area(vertices, triangles):
    v = vertices.astype(np.float64)
    a, b, c = v[triangles[:, 0]], v[triangles[:, 1]], v[triangles[:, 2]]
    return 0.5 * np.linalg.norm(np.cross(b - a, c - a), axis=1).sum()


def check_skimage(folder, name):
    from skimage import measure
    volume = load(folder, name)
    ours_v = load(folder, name + "_vertices")
    ours_t = load(folder, name + "_triangles")
    # Inside is non-zero: on 0 and 1 the crossings sit on the edge midpoints.
    verts, faces, _, _ = measure.marching_cubes((volume > 0).astype(np.float32), 0.5, method="lorensen")
    theirs = verts[:, ::-1] + 0.5
    problems = []
    a = np.unique(np.round(ours_v.astype(np.float64) * 2).astype(np.int64), axis=0)
    b = np.unique(np.round(theirs * 2).astype(np.int64), axis=0)
    if not np.array_equal(np.round(ours_v.astype(np.float64) * 2), ours_v.astype(np.float64) * 2):
        problems.append("our vertices are not on half-voxel positions")
    if len(a) != len(ours_v):
        problems.append("our vertices repeat a position")
    if a.shape != b.shape or not np.array_equal(a, b):
        problems.append("vertex sets differ: ours %d, skimage %d" % (len(a), len(b)))
    if name.startswith("ball") and len(ours_t) != len(faces):
        problems.append("triangle counts differ: ours %d, skimage %d" % (len(ours_t), len(faces)))
    ours_area = mesh_area(ours_v, ours_t)
    table = area_table((1, 1, 1))
    summed = float(np.asarray(table)[cube_indices(volume > 0)].sum())
    if abs(ours_area - summed) > 1e-6 * summed:
        problems.append("area %.9f but the table sums to %.9f" % (ours_area, summed))
    reference = measure.mesh_surface_area(verts, faces)
    if abs(ours_area - reference) > 0.005 * reference:
        problems.append("area %.6f but skimage's is %.6f" % (ours_area, reference))
    # On a ball every triangle faces away from the centre (padded, at voxel
    # centres).
    if name == "ball":
        v = ours_v.astype(np.float64)
        p0, p1, p2 = v[ours_t[:, 0]], v[ours_t[:, 1]], v[ours_t[:, 2]]
        n = np.cross(p1 - p0, p2 - p0)
        outward = np.einsum("ij,ij->i", n, (p0 + p1 + p2) / 3 - (np.array(BALL_CENTRE) + 1.5))
        if (outward <= 0).any():
            problems.append("%d of %d triangles face the centre" % (int((outward <= 0).sum()), len(n)))
    return problems


def smooth_model(vertices, triangles, iterations):
    n = len(vertices)
    neighbours = [set() for _ in range(n)]
    for a, b, c in triangles:
        neighbours[a].update((b, c))
        neighbours[b].update((a, c))
        neighbours[c].update((a, b))
    order = [sorted(s) for s in neighbours]
    current = vertices.astype(np.float32).copy()
    for _ in range(iterations):
        following = np.empty_like(current)
        for i in range(n):
            total = current[i].copy()
            for j in order[i]:
                total = (total + current[j]).astype(np.float32)
            following[i] = total * np.float32(1.0 / np.float32(len(order[i]) + 1))
        current = following
    return current


def check_smooth(folder, name, iterations):
    before = load(folder, name + "_before")
    after = load(folder, name + "_after")
    triangles = load(folder, name + "_triangles")
    model = smooth_model(before, triangles, iterations)
    if not np.array_equal(model, after):
        worst = np.abs(model.astype(np.float64) - after).max()
        return ["smoothed vertices differ from the two-buffer model by up to %g" % worst]
    return []


def check_components(folder):
    from scipy import ndimage
    from scipy.sparse import coo_matrix
    from scipy.sparse.csgraph import connected_components
    volume = load(folder, "twoballs")
    _, expected = ndimage.label(volume > 0)
    vertices = load(folder, "twoballs_vertices")
    triangles = load(folder, "twoballs_triangles")
    problems = []
    n = len(vertices)
    rows = np.concatenate([triangles[:, 0], triangles[:, 1], triangles[:, 2]])
    cols = np.concatenate([triangles[:, 1], triangles[:, 2], triangles[:, 0]])
    count, label = connected_components(coo_matrix((np.ones(len(rows)), (rows, cols)), shape=(n, n)),
                                        directed=False)
    kept = [k for k in range(count)
            if (label == k).sum() > 99 and (label[triangles[:, 0]] == k).sum() > 99]
    # Kept components in the order their first vertex appears.
    kept.sort(key=lambda k: int(np.argmax(label == k)))
    if len(kept) != expected:
        problems.append("%d kept components, scipy.ndimage finds %d objects" % (len(kept), expected))
    for i, k in enumerate(kept):
        part_v = load(folder, "twoballs_part%d_vertices" % i)
        part_t = load(folder, "twoballs_part%d_triangles" % i)
        bounds = load(folder, "twoballs_part%d_bounds" % i)
        own = triangles[label[triangles[:, 0]] == k]
        order, inverse = np.unique(own.ravel(), return_index=True)
        first_use = order[np.argsort(inverse)]
        renumber = {int(v): j for j, v in enumerate(first_use)}
        if not np.array_equal(part_v, vertices[first_use]):
            problems.append("component %d: vertices are not the mesh's in first-use order" % i)
        expect_t = np.vectorize(renumber.get)(own) if len(own) else own
        if not np.array_equal(part_t, expect_t):
            problems.append("component %d: triangles differ" % i)
        box = np.stack([vertices[first_use, :3].min(axis=0), vertices[first_use, :3].max(axis=0)])
        if not np.array_equal(bounds, box):
            problems.append("component %d: bounds %s, numpy %s" % (i, bounds.tolist(), box.tolist()))
    return problems


def main(argv):
    command = argv[1]
    if command == "make-volumes":
        make_volumes(argv[2])
        return 0
    if command == "area-table":
        for size in ((1, 1, 1), (2, 2, 2)):
            print(" ".join(repr(a) for a in area_table(size)))
        return 0
    if command == "check-skimage":
        problems = check_skimage(argv[2], argv[3])
    elif command == "check-smooth":
        problems = check_smooth(argv[2], argv[3], int(argv[4]))
    elif command == "check-components":
        problems = check_components(argv[2])
    else:
        print("unknown command " + command)
        return 2
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
