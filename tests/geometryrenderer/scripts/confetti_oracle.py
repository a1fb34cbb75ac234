#!/usr/bin/python3
"""Independent checks of the confetti burst, written from its description.

  confetti_oracle.py offsets FILE
      FILE: one burst per line, 60 floats (20 particles, x y z each). Checks
      that every offset lies in -0.25..0.25, that the last particle's z is
      0.25, and that every other component passes scipy's Kolmogorov-Smirnov
      test against the uniform law on -0.25..0.25 (p > 0.001).
  confetti_oracle.py steps FILE
      FILE: "BURST ox oy oz dx dy dz" and "OFFSET x y z" (20 lines), then per
      step "STEP dt over", "P x y z size r g b a" per drawn point and
      "POINTS n". Models every step twice, in single precision as the burst's
      five falling-speed terms w1 + ... + w5 and in double precision as the
      closed form origin + 5h (offset + direction) k + (0, 0, -735 h^2) with
      k = 100^(1 - 2t) + 10, and checks positions, colours, sizes, the drawn
      count (the model's z > -0.5) and the step at which the burst first
      reports that it is over.
  confetti_oracle.py centroids SIZE EYE TARGET UP FOVY NEAR FAR PICTURE POINTS
      PICTURE: SIZE x SIZE RGBA8, bottom row first, on black; POINTS: the
      drawn 3-D points, x,y,z separated by spaces. Labels the lit pixels
      (scipy.ndimage) and checks that each point lying at least 8 px from
      every other projected point has a lit blob whose centroid is within
      1 px of its projection.
Prints one line per failure; exits 1 on any.
"""
import os
import sys

import numpy as np

PALETTE = [
    (255, 0, 0), (127, 255, 0), (0, 255, 255), (127, 0, 255), (255, 111, 63), (111, 255, 63),
    (63, 207, 255), (207, 63, 255), (255, 191, 127), (127, 255, 127), (127, 191, 255), (255, 127, 255),
    (255, 191, 0), (0, 255, 63), (0, 63, 255), (255, 0, 191), (255, 255, 63), (63, 255, 159),
    (63, 63, 255), (255, 63, 159), (223, 255, 127), (127, 255, 223), (159, 127, 255), (255, 127, 159),
]
FLOOR = -0.5


def offsets(path, failures):
    from scipy import stats
    data = np.loadtxt(path, dtype=np.float64, ndmin=2).reshape(-1, 20, 3)
    if data.shape[0] < 1000:
        failures.append('only %d bursts' % data.shape[0])
    if data.min() < -0.25 or data.max() > 0.25:
        failures.append('offsets reach %g..%g' % (data.min(), data.max()))
    if not np.all(data[:, 19, 2] == np.float32(0.25)):
        failures.append('the last particle z is not always 0.25')
    samples = {'x': data[:, :, 0].ravel(), 'y': data[:, :, 1].ravel(), 'z': data[:, :19, 2].ravel()}
    for name, values in samples.items():
        result = stats.kstest(values, 'uniform', args=(-0.25, 0.5))
        if result.pvalue <= 0.001:
            failures.append('%s offsets are not uniform: D %.5f p %.2e' % (name, result.statistic, result.pvalue))


def model_step32(origin, direction, offs, t):
    f = np.float32
    speed = f(np.power(f(100.0), f(f(1.0) - f(2.0) * t))) + f(10.0)
    h = f(0.2) * t
    g = f(-49.0) * h
    out = []
    for off in offs:
        v = (off + direction) * speed
        x = origin[0] + f(5.0) * h * v[0]
        y = origin[1] + f(5.0) * h * v[1]
        w = [v[2] + g]
        for _ in range(4):
            w.append(w[-1] + g)
        total = f(0.0)
        for term in w:
            total = f(total + term)
        out.append((x, y, origin[2] + h * total))
    return np.array(out, dtype=np.float64)


def model_closed64(origin, direction, offs, t):
    k = 100.0 ** (1.0 - 2.0 * t) + 10.0
    h = 0.2 * t
    pos = origin + 5.0 * h * (offs + direction) * k
    pos[:, 2] -= 735.0 * h * h
    return pos


