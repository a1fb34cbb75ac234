"""Shape coverage shared by the icon generators: each function gives the
opacity (0 to 1) of the texel centred at (x, y) for one anti-aliased shape,
in texel units with rows running from the top."""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pvr_rgba8  # noqa: E402


def coverage(distance):
    """Opacity of a texel whose centre lies `distance` texels outside a shape."""
    return min(max(0.5 - distance, 0.0), 1.0)


def segment(x, y, ax, ay, bx, by, width):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return coverage(math.hypot(x - ax - t * dx, y - ay - t * dy) - width / 2)


def disc(x, y, cx, cy, r):
    return coverage(math.hypot(x - cx, y - cy) - r)


def ring(x, y, cx, cy, r, width):
    return coverage(abs(math.hypot(x - cx, y - cy) - r) - width / 2)


def box(x, y, x0, y0, x1, y1):
    """A filled rectangle; rows run from the top."""
    return coverage(max(x0 - x, x - x1, y0 - y, y - y1))


def triangle(x, y, corners):
    """A filled triangle of either winding, sampled 4 x 4 per texel."""
    def inside(px, py):
        sides = []
        for i in range(3):
            ax, ay = corners[i]
            bx, by = corners[(i + 1) % 3]
            sides.append((bx - ax) * (py - ay) - (by - ay) * (px - ax) >= 0)
        return all(sides) or not any(sides)
    return sum(inside(x - 0.375 + 0.25 * i, y - 0.375 + 0.25 * j) for i in range(4) for j in range(4)) / 16.0


def white_texels(paint, side):
    """RGBA8 rows of a white icon whose alpha is the painted coverage."""
    def make():
        out = bytearray()
        for row in range(side):
            for column in range(side):
                alpha = min(max(paint(column + 0.5, row + 0.5), 0.0), 1.0)
                out += bytes((255, 255, 255, round(255 * alpha)))
        return bytes(out)
    return make


def write_white_icons(argv, doc, icons, side):
    """Writes each (name, paint) of `icons` as a side x side white icon."""
    pvr_rgba8.write_textures(argv, doc, [(name, side, side, white_texels(paint, side)) for name, paint in icons])
