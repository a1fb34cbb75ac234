#!/usr/bin/python3
"""numpy model of mirror-mode seating at the room's table.

usage: seating_model.py REQUEST.json

REQUEST: {"cases": [{"count": chairs the room reports,
                     "chairs": "conference" | [[16 numbers column-major], ...],
                     "remote": slot, "local": slot,
                     "head": [16 column-major], "hand": [16 column-major]}]}
"conference" builds the conference table's chairs here: of n chairs the first
n - n//2 stand at (i - 2, -1, 0) turned by -pi/2 about z, the other n//2 at
(i - 2, +1, 0) turned by pi.

Answers {"cases": [{"seat", "position": [3], "yaw", "head": [16], "hand":
[16]}], "table": [[seat, position [3], yaw] for the stated seats]}.

The rules: seat = remote - 1 when local < remote, else remote. Seats 1..9 sit
on chairs 8 6 9 5 7 4 0 3 1, any other seat on chair 2. The position is the
chair's translation + (0, 0, 1.1) when the room reports exactly ten chairs
(and its list holds that chair), else (0, 0, 0). With target t = (0, -0.9,
1.3): c = (t.x - p.x) / |t.xy - p.xy|, yaw = c * (3pi/8 if seat < 5 else
-0.45pi) + (pi if seat <= 5 else 0). A head keeps Rz(yaw) applied to its
orientation and stands at p; a hand becomes T(p) Rz(yaw) H.
"""
import json
import math
import sys

import numpy as np

TARGET = np.array([0.0, -0.9, 1.3])
CHAIRS = [8, 6, 9, 5, 7, 4, 0, 3, 1]
# The resulting poses with the conference table's ten chairs, as stated.
STATED = [(1, (1, 1, 1.1), 2.5929), (2, (-1, 1, 1.1), 3.6903), (3, (2, 1, 1.1), 2.2875),
          (4, (-2, 1, 1.1), 3.9957), (5, (0, 1, 1.1), math.pi), (6, (2, -1, 1.1), 1.4120),
          (7, (-2, -1, 1.1), -1.4120), (8, (1, -1, 1.1), 1.4067), (9, (-1, -1, 1.1), -1.4067),
          (0, (0, -1, 1.1), math.pi), (-3, (0, -1, 1.1), math.pi), (10, (0, -1, 1.1), 0.0),
          (14, (0, -1, 1.1), 0.0)]


def rot_z(angle):
    c, s = math.cos(angle), math.sin(angle)
    m = np.eye(4)
    m[0, 0], m[0, 1], m[1, 0], m[1, 1] = c, -s, s, c
    return m


def mat(values):
    return np.array(values, dtype=np.float64).reshape(4, 4).T


def flat(m):
    return [float(v) for v in m.T.reshape(-1)]


def conference(n):
    out = []
    near = n - n // 2
    for i in range(near):
        m = rot_z(-math.pi / 2)
        m[:3, 3] = (i - 2, -1, 0)
        out.append(m)
    for i in range(n // 2):
        m = rot_z(math.pi)
        m[:3, 3] = (i - 2, 1, 0)
        out.append(m)
    return out


def seat_of(remote, local):
    return remote - 1 if local < remote else remote


def position(seat, count, chairs):
    if count != 10:
        return np.zeros(3)
    chair = CHAIRS[seat - 1] if 1 <= seat <= 9 else 2
    if chair >= len(chairs):
        return np.zeros(3)
    return chairs[chair][:3, 3] + np.array([0.0, 0.0, 1.1])


def yaw(seat, p):
    dx, dy = TARGET[0] - p[0], TARGET[1] - p[1]
    c = dx / math.sqrt(dx * dx + dy * dy)
    return c * (3 * math.pi / 8 if seat < 5 else -0.45 * math.pi) + (math.pi if seat <= 5 else 0.0)


def one(case):
    chairs = conference(10) if case["chairs"] == "conference" else [mat(c) for c in case["chairs"]]
    seat = seat_of(case["remote"], case["local"])
    p = position(seat, case["count"], chairs)
    y = yaw(seat, p)
    r = rot_z(y)
    head = r @ mat(case["head"])
    head[:, 3] = (p[0], p[1], p[2], 1.0)
    t = np.eye(4)
    t[:3, 3] = p
    hand = t @ r @ mat(case["hand"])
    return {"seat": seat, "position": [float(v) for v in p], "yaw": y, "head": flat(head), "hand": flat(hand)}


def main():
    with open(sys.argv[1]) as f:
        request = json.load(f)
    table = []
    for seat, stated, stated_yaw in STATED:
        p = position(seat, 10, conference(10))
        if np.abs(p - np.array(stated)).max() > 1e-9 or abs(yaw(seat, p) - stated_yaw) > 1e-4:
            sys.exit("the model disagrees with the stated pose of seat %d" % seat)
        table.append([seat, list(stated), stated_yaw])
    print(json.dumps({"cases": [one(c) for c in request["cases"]], "table": table}))


if __name__ == "__main__":
    main()
