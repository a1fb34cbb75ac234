#!/usr/bin/python3
"""What the cut plane tool's hand should have written, drawn and stored,
worked out in numpy from the numbers the test placed things with, and
compared with what the engine did.

  cutplane_model.py REQUEST

REQUEST is a JSON object:
  world      the room: "angle" about z (radians) and "translation" T; a
             tracking point q lies in the scene at Rz(angle) q + T, a
             tracking direction v at Rz(angle) v
  projects   {"main": P, "attached": P}; each P has "placement" (position,
             axis, angle in radians, scale sigma), "voxelSize", "dims" (in
             voxels) and "isotropic": an object point x lies in the scene
             at translate(position) rotate(axis, angle) scale(sigma)
             (s3 * x), s3 = sqrt(w / mean(w)) with w = 1 / voxelSize^2
             when isotropic (and every size is positive), else 1; the box
             is -+ dims * voxelSize / 2 (dims / 2 for a size that is none)
  cases      in order; each has "name", "kind" and what the kind needs;
             numbers that are none are written "nan" / "inf" / "-inf"

Kinds:
  cut       a frame with the trigger held. "controller": {"pose": 16
            numbers column after column, "position", "family" (1 is the
            Oculus family: its raw pose; any other: the pointer frame, the
            pose turned -30 degrees about its x axis with the ray's start
            0.05 along the turned -z), "right"}, "angle" (degrees),
            "snap", "slab", "slabWidth", "showPatch", "ortho",
            "patchSize", "bound" (an attached project bound to the main
            one), "project" (the current one, "main" by default).
            "got": {"point", "normal" (the component's scene plane),
            "list" (the driver's ten slots after the frame), "selected",
            "before" (the slots before the frame), "sent" (the last list
            the multiplayer client was given, or null), "attached" and
            "attachedSelected" (the attached driver's slots and
            selection)}; "expectWritten": false for a frame that must not
            cut (a lost release), "afterSlab" for a plane cut after a
            slab (every other slot is then empty). A plane cut must hold
            (n, -n.q) in the selected slot (n = normalize(s3 * N (normal,
            0)), N the inverse placement without s3; q the anchor in
            object coordinates), with snap a signed unit axis exactly, the
            other slots as before, and the client's list = the driver's;
            a slab A in slot 0 and B in slot 1, opposite normals, their
            scene distance sigma * width * |normal|. A case whose pose or
            placement is no number must leave every slot as before.
  quarter   two frames of one pose at angle offsets 0 and 90: "got":
            {"plane0", "plane90"}: both planes' scene normals are
            perpendicular and turn about the controller's x axis in the
            scene (n0 x n90 = the x axis).
  blades    "frame": "raw" (the pose and position as given, as another
            user's blades are drawn) or "controller" (chosen by the
            family), "angle", "right"; "got": three scene vertices.
  label     a cut case with snap on: "got": {"drawn", "position",
            "size", "colour"}; answers "want": {"text"} (the slice label;
            none when the voxel size along the axis is 0).
  outline   "slots": the slots drawn, in order, each {"plane" (object
            coordinates), "colour" (0..255, truncated)}, "snap", "got":
            {"vertices": [[x, y, z, size, r, g, b, a], ...], "lines":
            [index, ...]} of the project's renderer: per slot the dashes
            of its polygon on the box, each its own two-vertex line.
  functions "plane", "min", "max", "vector", "got": {"intersection",
            "nearest", "snap"}: the free functions, in float32 as the
            engine computes them.
  wheel     "previous", "current", "width" (before), "changed" (whether
            config.xml was written), "file" (config.xml), "variable",
            "project": the width stored after the frame is
            clamp(width -+ step, vmin, 0.2 |dims * voxelSize|) with
            step = max(0, (0.2 |dims * voxelSize| - vmin) / 100): a higher
            notch, or 24 -> 0, narrows; a lower one, or 0 -> 24, widens.
  config    "file", "expect": {name: bool or number}: config.xml (read by
            ElementTree) holds those values.

Prints {"verdicts": [{"name", "ok", "why", "want"}]}.
"""
import functools
import json
import math
import sys
import xml.etree.ElementTree as ElementTree

import numpy as np

