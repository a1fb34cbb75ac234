"""The podium's placement written independently in numpy.

`frames` request: {"offset": [d, h], "frames": [{"head", "view", "dt",
"held", "handle", "headset", "fixed", "handleRotation" (16, column major)}],
"buttons": [[angle, radius], ...]}. Answers per frame the forward and side
directions, the desk position, its model matrix (16, column major), the
offset, and the arc positions of the given buttons; a frame without a head
set, or before any view with a horizontal part, answers "placed": false
and keeps the previous values.
"""
import json
import math
import sys

import numpy as np

DEG = 0.017453292


def normalize(v):
    n = np.linalg.norm(v)
    return v / n


def rotate_about(axis, angle, v):
    axis = normalize(axis)
    c, s = math.cos(angle), math.sin(angle)
    return v * c + np.cross(axis, v) * s + axis * np.dot(axis, v) * (1 - c)


def arc_point(centre, frame, angle, radius, lift):
    x, y, z = frame[:3, 0], frame[:3, 1], frame[:3, 2]
    return centre - 0.6 * y + lift * z + radius * rotate_about(z, angle * DEG, x)


def run(request):
    forward = np.zeros(3)
    side = np.zeros(3)
    offset = np.array(request["offset"], dtype=float)
    position = np.zeros(3)
    handle_pos = None
    out = []
    for f in request["frames"]:
        answer = {"placed": False}
        if not f["headset"]:
            out.append(answer)
            continue
        head = np.array(f["head"], dtype=float)
        d = np.array(f["view"], dtype=float)
        length = math.hypot(d[0], d[1])
        view = np.array([d[0] / length, d[1] / length, 0.0]) if length > 0 else None
        if view is not None:
            if not forward.any():
                forward = view.copy()
            else:
                c = max(-1.0, min(1.0, forward[0] * view[0] + forward[1] * view[1]))
                if math.degrees(math.acos(c)) > 60.0:
                    swung = forward + (view - forward) * f["dt"]
                    if np.linalg.norm(swung) > 0:
                        forward = normalize(swung)
        if not forward.any():
            out.append(answer)
            continue
        side = normalize(np.array([forward[1], -forward[0], 0.0]))
        if f["held"]:
            h = np.array(f["handle"], dtype=float)
            along = view if view is not None else forward
            offset = np.array([max(0.0, (h[0] - head[0]) * along[0] + (h[1] - head[1]) * along[1]), h[2] - head[2]])
        position = head + offset[0] * forward + np.array([0, 0, offset[1]])
        frame = np.eye(4)
        frame[:3, 0] = normalize(side)
        frame[:3, 1] = normalize(forward)
        frame[:3, 2] = normalize(np.cross(side, forward))
        model = frame.copy()
        model[:3, 3] = [position[0], position[1], position[2] - 0.02]
        if f.get("fixed"):
            # The test lays the handle where a hand left it before the frame.
            handle_pos = np.array(f["handlePosition"], dtype=float)
            rot = np.array(f["handleRotation"], dtype=float).reshape(4, 4).T
            if not np.any(handle_pos):
                handle_pos = position.copy()
                rot = np.eye(4)
            else:
                position = handle_pos.copy()
            frame = np.eye(4)
            frame[:3, :3] = rot[:3, :3]
            model = frame.copy()
            model[:3, 3] = position + frame[:3, :3] @ np.array([0, 0.05, -0.02])
        answer = {
            "placed": True,
            "forward": forward.tolist(),
            "side": side.tolist(),
            "position": position.tolist(),
            "model": model.T.reshape(-1).tolist(),
            "offset": offset.tolist(),
            "buttons": [arc_point(position, frame, a, r, 0.0).tolist() for a, r in request["buttons"]],
        }
        out.append(answer)
    return {"frames": out}


def instances(request):
    """Per part: the instance matrices (button matrix i x the part's local
    matrix) and the colours made linear (power 2.2, alpha kept)."""
    buttons = [np.array(m, dtype=float).reshape(4, 4).T for m in request["buttons"]]
    parts = []
    for part in request["parts"]:
        local = np.array(part["local"], dtype=float).reshape(4, 4).T
        matrices = [(b @ local).T.reshape(-1).tolist() for b in buttons]
        colours = [[c[0] ** 2.2, c[1] ** 2.2, c[2] ** 2.2, c[3]] for c in part["colours"]]
        parts.append({"matrices": matrices, "colours": colours})
    return {"parts": parts}


def main():
    with open(sys.argv[-1]) as f:
        request = json.load(f)
    if len(sys.argv) > 2 and sys.argv[1] == "instances":
        print(json.dumps(instances(request)))
    else:
        print(json.dumps(run(request)))


if __name__ == "__main__":
    main()
