#!/usr/bin/env python3
"""Writes the icons of the hand-held tools, the files that the tool
catalogue's "icon" attributes name, 128 x 128 RGBA8: white pictograms with
soft edges on a transparent ground, as the other menu icons, tinted by the
tool list and the toolbars; also the icons that the controllers show on
their menu and microphone buttons ("menu_icon.pvr", "mic_icon.pvr", named by
ControllerConstants.xml).

Usage: generate_tool_icons.py OUTPUT_FOLDER
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import icon_shapes  # noqa: E402
from icon_shapes import segment, disc, ring, box, triangle  # noqa: E402

SIDE = 128


def union(*parts):
    return max(parts)


def frame(x, y, x0, y0, x1, y1, width):
    return max(0.0, box(x, y, x0, y0, x1, y1) - box(x, y, x0 + width, y0 + width, x1 - width, y1 - width))


def arrow(x, y, ax, ay, bx, by, width, head):
    """A shaft from a to b ending in a triangular head `head` texels long."""
    length = math.hypot(bx - ax, by - ay)
    ux, uy = (bx - ax) / length, (by - ay) / length
    base_x, base_y = bx - head * ux, by - head * uy
    half = head * 0.6
    corners = [(bx, by), (base_x - half * uy, base_y + half * ux), (base_x + half * uy, base_y - half * ux)]
    return union(segment(x, y, ax, ay, base_x + 0.3 * head * ux, base_y + 0.3 * head * uy, width),
                 triangle(x, y, corners))


def polygon(x, y, corners):
    """A filled convex polygon of either winding, sampled 4 x 4 per texel
    (triangles fanned from a corner would leave faint seams)."""
    def inside(px, py):
        sides = [(bx - ax) * (py - ay) - (by - ay) * (px - ax) >= 0
                 for (ax, ay), (bx, by) in zip(corners, corners[1:] + corners[:1])]
        return all(sides) or not any(sides)
    return sum(inside(x - 0.375 + 0.25 * i, y - 0.375 + 0.25 * j) for i in range(4) for j in range(4)) / 16.0


def outline(x, y, corners, width):
    return max(segment(x, y, *corners[i], *corners[(i + 1) % len(corners)], width) for i in range(len(corners)))


def none(x, y):
    # An empty hand: a plain ring.
    return ring(x, y, 64, 64, 40, 9)


def transform(x, y):
    # Four arrows out of the centre (move) inside a ring (turn).
    arrows = union(arrow(x, y, 64, 64, 64, 10, 9, 22), arrow(x, y, 64, 64, 64, 118, 9, 22),
                   arrow(x, y, 64, 64, 10, 64, 9, 22), arrow(x, y, 64, 64, 118, 64, 9, 22))
    return union(arrows, ring(x, y, 64, 64, 30, 7))


CUT_PLANE = [(14, 86), (70, 110), (114, 48), (58, 24)]


def cutplane(x, y):
    # A slanted plane, its face half lit, its rim bright, with a handle.
    face = 0.45 * polygon(x, y, CUT_PLANE)
    return union(face, outline(x, y, CUT_PLANE, 7), segment(x, y, 42, 98, 30, 122, 10))


def counting(x, y):
    # A cross-hair over a point.
    ticks = union(segment(x, y, 64, 10, 64, 40, 8), segment(x, y, 64, 88, 64, 118, 8),
                  segment(x, y, 10, 64, 40, 64, 8), segment(x, y, 88, 64, 118, 64, 8))
    return union(ring(x, y, 64, 64, 36, 8), ticks, disc(x, y, 64, 64, 9))


def coordinate(x, y):
    # Three axes from one origin, x to the right, y up, z towards the viewer.
    ox, oy = 46, 82
    return union(arrow(x, y, ox, oy, 120, oy, 8, 20), arrow(x, y, ox, oy, ox, 8, 8, 20),
                 arrow(x, y, ox, oy, 10, 118, 8, 20), disc(x, y, ox, oy, 8))


def decorator(x, y):
    # An arrow pointing at a box.
    return union(frame(x, y, 12, 70, 58, 116, 8), arrow(x, y, 118, 10, 58, 70, 11, 30))


def drawing(x, y):
    # A pen over the stroke it drew.
    body = segment(x, y, 110, 18, 52, 76, 22)
    tip = triangle(x, y, [(44, 68), (60, 84), (30, 98)])
    stroke = union(*[segment(x, y, 10 + 12 * i, 114 - (6 if i % 2 else 0), 22 + 12 * i, 114 - (0 if i % 2 else 6), 6)
                     for i in range(4)])
    # A gap between body and tip reads as the pen's collar.
    collar = segment(x, y, 40, 64, 64, 88, 5)
    return union(max(0.0, body - collar), tip, stroke)


def autotracking(x, y):
    # A box and the dotted path it has followed.
    path = 0.0
    for i in range(5):
        # Along a curve from the lower left that bends up into the box.
        t = i / 5.0
        px = (1 - t) ** 2 * 14 + 2 * t * (1 - t) * 66 + t * t * 70
        py = (1 - t) ** 2 * 114 + 2 * t * (1 - t) * 114 + t * t * 62
        path = max(path, disc(x, y, px, py, 6.5))
    return union(frame(x, y, 62, 12, 116, 66, 8), path)


def blockselector(x, y):
    # A grid of blocks, some of them selected (filled).
    selected = {(0, 0), (1, 0), (1, 1), (2, 2)}
    cell = 0.0
    for i in range(3):
        for j in range(3):
            x0, y0 = 14 + 34 * i, 14 + 34 * j
            if (i, j) in selected:
                cell = max(cell, box(x, y, x0 + 2, y0 + 2, x0 + 30, y0 + 30))
            else:
                cell = max(cell, frame(x, y, x0 + 2, y0 + 2, x0 + 30, y0 + 30, 5))
    return cell


def camera(x, y):
    # A camera body with its lens and view finder.
    body = box(x, y, 12, 40, 116, 104)
    hump = box(x, y, 40, 26, 74, 42)
    lens = disc(x, y, 64, 72, 24)
    glass = disc(x, y, 64, 72, 15)
    return union(max(0.0, union(body, hump) - lens), glass)


def selector(x, y):
    # A list: three rows, each a bullet and a line.
    rows = 0.0
    for k in range(3):
        cy = 30 + 34 * k
        rows = max(rows, box(x, y, 14, cy - 9, 32, cy + 9), segment(x, y, 46, cy, 114, cy, 12))
    return rows


def keyframe(x, y):
    # A timeline with three key-frame diamonds, the middle one raised.
    line = segment(x, y, 12, 88, 116, 88, 8)
    diamonds = 0.0
    for cx, cy, r in ((30, 88, 14), (64, 56, 22), (98, 88, 14)):
        diamonds = max(diamonds, min(1.0, max(0.0, 1.0 - (abs(x - cx) + abs(y - cy) - r))))
    stem = segment(x, y, 64, 56, 64, 88, 6)
    return union(line, diamonds, stem)


def measuring(x, y):
    # A span between two end stops with its arrow heads.
    span = segment(x, y, 30, 64, 98, 64, 8)
    stops = union(segment(x, y, 14, 34, 14, 94, 9), segment(x, y, 114, 34, 114, 94, 9))
    heads = union(triangle(x, y, [(20, 64), (44, 46), (44, 82)]), triangle(x, y, [(108, 64), (84, 46), (84, 82)]))
    return union(span, stops, heads)


def label(x, y):
    # A luggage tag: a body with a clipped corner, its eyelet, a pin line.
    body = max(0.0, triangle(x, y, [(20, 64), (46, 30), (46, 98)]))
    body = max(body, box(x, y, 44, 30, 112, 98))
    eyelet = disc(x, y, 42, 64, 9)
    lines = union(segment(x, y, 62, 52, 98, 52, 7), segment(x, y, 62, 76, 90, 76, 7))
    return max(0.0, max(body - eyelet, 0.0) - lines)
def roi(x, y):
    # A box in perspective: the front face, the back face's two visible
    # edges and the three edges joining them.
    front = frame(x, y, 18, 46, 86, 114, 8)
    back = union(segment(x, y, 42, 18, 110, 18, 8), segment(x, y, 110, 18, 110, 86, 8))
    joins = union(segment(x, y, 22, 50, 42, 18, 8), segment(x, y, 82, 50, 110, 18, 8),
                  segment(x, y, 82, 110, 110, 86, 8))
    return union(front, back, joins)


def meshcorrector(x, y):
    # A surface's triangle with a cutting blade across it: the triangle's
    # outline and a thick slanted line through its middle.
    tri = max(segment(x, y, 64, 18, 16, 104, 8), segment(x, y, 16, 104, 112, 104, 8),
              segment(x, y, 112, 104, 64, 18, 8))
    blade = segment(x, y, 14, 40, 114, 88, 10)
    return max(tri, blade)


def meshselector(x, y):
    # A surface's triangle picked by a laser: the outline, a ray ending on
    # its middle and the hit dot there.
    tri = max(segment(x, y, 76, 22, 40, 92, 7), segment(x, y, 40, 92, 112, 92, 7),
              segment(x, y, 112, 92, 76, 22, 7))
    ray = segment(x, y, 12, 116, 72, 68, 7)
    return max(tri, ray, disc(x, y, 74, 66, 12))


def multiplayer(x, y):
    # Two users side by side: a head and shoulders each, the nearer one in
    # front.
    def person(cx, cy):
        return max(disc(x, y, cx, cy, 16), ring(x, y, cx, cy + 50, 30, 10) if y < cy + 50 else 0.0)
    return max(person(44, 40), person(84, 52))


def oniontracker(x, y):
    # One object through three time points: fading rings behind the
    # current, filled one.
    return union(ring(x, y, 30, 94, 14, 5), ring(x, y, 56, 66, 16, 6), disc(x, y, 92, 36, 22))


def pointtracer(x, y):
    # A trace: dots along a bending line, the newest at its end.
    line = union(segment(x, y, 16, 108, 48, 72, 6), segment(x, y, 48, 72, 84, 66, 6),
                 segment(x, y, 84, 66, 108, 24, 6))
    dots = union(disc(x, y, 48, 72, 11), disc(x, y, 84, 66, 11), disc(x, y, 108, 24, 14))
    return union(line, dots)


def proofread(x, y):
    # A branching skeleton with a tick on its checked end.
    stem = union(segment(x, y, 24, 112, 52, 64, 8), segment(x, y, 52, 64, 40, 18, 8),
                 segment(x, y, 52, 64, 88, 46, 8))
    nodes = union(disc(x, y, 52, 64, 12), disc(x, y, 40, 18, 10))
    tick = union(segment(x, y, 78, 84, 92, 100, 9), segment(x, y, 92, 100, 118, 62, 9))
    return union(stem, nodes, tick)
def raycaster(x, y):
    # The measuring box seen from its side, with four parallel rays running
    # down through it.
    outline = frame(x, y, 20, 34, 108, 94, 8)
    rays = union(*(segment(x, y, cx, 12, cx, 116, 5) for cx in (38, 56, 74, 92)))
    return union(outline, rays)


def multivariate(x, y):
    # Three axes from one corner and a scatter of points between them.
    axes = union(segment(x, y, 30, 100, 30, 14, 7), segment(x, y, 30, 100, 116, 100, 7),
                 segment(x, y, 30, 100, 8, 120, 7))
    points = union(*(disc(x, y, cx, cy, 7) for cx, cy in ((56, 72), (74, 48), (92, 66), (66, 30), (100, 34))))
    return union(axes, points)
def dronedirector(x, y):
    # The studio camera on its stick: a body with a lens ring, and the
    # stick down to the hand.
    body = frame(x, y, 40, 20, 112, 64, 8)
    lens = ring(x, y, 76, 42, 12, 6)
    stick = segment(x, y, 52, 64, 16, 112, 9)
    return union(body, lens, stick)


def dvidslice(x, y):
    # A slanted slice through a volume's box: the box outline and a filled
    # plane across it.
    outline = frame(x, y, 18, 18, 110, 110, 7)
    plane = triangle(x, y, [(18, 86), (110, 42), (110, 70)])
    return union(outline, plane, segment(x, y, 18, 86, 110, 42, 7))


def exercisecreator(x, y):
    # A question being recorded: a question mark beside a recording dot.
    hook = max(0.0, ring(x, y, 52, 44, 22, 9) - box(x, y, 20, 48, 52, 76))
    stem = segment(x, y, 60, 66, 52, 84, 9)
    dot = disc(x, y, 52, 104, 7)
    record = disc(x, y, 100, 92, 16)
    return union(hook, stem, dot, record)


def menu(x, y):
    # The controllers' menu button: three bars.
    return union(*(segment(x, y, 26, cy, 102, cy, 14) for cy in (36, 64, 92)))


def mic(x, y):
    # The controllers' microphone button: a capsule in a cradle on a stand.
    capsule = segment(x, y, 64, 30, 64, 62, 30)
    cradle = max(0.0, ring(x, y, 64, 62, 28, 8) - box(x, y, 20, 14, 108, 62))
    stand = union(segment(x, y, 64, 90, 64, 108, 8), segment(x, y, 44, 110, 84, 110, 8))
    return union(capsule, cradle, stand)


ICONS = (
    ('menu_icon.pvr', menu), ('mic_icon.pvr', mic),
    ('tool_none.pvr', none), ('tool_transform.pvr', transform), ('tool_cutplane.pvr', cutplane),
    ('tool_counting.pvr', counting), ('tool_coordinate.pvr', coordinate), ('tool_decorator.pvr', decorator),
    ('tool_drawing.pvr', drawing), ('tool_autotracking.pvr', autotracking),
    ('tool_blockselector.pvr', blockselector), ('tool_camera.pvr', camera), ('tool_measuring.pvr', measuring),
    ('tool_label.pvr', label),
    ('tool_selector.pvr', selector), ('tool_keyframe.pvr', keyframe), ('tool_roi.pvr', roi),
    ('tool_meshcorrector.pvr', meshcorrector), ('tool_meshselector.pvr', meshselector),
    ('tool_multiplayer.pvr', multiplayer),
    ('tool_oniontracker.pvr', oniontracker), ('tool_pointtracer.pvr', pointtracer), ('tool_proofread.pvr', proofread),
    ('tool_raycaster.pvr', raycaster), ('tool_multivariate.pvr', multivariate),
    ('tool_dronedirector.pvr', dronedirector), ('tool_dvidslice.pvr', dvidslice),
    ('tool_exercisecreator.pvr', exercisecreator),
)


def main():
    icon_shapes.write_white_icons(sys.argv, __doc__, ICONS, SIDE)


if __name__ == '__main__':
    main()