F = np.float32
TIP = 0.07
SIDE = 0.15
DEGREES = 0.017453292
POINTER_TILT = -math.pi / 6.0
POINTER_OFFSET = np.array([0.0, 0.0, -0.05])
OUTLINE_SIZE = 0.003
DASH = 0.05
LABEL_SIZE = 0.0015
PLANE_NAMES = ("YZ", "XZ", "XY")
NOTCHES = 25
TOLERANCE = 1e-5


def number(value):
    if isinstance(value, str):
        words = {"nan": math.nan, "inf": math.inf, "-inf": -math.inf}
        return words[value.lower()] if value.lower() in words else float(value)
    return float(value)


def vector(values):
    return np.array([number(v) for v in values], dtype=np.float64)


def matrix(values):
    return vector(values).reshape(4, 4).T  # glm's columns


def finite(a):
    return bool(np.all(np.isfinite(np.asarray(a, dtype=np.float64))))


def turn_about(axis, angle):
    k = np.asarray(axis, dtype=np.float64)
    k = k / np.linalg.norm(k)
    cross = np.array([[0.0, -k[2], k[1]], [k[2], 0.0, -k[0]], [-k[1], k[0], 0.0]])
    return np.eye(3) + np.sin(angle) * cross + (1.0 - np.cos(angle)) * cross @ cross


def turn_x(angle):
    return turn_about([1.0, 0.0, 0.0], angle)


def homogeneous(r, t=(0.0, 0.0, 0.0)):
    m = np.eye(4)
    m[:3, :3] = r
    m[:3, 3] = t
    return m


def text(v):
    return "(" + ", ".join("%.7g" % x for x in np.asarray(v, dtype=np.float64).ravel()) + ")"


class World:
    def __init__(self, w):
        self.turn = turn_about([0.0, 0.0, 1.0], number(w["angle"]))
        self.shift = vector(w["translation"])

    def point(self, q):
        return self.turn @ q + self.shift

    def direction(self, v):
        return self.turn @ v


class Project:
    def __init__(self, p):
        placement = p["placement"]
        self.sigma = number(placement["scale"])
        self.rotation = turn_about(placement["axis"], number(placement["angle"]))
        self.position = vector(placement["position"])
        self.voxel = vector(p["voxelSize"])
        self.dims = vector(p["dims"])
        sized = all(math.isfinite(v) and v > 0.0 for v in self.voxel)
        if p.get("isotropic", False) and sized:
            w = 1.0 / (self.voxel * self.voxel)
            self.s3 = np.sqrt(w / w.mean())
        else:
            self.s3 = np.ones(3)
        extent = self.dims * self.voxel if sized else self.dims
        self.box = (-extent / 2.0, extent / 2.0)
        # Object -> scene without and with the voxel scale.
        with np.errstate(all="ignore"):
            self.model = homogeneous(self.rotation * self.sigma, self.position)
            self.corrected = self.model @ np.diag(np.append(self.s3, 1.0))
            try:
                self.minv = np.linalg.inv(self.corrected)
                self.n_inverse = np.linalg.inv(self.model)
            except np.linalg.LinAlgError:
                self.minv = np.full((4, 4), math.nan)
                self.n_inverse = np.full((4, 4), math.nan)
        largest = float(np.max(self.box[1] - self.box[0]))
        self.kappa = 1.0 / largest if math.isfinite(largest) and largest > 0.0 else 0.01
        self.physical = self.dims * self.voxel

    def object_point(self, scene):
        with np.errstate(all="ignore"):
            return (self.minv @ np.append(scene, 1.0))[:3]

    def magnitude(self, scene):
        """The size of the terms summed into object_point, per component:
        float32 loses its relative precision of those, not of the sum."""
        with np.errstate(all="ignore"):
            return np.abs(self.minv[:3, :3]) @ np.abs(scene) + np.abs(self.minv[:3, 3])

    def object_normal(self, scene, snap):
        with np.errstate(all="ignore"):
            n = self.s3 * (self.n_inverse @ np.append(scene, 0.0))[:3]
            length = np.linalg.norm(n)
            n = n / length if length > 0.0 else np.zeros(3)
        return snap_to_major_axis(n) if snap else n

    def plane(self, point, normal, snap):
        n = self.object_normal(normal, snap)
        q = self.object_point(point)
        with np.errstate(all="ignore"):
            plane = np.append(n, -np.dot(n, q))
            tolerance = TOLERANCE * max(1.0, float(np.abs(n) @ self.magnitude(point)))
        return plane, tolerance

    def scene_plane(self, plane):
        """An object plane in scene coordinates, its normal of unit length."""
        p = self.minv.T @ np.asarray(plane, dtype=np.float64)
        return p / np.linalg.norm(p[:3])

    def dash(self):
        return DASH * float(np.linalg.norm(self.minv[:, 0]))

    def slab_range(self):
        vmin = float(np.min(self.voxel))
        return vmin, 0.2 * float(np.linalg.norm(self.physical))


