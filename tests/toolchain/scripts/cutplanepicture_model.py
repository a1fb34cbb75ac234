#!/usr/bin/python3
"""numpy model of what a user sees of the cut plane tool: where the held
plane and the raw data patch lie, the patch's picture, the side of the
volume a cut may change, the dashed outline in the eyes, and the slab width
the wheel leaves in config.xml.

  cutplanepicture_model.py COMMAND REQUEST.json

prints one JSON object. Matrices are 16 numbers, column-major. Commands:

  hand     The plane and the patch of a held controller, from the numbers
           alone.
           {"orientation": 16 (the controller's room orientation) and
            "position": [3] (room), or "tracking": 12 (row-major 3x4 pose of
            the scripted runtime, taken into the room as tools_oracle.py
            does); "family": "oculus" (the raw pose) or anything else (the
            pointer frame: the pose tilted 30 degrees down about its x axis,
            its origin 5 cm along the tilted -z); "world": {"angle",
            "translation"}; "placement": {"position": [3], "axis": [3],
            "angle": radians, "scale": s}; "voxelSize": [3]; "dims": [3]
            voxels; "isotropic": whether the voxel scale evens the voxel
            size out (weights 1 / v^2 over their mean, square-rooted);
            "angleOffset": degrees; "right": bool; "patch": bool;
            "patchSize": fraction of the largest extent}
           -> {"model": Mm (object -> scene, voxel scale included),
               "voxelScale", "boxMin", "boxMax", "point" (scene),
               "normal" (scene), "plane" [n, -n.q] (object), "centre",
               "orientation", "size" (the patch's c, R and m)}
  headslab The head slab's two planes (object coordinates) from the head
           set's last eye: the members of a tools_oracle.py request ("head",
           "world", "eyes") plus "placement", "voxelSize", "dims",
           "isotropic" as for "hand" and "width" (the hand's slab width)
           -> {"planes": [near, far], "near", "far" (scene points)}
  patch    The raw data patch's picture against the slice of docs/raymodel.md
           ("Slices") through the square of edge m about c in the frame R,
           with the project's box in place of the unit box (the caster of
           tests/foundation/voxels/scripts/ray_caster.py samples -1 .. 1;
           this one samples the box, with the lattice step
           min(box extent) / 256 of that section). The frame is the
           caster's orthogonal patch 0 (ray_caster.patch_view), the samples
           its root-block reader.
           {"picture": RGBA8 path (size x size, bottom row first), "size",
            "vxg", the placement's numbers as for "hand" ("placement",
            "voxelSize", "dims", "isotropic") or "model" with "boxMin" and
            "boxMax", "centre", "orientation", "patchSize", "window": [low,
            high] sample units, "threshold": [low, high], "gain",
            "tolerance", "planes" (cut planes, object coordinates; a sample
            with n.p + d < 0 is skipped), "expected" (optional: where to
            write numpy's picture)}
           -> {"verdict": "ok" or why, "share" within the tolerance,
               "corners": the slice renderer's three corners in the scene,
               "lit": pixels numpy lights, "model": Mm}
  sides    Whether a cut changed the picture only where the clipped side
           lies: every pixel that differs from the uncut picture by more
           than the tolerance must see, along a ray through its centre or
           one of its corners inside the box, a point with n.p + d < margin.
           {"size", "fov", "near", "far", "view" (camera), "model",
            "boxMin", "boxMax", "plane", "cut", "uncut" (RGBA8 paths),
            "tolerance", "margin"}
           -> {"differing", "differingOutside", "touched", "worst": [x, y]}
  outline  The dashed outline of a cut slot on the box: the plane's
           crossings of the twelve edges (t = 0 excluded), sorted about the
           first, dashes and gaps of 0.05 scene units (in object units the
           length of the first column of Mm^-1 times 0.05), and each dash's
           and gap's middle in both eyes of a tools_oracle.py request.
           The request's own members plus {"plane", "boxMin", "boxMax",
           "model"}
           -> {"dash", "points", "eyes": [{"dashes": [[x, y]], "gaps":
               [[x, y]]}]}; gaps nearer than 0.012 scene units to a dash are
               left out.
  width    The slab width one wheel step leaves: clamp(width - direction *
           step, vmin, 0.2 |dims|) in float32, step = (0.2 |dims| - vmin) /
           100, never negative; dims the physical size.
           {"cases": [{"dims": [3], "voxelSize": [3], "width", "direction":
            +1 narrower, -1 wider}]} -> {"cases": [{"width"}]}
  config   {"file": config.xml, "names": [...]}: the tag and value text of
           each named variable (xml.etree), "absent" when there is none.
"""
import functools
import json
import math
import os
import sys
import xml.etree.ElementTree as ET

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "foundation", "voxels", "scripts"))
import ray_caster  # noqa: E402
import tools_oracle  # noqa: E402

