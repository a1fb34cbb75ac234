#!/usr/bin/python3
"""A numpy model of the desktop mouse laser's ray.

  laser_ray_model.py rays
      one line per case:
        NAME DEVICE STATE FBW FBH WINW WINH XN YN
        LEFTPOS(3) LEFTPROJ(16) LEFTVIEW(16) RIGHTPOS(3) RIGHTPROJ(16) RIGHTVIEW(16)
        EYE ORIGIN(3) DIRECTION(3)
      DEVICE is null, anaglyph or mirror (a device whose desktop mirror shows
      both eyes side by side); matrices are column-major, as OpenGL and glm
      keep them; EYE is 0 for the left eye, 1 for the right.
  laser_ray_model.py eyes
      one line per case: DEVICE STATE X Y  EYE X' Y'
  laser_ray_model.py beams
      one line per case: the fields of a rays line, then
        ACTIVE MENU DRONE  DRAWN START(3) END(3)
      ACTIVE is the left button held, MENU a menu open, DRONE the drone
      camera on; DRAWN 1 when the beam is drawn. START and END are given
      for every case (they do not depend on the switches).
  laser_ray_model.py hit < CASE
      CASE holds: DEVICE STATE FBW FBH WINW WINH PX PY, the two eyes'
      cameras as in a rays line, and a panel HALFWIDTH HALFHEIGHT
      MATRIX(16); PX PY are window pixels. Prints
        EYE ORIGIN(3) DIRECTION(3) START(3) END(3) T U V
      with the beam's START and END in that mode, T the ray parameter at
      the panel and (U, V) the hit in the panel's [-1, 1] square (x right,
      y up), or "miss" in place of T U V.

The cursor comes in as window pixels and is normalised the way the
application does, (2x - W) / H and 1 - 2y / H. The cameras are OpenGL
frusta built from an eye's four half-angle tangents (off-centre, as head-set
eyes are) and look-at views; the ray is found by solving the projection of
the far and near points rather than by inverting the matrix.
"""
import sys

import numpy as np

RIGHT_LENS = np.array([-0.33, 0.37])
LEFT_LENS = np.array([0.33, 0.37])
# The beam: its start ahead of the eye (and below it in a head set), and
# its length, along the ray.
BEAM_AHEAD = 0.25
BEAM_BELOW_IN_HEADSET = 0.1
BEAM_LENGTH = 100.0


def frustum(tan_left, tan_right, tan_down, tan_up, near, far):
    l, r, b, t = -tan_left * near, tan_right * near, -tan_down * near, tan_up * near
    m = np.zeros((4, 4))
    m[0, 0] = 2 * near / (r - l)
    m[0, 2] = (r + l) / (r - l)
    m[1, 1] = 2 * near / (t - b)
    m[1, 2] = (t + b) / (t - b)
    m[2, 2] = -(far + near) / (far - near)
    m[2, 3] = -2 * far * near / (far - near)
    m[3, 2] = -1
    return m


def look_at(eye, target, up):
    f = target - eye
    f = f / np.linalg.norm(f)
    s = np.cross(f, up)
    s = s / np.linalg.norm(s)
    u = np.cross(s, f)
    m = np.eye(4)
    m[0, :3], m[1, :3], m[2, :3] = s, u, -f
    m[:3, 3] = -m[:3, :3] @ eye
    return m


def undistort(point, centre):
    d = point - centre
    r = np.linalg.norm(d)
    if r == 0.0:
        return centre.copy()  # the limit of the mapping at the lens centre
    return centre + (d / r) * r / (1 + 0.55 * r ** 2 - 0.25 * r ** 4)


def eye_point(device, state, point):
    """The eye's device coordinates and whether it is the right eye."""
    p = np.array(point, dtype=float)
    if device == "mirror":
        right = p[0] >= 0
        p[0] = 2 * p[0] - 1 if right else 2 * p[0] + 1
    elif state in (2, 3):
        p[1] *= 0.5
        right = False
    else:
        right = state == 4
    if state == 2:
        p = undistort(p, RIGHT_LENS if right else LEFT_LENS)
    return p, right


