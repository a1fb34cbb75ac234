#!/usr/bin/python3
"""The three orthogonal slice patches of the projects in a frame, against a
numpy ray cast of their squares.

  patches_model.py stack OUT.tif SIDE BASE
      writes with tifffile a SIDE^3 uint8 stack whose value is BASE plus
      100, 50 and 25 in the upper halves of x, y and z: eight values, one
      per octant, so that a plane through it shows where it lies
  patches_model.py judge CASE.json PICTURE.rgba

PICTURE.rgba: the view's RGBA8 pixels, rows bottom first, width x height.
CASE.json: width, height, view, projection (column-major 4x4, the camera of
the view), mode ("patches": the patches are shown; "volume": they are off
and the volume is drawn; "none": neither shows), and projects: a list of {vxg (the converted
volume file, read here from its bytes), world (column-major 4x4, local to
room), boxMin, boxMax (the local box), centre, size, transform (the
patches' placement in local coordinates, column-major 4x4)}.

Each project shows three squares of edge `size` around `centre`: with M =
transform x R_i (R_0 identity, R_1 a quarter turn about z taking x to y,
R_2 a quarter turn about x taking y to z), square i spans M's first and
third columns and faces its second. A square shows the data of its plane:
every pixel of it has the colour of the voxel value there, the same colour
for the same value on any square of the project, brighter for a larger
value. Pixels near an edge (of a square, of a value region, of a volume's
box) are not judged. Prints "ok" or what differs.
"""
import json
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "foundation", "voxels", "scripts"))
import ray_caster  # noqa: E402

QUARTER_Z = np.array([[0, -1, 0], [1, 0, 0], [0, 0, 1]], float)
QUARTER_X = np.array([[1, 0, 0], [0, 0, -1], [0, 1, 0]], float)
ROTATIONS = [np.eye(3), QUARTER_Z, QUARTER_X]
# Offsets (in pixels) at which a pixel's class is looked at: a pixel is
# judged only where all of them agree.
OFFSETS = [(0.0, 0.0), (1.0, 0.0), (-1.0, 0.0), (0.0, 1.0), (0.0, -1.0)]
BACKGROUND_TOLERANCE = 2
UNIFORM_TOLERANCE = 6
LIT = 4


def column_major(values):
    return np.array(values, float).reshape(4, 4).T


def rays(case, dx, dy):
    width, height = case["width"], case["height"]
    inverse = np.linalg.inv(column_major(case["projection"]) @ column_major(case["view"]))
    x, y = np.meshgrid(np.arange(width) + 0.5 + dx, np.arange(height) + 0.5 + dy)
    ndc = np.stack([x / width * 2 - 1, y / height * 2 - 1], axis=-1).reshape(-1, 2)

    def unproject(z):
        points = np.concatenate([ndc, np.full((len(ndc), 1), z), np.ones((len(ndc), 1))], axis=1) @ inverse.T
        return points[:, :3] / points[:, 3:]

    origin = unproject(-1.0)
    direction = unproject(1.0) - origin
    return origin, direction / np.linalg.norm(direction, axis=1, keepdims=True)


def squares(project):
    """The three squares of a project: (corner, edge u, edge v) in the room."""
    world = column_major(project["world"])
    transform = column_major(project["transform"])[:3, :3]
    o = np.array(project["centre"], float)
    s = float(project["size"])

    def room(p):
        return world[:3, :3] @ p + world[:3, 3]

    result = []
    for rotation in ROTATIONS:
        m = transform @ rotation
        c0, c2 = m[:, 0], m[:, 2]
        a = room(o - 0.5 * s * c0 + 0.5 * s * c2)
        b = room(o + 0.5 * s * c0 + 0.5 * s * c2)
        c = room(o - 0.5 * s * c0 - 0.5 * s * c2)
        result.append((a, b - a, c - a))
    return result


def hit_square(origin, direction, corner, u, v):
    """Distances along the rays to the square (inf where missed)."""
    normal = np.cross(u, v)
    facing = direction @ normal
    with np.errstate(divide="ignore", invalid="ignore"):
        t = ((corner - origin) @ normal) / facing
    point = origin + t[:, None] * direction - corner
    # Coordinates of the point along the two edges.
    gram = np.array([[u @ u, u @ v], [u @ v, v @ v]])
    coords = np.linalg.solve(gram, np.stack([point @ u, point @ v]))
    inside = (np.abs(facing) > 1e-12) & (t > 0) & np.all((coords >= 0) & (coords <= 1), axis=0)
    return np.where(inside, t, np.inf)


def hit_box(origin, direction, project):
    """Whether the rays pass through the project's box."""
    inverse = np.linalg.inv(column_major(project["world"]))
    o = origin @ inverse[:3, :3].T + inverse[:3, 3]
    d = direction @ inverse[:3, :3].T
    lo, hi = np.array(project["boxMin"], float), np.array(project["boxMax"], float)
    with np.errstate(divide="ignore", invalid="ignore"):
        a = (lo - o) / d
        b = (hi - o) / d
    enter = np.nanmax(np.minimum(a, b), axis=1)
    leave = np.nanmin(np.maximum(a, b), axis=1)
    return leave > np.maximum(enter, 0.0)


