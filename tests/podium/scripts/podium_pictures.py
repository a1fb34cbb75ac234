"""numpy's side of the podium and confetti pictures.

`project` request: {"view", "projection" (16 each, column major), "width",
"height", "points": [[x, y, z], ...]}. Answers {"pixels": [[x, y], ...]}:
window pixels (x from the left, y from the bottom, pixel centres at .5)
of the points through the camera; far outside for a point behind the eye
or beyond the depth range.

`caps` request: {"instances": [16, ...], "local": 16}. Answers
{"centres": [[x, y, z], ...]}: the world centre of each button's cap, the
instance matrix times the cap's local matrix applied to the mesh origin.

`fountain` request: {"bursts": [{"origin", "direction", "offsets", "time"}],
"thrownSinceLastFrame"}. Answers {"points": [[x, y, z], ...]}: where each
burst's glowing points are, with the first steps drawn when thrown.
"""
import json
import sys

import numpy as np


def mat(flat):
    return np.array(flat, dtype=float).reshape(4, 4).T


def project(request):
    pv = mat(request["projection"]) @ mat(request["view"])
    out = []
    for p in request["points"]:
        clip = pv @ np.array([p[0], p[1], p[2], 1.0])
        if clip[3] <= 0.0 or abs(clip[2]) > clip[3]:
            # Behind the eye or outside the depth range: no pixel at all.
            out.append([-1.0e9, -1.0e9])
            continue
        ndc = clip[:3] / clip[3]
        out.append([(ndc[0] + 1.0) * 0.5 * request["width"], (ndc[1] + 1.0) * 0.5 * request["height"]])
    return {"pixels": out}


def caps(request):
    local = mat(request["local"])
    return {"centres": [(mat(m) @ local @ np.array([0.0, 0.0, 0.0, 1.0]))[:3].tolist()
                        for m in request["instances"]]}


def fountain(request):
    """The glowing points of each burst {"origin", "direction", "offsets"
    (20 x 3), "time"} after its last step: the burst's flight as its
    description gives it, in single precision as the engine flies it; the
    points above the floor at z -0.5."""
    f = np.float32
    out = []
    steps = [(b, b["time"]) for b in request["bursts"]]
    if request.get("thrownSinceLastFrame"):
        # The throw draws each burst's first step, at time 0, into the
        # frame that follows it.
        steps += [(b, 0.0) for b in request["bursts"]]
    for burst, time in steps:
        t = f(time)
        speed = f(100.0) ** (f(1.0) - f(2.0) * t) + f(10.0)
        h = f(0.2) * t
        g = f(-49.0) * h
        origin = np.array(burst["origin"], dtype=np.float32)
        direction = np.array(burst["direction"], dtype=np.float32)
        for offset in burst["offsets"]:
            v = (np.array(offset, dtype=np.float32) + direction) * speed
            x = origin[0] + f(5.0) * h * v[0]
            y = origin[1] + f(5.0) * h * v[1]
            w = v[2] + g
            total = f(0.0)
            for _ in range(5):
                total += w
                w += g
            z = origin[2] + h * total
            if z > f(-0.5):
                out.append([float(x), float(y), float(z)])
    return {"points": out}


def main():
    with open(sys.argv[-1]) as f:
        request = json.load(f)
    print(json.dumps({"project": project, "caps": caps, "fountain": fountain}[sys.argv[1]](request)))


if __name__ == "__main__":
    main()