def ray(device, state, sizes, xn, yn, cameras):
    fbw, fbh, _, winh = sizes
    p = np.array([winh * xn / fbw, (winh * yn - 1) / fbh])
    q, right = eye_point(device, state, p)
    position, projection, view = cameras[1 if right else 0]
    pv = projection @ view
    ends = []
    for depth in (1.0, -1.0):
        h = np.linalg.solve(pv, np.array([q[0], q[1], depth, 1.0]))
        ends.append(h[:3] / h[3])
    direction = ends[0] - ends[1]
    return right, position, direction / np.linalg.norm(direction)


def random_cameras(rng):
    head = rng.uniform(-2, 2, 3)
    target = head + rng.uniform(-1, 1, 3) + np.array([0.0, 3.0, 0.0])
    side = np.cross(target - head, [0.0, 0.0, 1.0])
    side /= np.linalg.norm(side)
    cameras = []
    for sign in (-1, 1):
        position = head + sign * 0.032 * side
        tangents = rng.uniform(0.4, 1.4, 4)
        near, far = rng.uniform(0.02, 0.2), rng.uniform(50, 500)
        cameras.append((position, frustum(*tangents, near, far), look_at(position, target, np.array([0.0, 0.0, 1.0]))))
    return cameras


def fmt(values):
    return " ".join(repr(float(v)) for v in values)


def ray_cases():
    rng = np.random.default_rng(72)
    win = (1280, 720)
    cases = []

    def add(name, device, state, pixels, sizes=(win[0], win[1], win[0], win[1])):
        for x, y in pixels:
            cases.append((name, device, state, sizes, x, y, random_cameras(rng)))

    spread = [(0, 0), (1280, 720), (640, 360), (100.5, 37.25), (1100, 650), (320, 200)]
    add("null", "null", 0, spread)
    add("null-selecting", "null", 1, spread[:3])
    add("null-hidpi", "null", 0, spread[:3], sizes=(2560, 1440, 1280, 720))
    add("anaglyph", "anaglyph", 4, spread)
    add("mirror-left-half", "mirror", 3, [(0, 360), (639, 360), (320, 100), (639, 719)])
    add("mirror-right-half", "mirror", 3, [(641, 360), (640, 360), (960, 600), (1280, 0)])
    add("headset", "null", 3, spread)
    add("oculus", "null", 2, spread)
    add("oculus-mirror", "mirror", 2, [(320, 300), (639, 360), (641, 360), (1000, 200)])
    # A device that mirrors both eyes decides the eye in every mode.
    add("mirror-desktop", "mirror", 0, [(100, 100), (639, 360), (641, 360), (1200, 700)])
    add("mirror-anaglyph", "mirror", 4, [(100, 100), (639, 360), (641, 360), (1200, 700)])
    # Sizes other than 16:9 at one framebuffer pixel per window pixel.
    add("headset-portrait", "null", 3, [(0, 0), (300, 400), (599, 799), (50, 700)], sizes=(600, 800, 600, 800))
    add("anaglyph-hidpi", "anaglyph", 4, spread[:4], sizes=(2560, 1440, 1280, 720))
    add("oculus-hidpi", "null", 2, spread[:4], sizes=(1600, 1200, 800, 600))
    add("headset-scaled", "null", 3, spread[:4], sizes=(1600, 900, 1280, 720))
    # The centre line of a window of odd width lies between two pixels.
    add("mirror-odd-width", "mirror", 3, [(640, 360), (641, 360), (0, 0), (1280, 720)],
        sizes=(1281, 721, 1281, 721))
    add("mirror-hidpi", "mirror", 3, [(639, 360), (640, 360), (641, 360), (200, 500)],
        sizes=(2560, 1440, 1280, 720))
    add("oculus-mirror-scaled", "mirror", 2, [(639, 360), (641, 360), (300, 100), (1000, 650)],
        sizes=(1600, 900, 1280, 720))

    for case in cases:
        print(" ".join(ray_line(*case)[0]))


def normalised(x, y, sizes):
    """Window pixels as the application hands them on, in floats."""
    _, _, winw, winh = sizes
    xn, yn = (2 * x - winw) / winh, 1 - 2 * y / winh
    return float(np.float32(xn)), float(np.float32(yn))


