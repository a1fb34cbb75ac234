#!/usr/bin/python3
"""Independent models of what the narrator view computes, for its tests.

    narratormenu_model.py rays request.json
        Pointer rays of another user's controllers against a menu panel:
        request {"panel": {"halfWidth", "halfHeight", "matrix"}, "seed",
        "count"}; answers {"cases": [{"matrix", "format", "menuOpen",
        "hit", "start", "end"}]}. Each case's controller matrix is built
        here to aim at a point on or off the panel; the expected line is
        then computed from the matrix alone.
    narratormenu_model.py pointer request.json
        The mirrored controller's pointer transform and tip for each
        {"matrix"} case.
    narratormenu_model.py smoothing request.json
        The smoothed pose after each of a sequence of poses, with
        scipy.spatial.transform.Slerp for the rotation.
    narratormenu_model.py panels request.json
        The menu panel mask of each view state and which masks are sent.
    narratormenu_model.py catalogue Toolchain.xml
        Each tool's icon and display name as the catalogue file gives them.

Matrices are 16 numbers, column after column (glm's layout).
"""
import json
import sys
import xml.etree.ElementTree as ET

import numpy as np
from scipy.spatial.transform import Rotation, Slerp

TILT = np.array([[1.0, 0.0, 0.0],
                 [0.0, 0.8660254, 0.5],
                 [0.0, -0.5, 0.8660254]])  # rows; columns are (1,0,0), (0,.866,-.5), (0,.5,.866)
TIP = np.array([0.0, -0.03804136, 0.07037652])


def to_matrix(values):
    return np.array(values, dtype=np.float64).reshape(4, 4).T


def from_matrix(m):
    return [float(v) for v in np.asarray(m).T.reshape(16)]


def ray_of(m, fmt):
    if fmt < 24:
        return m[:3, 3].copy(), -m[:3, 2]
    t = m[:3, :3] @ TILT
    return m[:3, 3] + t @ TIP, -t[:, 2]


def intersect(panel, origin, direction):
    """Ray parameter where the ray meets the panel's front, or None."""
    p = to_matrix(panel["matrix"])
    inv = np.linalg.inv(p)
    o = inv @ np.append(origin, 1.0)
    d = inv @ np.append(direction, 0.0)
    if not d[2] < 0.0:  # the front faces +z: only a ray going toward -z meets it
        return None
    t = -o[2] / d[2]
    if t < 0.0:
        return None
    x, y = o[0] + t * d[0], o[1] + t * d[1]
    if abs(x) > panel["halfWidth"] or abs(y) > panel["halfHeight"]:
        return None
    return t


def aim(rng, panel, fmt, on_panel):
    """A controller matrix whose pointer ray goes through a point on (or
    well off) the panel, from half a metre to two metres in front of it."""
    p = to_matrix(panel["matrix"])
    hw, hh = panel["halfWidth"], panel["halfHeight"]
    if on_panel:
        local = np.array([rng.uniform(-0.8, 0.8) * hw, rng.uniform(-0.8, 0.8) * hh, 0.0, 1.0])
    else:
        local = np.array([rng.choice([-1, 1]) * rng.uniform(1.6, 3.0) * hw,
                          rng.choice([-1, 1]) * rng.uniform(1.6, 3.0) * hh, 0.0, 1.0])
    target = (p @ local)[:3]
    normal = p[:3, 2] / np.linalg.norm(p[:3, 2])
    offset = rng.normal(size=3) * 0.3
    start = target + normal * rng.uniform(0.5, 2.0) + (offset - normal * offset.dot(normal))
    direction = target - start
    direction /= np.linalg.norm(direction)
    # A frame whose -z is the direction, with a random roll about it.
    z = -direction
    helper = np.array([0.0, 1.0, 0.0]) if abs(z[1]) < 0.9 else np.array([1.0, 0.0, 0.0])
    x = np.cross(helper, z)
    x /= np.linalg.norm(x)
    y = np.cross(z, x)
    roll = rng.uniform(0, 2 * np.pi)
    x, y = np.cos(roll) * x + np.sin(roll) * y, -np.sin(roll) * x + np.cos(roll) * y
    frame = np.column_stack([x, y, z])
    m = np.eye(4)
    if fmt < 24:
        m[:3, :3] = frame
        m[:3, 3] = start
    else:
        # The pose R with R * tilt = frame, placed so that its tip is at start.
        r = frame @ np.linalg.inv(TILT)
        m[:3, :3] = r
        m[:3, 3] = start - frame @ TIP
    return m


