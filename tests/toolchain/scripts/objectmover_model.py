#!/usr/bin/python3
"""Grabbing and moving an object of the room with the controllers, modelled
with numpy (float64; the engine works in float32, the tests allow for it).

Reads a JSON file {"cases": [...]} and prints {"cases": [...]}, one answer
per case, chosen by its "kind". Matrices are 16 numbers column after
column; a controller is {"position": p, "orientation": 16 numbers} in
tracking space. The world puts a room point q at Rz(angle) q + translation
(every case has "angle" and "translation"). A controller's world pose is
translate(W p) Rz(angle) orientation, its pointer tip W(p + c3 - 0.07 c2)
with c2, c3 the orientation's third and fourth columns.

"rigid": one hand holds the object.
  {"object": O0, "grab": controller, "frames": [controller, ...]}
  -> {"poses": [O, ...], "hands": [{"position": W p, "matrix": Rz R}, ...]}
  O = C_now C_grab^-1 O0: the object keeps its pose relative to the hand.

"twohanded": the left hand grabs, then the right hand, nobody moving in
  between; from then on the right hand's reference decides.
  {"object": O0, "left": controller, "right": controller,
   "frames": [{"left": controller, "right": controller}, ...]}
  -> {"poses": [O, ...]}
  With tips in the object's frame at the second grab, a0 (right) and b0
  (left): u = a0 - b0, mid0 = (a0 + b0) / 2. Per frame with a, b the tips
  now in that same frame: v = a - b, m = (a + b) / 2, ratio = |pR - pL|
  (tracking positions) / |C_R0 translation - C_L0 translation| (1 when that
  is not positive or the quotient is no number); q = normalise(1 + u.v,
  u x v) (identity for length 0); h = the spherical halfway point from the
  identity to q (q negated first when its w is negative; past w >
  1 - 2^-23 the plain mean of identity and q);
  O = O0 translate(m) R(h) scale(ratio) translate(-mid0).
"""
import json
import sys

import numpy as np

TIP = 0.07
EPS = 2.0 ** -23


def mat(values):
    return np.array(values, dtype=np.float64).reshape(4, 4).T


def flat(m):
    return [float(x) for x in np.asarray(m).T.reshape(16)]


def rz(angle):
    c, s = np.cos(angle), np.sin(angle)
    m = np.eye(4)
    m[0, 0], m[0, 1], m[1, 0], m[1, 1] = c, -s, s, c
    return m


def translate(v):
    m = np.eye(4)
    m[:3, 3] = v
    return m


class World:
    def __init__(self, case):
        self.turn = rz(float(case["angle"]))
        self.t = np.array(case["translation"], dtype=np.float64)

    def point(self, q):
        return self.turn[:3, :3] @ np.asarray(q, dtype=np.float64) + self.t

    def pose(self, c):
        return translate(self.point(c["position"])) @ self.turn @ mat(c["orientation"])

    def tip(self, c):
        o = mat(c["orientation"])
        return self.point(np.array(c["position"], dtype=np.float64) + o[:3, 3] - TIP * o[:3, 2])


def in_frame(inverse, p):
    return (inverse @ np.append(p, 1.0))[:3]


def quat_matrix(w, x, y, z):
    m = np.eye(4)
    m[0, 0] = 1 - 2 * (y * y + z * z)
    m[0, 1] = 2 * (x * y - w * z)
    m[0, 2] = 2 * (x * z + w * y)
    m[1, 0] = 2 * (x * y + w * z)
    m[1, 1] = 1 - 2 * (x * x + z * z)
    m[1, 2] = 2 * (y * z - w * x)
    m[2, 0] = 2 * (x * z - w * y)
    m[2, 1] = 2 * (y * z + w * x)
    m[2, 2] = 1 - 2 * (x * x + y * y)
    return m


def halfway(q):
    if q[0] < 0:
        q = -q
    w = q[0]
    identity = np.array([1.0, 0.0, 0.0, 0.0])
    if w > 1 - EPS:
        return 0.5 * (identity + q)
    theta = np.arccos(min(w, 1.0))
    return (np.sin(0.5 * theta) * identity + np.sin(0.5 * theta) * q) / np.sin(theta)


def rigid(case):
    world = World(case)
    o0 = mat(case["object"])
    c0 = world.pose(case["grab"])
    poses, hands = [], []
    for c in case["frames"]:
        poses.append(flat(world.pose(c) @ np.linalg.inv(c0) @ o0))
        hands.append({"position": [float(x) for x in world.point(c["position"])],
                      "matrix": flat(world.turn @ mat(c["orientation"]))})
    return {"poses": poses, "hands": hands}


def two_handed(case):
    world = World(case)
    o0 = mat(case["object"])
    inverse = np.linalg.inv(o0)
    a0 = in_frame(inverse, world.tip(case["right"]))
    b0 = in_frame(inverse, world.tip(case["left"]))
    u = a0 - b0
    mid0 = 0.5 * (a0 + b0)
    stored = np.linalg.norm(world.pose(case["right"])[:3, 3] - world.pose(case["left"])[:3, 3])
    poses = []
    for frame in case["frames"]:
        right, left = frame["right"], frame["left"]
        now = np.linalg.norm(np.subtract(right["position"], left["position"]))
        ratio = now / stored if stored > 0 else 1.0
        if not np.isfinite(ratio):
            ratio = 1.0
        a = in_frame(inverse, world.tip(right))
        b = in_frame(inverse, world.tip(left))
        v = a - b
        m = 0.5 * (a + b)
        q = np.concatenate([[1.0 + u @ v], np.cross(u, v)])
        length = np.linalg.norm(q)
        q = q / length if length > 0 else np.array([1.0, 0.0, 0.0, 0.0])
        h = halfway(q)
        scale = np.diag([ratio, ratio, ratio, 1.0])
        poses.append(flat(o0 @ translate(m) @ quat_matrix(*h) @ scale @ translate(-mid0)))
    return {"poses": poses}


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        request = json.load(f)
    kinds = {"rigid": rigid, "twohanded": two_handed}
    print(json.dumps({"cases": [kinds[c["kind"]](c) for c in request["cases"]]}))


if __name__ == "__main__":
    main()