F = np.float32
TIP = 0.07
POINTER_TILT = math.radians(-30.0)
POINTER_OFFSET = np.array([0.0, 0.0, -0.05])
DASH = 0.05


def mat(values):
    return np.array(values, float).reshape(4, 4).T


def flat(m):
    return [float(v) for v in np.asarray(m, float).T.reshape(-1)]


def rotation(angle, axis):
    return tools_oracle.rotation(angle, axis)


def translation(v):
    return tools_oracle.translation(v)


def scaling(v):
    m = np.eye(4)
    m[0, 0], m[1, 1], m[2, 2] = v
    return m


def voxel_scale(voxel, isotropic):
    voxel = np.asarray(voxel, float)
    if not isotropic or np.any(~(voxel > 0)) or np.any(~np.isfinite(voxel)):
        return np.ones(3)
    weights = 1.0 / (voxel * voxel)
    return np.sqrt(weights / weights.mean())


def placement(request):
    p = request["placement"]
    s3 = voxel_scale(request["voxelSize"], request.get("isotropic", False))
    shown = translation(p["position"]) @ rotation(p["angle"], p["axis"]) @ scaling([p["scale"]] * 3)
    return shown, shown @ scaling(s3), s3


def controller_frame(request):
    """(M, p): the frame the tool cuts with, in room axes."""
    if "tracking" in request:
        room = tools_oracle.T @ tools_oracle.mat34(request["tracking"])
        orientation = room.copy()
        orientation[:3, 3] = 0.0
        position = room[:3, 3].copy()
    else:
        orientation = mat(request["orientation"])
        position = np.array(request["position"], float)
    if request.get("family") == "oculus":
        return orientation, position
    pointer = orientation @ rotation(POINTER_TILT, (1, 0, 0))
    return pointer, pointer[:3, :3] @ POINTER_OFFSET + position


def hand(request):
    shown, model, s3 = placement(request)
    world_rz, world_t = tools_oracle.world_parts(request["world"])
    dims = np.array(request["dims"], float)
    voxel = np.array(request["voxelSize"], float)
    half = dims * voxel / 2.0
    sigma = float(request["placement"]["scale"])
    kappa = 1.0 / float(np.max(2.0 * half))
    M, p = controller_frame(request)
    tip = p - TIP * M[:3, 2]
    turned = M @ rotation(math.radians(request.get("angleOffset", 0.0)), (1, 0, 0))
    patch = bool(request.get("patch", False))
    size = 0.0
    anchor = tip
    if patch:
        size = request["patchSize"] * sigma / kappa
        a = -0.02 - size / 2.0
        b = a if request.get("right", True) else size / 2.0 + 0.02
        anchor = tip + turned[:3, 3] + a * turned[:3, 2] + b * turned[:3, 0]
    point = (world_rz @ np.r_[anchor, 1.0])[:3] + world_t
    normal = (world_rz @ turned @ np.array([0.0, -1.0, 0.0, 0.0]))[:3]
    inverse = np.linalg.inv(model)
    n = s3 * (np.linalg.inv(shown) @ np.r_[normal, 0.0])[:3]
    n = n / np.linalg.norm(n)
    q = (inverse @ np.r_[point, 1.0])[:3]
    world = np.eye(4)
    world[:3, :3] = world_rz[:3, :3]
    return {"model": flat(model), "voxelScale": s3.tolist(), "boxMin": (-half).tolist(), "boxMax": half.tolist(),
            "point": point.tolist(), "normal": normal.tolist(), "plane": n.tolist() + [float(-n @ q)],
            "centre": q.tolist(), "orientation": flat(inverse @ world @ turned), "size": size}