def steps(path, failures):
    origin = direction = None
    offs, steps_seen = [], []
    with open(path) as f:
        for raw in f:
            fields = raw.split()
            if not fields:
                continue
            if fields[0] == 'BURST':
                origin = np.array([float(v) for v in fields[1:4]])
                direction = np.array([float(v) for v in fields[4:7]])
            elif fields[0] == 'OFFSET':
                offs.append([float(v) for v in fields[1:4]])
            elif fields[0] == 'STEP':
                steps_seen.append({'dt': float(fields[1]), 'over': fields[2] == '1', 'points': []})
            elif fields[0] == 'P':
                steps_seen[-1]['points'].append([float(v) for v in fields[1:]])
    offs32 = np.array(offs, dtype=np.float32)
    offs64 = offs32.astype(np.float64)
    unit64 = direction / np.linalg.norm(direction)
    unit32 = unit64.astype(np.float32)
    origin32 = origin.astype(np.float32)
    t32 = np.float32(0.0)
    t64 = 0.0
    first_over_model = None
    first_over_engine = None
    for index, step in enumerate(steps_seen):
        dt32 = np.float32(step['dt'])
        t32 = np.float32(t32 + np.float32(0.1) * dt32)
        t64 += 0.1 * float(dt32)
        single = model_step32(origin32, unit32, offs32, t32)
        closed = model_closed64(origin, unit64, offs64, t64)
        scale = 1e-4 * np.maximum(1.0, np.abs(closed))
        if np.any(np.abs(single - closed) > scale):
            failures.append('step %d: the two models disagree (%s)' % (index, np.abs(single - closed).max()))
        drawn = [i for i in range(20) if single[i, 2] > FLOOR]
        near_floor = np.any(np.abs(single[:, 2] - FLOOR) < 1e-4)
        got = step['points']
        if len(got) != len(drawn):
            if not near_floor:
                failures.append('step %d: %d points drawn, the model %d' % (index, len(got), len(drawn)))
            continue
        for p, i in zip(got, drawn):
            if np.any(np.abs(np.array(p[:3]) - closed[i]) > scale[i]):
                failures.append('step %d particle %d at %s, the model %s' % (index, i, p[:3], closed[i]))
            if abs(p[3] - 0.005) > 1e-9:
                failures.append('step %d particle %d size %s' % (index, i, p[3]))
            if tuple(int(c) for c in p[4:8]) != PALETTE[i % 24] + (255,):
                failures.append('step %d particle %d colour %s' % (index, i, p[4:8]))
        if first_over_model is None and not single[19, 2] > FLOOR:
            first_over_model = index
        if first_over_engine is None and step['over']:
            first_over_engine = index
    if first_over_model != first_over_engine:
        failures.append('over first at step %s, the model at %s' % (first_over_engine, first_over_model))
    if first_over_model is None:
        failures.append('the table never ends the burst: make it longer')


def centroids(args, failures):
    from scipy import ndimage
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from geometry_oracle import camera, to_pixels, vec
    size, matrix = camera(args[:7])
    picture = np.fromfile(args[7], dtype=np.uint8).reshape(size, size, 4)
    with open(args[8]) as f:
        points = np.array([vec(t) for t in f.read().split()])
    lit = picture[:, :, :3].max(axis=2) > 0
    labels, count = ndimage.label(lit)
    centres = np.array(ndimage.center_of_mass(lit, labels, range(1, count + 1))) if count else np.zeros((0, 2))
    projected = to_pixels(size, matrix, points)
    checked = 0
    for i, p in enumerate(projected):
        others = np.delete(projected, i, axis=0)
        if len(others) and np.min(np.linalg.norm(others - p, axis=1)) < 8.0:
            continue
        if not (8 <= p[0] < size - 8 and 8 <= p[1] < size - 8):
            continue
        checked += 1
        # center_of_mass gives (row, column).
        distances = np.hypot(centres[:, 1] - p[0], centres[:, 0] - p[1]) if count else np.array([np.inf])
        if distances.min() > 1.0:
            failures.append('point %d projects to %s, the nearest blob is %.2f px away' % (i, p, distances.min()))
    if checked < 5:
        failures.append('only %d isolated points to check' % checked)


def main():
    failures = []
    if sys.argv[1] == 'offsets':
        offsets(sys.argv[2], failures)
    elif sys.argv[1] == 'steps':
        steps(sys.argv[2], failures)
    elif sys.argv[1] == 'centroids':
        centroids(sys.argv[2:], failures)
    else:
        sys.exit(__doc__)
    for line in failures[:100]:
        print(line)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