def snap_to_major_axis(v):
    v = np.asarray(v, dtype=np.float64)
    axis = 0
    for i in (1, 2):
        if abs(v[i]) > abs(v[axis]):
            axis = i
    out = np.zeros(3)
    out[axis] = 1.0 if v[axis] > 0.0 else -1.0
    return out


# ---- the free functions, in float32 as the engine computes them ----------

EDGES = [((0, 0, 0), 0), ((0, 1, 0), 0), ((0, 0, 1), 0), ((0, 1, 1), 0),
         ((0, 0, 0), 1), ((1, 0, 0), 1), ((0, 0, 1), 1), ((1, 0, 1), 1),
         ((0, 0, 0), 2), ((1, 0, 0), 2), ((0, 1, 0), 2), ((1, 1, 0), 2)]
CORNERS = [(1, 1, 1), (0, 1, 1), (1, 1, 0), (0, 1, 0), (0, 0, 0), (0, 0, 1), (1, 0, 0), (1, 0, 1)]


def corner(mask, low, high):
    return [high[i] if mask[i] else low[i] for i in range(3)]


def dot32(a, b):
    return F(F(F(a[0]) * F(b[0])) + F(F(a[1]) * F(b[1]))) + F(F(a[2]) * F(b[2]))


def plane_box_intersection(plane, low, high):
    n = [F(x) for x in plane[:3]]
    d = F(plane[3])
    low = [F(x) for x in low]
    high = [F(x) for x in high]
    points = []
    for mask, k in EDGES:
        start = corner(mask, low, high)
        length = F(high[k] - low[k])
        denominator = F(n[k] * length)
        if denominator == 0:
            continue
        t = F(-F(dot32(n, start) + d) / denominator)
        if F(0) < t <= F(1):
            p = list(start)
            p[k] = F(p[k] + F(t * length))
            points.append([float(x) for x in p])
    return points


def nearest_box_face(plane, low, high):
    n = [F(x) for x in plane[:3]]
    d = F(plane[3])
    length = F(math.sqrt(float(dot32(n, n))))
    found = []
    for mask in CORNERS:
        c = [F(x) for x in corner(mask, low, high)]
        with np.errstate(all="ignore"):
            distance = F(abs(F(dot32(n, c) + d)) / length)
        found.append((distance, [float(x) for x in c]))
    found.sort(key=lambda item: item[0])  # stable: ties keep the corners' order
    return [c for _, c in found[:4]]


def drop_adjacent_duplicates(points):
    out = []
    for p in points:
        if not out or out[-1] != p:
            out.append(p)
    return out


def outline(project, plane, snap):
    """The dashes of one slot: a list of (start, end), and whether a dash end
    came so near an edge's end that rounding could add or drop a dash."""
    plane = [float(x) for x in plane]
    if all(x == 0.0 for x in plane):
        return [], False
    low, high = project.box
    points = plane_box_intersection(plane, low, high)
    if not points:
        if snap:
            points = nearest_box_face(plane, low, high)
        elif plane[3] < 0.0:
            points = nearest_box_face(list(snap_to_major_axis(plane[:3])) + [plane[3]], low, high)
    points = drop_adjacent_duplicates(points)
    if not points:
        return [], False
    origin = np.array(points[0])
    normal = np.array(plane[:3])

    def before(a, b):
        return float(np.dot(np.cross(np.array(a) - origin, np.array(b) - origin), normal))

    def order(a, b):
        if before(a, b) < 0.0:
            return -1
        if before(b, a) < 0.0:
            return 1
        return 0

    points = [points[0]] + sorted(points[1:], key=functools.cmp_to_key(order))
    points = drop_adjacent_duplicates(points)
    dash = project.dash()
    dashes, close = [], False
    for k in range(len(points)):
        a = np.array(points[k])
        b = np.array(points[(k + 1) % len(points)])
        length = float(np.linalg.norm(b - a))
        if not length > 0.0:
            continue
        u = (b - a) / length
        s = 0.0
        while True:
            e = min(s + dash, length)
            if abs(s + dash - length) < 1e-4 * dash:
                close = True
            dashes.append((a + s * u, a + e * u))
            s = e + dash
            if abs(s - length) < 1e-4 * dash:
                close = True
            if not s < length:
                break
    return dashes, close


