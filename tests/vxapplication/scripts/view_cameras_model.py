#!/usr/bin/python3
"""A numpy model of the special views' geometry: the thumbnail's eye, the
red/cyan eye pair, the narrator camera's smoothing and placement, mirror
seating and the visibility of a remote avatar.

Reads one case a line from standard input and prints one line of results a
case, in double precision. Matrices are 16 numbers column by column (as glm
stores them); booleans are 0 or 1.

  thumb X Y Z                                  -> eye (3)
  stereo EYE AXIS DEV HASPROJ P(3) POSE(16)    -> eye, direction, up (9)
  factor FR CS                                 -> a
  smooth STEPS A ROT(16) POS(3) HEAD(16)       -> rotation (16), position (3) per step
  narration THIRD ANA EYE DEV HASPROJ P(3) ROT(16) POS(3) VP(3) LOOK(3)
                                               -> eye, direction, up, fake head (12)
  avatar SEAT HEAD(16) N CHAIRS(16 N)          -> avatar matrix (16)
  visible MIRROR HEAD(16) VIEWER(3)            -> drawn, face shown
"""
import sys

import numpy as np

TOE_IN = 0.0174532793
SEPARATION_PER_DISTANCE = 0.0349101052
FLOAT_EPSILON = float(np.finfo(np.float32).eps)
SEAT_CHAIRS = [8, 6, 9, 5, 7, 4, 0, 3, 1]


def rotation(axis, angle):
    """4x4 rotation by `angle` about `axis` (normalised), right-handed."""
    axis = np.asarray(axis, dtype=float)
    axis = axis / np.linalg.norm(axis)
    x, y, z = axis
    c, s = np.cos(angle), np.sin(angle)
    m = np.eye(4)
    m[:3, :3] = [
        [c + x * x * (1 - c), x * y * (1 - c) - z * s, x * z * (1 - c) + y * s],
        [y * x * (1 - c) + z * s, c + y * y * (1 - c), y * z * (1 - c) - x * s],
        [z * x * (1 - c) - y * s, z * y * (1 - c) + x * s, c + z * z * (1 - c)],
    ]
    return m


def quaternion_from_matrix(m):
    """(w, x, y, z) of a rotation matrix, from its largest component."""
    r = m[:3, :3]
    trace = r[0, 0] + r[1, 1] + r[2, 2]
    candidates = [trace, r[0, 0] - r[1, 1] - r[2, 2], r[1, 1] - r[0, 0] - r[2, 2], r[2, 2] - r[0, 0] - r[1, 1]]
    k = int(np.argmax(candidates))
    big = np.sqrt(candidates[k] + 1.0) * 0.5
    mult = 0.25 / big
    if k == 0:
        return np.array([big, (r[2, 1] - r[1, 2]) * mult, (r[0, 2] - r[2, 0]) * mult, (r[1, 0] - r[0, 1]) * mult])
    if k == 1:
        return np.array([(r[2, 1] - r[1, 2]) * mult, big, (r[1, 0] + r[0, 1]) * mult, (r[0, 2] + r[2, 0]) * mult])
    if k == 2:
        return np.array([(r[0, 2] - r[2, 0]) * mult, (r[1, 0] + r[0, 1]) * mult, big, (r[2, 1] + r[1, 2]) * mult])
    return np.array([(r[1, 0] - r[0, 1]) * mult, (r[0, 2] + r[2, 0]) * mult, (r[2, 1] + r[1, 2]) * mult, big])


def matrix_from_quaternion(q):
    w, x, y, z = q
    m = np.eye(4)
    m[:3, :3] = [
        [1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)],
        [2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)],
        [2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)],
    ]
    return m


def slerp(a, b, t):
    """Spherical interpolation along the shorter arc; a straight blend when
    the two are within float epsilon, as the engine's maths library does."""
    cos_theta = float(np.dot(a, b))
    if cos_theta < 0:
        b = -b
        cos_theta = -cos_theta
    if cos_theta > 1 - FLOAT_EPSILON:
        return a + (b - a) * t
    angle = np.arccos(min(cos_theta, 1.0))
    return (np.sin((1 - t) * angle) * a + np.sin(t * angle) * b) / np.sin(angle)


def blend_rotations(a, b, t):
    return matrix_from_quaternion(slerp(quaternion_from_matrix(a), quaternion_from_matrix(b), t))


def without_translation(m):
    m = m.copy()
    m[:, 3] = [0, 0, 0, 1]
    return m


class Words:
    def __init__(self, words):
        self.words = words
        self.at = 0

    def word(self):
        self.at += 1
        return self.words[self.at - 1]

    def number(self):
        return float(self.word())

    def integer(self):
        return int(self.word())

    def vector(self, n):
        return np.array([self.number() for _ in range(n)])

    def matrix(self):
        return self.vector(16).reshape(4, 4).T  # column by column


def thumbnail_eye(size):
    m = min(size)
    if m == size[0]:
        return np.array([-1.0, 0.0, 1.4])
    if m == size[1]:
        return np.array([0.0, -1.0, 1.4])
    return np.array([0.0, -0.001, 2.4])