def headslab(request):
    """The head slab's two planes, object coordinates, from the numbers
    alone: the eye the frame drew last (the head set's eye 1 of
    tools_oracle.eye_pose) taken into the world, its forward direction -z,
    the near point 0.4 ahead of the eye and the far point the placement's
    scale times the width further; the points through Mm^-1, the normal
    through the inverse transpose of it (the voxel scale times the turn)."""
    shown, model, s3 = placement(request)
    world_rz, world_t = tools_oracle.world_parts(request["world"])
    eye_room = tools_oracle.eye_pose(request, request["eyes"][1])
    eye = (world_rz @ np.r_[eye_room[:3, 3], 1.0])[:3] + world_t
    forward = -(world_rz @ eye_room)[:3, 2]
    near = eye + 0.4 * forward
    far = near + float(request["placement"]["scale"]) * float(request["width"]) * forward
    inverse = np.linalg.inv(model)
    q0 = (inverse @ np.r_[near, 1.0])[:3]
    q1 = (inverse @ np.r_[far, 1.0])[:3]
    n = s3 * (np.linalg.inv(shown)[:3, :3] @ forward)
    n = n / np.linalg.norm(n)
    return {"planes": [n.tolist() + [float(-n @ q0)], (-n).tolist() + [float(n @ q1)]],
            "near": near.tolist(), "far": far.tolist()}


def corners(model, centre, orientation, size):
    out = []
    for k in ((-0.5, 0.0, 0.5), (0.5, 0.0, 0.5), (-0.5, 0.0, -0.5)):
        p = centre + size * (orientation @ np.r_[k, 0.0])[:3]
        out.append((model @ np.r_[p, 1.0])[:3].tolist())
    return out


def geometry(request):
    """(Mm, box minimum, box maximum): from the placement's numbers when the
    request gives them, else as given."""
    if "placement" in request:
        _, model, _ = placement(request)
        half = np.array(request["dims"], float) * np.array(request["voxelSize"], float) / 2.0
        return model, -half, half
    return mat(request["model"]), np.array(request["boxMin"], float), np.array(request["boxMax"], float)


def box_slice(request):
    """The slice of docs/raymodel.md over the project's box: (size, size, 4)
    levels of 255. The frame is the caster's patch 0; the lattice, the cut
    planes and the windowing are the caster's slice's."""
    size = int(request["size"])
    model, lo, hi = geometry(request)
    view, projection_matrix = ray_caster.patch_view({"centre": request["centre"], "size": request["patchSize"],
                                                     "index": 0, "transform": request["orientation"],
                                                     "world": flat(model)})
    inverse = np.linalg.inv(model) @ np.linalg.inv(projection_matrix @ view)
    ys, xs = np.meshgrid(np.arange(size), np.arange(size), indexing="ij")
    sx = ((xs + 0.5) / size * 2 - 1).ravel()
    sy = ((ys + 0.5) / size * 2 - 1).ravel()

    def unproject(z):
        h = np.stack([sx, sy, np.full_like(sx, z), np.ones_like(sx)], axis=1) @ inverse.T
        return h[:, :3] / h[:, 3:4]

    origin = unproject(-1.0)
    span = unproject(1.0) - origin
    length = np.linalg.norm(span, axis=1)
    dt = float((hi - lo).min()) / 256.0
    count = np.maximum(np.ceil(length / dt), 1).astype(int)
    step = length / count
    sampler = ray_caster.root_sampler(request["vxg"])
    centre_of_box = (lo + hi) / 2.0
    half = (hi - lo) / 2.0
    planes = [np.array(p, float) for p in request.get("planes", [])]
    low_w, high_w = request["window"]
    low_t, high_t = request.get("threshold", [0.0, 1.0])
    gain = float(request.get("gain", 1.0))
    best = np.zeros(size * size)
    for k in range(int(count.max())):
        live = k < count
        t = (k + 0.5) * step
        points = origin + t[:, None] * (span / np.maximum(length, 1e-20)[:, None])
        inside = live & np.all((points >= lo) & (points < hi), axis=1)
        for plane in planes:
            inside &= points @ plane[:3] + plane[3] >= 0.0
        v = np.zeros(size * size)
        if inside.any():
            raw = sampler((points[inside] - centre_of_box) / half)
            w = np.clip((raw - low_w) / (high_w - low_w), 0.0, 1.0)
            w = np.where((w >= low_t) & (w <= high_t), w, 0.0)
            v[inside] = np.clip(w * gain, 0.0, 1.0)
        best = np.maximum(best, v)
    return 255.0 * np.repeat(best.reshape(size, size, 1), 4, axis=2)


