#!/usr/bin/python3
"""Independent checks of drawn brush strokes (the FlatLitBrush program).

  flatlitbrush_oracle.py path CAMERA PICTURE STROKES
      One stroke. The lit pixels lie along the numpy-projected polyline of
      the points, no farther from it than half the projected brush (the
      square's half diagonal for a tube) plus the arc's sag and 1.5 px; the
      path is lit from 2 px after its first point to 2 px before its last;
      3 px (ribbon) or 5 px (tube) beyond either end along the end chord
      nothing is lit; the lit area is within 6 % of the path's projected
      length times the projected brush width; every lit pixel is red
      (R >= 200, G <= 10, B <= 25), and ribbon pixels have the colour the
      lighting below gives them.
  flatlitbrush_oracle.py midpoints CAMERA PICTURE STROKES smooth|straight
      One stroke whose points lie on a circle. For each span between two
      inner points: "smooth" wants the arc's midpoint lit and the chord's
      not, "straight" the other way round.
  flatlitbrush_oracle.py lit CAMERA PICTURE STROKES
      Straight strokes (collinear points, one size, one orientation). Each
      pixel centre is ray-cast against the ribbons (mode other than 1:
      a rectangle from the first point to the last, as wide as the size,
      spanned by the stroke and the orientation's part across it) and tubes
      (mode 1: a square box of side the size around the stroke, its faces
      across the orientation, closed at both ends). Pixels whose 3 x 3
      neighbourhood hits one face (or nothing) must show that face's
      lit colour within 2 per channel (or black). The strokes of each
      colour must show faces towards the sun and away from it, the former
      brighter.

CAMERA: SIZE EYE TARGET UP FOVY NEAR FAR (as geometry_oracle.py takes it).
PICTURE: SIZE x SIZE RGBA8, bottom row first, cleared to black.
STROKES: "STROKE MODE" then per point "x y z size ox oy oz r g b".

Lighting (as the brush program documents it): sRGB colour bytes decoded to
linear light, times sky 0.8 plus sun 0.5 x max(n.sun, 0) with the sun
towards (1, 0, 1) and n the face normal turned towards the eye, plus
0.5 x 0.15 x max(n.h, 0)^32 (h halfway between sun and eye) on faces the
sun reaches; encoded to sRGB bytes by the framebuffer.
Prints one line per failure; exits 1 on any. With FLATLITBRUSH_PICTURES
naming a folder, each picture judged is also saved there as a PNG (top row
first), named after the check and a running number, to look at.
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from geometry_oracle import camera, vec  # noqa: E402

SUN = np.array([1.0, 0.0, 1.0]) / np.sqrt(2.0)
SUN_LUMINANCE = 0.5
SKY_LUMINANCE = 0.8
HIGHLIGHT = 0.15
SHININESS = 32.0


def unit(v):
    v = np.asarray(v, dtype=np.float64)
    n = np.linalg.norm(v, axis=-1, keepdims=True)
    return np.where(n > 0, v / np.where(n > 0, n, 1.0), 0.0)


def linear(colour):
    c = np.asarray(colour, dtype=np.float64) / 255.0
    return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)


def encode(v):
    v = np.clip(v, 0.0, 1.0)
    s = np.where(v <= 0.0031308, v * 12.92, 1.055 * np.power(v, 1.0 / 2.4) - 0.055)
    return np.round(s * 255.0)


def shade(colour, normal, point, eye):
    """Expected bytes (N x 3) for faces of `normal` (N x 3) at `point`."""
    to_eye = unit(eye - point)
    n = unit(normal)
    n = np.where(np.sum(n * to_eye, axis=1, keepdims=True) < 0, -n, n)
    diffuse = np.maximum(n @ SUN, 0.0)
    halfway = unit(SUN + to_eye)
    highlight = np.where(diffuse > 0, np.maximum(np.sum(n * halfway, axis=1), 0.0) ** SHININESS, 0.0)
    light = SKY_LUMINANCE + SUN_LUMINANCE * diffuse
    return encode(linear(colour) * light[:, None] + (SUN_LUMINANCE * HIGHLIGHT * highlight)[:, None]), diffuse


def read_strokes(path):
    strokes = []
    with open(path) as f:
        for raw in f:
            fields = raw.split()
            if not fields:
                continue
            if fields[0] == 'STROKE':
                strokes.append({'mode': int(fields[1]), 'points': []})
            else:
                strokes[-1]['points'].append([float(v) for v in fields])
    for s in strokes:
        p = np.array(s['points'])
        s['pos'], s['size'], s['orient'], s['colour'] = p[:, 0:3], p[:, 3], p[:, 4:7], p[:, 7:10]
    return strokes


class View:
    def __init__(self, args):
        self.size, self.matrix = camera(args[:7])
        self.eye = vec(args[1])
        self.inverse = np.linalg.inv(self.matrix)
        self.focal = self.size / 2.0 / np.tan(np.radians(float(args[4])) / 2.0)
        forward = vec(args[2]) - self.eye
        self.forward = forward / np.linalg.norm(forward)

    def project(self, points):
        """Pixel coordinates (column, row from the bottom; centres at integers)."""
        points = np.atleast_2d(points)
        clip = np.hstack([points, np.ones((len(points), 1))]) @ self.matrix.T
        ndc = clip[:, :2] / clip[:, 3:4]
        return (ndc + 1.0) * self.size / 2.0 - 0.5

    def pixels_per_unit(self, points):
        return self.focal / ((np.atleast_2d(points) - self.eye) @ self.forward)

    def rays(self):
        """Origin and unit directions through every pixel centre, [row, column]."""
        centres = (np.arange(self.size) + 0.5) * 2.0 / self.size - 1.0
        x, y = np.meshgrid(centres, centres)
        far = np.stack([x, y, np.ones_like(x), np.ones_like(x)], axis=-1) @ self.inverse.T
        far = far[..., :3] / far[..., 3:4]
        return self.eye, unit(far - self.eye)


def lit_mask(picture):
    return picture[:, :, :3].max(axis=2) > 0


def covered_at(mask, pixel):
    c, r = int(round(pixel[0])), int(round(pixel[1]))
    return 0 <= r < mask.shape[0] and 0 <= c < mask.shape[1] and bool(mask[r, c])


def path(view, picture, strokes, failures):
    from scipy.spatial import cKDTree
    stroke = strokes[0]
    pos, sizes, orient = stroke['pos'], stroke['size'], stroke['orient']
    tube = stroke['mode'] == 1
    mask = lit_mask(picture)
    # The polyline, finely sampled, with the brush across it at each sample.
    samples, centres, widths, halves, ribbon_normals = [], [], [], [], []
    for k in range(len(pos) - 1):
        t = np.linspace(0.0, 1.0, 400, endpoint=False)[:, None]
        centre = pos[k] + (pos[k + 1] - pos[k]) * t
        along = unit(pos[k + 1] - pos[k])
        size = sizes[k] + (sizes[k + 1] - sizes[k]) * t[:, 0]
        o = orient[k] + (orient[k + 1] - orient[k]) * t
        side = unit(o - (o @ along)[:, None] * along)
        up = np.cross(along, side)
        px = view.project(centre)
        screen_along = unit(view.project(pos[k + 1]) - view.project(pos[k]))[0]
        screen_across = np.array([-screen_along[1], screen_along[0]])
        h = size[:, None] / 2.0
        if tube:
            corners = [centre + h * (a * side + b * up) for a in (-1, 1) for b in (-1, 1)]
        else:
            corners = [centre - h * side, centre + h * side]
        offsets = np.stack([(view.project(c) - px) @ screen_across for c in corners])
        widths.append(offsets.max(axis=0) - offsets.min(axis=0))
        halves.append(size * (np.sqrt(0.5) if tube else 0.5) * view.pixels_per_unit(centre))
        samples.append(px)
        centres.append(centre)
        ribbon_normals.append(up)
    ends = view.project(pos[[0, -1]])
    samples = np.vstack(samples + [ends[1:]])
    centres = np.vstack(centres + [pos[-1:]])
    widths = np.concatenate(widths + [widths[-1][-1:]])
    halves = np.concatenate(halves + [halves[-1][-1:]])
    ribbon_normals = np.vstack(ribbon_normals + [ribbon_normals[-1][-1:]])
    # The arc's largest sag off its chords, in pixels.
    sag = 0.0
    for k in range(1, len(pos) - 1):
        middle = (pos[k - 1] + pos[k + 1]) / 2.0
        sag = max(sag, float(np.linalg.norm(view.project(pos[k]) - view.project(middle))) / 4.0)

    rows, cols = np.nonzero(mask)
    lit = np.stack([cols, rows], axis=1).astype(np.float64)
    if len(lit) == 0:
        failures.append('nothing is drawn')
        return
    tree = cKDTree(samples)
    distance, nearest = tree.query(lit)
    allowed = halves[nearest] + sag + 1.5
    stray = distance > allowed
    if stray.any():
        worst = np.argmax(distance - allowed)
        failures.append('%d lit pixels off the path, e.g. (%d, %d) %.1f px from it (allowed %.1f)' %
                        (stray.sum(), lit[worst, 0], lit[worst, 1], distance[worst], allowed[worst]))

    steps = np.linalg.norm(np.diff(samples, axis=0), axis=1)
    arc = np.concatenate([[0.0], np.cumsum(steps)])
    inner = (arc > 2.0) & (arc < arc[-1] - 2.0)
    gaps = [i for i in np.nonzero(inner)[0] if not covered_at(mask, samples[i])]
    if gaps:
        failures.append('%d path samples are not lit, the first at (%.1f, %.1f), %.1f px along' %
                        (len(gaps), samples[gaps[0]][0], samples[gaps[0]][1], arc[gaps[0]]))
    beyond = 5.0 if tube else 3.0
    for end, neighbour, name in ((0, 1, 'first'), (-1, -2, 'last')):
        outward = unit(view.project(pos[end]) - view.project(pos[neighbour]))[0]
        point = view.project(pos[end])[0] + outward * beyond
        if covered_at(mask, point):
            failures.append('lit %.0f px beyond the %s point' % (beyond, name))

    expected = float(np.sum(steps * (widths[:-1] + widths[1:]) / 2.0))
    area = float(mask.sum())
    if abs(area - expected) > 0.06 * expected:
        failures.append('lit area %d px, the path times the brush width %.0f px' % (area, expected))

    colours = picture[rows, cols, :3].astype(np.int64)
    red = (colours[:, 0] >= 200) & (colours[:, 1] <= 10) & (colours[:, 2] <= 25)
    if not red.all():
        bad = colours[~red][0]
        failures.append('%d lit pixels are not the stroke red, e.g. %s' % ((~red).sum(), bad.tolist()))
    if not tube:
        # Every point of the path has one colour here; the nearest sample's
        # ribbon normal and position stand for the pixel's.
        want, _ = shade(stroke['colour'][0], ribbon_normals[nearest], centres[nearest], view.eye)
        off = np.abs(colours - want).max(axis=1) > 2
        if off.any():
            i = np.argmax(off)
            failures.append('%d ribbon pixels off their lit colour, e.g. %s for %s' %
                            (off.sum(), colours[i].tolist(), want[i].tolist()))


def circumcentre(a, b, c):
    ab, ac = b - a, c - a
    n = np.cross(ab, ac)
    centre = a + (np.cross(n, ab) * (ac @ ac) + np.cross(ac, n) * (ab @ ab)) / (2.0 * (n @ n))
    return centre, float(np.linalg.norm(a - centre))


def midpoints(view, picture, strokes, want_smooth, failures):
    pos = strokes[0]['pos']
    mask = lit_mask(picture)
    centre, radius = circumcentre(pos[0], pos[len(pos) // 2], pos[-1])
    if np.abs(np.linalg.norm(pos - centre, axis=1) - radius).max() > 1e-4:
        failures.append('the points do not lie on one circle')
        return
    for k in range(1, len(pos) - 2):
        chord = (pos[k] + pos[k + 1]) / 2.0
        arc = centre + radius * unit(chord - centre)
        arc_lit = covered_at(mask, view.project(arc)[0])
        chord_lit = covered_at(mask, view.project(chord)[0])
        if want_smooth and not (arc_lit and not chord_lit):
            failures.append('span %d: arc midpoint lit %s, chord midpoint lit %s (want a curve)' % (k, arc_lit, chord_lit))
        if not want_smooth and not (chord_lit and not arc_lit):
            failures.append('span %d: arc midpoint lit %s, chord midpoint lit %s (want a chord)' %
                            (k, arc_lit, chord_lit))
    for k, p in enumerate(pos):
        if not covered_at(mask, view.project(p)[0]):
            failures.append('point %d is not lit' % k)


def straight_parts(stroke, failures):
    pos = stroke['pos']
    start, end = pos[0], pos[-1]
    along = unit(end - start)
    length = float(np.linalg.norm(end - start))
    off = pos - start - np.outer((pos - start) @ along, along)
    if np.abs(off).max() > 1e-5 or np.ptp(stroke['size']) > 0 or np.ptp(stroke['orient'], axis=0).max() > 0:
        failures.append('the lit check takes straight strokes of one size and orientation')
    o = stroke['orient'][0]
    side = unit(o - (o @ along) * along)
    up = np.cross(along, side)
    return start, along, length, side, up, stroke['size'][0] / 2.0


def lit(view, picture, strokes, failures):
    from scipy import ndimage
    origin, directions = view.rays()
    shape = directions.shape[:2]
    best_t = np.full(shape, np.inf)
    face_id = np.full(shape, -1, dtype=np.int64)
    normals = np.zeros(shape + (3,))
    faces = {}
    for index, stroke in enumerate(strokes):
        start, along, length, side, up, half = straight_parts(stroke, failures)
        rel = origin - start
        if stroke['mode'] == 1:
            # Slabs of the box in its own frame; the entry slab is the face.
            axes = [(along, 0.0, length), (side, -half, half), (up, -half, half)]
            t_near = np.full(shape, -np.inf)
            t_far = np.full(shape, np.inf)
            entry = np.zeros(shape + (3,))
            for axis, low, high in axes:
                d = directions @ axis
                o = rel @ axis
                with np.errstate(divide='ignore', invalid='ignore'):
                    t1 = (low - o) / d
                    t2 = (high - o) / d
                lo, hi = np.minimum(t1, t2), np.maximum(t1, t2)
                lo = np.where(d == 0, np.where((o >= low) & (o <= high), -np.inf, np.inf), lo)
                hi = np.where(d == 0, np.where((o >= low) & (o <= high), np.inf, -np.inf), hi)
                outward = np.where((t1 > t2)[..., None], axis, -axis)
                newer = lo > t_near
                entry = np.where(newer[..., None], outward, entry)
                t_near = np.maximum(t_near, lo)
                t_far = np.minimum(t_far, hi)
            hit = (t_near <= t_far) & (t_near > 0)
            t = np.where(hit, t_near, np.inf)
            normal = entry
            key = np.round(entry @ np.stack([along, side, up], axis=1)).astype(np.int64)
            local_face = (np.abs(key) * np.array([1, 2, 3])).sum(axis=-1) * 2 + (key.sum(axis=-1) > 0)
        else:
            d = directions @ up
            with np.errstate(divide='ignore', invalid='ignore'):
                t = -(rel @ up) / d
            point = origin + directions * t[..., None]
            u = (point - start) @ along
            v = (point - start) @ side
            hit = (t > 0) & (u >= 0) & (u <= length) & (np.abs(v) <= half) & np.isfinite(t)
            t = np.where(hit, t, np.inf)
            normal = np.broadcast_to(up, shape + (3,))
            local_face = np.zeros(shape, dtype=np.int64)
        nearer = t < best_t
        best_t = np.where(nearer, t, best_t)
        face_id = np.where(nearer, index * 16 + local_face, face_id)
        normals = np.where(nearer[..., None], normal, normals)
        faces[index] = stroke

    stable = ndimage.minimum_filter(face_id, size=3) == ndimage.maximum_filter(face_id, size=3)
    colours = picture[:, :, :3].astype(np.int64)
    background = stable & (face_id < 0)
    stray = background & (colours.max(axis=2) > 0)
    if stray.any():
        r, c = np.argwhere(stray)[0]
        failures.append('%d pixels lit where no stroke is, e.g. (%d, %d)' % (stray.sum(), c, r))
    # Faces of one colour: those towards the sun brighter than those away.
    groups = {}
    for index, stroke in faces.items():
        for fid in np.unique(face_id[stable & (face_id // 16 == index) & (face_id >= 0)]):
            where = stable & (face_id == fid)
            count = int(where.sum())
            if count < 30:
                continue
            points = origin + directions[where] * best_t[where][:, None]
            want, diffuse = shade(stroke['colour'][0], normals[where], points, view.eye)
            got = colours[where]
            off = np.abs(got - want).max(axis=1) > 2
            if off.any():
                i = np.argmax(off)
                failures.append('stroke %d face %d: %d of %d pixels off their lit colour, e.g. %s for %s' %
                                (index, fid % 16, off.sum(), count, got[i].tolist(), want[i].tolist()))
            group = groups.setdefault(tuple(stroke['colour'][0]), {'towards': [], 'away': []})
            median = float(np.median(diffuse))
            mean = round(float(got.sum(axis=1).mean()), 1)
            if median > 0.3:
                group['towards'].append(mean)
            elif median == 0.0:
                group['away'].append(mean)
    for colour, group in groups.items():
        if not group['towards'] or not group['away']:
            failures.append('strokes of %s show no face %s the sun' %
                            (colour, 'towards' if not group['towards'] else 'away from'))
        elif min(group['towards']) <= max(group['away']):
            failures.append('%s: faces towards the sun (%s) not brighter than those away (%s)' %
                            (colour, group['towards'], group['away']))


def main():
    if len(sys.argv) < 11:
        sys.exit(__doc__)
    check = sys.argv[1]
    view = View(sys.argv[2:9])
    picture = np.fromfile(sys.argv[9], dtype=np.uint8).reshape(view.size, view.size, 4)
    strokes = read_strokes(sys.argv[10])
    folder = os.environ.get('FLATLITBRUSH_PICTURES')
    if folder:
        from PIL import Image
        number = len([n for n in os.listdir(folder) if n.endswith('.png')])
        Image.fromarray(picture[::-1, :, :3]).save(os.path.join(folder, '%02d-%s.png' % (number, check)))
    failures = []
    if check == 'path':
        path(view, picture, strokes, failures)
    elif check == 'midpoints':
        midpoints(view, picture, strokes, sys.argv[11] == 'smooth', failures)
    elif check == 'lit':
        lit(view, picture, strokes, failures)
    else:
        sys.exit(__doc__)
    for line in failures[:50]:
        print(line)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