def ray_line(name, device, state, sizes, x, y, cameras):
    xn, yn = normalised(x, y, sizes)
    right, origin, direction = ray(device, state, sizes, xn, yn, cameras)
    words = [name, device, str(state), " ".join(str(int(v)) for v in sizes), fmt([xn, yn])]
    for position, projection, view in cameras:
        words += [fmt(position), fmt(projection.flatten(order="F")), fmt(view.flatten(order="F"))]
    words += [str(int(right)), fmt(origin), fmt(direction)]
    return words, origin, direction


def beam(state, origin, direction):
    headset = state in (2, 3)
    start = origin + np.array([0.0, 0.0, -BEAM_BELOW_IN_HEADSET if headset else 0.0]) + BEAM_AHEAD * direction
    return start, start + BEAM_LENGTH * direction


def beam_cases():
    rng = np.random.default_rng(210)
    win = (1280, 720, 1280, 720)
    for state in (0, 1, 2, 3, 4):
        for active in (0, 1):
            for menu in (0, 1):
                for drone in (0, 1):
                    device = "anaglyph" if state == 4 else "null"
                    x, y = rng.uniform(0, 1280), rng.uniform(0, 720)
                    words, origin, direction = ray_line("beam", device, state, win, x, y, random_cameras(rng))
                    start, end = beam(state, origin, direction)
                    drawn = active and state in (2, 3) and not menu and not drone
                    print(" ".join(words + [str(active), str(menu), str(drone), str(int(drawn)), fmt(start),
                                            fmt(end)]))
    # The right eye's ray of a mirrored head set starts the beam too.
    for state, x in ((2, 1000), (3, 1100), (3, 200)):
        words, origin, direction = ray_line("beam-mirror", "mirror", state, win, x, 300, random_cameras(rng))
        start, end = beam(state, origin, direction)
        print(" ".join(words + ["1", "0", "0", "1", fmt(start), fmt(end)]))


def hit_case(words):
    device, state = words[0], int(words[1])
    sizes = tuple(int(v) for v in words[2:6])
    px, py = float(words[6]), float(words[7])
    values = [float(v) for v in words[8:]]
    cameras = []
    for _ in range(2):
        position = np.array(values[:3])
        projection = np.array(values[3:19]).reshape(4, 4, order="F")
        view = np.array(values[19:35]).reshape(4, 4, order="F")
        cameras.append((position, projection, view))
        values = values[35:]
    half_width, half_height = values[0], values[1]
    panel = np.array(values[2:18]).reshape(4, 4, order="F")
    xn, yn = normalised(px, py, sizes)
    right, origin, direction = ray(device, state, sizes, xn, yn, cameras)
    words = [str(int(right)), fmt(origin), fmt(direction)] + [fmt(v) for v in beam(state, origin, direction)]
    # The panel's front faces its +z axis; the ray meets it where the
    # point in the panel's frame has z = 0.
    inverse = np.linalg.inv(panel)
    o = inverse @ np.append(origin, 1.0)
    d = inverse @ np.append(direction, 0.0)
    if d[2] >= 0:
        return words + ["miss"]
    t = -o[2] / d[2]
    u, v = (o[:2] + t * d[:2]) / np.array([half_width, half_height])
    if abs(u) > 1 or abs(v) > 1:
        return words + ["miss"]
    # The map into the panel's frame is affine: t is the room ray's own
    # parameter, a distance along the unit direction.
    return words + [fmt([t, u, v])]


def eye_cases():
    points = [(0.0, 0.0), (-0.5, 0.25), (0.5, -0.75), (-0.001, 0.2), (0.0, -0.2), (0.9, 0.9),
              (0.33, 0.74), (-1.0, 1.0)]
    for device, state in (("null", 0), ("null", 1), ("anaglyph", 4), ("null", 3), ("null", 2),
                          ("mirror", 3), ("mirror", 2), ("mirror", 0)):
        for point in points:
            q, right = eye_point(device, state, point)
            print(device, state, fmt(point), int(right), fmt(q))


if __name__ == "__main__":
    if sys.argv[1:] == ["rays"]:
        ray_cases()
    elif sys.argv[1:] == ["eyes"]:
        eye_cases()
    elif sys.argv[1:] == ["beams"]:
        beam_cases()
    elif sys.argv[1:] == ["hit"]:
        print(" ".join(hit_case(sys.stdin.read().split())))
    else:
        sys.exit("usage: laser_ray_model.py rays|eyes|beams|hit")