def classes(case, samplers, dx, dy):
    """Per pixel: the project and square hit first (-1 for none), the voxel
    value there, and whether some project's box is hit."""
    origin, direction = rays(case, dx, dy)
    best = np.full(len(origin), np.inf)
    which = np.full(len(origin), -1)
    for j, project in enumerate(case["projects"]):
        # A square of no area is not there.
        if not float(project["size"]) > 0:
            continue
        for i, (corner, u, v) in enumerate(squares(project)):
            t = hit_square(origin, direction, corner, u, v)
            closer = t < best
            best[closer] = t[closer]
            which[closer] = 3 * j + i
    value = np.full(len(origin), -1.0)
    for j, project in enumerate(case["projects"]):
        mine = (which // 3 == j) & (which >= 0)
        if not mine.any():
            continue
        points = origin[mine] + best[mine, None] * direction[mine]
        inverse = np.linalg.inv(column_major(project["world"]))
        local = points @ inverse[:3, :3].T + inverse[:3, 3]
        lo, hi = np.array(project["boxMin"], float), np.array(project["boxMax"], float)
        unit = (local - (lo + hi) / 2.0) / ((hi - lo) / 2.0)
        value[mine] = samplers[j](unit)
    boxed = np.zeros(len(origin), bool)
    for project in case["projects"]:
        boxed |= hit_box(origin, direction, project)
    return which, value, boxed


def judge(case, picture):
    samplers = [ray_caster.root_sampler(p["vxg"]) for p in case["projects"]]
    looks = [classes(case, samplers, dx, dy) for dx, dy in OFFSETS]
    which, value, boxed = looks[0]
    steady = np.ones(len(which), bool)
    for w, v, b in looks[1:]:
        steady &= (w == which) & (v == value) & (b == boxed)
    colours = picture.reshape(-1, 4)[:, :3].astype(float)
    problems = []

    outside = steady & ~boxed & (which < 0)
    if outside.sum() < 50:
        return "the view holds almost no background: the camera is too close"
    background = np.median(colours[outside], axis=0)

    def near_background(mask):
        return np.abs(colours[mask] - background).max(axis=1) <= BACKGROUND_TOLERANCE

    def lit(mask):
        return np.abs(colours[mask] - background).max(axis=1) > LIT

    if near_background(outside).mean() < 0.99:
        problems.append("outside the volumes %.1f%% of the pixels are not the background %s" %
                        (100 * (1 - near_background(outside).mean()), background.tolist()))

    boxed_only = steady & boxed & (which < 0)
    if case["mode"] == "none":
        if boxed_only.sum() < 100:
            problems.append("the volumes cover only %d pixels" % boxed_only.sum())
        elif near_background(boxed_only).mean() < 0.99:
            problems.append("inside the volumes' boxes %.1f%% of the pixels are not the background" %
                            (100 * (1 - near_background(boxed_only).mean())))
        return "ok" if not problems else "; ".join(problems)
    if case["mode"] == "volume":
        inside = steady & boxed
        if inside.sum() < 100:
            problems.append("the volumes cover only %d pixels" % inside.sum())
        elif lit(inside).mean() < 0.98:
            problems.append("only %.1f%% of the pixels inside the volumes' boxes show the volume" %
                            (100 * lit(inside).mean()))
        return "ok" if not problems else "; ".join(problems)

    if boxed_only.sum() > 0 and near_background(boxed_only).mean() < 0.99:
        problems.append("inside the volumes' boxes, off the patches, %.1f%% of the pixels are not the background "
                        "(the volume, or a square that is not there, is drawn)" %
                        (100 * (1 - near_background(boxed_only).mean())))
    for j in range(len(case["projects"])):
        medians = {}
        for i in range(3):
            square = steady & (which == 3 * j + i)
            if square.sum() < 30:
                problems.append("project %d square %d covers only %d pixels in the model" % (j, i, square.sum()))
                continue
            if lit(square).mean() < 0.98:
                problems.append("project %d square %d: only %.1f%% of its pixels are drawn" %
                                (j, i, 100 * lit(square).mean()))
            for v in np.unique(value[square]):
                region = square & (value == v)
                if region.sum() < 8:
                    continue
                median = np.median(colours[region], axis=0)
                uniform = (np.abs(colours[region] - median).max(axis=1) <= UNIFORM_TOLERANCE).mean()
                if uniform < 0.95:
                    problems.append("project %d square %d value %g: only %.1f%% of %d pixels near %s" %
                                    (j, i, v, 100 * uniform, region.sum(), median.tolist()))
                medians.setdefault(v, []).append((i, median))
        # The same value has one colour on every square of the project.
        for v, seen in medians.items():
            for i, median in seen[1:]:
                if np.abs(median - seen[0][1]).max() > UNIFORM_TOLERANCE:
                    problems.append("project %d value %g: square %d shows %s, square %d %s" %
                                    (j, v, seen[0][0], seen[0][1].tolist(), i, median.tolist()))
        # Brighter for larger values.
        order = sorted(medians)
        if len(order) < 4:
            problems.append("project %d: only %d values are seen on its squares" % (j, len(order)))
        for low, high in zip(order, order[1:]):
            a, b = medians[low][0][1].sum(), medians[high][0][1].sum()
            if not b > a + 2:
                problems.append("project %d: value %g gives %s, the larger %g gives %s" %
                                (j, low, medians[low][0][1].tolist(), high, medians[high][0][1].tolist()))
    return "ok" if not problems else "; ".join(problems)


def write_stack(path, side, base):
    import tifffile

    z, y, x = np.mgrid[0:side, 0:side, 0:side]
    half = side // 2
    values = base + 100 * (x >= half) + 50 * (y >= half) + 25 * (z >= half)
    tifffile.imwrite(path, values.astype(np.uint8), photometric="minisblack")


def main():
    if sys.argv[1] == "stack":
        write_stack(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
        return
    with open(sys.argv[2]) as handle:
        case = json.load(handle)
    width, height = case["width"], case["height"]
    data = np.fromfile(sys.argv[3], dtype=np.uint8)
    if data.size != width * height * 4:
        raise SystemExit("%s: %d bytes for %d x %d RGBA" % (sys.argv[3], data.size, width, height))
    print(judge(case, data.reshape(height, width, 4)))


if __name__ == "__main__":
    main()
