#!/usr/bin/python3
"""The Sholl picture as PIL reads it, against the frame the engine rendered.

  sholl_picture_check.py PNG RESIZED PLAIN COLOUR1 COLOUR2 COLOUR3
      PNG: the picture written beside the report; RESIZED: the engine's
      resize of the frame the capture manager rendered, raw RGB rows from
      the bottom up; PLAIN: the picture of the same view without spheres;
      COLOURn: "r,g,b", the palette colour of sphere n (and of the origin
      vertex, whose type is 1).

Checks: the PNG is 1024 x 1024 and equals RESIZED; the origin is where the
plain picture shows the origin vertex's sphere (its palette colour 1); what
the spheres add glows alike in the four diagonal directions around it,
fades outwards, and far out, where only the largest sphere reaches, leans
to that sphere's palette colour.
Exit status 0 when everything holds; the differences are printed.
"""
import sys

import numpy as np
from PIL import Image

SIZE = 1024


def main():
    png, resized, plain = sys.argv[1:4]
    colours = [np.array([int(v) for v in c.split(",")], dtype=float) for c in sys.argv[4:]]
    problems = []
    image = Image.open(png)
    if image.size != (SIZE, SIZE):
        problems.append("the picture is %s, not 1024 x 1024" % (image.size,))
    picture = np.asarray(image.convert("RGB"))
    rows = np.frombuffer(open(resized, "rb").read(), dtype=np.uint8).reshape(SIZE, SIZE, 3)
    want = rows[::-1]  # bottom-up rows to top-down
    if picture.shape != want.shape or not np.array_equal(picture, want):
        problems.append("the picture differs from the resized frame at %d pixels" %
                        int(np.count_nonzero(np.any(picture != want, axis=2))))
    base = np.asarray(Image.open(plain).convert("RGB")).astype(float)
    # The origin: the middle of the drawn skeleton, a chain symmetric about
    # it whose thickest part is the origin's own sphere; that sphere shows
    # the origin vertex's palette colour.
    drawn = base.sum(axis=2) > 30
    if np.count_nonzero(drawn) == 0:
        print("the plain picture shows no skeleton")
        sys.exit(1)
    ys, xs = np.nonzero(drawn)
    ox, oy = (xs.min() + xs.max()) / 2.0, (ys.min() + ys.max()) / 2.0
    cy, cx = int(round(oy)), int(round(ox))
    centre = base[cy - 2:cy + 3, cx - 2:cx + 3].reshape(-1, 3).mean(axis=0)
    hue = centre / max(np.linalg.norm(centre), 1e-9)
    if float(np.dot(hue, colours[0] / np.linalg.norm(colours[0]))) < 0.95:
        problems.append("the origin's sphere shows %s, not the hue of %s" % (centre, colours[0]))
    print("origin drawn at", ox, oy)
    added = picture.astype(float) - base
    brightness = added.sum(axis=2)

    def at(dx, dy):
        x, y = int(round(ox + dx)), int(round(oy + dy))
        if 0 <= x < SIZE and 0 <= y < SIZE:
            return added[max(y - 2, 0):y + 3, max(x - 2, 0):x + 3].reshape(-1, 3).mean(axis=0)
        return None

    previous = None
    far = None
    for d in (40, 80, 120, 150):
        values = [v for v in (at(d, d), at(-d, d), at(d, -d), at(-d, -d)) if v is not None]
        if len(values) < 2:
            continue
        sums = [float(v.sum()) for v in values]
        print("diagonal", d, ["%.1f" % v for v in sums])
        if min(sums) <= 3:
            problems.append("no glow at %d pixels from the origin: %s" % (d, sums))
            continue
        if max(sums) - min(sums) > 0.1 * max(sums) + 3:
            problems.append("the glow at %d pixels is not alike around the origin: %s" % (d, sums))
        mean = float(np.mean(sums))
        if previous is not None and mean > previous + 1:
            problems.append("the glow grows outwards at %d pixels (%.1f after %.1f)" % (d, mean, previous))
        previous = mean
        far = np.mean(values, axis=0)
    if far is None:
        problems.append("no point around the origin to look at")
    else:
        target = colours[-1] / np.linalg.norm(colours[-1])
        lean = far / max(np.linalg.norm(far), 1e-9)
        print("far out the spheres add", far, "the largest sphere's colour", colours[-1])
        if float(np.dot(target, lean)) < 0.9:
            problems.append("far out the spheres add %s, not the hue of %s" % (far, colours[-1]))
    if brightness.max() <= 0:
        problems.append("the spheres add nothing to the view")
    for p in problems:
        print(p)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