def eye_angle_shift(eye, s):
    return (-TOE_IN, -s / 2) if eye == 0 else (TOE_IN, s / 2)


def separation(device, viewer, project):
    if project is None:
        return device
    return np.linalg.norm(viewer - project) * SEPARATION_PER_DISTANCE


def stereo(words):
    eye = words.integer()
    axis = words.word()
    device = words.number()
    has_project = words.integer()
    project = words.vector(3)
    if not has_project:
        project = None
    pose = words.matrix()
    p = pose[:3, 3]
    r = pose[:3, :3]
    angle, shift = eye_angle_shift(eye, separation(device, p, project))
    r2 = r @ rotation([0, 1, 0], angle)[:3, :3]
    side = r2[:, 0] if axis == "toed" else r[:, 0]
    return list(p + shift * side) + list(-r2[:, 2]) + list(r2[:, 1])


def factor(words):
    fr = words.integer()
    cs = words.number()
    if fr <= 0:
        return [1.0]
    if cs != cs:
        cs = 1.0
    cs = min(max(cs, 1.0), 5.0)
    return [((cs - 1) * (1 - fr) * 0.25 + fr) / fr]


def smooth_step(rot, pos, head, a):
    p = head[:3, 3]
    if np.all(pos == 0):
        return without_translation(head), p.copy()
    return blend_rotations(rot, without_translation(head), a), pos + (p - pos) * a


def smooth(words):
    steps = words.integer()
    a = words.number()
    rot = words.matrix()
    pos = words.vector(3)
    head = words.matrix()
    out = []
    for _ in range(steps):
        rot, pos = smooth_step(rot, pos, head, a)
        out += list(rot.T.reshape(16)) + list(pos)
    return out


def narration(words):
    third = words.integer()
    anaglyph = words.integer()
    eye = words.integer()
    device = words.number()
    has_project = words.integer()
    project = words.vector(3)
    if not has_project:
        project = None
    m = words.matrix()
    p = words.vector(3)
    vp = words.vector(3)
    look = words.vector(3)
    up = np.array([0.0, 0.0, 1.0])
    if anaglyph:
        s = separation(device, vp if third else p, project)
        angle, shift = eye_angle_shift(eye, s)
        m = m @ rotation([0, 1, 0], angle)
        p = p + shift * m[:3, 0]
        vp = vp + np.array([look[1] * shift, -look[0] * shift, 0.0])
        up = np.array([-look[0] * look[2], -look[1] * look[2], look[0] ** 2 + look[1] ** 2])
        look = rotation(up, angle)[:3, :3] @ look
    if third:
        return list(vp) + list(look) + list(up) + list(vp)
    return list(p) + list(m[:3, :3] @ [0, 0, -1]) + list(m[:3, :3] @ [0, 1, 0]) + list(p)


def seat_head(seat, chairs):
    if len(chairs) != 10:
        return np.zeros(3)
    chair = SEAT_CHAIRS[seat - 1] if 1 <= seat <= 9 else 2
    return chairs[chair][:3, 3] + np.array([0.0, 0.0, 1.1])


def seat_turn(seat, x, y):
    cx, cy = 0.0, -0.9
    distance = np.hypot(cx - x, cy - y)
    across = (cx - x) / distance if distance > 0 else 0.0
    return (np.pi if seat <= 5 else 0.0) + across * (1.1780972 if seat <= 4 else -1.4137167)


def read_chairs(words):
    return [words.matrix() for _ in range(words.integer())]


def avatar(words):
    seat = words.integer()
    head = words.matrix()
    chairs = read_chairs(words)
    a = blend_rotations(without_translation(head), rotation([1, 0, 0], np.pi / 2), 0.9)
    position = seat_head(seat, chairs)
    a = rotation([0, 0, 1], seat_turn(seat, position[0], position[1])) @ a
    a[:, 3] = list(position) + [1.0]
    return list(a.T.reshape(16))


def visible(words):
    mirror = words.integer()
    head = words.matrix()
    viewer = words.vector(3)
    u = head[:3, 3]
    f = (head @ [0, 0, -1, 0])[:3]
    d = np.linalg.norm(u - viewer)
    face = (np.dot(viewer - u, f) > 0 and d > 0.3) or bool(mirror)
    drawn = bool(mirror) or not d < 0.5
    return [int(drawn), int(face)]


def case(words):
    op = words.word()
    if op == "thumb":
        return list(thumbnail_eye(words.vector(3)))
    if op == "stereo":
        return stereo(words)
    if op == "factor":
        return factor(words)
    if op == "smooth":
        return smooth(words)
    if op == "narration":
        return narration(words)
    if op == "avatar":
        return avatar(words)
    if op == "visible":
        return visible(words)
    raise SystemExit("unknown case: " + op)


def main():
    for line in sys.stdin:
        words = line.split()
        if words:
            print(" ".join(repr(float(v)) for v in case(Words(words))))


if __name__ == "__main__":
    main()