# ---- the controller -------------------------------------------------------

def controller_frame(c, use_family=True):
    pose = matrix(c["pose"])
    position = vector(c["position"])
    if use_family and int(c.get("family", 4)) != 1:
        pose = pose @ homogeneous(turn_x(POINTER_TILT))
        position = pose[:3, :3] @ POINTER_OFFSET + position
    return pose, position


class Cut:
    """The live plane of one frame, as the tool's hand makes it."""

    def __init__(self, case, world, project):
        c = case["controller"]
        self.raw_pose = matrix(c["pose"])
        self.raw_position = vector(c["position"])
        self.pose, self.position = controller_frame(c)
        self.right = bool(c.get("right", True))
        angle = number(case.get("angle", 0.0))
        self.turned = self.pose @ homogeneous(turn_x(angle * DEGREES))
        tip = self.position - TIP * self.pose[:3, 2]
        self.patch = bool(case.get("ortho", False)) or bool(case.get("showPatch", False))
        anchor = tip
        if self.patch:
            m = number(case.get("patchSize", 0.0)) * project.sigma / project.kappa
            a = -0.02 - m / 2.0
            b = a if self.right else m / 2.0 + 0.02
            anchor = tip + self.turned[:3, 3] + a * self.turned[:3, 2] + b * self.turned[:3, 0]
        self.point = world.point(anchor)
        self.normal = world.direction(self.turned[:3, :3] @ np.array([0.0, -1.0, 0.0]))
        self.x_axis = world.direction(self.turned[:3, 0])


def same_list(sent, slots):
    """The peers' list (numbers of nine digits, as floats) is the driver's."""
    if sent is None or len(sent) != len(slots):
        return False
    return all(np.array_equal(vector(s).astype(F), p.astype(F)) for s, p in zip(sent, slots))


def close(got, want, tolerance):
    got = np.asarray(got, dtype=np.float64)
    want = np.asarray(want, dtype=np.float64)
    return got.shape == want.shape and bool(np.all(np.abs(got - want) <= tolerance))