def patch(request):
    size = int(request["size"])
    expected = box_slice(request)
    rendered = np.fromfile(request["picture"], dtype=np.uint8).reshape(size, size, 4).astype(float)
    tolerance = request.get("tolerance", 2)
    error = np.abs(rendered - expected).max(axis=2)
    good = float((error <= tolerance).mean())
    verdict = "ok"
    if rendered.max() < 30 and expected.max() >= 30:
        verdict = "blank picture"
    elif good < 0.995:
        worst = np.unravel_index(np.argmax(error), error.shape)
        verdict = "only %.2f%% of pixels within %d levels; worst at row %d column %d: %s vs %s" % (
            100 * good, tolerance, worst[0], worst[1], rendered[worst].tolist(), expected[worst].tolist())
    if "expected" in request:
        expected.round().astype(np.uint8).tofile(request["expected"])
    model, _, _ = geometry(request)
    return {"verdict": verdict, "share": good, "lit": int((expected[:, :, 1] > 10).sum()), "model": flat(model),
            "corners": corners(model, np.array(request["centre"], float), mat(request["orientation"]),
                               float(request["patchSize"]))}


def sides(request):
    size = int(request["size"])
    view = mat(request["view"])
    model = mat(request["model"])
    lo = np.array(request["boxMin"], float)
    hi = np.array(request["boxMax"], float)
    plane = np.array(request["plane"], float)
    margin = float(request.get("margin", 0.0))
    local_of = np.linalg.inv(view @ model)
    inverse_projection = np.linalg.inv(ray_caster.projection(request["fov"], request["near"], request["far"]))
    eye = (local_of @ np.array([0.0, 0.0, 0.0, 1.0]))[:3]
    ys, xs = np.meshgrid(np.arange(size), np.arange(size), indexing="ij")

    def touched_at(fx, fy):
        """Whether the ray through (x + fx, y + fy) meets n.p + d < margin
        inside the box."""
        ndc = np.stack([((xs + fx) / size * 2 - 1).ravel(), ((ys + fy) / size * 2 - 1).ravel(),
                        np.ones(size * size), np.ones(size * size)], axis=1)
        far = ndc @ inverse_projection.T
        far = far[:, :3] / far[:, 3:4]
        d = (np.c_[far, np.zeros(len(far))] @ local_of.T)[:, :3]
        d /= np.linalg.norm(d, axis=1)[:, None]
        with np.errstate(divide="ignore", invalid="ignore"):
            inv = 1.0 / d
            a = (lo - eye) * inv
            b = (hi - eye) * inv
        a = np.nan_to_num(a, nan=-np.inf)
        b = np.nan_to_num(b, nan=np.inf)
        enter = np.maximum(np.minimum(a, b).max(axis=1), 0.0)
        leave = np.maximum(a, b).min(axis=1)
        meets = leave > enter
        # n.p + d is linear along the ray: its least value lies at an end.
        at = lambda t: (eye + t[:, None] * d) @ plane[:3] + plane[3]  # noqa: E731
        least = np.minimum(at(enter), at(np.where(meets, leave, enter)))
        return (meets & (least < margin)).reshape(size, size)

    # A pixel on the box's outline is drawn by the part of it the box covers:
    # its centre and its corners each count.
    touched = np.zeros((size, size), dtype=bool)
    for fx, fy in ((0.5, 0.5), (0.0, 0.0), (1.0, 0.0), (0.0, 1.0), (1.0, 1.0)):
        touched |= touched_at(fx, fy)
    cut = np.fromfile(request["cut"], dtype=np.uint8).reshape(size, size, 4)[:, :, :3].astype(int)
    uncut = np.fromfile(request["uncut"], dtype=np.uint8).reshape(size, size, 4)[:, :, :3].astype(int)
    differing = np.abs(cut - uncut).max(axis=2) > int(request.get("tolerance", 2))
    outside = differing & ~touched
    worst = np.argwhere(outside)
    return {"differing": int(differing.sum()), "differingOutside": int(outside.sum()), "touched": int(touched.sum()),
            "worst": worst[0].tolist() if len(worst) else []}


# The twelve edges: start corner (bits x, y, z: 1 for the maximum) and axis.
EDGES = [(0, 0), (2, 0), (4, 0), (6, 0), (0, 1), (1, 1), (4, 1), (5, 1), (0, 2), (1, 2), (2, 2), (3, 2)]


