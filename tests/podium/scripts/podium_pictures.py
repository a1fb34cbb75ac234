"""numpy's side of the podium and confetti pictures.

`project` request: {"view", "projection" (16 each, column major), "width",
"height", "points": [[x, y, z], ...]}. Answers {"pixels": [[x, y], ...]}:
window pixels (x from the left, y from the bottom, pixel centres at .5)
of the points through the camera.

`caps` request: {"instances": [16, ...], "local": 16}. Answers
{"centres": [[x, y, z], ...]}: the world centre of each button's cap, the
instance matrix times the cap's local matrix applied to the mesh origin.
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
        ndc = clip[:3] / clip[3]
        out.append([(ndc[0] + 1.0) * 0.5 * request["width"], (ndc[1] + 1.0) * 0.5 * request["height"]])
    return {"pixels": out}


def caps(request):
    local = mat(request["local"])
    return {"centres": [(mat(m) @ local @ np.array([0.0, 0.0, 0.0, 1.0]))[:3].tolist()
                        for m in request["instances"]]}


def main():
    with open(sys.argv[-1]) as f:
        request = json.load(f)
    print(json.dumps({"project": project, "caps": caps}[sys.argv[1]](request)))


if __name__ == "__main__":
    main()