class Judge:
    def __init__(self, request):
        self.world = World(request["world"])
        self.projects = {name: Project(p) for name, p in request["projects"].items()}

    def project(self, case, key="project"):
        return self.projects[case.get(key, "main")]

    # -- a frame with the trigger held ------------------------------------
    def cut(self, case, problems):
        project = self.project(case)
        got = case["got"]
        live = Cut(case, self.world, project)
        before = [vector(p) for p in got["before"]]
        slots = [vector(p) for p in got["list"]]
        selected = int(got["selected"])
        snap = bool(case.get("snap", False))
        plane, tolerance = project.plane(live.point, live.normal, snap)
        usable = finite(live.point) and finite(live.normal) and finite(plane)
        if not case.get("expectWritten", True):
            usable = False
        if not usable:
            if len(slots) != len(before) or any(not np.array_equal(a, b) for a, b in zip(slots, before)):
                problems.append("a frame without a usable plane changed the slots: %s -> %s" %
                                ([text(p) for p in before], [text(p) for p in slots]))
            return {"written": False}
        if not close(got["point"], live.point, 1e-5) or not close(got["normal"], live.normal, 1e-5):
            problems.append("the scene plane is %s along %s, not %s along %s" %
                            (text(got["point"]), text(got["normal"]), text(live.point), text(live.normal)))
        if len(slots) != 10:
            problems.append("the driver holds %d slots" % len(slots))
            return {}
        if case.get("slab", False):
            self.slab(case, project, live, slots, snap, problems)
        else:
            self.plane_cut(case, project, live, plane, tolerance, slots, before, selected, snap, problems)
        return {"plane": list(plane)}

    def plane_cut(self, case, project, live, plane, tolerance, slots, before, selected, snap, problems):
        got = case["got"]
        slot = slots[selected]
        if not close(slot[:3], plane[:3], TOLERANCE) or not close(slot[3], plane[3], tolerance):
            problems.append("slot %d holds %s, not %s (d within %.3g)" % (selected, text(slot), text(plane), tolerance))
        if snap:
            axis = [abs(x) for x in slot[:3]]
            if sorted(axis) != [0.0, 0.0, 1.0] or not np.array_equal(slot[:3], plane[:3]):
                problems.append("the snapped normal %s is not exactly %s" % (text(slot[:3]), text(plane[:3])))
        # A slab before the cut clears every slot; otherwise only the
        # selected one changes.
        was_slab = bool(case.get("afterSlab", False))
        for i, (a, b) in enumerate(zip(slots, before)):
            if i == selected:
                continue
            want = np.zeros(4) if was_slab else b
            if not np.array_equal(a, want):
                problems.append("slot %d changed from %s to %s" % (i, text(b), text(a)))
        if not same_list(got.get("sent"), slots):
            problems.append("the peers were given %s, not the driver's list" % got.get("sent"))
        if case.get("bound", False):
            other = self.projects["attached"]
            want, tol = other.plane(live.point, live.normal, False)
            slots_b = [vector(p) for p in got["attached"]]
            got_b = slots_b[int(got["attachedSelected"])]
            if not close(got_b[:3], want[:3], TOLERANCE) or not close(got_b[3], want[3], tol):
                problems.append("the attached project holds %s, not its own unsnapped %s" % (text(got_b), text(want)))

    def slab(self, case, project, live, slots, snap, problems):
        got = case["got"]
        n = project.object_normal(live.normal, snap)
        w = project.sigma * number(case["slabWidth"])
        p2 = live.point + w * live.normal
        q1, q2 = project.object_point(live.point), project.object_point(p2)
        a = np.append(n, -np.dot(n, q1))
        b = np.append(-n, np.dot(n, q2))
        ta = TOLERANCE * max(1.0, float(np.abs(n) @ project.magnitude(live.point)))
        tb = TOLERANCE * max(1.0, float(np.abs(n) @ project.magnitude(p2)))
        for name, index, want, tol in (("A", 0, a, ta), ("B", 1, b, tb)):
            s = slots[index]
            if not close(s[:3], want[:3], TOLERANCE) or not close(s[3], want[3], tol):
                problems.append("slot %d holds %s, not %s %s" % (index, text(s), name, text(want)))
        for i in range(2, 10):
            if np.any(slots[i] != 0.0):
                problems.append("slot %d holds %s beside the slab" % (i, text(slots[i])))
        if not np.array_equal(slots[0][:3], -slots[1][:3]):
            problems.append("the normals %s and %s are not opposite" % (text(slots[0][:3]), text(slots[1][:3])))
        # The distance of the two planes in the scene, from what the
        # driver holds: they face each other.
        sa, sb = project.scene_plane(slots[0]), project.scene_plane(slots[1])
        distance = sa[3] + sb[3]
        length = float(np.linalg.norm(live.normal))
        want = project.sigma * number(case["slabWidth"]) * length
        unit = live.normal / length
        if snap:
            # B lies the width along the hand's normal; a snapped normal
            # sees that width foreshortened.
            want *= float(np.dot(sa[:3], unit))
        elif not close(sa[:3], unit, 1e-5):
            problems.append("A's scene normal %s is not the plane normal %s" % (text(sa[:3]), text(unit)))
        if abs(distance - want) > 1e-4 * max(1e-3, want) + 1e-6:
            problems.append("the slab is %.7g wide in the scene, not %.7g" % (distance, want))
        if float(np.dot(sa[:3], sb[:3])) > -1.0 + 1e-6:
            problems.append("the scene normals %s and %s do not face each other" % (text(sa[:3]), text(sb[:3])))
        if case.get("bound", False):
            other = [vector(p) for p in got["attached"]]
            if not np.array_equal(other[0], slots[0]) or not np.array_equal(other[1], slots[1]):
                problems.append("the attached project holds %s, %s, not the same slab" % (text(other[0]), text(other[1])))
        if not same_list(got.get("sent"), slots):
            problems.append("the peers were given %s, not the driver's list" % got.get("sent"))

    def quarter(self, case, problems):
        project = self.project(case)
        got = case["got"]
        live = Cut(dict(case, angle=0.0), self.world, project)
        n0 = project.scene_plane(vector(got["plane0"]))[:3]
        n90 = project.scene_plane(vector(got["plane90"]))[:3]
        if abs(float(np.dot(n0, n90))) > 1e-5:
            problems.append("the planes at 0 and 90 degrees meet at %.6g degrees" %
                            math.degrees(math.acos(max(-1.0, min(1.0, float(np.dot(n0, n90)))))))
        x = live.x_axis / np.linalg.norm(live.x_axis)
        if not close(np.cross(n0, n90), x, 1e-5):
            problems.append("the turn from %s to %s is about %s, not the controller's x axis %s" %
                            (text(n0), text(n90), text(np.cross(n0, n90)), text(x)))
        return {}

    def blades(self, case, problems):
        c = case["controller"]
        pose, position = controller_frame(c, case.get("frame", "controller") == "controller")
        side = -SIDE if case.get("right", True) else SIDE
        hub = position - TIP * pose[:3, 2] + pose[:3, 3] + side * pose[:3, 0]
        turn = turn_x(number(case.get("angle", 0.0)) * DEGREES)
        a = turn @ np.array([0.0, 0.0, -0.15])
        b = turn @ np.array([-side, 0.0, -0.15])
        want = [self.world.point(hub + (pose @ np.append(a, 1.0))[:3]),
                self.world.point(hub + (pose @ np.append(b, 1.0))[:3]),
                self.world.point(hub)]
        got = [vector(v) for v in case["got"]]
        if len(got) != 3 or any(not close(g, w, 1e-5) for g, w in zip(got, want)):
            problems.append("the blades are %s, not %s" % ([text(g) for g in got], [text(w) for w in want]))
        return {"vertices": [list(w) for w in want]}

    def label(self, case, problems):
        project = self.project(case)
        live = Cut(case, self.world, project)
        got = case["got"]
        q = project.object_point(live.point)
        a = project.object_normal(live.normal, True)
        axis = next(i for i in range(3) if abs(a[i]) > 0.5)
        v = project.voxel[axis]
        if not (math.isfinite(v) and v != 0.0):
            if got["drawn"]:
                problems.append("a label was drawn for a voxel size of %g along axis %d" % (v, axis))
            return {"text": None}
        dims = [int(d) for d in project.dims]
        raw = q[axis] / v + int(dims[axis] / 2)
        rounded = math.floor(abs(raw) + 0.5) * (1 if raw >= 0 else -1)
        slice_number = int(min(max(rounded, 0), dims[axis]))
        if abs(abs(raw - math.trunc(raw)) - 0.5) < 1e-3:
            problems.append("the slice %.6f lies on a rounding boundary: choose another anchor" % raw)
        label_text = "%s Slice %d" % (PLANE_NAMES[axis], slice_number)
        tip = self.world.point(live.raw_position + live.raw_pose[:3, 3] - TIP * live.raw_pose[:3, 2])
        z = self.world.direction(live.raw_pose[:3, 2])
        x = self.world.direction(live.raw_pose[:3, 0])
        want = tip + 0.0825 * z / np.linalg.norm(z) - 0.075 * x / np.linalg.norm(x)
        if not got["drawn"]:
            problems.append("no label was drawn (want %r)" % label_text)
        elif not close(got["position"], want, 1e-5) or abs(number(got["size"]) - LABEL_SIZE) > 1e-9 or \
                list(got["colour"]) != [255, 255, 255, 255]:
            problems.append("the label stands at %s, size %s, colour %s; not at %s, %g, white" %
                            (text(got["position"]), got["size"], got["colour"], text(want), LABEL_SIZE))
        return {"text": label_text, "slice": raw}

    def outline(self, case, problems):
        project = self.project(case)
        snap = bool(case.get("snap", False))
        # The slots drawn, in order, each with its colour.
        dashes = []
        for slot in case["slots"]:
            drawn, near = outline(project, vector(slot["plane"]), snap)
            if near:
                problems.append("a dash of %s ends within rounding of an edge's end: choose another plane" %
                                text(vector(slot["plane"])))
            colour = [int(math.trunc(number(x))) for x in slot["colour"]]
            dashes += [(a, b, colour) for a, b in drawn]
        got = case["got"]
        vertices = got["vertices"]
        lines = [int(i) for i in got["lines"]]
        if len(vertices) != 2 * len(dashes):
            problems.append("%d vertices, not the %d of %d dashes" % (len(vertices), 2 * len(dashes), len(dashes)))
        else:
            for k, (a, b, colour) in enumerate(dashes):
                va, vb = vertices[2 * k], vertices[2 * k + 1]
                if not close(va[:3], a, 1e-4) or not close(vb[:3], b, 1e-4):
                    problems.append("dash %d runs %s - %s, not %s - %s" % (k, text(va[:3]), text(vb[:3]), text(a), text(b)))
                    break
                bad = [v for v in (va, vb) if abs(float(v[3]) - OUTLINE_SIZE) > 1e-9 or [int(x) for x in v[4:8]] != colour]
                if bad:
                    problems.append("dash %d has a vertex of size %s and colour %s, not %g and %s" %
                                    (k, bad[0][3], bad[0][4:8], OUTLINE_SIZE, colour))
                    break
        if lines != list(range(len(vertices))):
            problems.append("the line indices %s are not one two-vertex line per dash" % lines[:12])
        return {"dashes": len(dashes)}

    def functions(self, case, problems):
        plane = vector(case["plane"])
        low, high = vector(case["min"]), vector(case["max"])
        got = case["got"]
        want = plane_box_intersection(plane, low, high)
        if [list(map(float, p)) for p in got["intersection"]] != want:
            problems.append("PlaneBoxIntersection gave %s, not %s" % (got["intersection"], want))
        want = nearest_box_face(plane, low, high)
        if [list(map(float, p)) for p in got["nearest"]] != want:
            problems.append("NearestBoxFace gave %s, not %s" % (got["nearest"], want))
        want = list(snap_to_major_axis(vector(case["vector"])))
        if [float(x) for x in got["snap"]] != want:
            problems.append("SnapToMajorAxis gave %s, not %s" % (got["snap"], want))
        return {}

    def wheel(self, case, problems):
        project = self.project(case)
        previous, current = int(case["previous"]), int(case["current"])
        last = NOTCHES - 1
        if previous == last and current == 0:
            direction = -1
        elif previous == 0 and current == last:
            direction = 1
        elif current > previous:
            direction = -1
        elif current < previous:
            direction = 1
        else:
            direction = 0
        vmin, vmax = project.slab_range()
        step = max(0.0, (vmax - vmin) * 0.01)
        width = number(case["width"])
        want = min(max(width + direction * step, vmin), vmax) if direction else width
        stored = read_config(case["file"]).get(case["variable"])
        value = number(stored[1]) if stored is not None else None
        if value is None or abs(value - want) > 1e-5 * max(1.0, abs(want)):
            problems.append("config.xml holds %s = %s, not %.7g (step %.7g)" % (case["variable"], stored, want, step))
        if bool(case["changed"]) != (direction != 0):
            problems.append("config.xml was %s written" % ("" if case["changed"] else "not"))
        return {"width": want, "step": step}

    def config(self, case, problems):
        stored = read_config(case["file"])
        for name, want in case["expect"].items():
            found = stored.get(name)
            if found is None:
                problems.append("config.xml holds no %r" % name)
                continue
            tag, value = found
            if isinstance(want, bool):
                ok = tag == "bool" and value.strip().lower() in (("true", "1") if want else ("false", "0"))
            else:
                ok = abs(float(value) - float(want)) <= 1e-5 * max(1.0, abs(float(want)))
            if not ok:
                problems.append("config.xml holds %s = <%s %s>, not %s" % (name, tag, value, want))
        return {}


def read_config(path):
    root = ElementTree.parse(path).getroot()
    found = {}
    for element in root.iter():
        name = element.get("name")
        if name is not None:
            found[name] = (element.tag, element.get("value"))
    return found


def main():
    with open(sys.argv[1], encoding="utf-8") as handle:
        request = json.load(handle)
    judge = Judge(request)
    verdicts = []
    for case in request["cases"]:
        problems = []
        want = getattr(judge, case["kind"])(case, problems)
        verdicts.append({"name": case["name"], "ok": not problems, "why": "; ".join(problems), "want": want})
    print(json.dumps({"verdicts": verdicts}))


if __name__ == "__main__":
    main()
