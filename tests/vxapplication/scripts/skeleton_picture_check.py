#!/usr/bin/python3
"""A three-vertex skeleton as the application drew it, against numpy.

  skeleton_picture_check.py SIZE MATRICES COLOUR1 COLOUR2 COLOUR3 BYTYPE BYCOMPONENT CUT
      MATRICES: 48 comma-separated numbers, the model, view and projection
      matrices, each column by column; COLOURn: "r,g,b", palette entry n;
      the pictures: raw RGB rows from the bottom up, SIZE x SIZE.

The skeleton: vertices at (0, -0.3, 0) of type 3, (0, 0, 0) of type 1 and
(0, 0.3, 0) of type 2, joined through the middle one, all in component 1.
Checks, at the pixel where numpy projects each vertex: BYTYPE shows the
palette colour of the vertex's type, BYCOMPONENT the colour of component 1
at all three; CUT (a cut plane y = 0, keeping y >= 0) shows the vertex at
y = 0.3 as in BYTYPE and nothing (the background) at y = -0.3, nor along
the tube towards it. Exit status 0 when everything holds.
"""
import sys

import numpy as np

VERTICES = [((0.0, -0.3, 0.0), 3), ((0.0, 0.0, 0.0), 1), ((0.0, 0.3, 0.0), 2)]


def hue(c):
    c = np.asarray(c, dtype=float)
    return c / max(np.linalg.norm(c), 1e-9)


def main():
    size = int(sys.argv[1])
    numbers = [float(v) for v in sys.argv[2].split(",")]
    model, view, projection = (np.array(numbers[16 * i:16 * i + 16]).reshape(4, 4).T for i in range(3))
    palette = {n + 1: [int(v) for v in sys.argv[3 + n].split(",")] for n in range(3)}
    by_type, by_component, cut = (
        np.frombuffer(open(p, "rb").read(), dtype=np.uint8).reshape(size, size, 3).astype(float)
        for p in sys.argv[6:9])
    problems = []

    def pixel(p):
        clip = projection @ view @ model @ np.array([p[0], p[1], p[2], 1.0])
        ndc = clip[:3] / clip[3]
        # Rows from the bottom up, as the raw pictures are.
        return int(round((ndc[0] + 1) / 2 * size - 0.5)), int(round((ndc[1] + 1) / 2 * size - 0.5))

    def sample(image, xy):
        x, y = xy
        return image[max(y - 1, 0):y + 2, max(x - 1, 0):x + 2].reshape(-1, 3).mean(axis=0)

    background = sample(by_type, (1, 1))
    for (p, kind) in VERTICES:
        xy = pixel(p)
        print("vertex", p, "at pixel", xy)
        if not (0 <= xy[0] < size and 0 <= xy[1] < size):
            problems.append("vertex %s projects outside the picture" % (p,))
            continue
        for name, image, colour in (("by type", by_type, palette[kind]), ("by component", by_component, palette[1])):
            got = sample(image, xy)
            if np.linalg.norm(got - background) < 30 or float(np.dot(hue(got), hue(colour))) < 0.95:
                problems.append("%s: vertex %s shows %s, not the hue of %s" % (name, p, got, colour))
        got = sample(cut, xy)
        if p[1] > 0:
            if float(np.dot(hue(got), hue(palette[kind]))) < 0.95 or np.linalg.norm(got - background) < 30:
                problems.append("cut: the kept vertex %s shows %s" % (p, got))
        elif p[1] < 0:
            if np.linalg.norm(got - background) > 6:
                problems.append("cut: the clipped vertex %s still shows %s" % (p, got))
    # Along the clipped half of the tube.
    for f in (0.25, 0.5, 0.75):
        xy = pixel((0.0, -0.3 * f, 0.0))
        got = sample(cut, xy)
        if np.linalg.norm(got - background) > 6:
            problems.append("cut: the clipped tube at y = %.3f still shows %s" % (-0.3 * f, got))
        if np.linalg.norm(sample(by_type, xy) - background) < 30:
            problems.append("by type: no tube at y = %.3f" % (-0.3 * f))
    for p in problems:
        print(p)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
