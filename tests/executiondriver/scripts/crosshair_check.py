#!/usr/bin/python3
"""The crosshair marker in an off-screen render against numpy's projection
of its three segments.

  crosshair_check.py CASE.json WITHOUT.rgb WITH.rgb

CASE.json: eye, target, up (3 each), fov (vertical degrees), near, far,
size (the square picture's side), corrected (column-major 4x4: the main
project's voxel space to the room), position (the marker's, voxel space)
or, for a marker placed in whole voxels counted from the volume's lower
corner, voxel, counts (the volume's size in voxels) and voxelSize (3 each):
then numpy puts it at (voxel - counts / 2) x voxelSize; half (each
segment's half length, room units), width (the band's half width at each
end, room units). The pictures are RGB8, rows bottom first, padded
to 4 bytes: the same frame without and with the marker.

numpy puts P = corrected x position, the ends P +- half along x, y and z,
and projects them with its own look-at and perspective
(screenshot_check.py's). The pixels that differ between the pictures must
be the marker's: each point along a projected segment has one within 1 px,
every one lies within 1.5 px of a segment's band (its projected half width
across the segment, not past its ends), and each is red (red at least twice
green and blue) or redder than it was (the red channel gains on green and
blue by a tenth of the largest change). Prints "ok" or what differs.
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from screenshot_check import run_pair_check, column_major, look_at, perspective, read_rgb  # noqa: E402

CHANGED = 6.0  # levels of 255 in any channel


def window_point(clip, size):
    ndc = clip[:3] / clip[3]
    return np.array([(ndc[0] * 0.5 + 0.5) * size, (ndc[1] * 0.5 + 0.5) * size])


def beyond_band(points, a, b, band):
    """How far (px) each point lies outside the band of the segment a-b: at
    most `band` across it, and not past its ends (the band ends there)."""
    ab = b - a
    length = max(float(np.linalg.norm(ab)), 1e-6)
    along = (points - a) @ (ab / length)
    across = np.abs((points - a) @ (np.array([-ab[1], ab[0]]) / length))
    past = np.maximum(np.maximum(-along, along - length), 0.0)
    return np.maximum(np.maximum(across - band, 0.0), past)


def check(case, without_path, with_path):
    size = int(case["size"])
    eye, target, up = (np.array(case[k], float) for k in ("eye", "target", "up"))
    view = look_at(eye, target, up)
    projection = perspective(case["fov"], 1.0, case["near"], case["far"])
    corrected = column_major(case["corrected"])
    if "voxel" in case:
        voxel, counts, voxel_size = (np.array(case[k], float) for k in ("voxel", "counts", "voxelSize"))
        position = (voxel - counts / 2.0) * voxel_size
    else:
        position = np.array(case["position"], float)
    p = (corrected @ np.append(position, 1.0))[:3]
    half, width = float(case["half"]), float(case["width"])
    segments, band = [], 0.0
    for axis in range(3):
        d = np.zeros(3)
        d[axis] = half
        ends = []
        for end in (p + d, p - d):
            eye_space = view @ np.append(end, 1.0)
            if eye_space[2] > -case["near"]:
                return "an end of axis %d lies behind the near plane" % axis
            ends.append(window_point(projection @ eye_space, size))
            band = max(band, width * projection[1, 1] * size / 2.0 / -eye_space[2])
        segments.append(ends)
    for axis, (a, b) in enumerate(segments):
        for end in (a, b):
            if not (2 <= end[0] < size - 2 and 2 <= end[1] < size - 2):
                return "axis %d projects outside the picture: %s" % (axis, end.round(2).tolist())

    without = read_rgb(without_path, size)
    with_marker = read_rgb(with_path, size)
    delta = with_marker - without
    changed = np.abs(delta).max(axis=2) > CHANGED
    ys, xs = np.nonzero(changed)
    if xs.size == 0:
        return "no pixel differs with the marker shown"
    problems = []

    # Every point of each projected segment is drawn, to within 1 px.
    for axis, (a, b) in enumerate(segments):
        length = float(np.linalg.norm(b - a))
        samples = max(int(length * 4), 8)
        missed = []
        for t in np.linspace(0.0, 1.0, samples + 1):
            q = a + t * (b - a)
            x, y = int(np.floor(q[0])), int(np.floor(q[1]))
            if not changed[max(y - 1, 0):y + 2, max(x - 1, 0):x + 2].any():
                missed.append(q.round(1).tolist())
        if missed:
            problems.append("axis %d (%.1f px from %s to %s): %d of %d points with no drawn pixel within 1 px, "
                            "first %s" % (axis, length, a.round(1).tolist(), b.round(1).tolist(), len(missed),
                                          samples + 1, missed[0]))

    # Nothing is drawn away from the segments: a pixel's centre lies within
    # 1.5 px of some segment's band (its projected half width across, its
    # ends along).
    centres = np.stack([xs + 0.5, ys + 0.5], axis=1)
    outside = np.min(np.stack([beyond_band(centres, a, b, band) for a, b in segments]), axis=0)
    stray = outside > 1.5
    if stray.any():
        i = int(np.argmax(outside))
        problems.append("%d changed pixels lie more than 1.5 px outside every segment's band (half width %.2f px), "
                        "the farthest at (%d, %d), %.2f px" % (int(stray.sum()), band, xs[i], ys[i], outside[i]))

    # What is drawn is red: the red channel gains on green and blue.
    d = delta[ys, xs]
    # The marker's colour (100, 10, 10) times its glow, over black or where
    # it hides the volume behind it: red outweighs green and blue. Blended
    # over a bright pixel it takes away more green and blue than red.
    drawn = with_marker[ys, xs]
    red_most = drawn[:, 0] >= 2.0 * np.maximum(drawn[:, 1], drawn[:, 2])
    gain = 0.1 * np.abs(d).max(axis=1)
    redder = (d[:, 0] - d[:, 1] > gain) & (d[:, 0] - d[:, 2] > gain)
    reddish = red_most | redder
    if not reddish.all():
        i = int(np.argmin(reddish))
        problems.append("%d changed pixels are not redder, e.g. (%d, %d) from %s to %s" %
                        (int((~reddish).sum()), xs[i], ys[i], without[ys[i], xs[i]].tolist(),
                         with_marker[ys[i], xs[i]].tolist()))
    return "; ".join(problems) if problems else "ok"


if __name__ == "__main__":
    run_pair_check(check, __doc__)
