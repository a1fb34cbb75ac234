"""A model of a project's block selection for the cell finder.

Reads a script from the file given (or stdin). Its first line is
    tree <K> <H> <min x> <min y> <min z> <max x> <max y> <max z>
the tree arity, the pyramid height and the project's box; every further
line is one operation:
    level <L>                  choose the selection level
    all | none                 select or unselect every brick
    point <x> <y> <z> <action> the tool at a point (actions 0 to 3)
    draw                       the project's frame
After each operation it prints what that operation outlined and where the
selection stands:
    op <n>
    box <min x y z> <max x y z> <width> <r g b a> <dash>   (one per outline)
    ids <node ids ascending>
    state <level> <shown 0/1>
Bricks are numbered by the sum of K^i x (bit i of x + 2 bit i of y + 4 bit i
of z); the levels are carried brick by brick, visiting every brick as the
selection's own rules describe, with no index arithmetic shared with the
engine. Geometry is computed in float32.
"""
import math
import sys

import numpy as np

F32 = np.float32
SELECT = (100, 255, 100, 255)
UNSELECT = (255, 100, 150, 255)


class Selector:
    def __init__(self, k, height, lo, hi):
        self.k = k
        self.height = height
        self.lo = np.array(lo, dtype=F32)
        self.hi = np.array(hi, dtype=F32)
        self.level = height
        self.bits = [False] * (k ** height)
        self.show = False

    def per_axis(self, level):
        side = 2 ** level
        return (side, side, side if self.k == 8 else 1)

    def bricks(self, level):
        nx, ny, nz = self.per_axis(level)
        for x in range(nx):
            for y in range(ny):
                for z in range(nz):
                    yield (x, y, z)

    def index(self, c, level):
        x, y, z = c
        return sum(self.k ** i * (((x >> i) & 1) + 2 * ((y >> i) & 1) + 4 * ((z >> i) & 1)) for i in range(level))

    def set_level(self, level):
        new = min(max(level, 0), self.height)
        old = self.level
        if new == old:
            return
        bits = [False] * (self.k ** new)
        g = 2 ** abs(new - old)
        if new < old:
            for c in self.bricks(old):
                coarse = tuple(v // g for v in c)
                i = self.index(coarse, new)
                bits[i] = bits[i] or self.bits[self.index(c, old)]
        else:
            for c in self.bricks(new):
                coarse = tuple(v // g for v in c)
                bits[self.index(c, new)] = self.bits[self.index(coarse, old)]
        self.bits = bits
        self.level = new

    def brick_size(self):
        return (self.hi - self.lo) / np.array(self.per_axis(self.level), dtype=F32)

    def outline(self, c, inset, width, colour, out):
        size = self.brick_size()
        cf = np.array(c, dtype=F32)
        lo = self.lo + cf * size + F32(inset)
        hi = self.lo + (cf + F32(1)) * size - F32(inset)
        out.append((lo, hi, F32(width), colour, 0.0))

    def point(self, p, action, out):
        p = np.array(p, dtype=F32)
        for a in range(3):
            if not (self.lo[a] <= p[a] <= self.hi[a]):
                return
        size = self.brick_size()
        counts = self.per_axis(self.level)
        c = []
        for a in range(3):
            t = (p[a] - self.lo[a]) / size[a]
            v = int(math.floor(t)) if np.isfinite(t) else 0
            # The upper face belongs to the last brick.
            c.append(min(max(v, 0), counts[a] - 1))
        i = self.index(c, self.level)
        if action == 2:
            self.bits[i] = True
            self.show = True
        elif action == 3:
            self.bits[i] = False
        colour = UNSELECT if action in (1, 3) else SELECT
        self.outline(c, 0.0015, 0.003, colour, out)

    def draw(self, out):
        if not self.show:
            return
        for c in self.bricks(self.level):
            if self.bits[self.index(c, self.level)]:
                self.outline(c, 0.0005, 0.001, SELECT, out)
        if not any(self.bits):
            self.show = False

    def ids(self):
        above = (self.k ** self.level - 1) // (self.k - 1)
        return [i + above for i, b in enumerate(self.bits) if b]


def main():
    lines = (open(sys.argv[1]) if len(sys.argv) > 1 else sys.stdin).read().split("\n")
    words = lines[0].split()
    if words[0] != "tree":
        sys.exit("the script starts with its tree")
    k, height = int(words[1]), int(words[2])
    v = [float(w) for w in words[3:9]]
    s = Selector(k, height, v[0:3], v[3:6])
    n = 0
    for line in lines[1:]:
        words = line.split()
        if not words:
            continue
        out = []
        if words[0] == "level":
            s.set_level(int(words[1]))
        elif words[0] == "all":
            s.bits = [True] * len(s.bits)
            s.show = True
        elif words[0] == "none":
            s.bits = [False] * len(s.bits)
            s.show = False
        elif words[0] == "point":
            s.point([float(w) for w in words[1:4]], int(words[4]), out)
        elif words[0] == "draw":
            s.draw(out)
        else:
            sys.exit("unknown operation: " + line)
        print("op", n)
        for lo, hi, width, colour, dash in out:
            print("box", " ".join(repr(float(x)) for x in list(lo) + list(hi)), repr(float(width)),
                  " ".join(str(c) for c in colour), dash)
        print("ids", " ".join(str(i) for i in s.ids()))
        print("state", s.level, 1 if s.show else 0)
        n += 1


if __name__ == "__main__":
    main()
