#!/usr/bin/python3
"""The panorama resampling written from its description, in numpy.

  equirect_model.py samples N HORIZONTAL_DEGREES
      prints "x y j face u v" for every sample of every output pixel
  equirect_model.py resample N HORIZONTAL_DEGREES FACES.rgb OUT.rgb
      FACES.rgb: six N x N RGB faces (rows of 3N bytes, top row first as
      stored), face order bottom, left, front, right, back, top; writes the
      W x H RGB view, rows of 3W bytes, in output row order.
"""
import math
import sys

import numpy as np

PI = math.pi


def settings(n, horizontal):
    vertical = PI
    w = int(horizontal * 2 / PI * n)
    h = int(vertical * 2 / PI * n)
    return dict(n=n, h=n / 2.0, w=w, hgt=h, eps=(PI / 40) / n, hf=horizontal / (2 * PI), vf=vertical / PI)


def map_sample(s, px, py):
    a = (2 * px / s['w'] - 1) * s['hf']
    b = (2 * py / s['hgt'] - 1) * s['vf']
    theta = a * PI
    phi = b * PI / 2
    X = math.cos(phi) * math.cos(theta)
    Y = math.sin(phi)
    Z = math.sin(theta) * math.cos(phi)
    e = s['eps']
    c = theta + PI / 4
    d = theta - PI / 4
    if (c > 0 or abs(c) < e) and d < 0 and abs(d) >= e:
        face, tp = 2, theta
    elif (theta + 3 * PI / 4 > 0 or abs(theta + 3 * PI / 4) < e) and c < 0 and abs(c) >= e:
        face, tp = 1, theta + PI / 2
    elif (d <= 0 and abs(d) >= e) or theta - 3 * PI / 4 >= 0 or abs(theta - 3 * PI / 4) < e:
        face, tp = 4, (theta - PI if theta > 0 else theta + PI)
    else:
        face, tp = 3, theta - PI / 2
    t = math.atan2(1, 1 / math.cos(tp))
    if phi > t:
        face = 5
    elif phi < -t:
        face = 0
    h = s['h']
    with np.errstate(divide='ignore', invalid='ignore'):
        X, Y, Z = np.float64(X), np.float64(Y), np.float64(Z)
        table = {
            0: (h - h * Z / Y, h - h * X / Y),
            1: (h - h * X / Z, h - h * Y / Z),
            2: (h + h * Z / X, h + h * Y / X),
            3: (h - h * X / Z, h + h * Y / Z),
            4: (h + h * Z / X, h - h * Y / X),
            5: (h + h * Z / Y, h - h * X / Y),
        }
    u, v = table[face]
    return face, float(u), float(v)


def samples(s):
    for x in range(s['w']):
        for y in range(s['hgt']):
            for j in range(16):
                yield x, y, j, map_sample(s, x - 0.375 + (j % 4) * 0.25, y - 0.375 + (j // 4) * 0.25)


def main():
    mode, n, degrees = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
    s = settings(n, math.radians(degrees))
    if mode == 'samples':
        out = []
        for x, y, j, (face, u, v) in samples(s):
            out.append('%d %d %d %d %.17g %.17g' % (x, y, j, face, u, v))
        print('\n'.join(out))
        return
    faces = np.frombuffer(open(sys.argv[4], 'rb').read(), dtype=np.uint8).reshape(6, n, n, 3).astype(np.int64)
    view = np.zeros((s['hgt'], s['w'], 3), dtype=np.uint8)
    total = np.zeros((s['hgt'], s['w'], 3), dtype=np.int64)
    count = np.zeros((s['hgt'], s['w']), dtype=np.int64)
    for x, y, j, (face, u, v) in samples(s):
        if not (math.isfinite(u) and math.isfinite(v)):
            continue
        iu, iv = int(u), int(v)
        if 0 <= iu < n and 0 <= iv < n:
            total[y, x] += faces[face, iv, iu]
            count[y, x] += 1
    has = count > 0
    view[has] = (total[has] // count[has][:, None]).astype(np.uint8)
    open(sys.argv[5], 'wb').write(view.tobytes())


if __name__ == '__main__':
    main()