def rays(request):
    rng = np.random.default_rng(request["seed"])
    panel = request["panel"]
    formats = [0, 23, 24, 25, 1000, -7, 2147483647]
    cases = []
    for i in range(request["count"]):
        fmt = formats[i % len(formats)]
        on_panel = i % 3 != 2
        menu_open = i % 5 != 4
        m = aim(rng, panel, fmt, on_panel)
        origin, direction = ray_of(m, fmt)
        t = intersect(panel, origin, direction) if menu_open else None
        case = {"matrix": from_matrix(m), "format": fmt, "menuOpen": menu_open, "hit": t is not None}
        if t is not None:
            case["start"] = [float(v) for v in origin + 0.05 * direction]
            case["end"] = [float(v) for v in origin + t * direction]
        cases.append(case)
    return {"cases": cases}


def pointer(request):
    out = []
    for case in request["cases"]:
        m = to_matrix(case["matrix"])
        tilt4 = np.zeros((4, 4))
        tilt4[:3, :3] = TILT
        transform = m @ tilt4
        tip = m[:3, 3] + (m[:3, :3] @ TILT) @ TIP
        out.append({"transform": from_matrix(transform), "tip": [float(v) for v in tip]})
    return {"cases": out}


def smoothing(request):
    """ITrackedDevice's pose filter with alpha = 1 / smoothing."""
    smoothing_value = request["smoothing"]
    alpha = 1.0 / smoothing_value if smoothing_value > 1.0 else 1.0
    position = np.zeros(3)
    rotation = np.eye(4)
    out = []
    for step in request["steps"]:
        p = np.array(step["position"], dtype=np.float64)
        m = to_matrix(step["matrix"])
        if alpha == 1.0:
            position = p
            rotation = m
        else:
            if not position.any():
                position = p
            position = position + (p - position) * alpha
            if np.array_equal(rotation, np.eye(4)):
                rotation = m
            ends = Rotation.from_matrix(np.stack([rotation[:3, :3], m[:3, :3]]))
            between = Slerp([0.0, 1.0], ends)([alpha])[0]
            rotation = np.eye(4)
            rotation[:3, :3] = between.as_matrix()
        out.append({"position": [float(v) for v in position], "matrix": from_matrix(rotation)})
    return {"steps": out}


def panel_mask(state):
    visible, locked = state["visible"], state["locked"]
    bit = lambda view, b: (1 << b) if visible[view] else 0
    if state["menuOpen"]:
        mask = bit(0, 0) | bit(1, 1) | bit(4, 3) | bit(5, 4) | bit(2, 8) | bit(3, 9)
    elif locked[4] or locked[5]:
        mask = 0
        if locked[4]:
            mask |= (1 << 8) | bit(4, 3)
        if locked[5]:
            mask |= (1 << 9) | bit(5, 4)
    else:
        return 0
    if visible[8]:
        mask |= 1 << 10
        if state["primary"]:
            mask |= 1 << 30
    return mask


def panels(request):
    last = -1
    out = []
    for state in request["cases"]:
        mask = panel_mask(state)
        sent = mask != last
        last = mask
        out.append({"mask": mask, "sent": sent})
    return {"cases": out}


def catalogue(path):
    tools = {}
    for tool in ET.parse(path).getroot().iter("tool"):
        tools[tool.get("name")] = {"icon": tool.get("icon"), "displayName": tool.get("displayName")}
    return tools


def main():
    command, argument = sys.argv[1], sys.argv[2]
    if command == "catalogue":
        print(json.dumps(catalogue(argument)))
        return
    with open(argument) as f:
        request = json.load(f)
    answer = {"rays": rays, "pointer": pointer, "smoothing": smoothing, "panels": panels}[command](request)
    print(json.dumps(answer))


if __name__ == "__main__":
    main()