def corner(mask, lo, hi):
    return np.array([hi[i] if mask & (1 << i) else lo[i] for i in range(3)])


def crossings(plane, lo, hi):
    n, d = plane[:3], plane[3]
    out = []
    for mask, axis in EDGES:
        start = corner(mask, lo, hi)
        extent = hi[axis] - lo[axis]
        if n[axis] * extent == 0:
            continue
        t = -(n @ start + d) / (n[axis] * extent)
        if 0 < t <= 1:
            p = start.copy()
            p[axis] += t * extent
            out.append(p)
    return out


def without_repeats(points):
    out = []
    for p in points:
        if not out or not np.array_equal(p, out[-1]):
            out.append(p)
    return out


def outline_points(plane, lo, hi):
    points = without_repeats(crossings(plane, lo, hi))
    if not points:
        return points
    origin, n = points[0], plane[:3]

    def order(a, b):
        s = np.cross(a - origin, b - origin) @ n
        return -1 if s < 0 else (1 if s > 0 else 0)
    return without_repeats([origin] + sorted(points[1:], key=functools.cmp_to_key(order)))


def segment_distance(p, a, b):
    ab = b - a
    t = np.clip((p - a) @ ab / max(ab @ ab, 1e-30), 0.0, 1.0)
    return np.linalg.norm(p - (a + t * ab))


def outline(request):
    plane = np.array(request["plane"], float)
    lo = np.array(request["boxMin"], float)
    hi = np.array(request["boxMax"], float)
    model = mat(request["model"])
    dash = DASH * float(np.linalg.norm(np.linalg.inv(model)[:, 0]))
    points = outline_points(plane, lo, hi)
    dashes, gaps = [], []
    for k in range(len(points)):
        a, b = points[k], points[(k + 1) % len(points)]
        length = np.linalg.norm(b - a)
        u = (b - a) / length
        s = 0.0
        while True:
            e = min(s + dash, length)
            dashes.append((a + s * u, a + e * u))
            if e + dash <= length:
                gaps.append(a + (e + dash / 2.0) * u)
            s = e + dash
            if not s < length:
                break

    def scene(p):
        return (model @ np.r_[p, 1.0])[:3]
    scene_dashes = [(scene(a), scene(b)) for a, b in dashes]
    kept_gaps = [scene(g) for g in gaps
                 if min(segment_distance(scene(g), a, b) for a, b in scene_dashes) > 0.012]
    middles = [(a + b) / 2.0 for a, b in scene_dashes]
    eyes = []
    for eye_request in request["eyes"]:
        vp = tools_oracle.eye_camera(request, eye_request)

        def pixel(p):
            clip = vp @ np.r_[p, 1.0]
            ndc = clip[:3] / clip[3]
            return [(ndc[0] + 1) * 0.5 * request["width"], (ndc[1] + 1) * 0.5 * request["height"]]
        eyes.append({"dashes": [pixel(p) for p in middles], "gaps": [pixel(p) for p in kept_gaps]})
    return {"dash": dash, "points": [p.tolist() for p in points], "dashCount": len(dashes), "eyes": eyes}


def width(request):
    out = []
    for case in request["cases"]:
        dims = np.array(case["dims"], F)
        voxel = np.array(case["voxelSize"], F)
        smallest = F(voxel.min())
        largest = F(0.2) * F(np.sqrt(np.sum(dims * dims, dtype=F)))
        step = max(F((largest - smallest) * F(0.01)), F(0.0))
        w = F(case["width"]) - F(case["direction"]) * step
        out.append({"width": float(min(max(w, smallest), largest)), "step": float(step)})
    return {"cases": out}


def config(request):
    root = ET.parse(request["file"]).getroot()
    out = {}
    for name in request["names"]:
        found = [e for e in root.iter() if e.get("name") == name]
        out[name] = {"tag": found[-1].tag, "value": found[-1].get("value")} if found else "absent"
    return out


COMMANDS = {"hand": hand, "headslab": headslab,
            "patch": patch, "sides": sides, "outline": outline, "width": width, "config": config}


def main(argv):
    if len(argv) != 3 or argv[1] not in COMMANDS:
        sys.exit(__doc__)
    with open(argv[2], encoding="utf-8") as handle:
        request = json.load(handle)
    print(json.dumps(COMMANDS[argv[1]](request)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
