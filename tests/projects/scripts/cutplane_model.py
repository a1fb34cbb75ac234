"""A model of a voxel project's ten cut-plane slots, written from their
rules: the volume driver's ring (a current slot 0 to 9; "next" goes from 9
back to 0, "previous" stops at 0; a reset empties every slot and selects 0;
a plane that is not finite is not stored), the project's slab flag, and the
calls the surfaces get (their cut plane at a slot, their cut-plane count).

The project's operations:
- set P: a slab is reset first (and the flag cleared); P goes to the current
  slot, and to the surfaces at that slot when it is finite;
- slab A B: reset (count 0), count 2, A at the current slot, next, B there,
  previous; the flag is set;
- reset: the driver's reset, flag cleared, count 0;
- next, previous.

"SEED COUNT" prints, as JSON, COUNT random operations, each with the state
after it: {"op", "planes" (its planes), "index", "slots" (ten planes),
"slab", "mesh" (the surfaces' calls it made, as the engine's record writes
them)}. Plane components are multiples of 0.25, so %g prints them exactly;
some planes hold NaN or infinity."""
import json
import math
import random
import sys

SLOTS = 10


def finite(plane):
    return all(math.isfinite(c) for c in plane)


def text(value):
    return "%g" % value


class Project:
    def __init__(self):
        self.index = 0
        self.slots = [[0.0] * 4 for _ in range(SLOTS)]
        self.slab = False
        self.mesh = []

    def driver_reset(self):
        self.index = 0
        self.slots = [[0.0] * 4 for _ in range(SLOTS)]

    def place(self, plane):
        if finite(plane):
            self.slots[self.index] = list(plane)
            self.mesh.append("MeshSet::SetCutPlane(%s,%d)" % (",".join(text(c) for c in plane), self.index))

    def count(self, n):
        self.mesh.append("MeshSet::SetCutPlaneCount(%d)" % n)

    def next(self):
        self.index = 0 if self.index >= SLOTS - 1 else self.index + 1

    def previous(self):
        if self.index > 0:
            self.index -= 1

    def reset(self):
        self.driver_reset()
        self.slab = False
        self.count(0)

    def set(self, plane):
        if self.slab:
            self.driver_reset()
            self.slab = False
        self.place(plane)

    def set_slab(self, a, b):
        self.reset()
        self.count(2)
        self.place(a)
        self.next()
        self.place(b)
        self.previous()
        self.slab = True


def random_plane(rng):
    if rng.random() < 0.1:
        plane = [rng.choice([-1.0, 0.0, 1.0]) for _ in range(4)]
        plane[rng.randrange(4)] = rng.choice([float("nan"), float("inf"), -float("inf")])
        return plane
    return [rng.randrange(-8, 9) * 0.25 for _ in range(4)]


def json_number(value):
    if math.isnan(value):
        return "nan"
    if math.isinf(value):
        return "inf" if value > 0 else "-inf"
    return value


def main():
    rng = random.Random(int(sys.argv[1]))
    count = int(sys.argv[2])
    project = Project()
    steps = []
    for _ in range(count):
        project.mesh = []
        op = rng.choice(["set", "set", "slab", "reset", "next", "next", "previous"])
        planes = []
        if op == "set":
            planes = [random_plane(rng)]
            project.set(planes[0])
        elif op == "slab":
            planes = [random_plane(rng), random_plane(rng)]
            project.set_slab(*planes)
        elif op == "reset":
            project.reset()
        elif op == "next":
            project.next()
        else:
            project.previous()
        steps.append({
            "op": op,
            "planes": [[json_number(c) for c in p] for p in planes],
            "index": project.index,
            "slots": [list(p) for p in project.slots],
            "slab": project.slab,
            "mesh": project.mesh,
        })
    print(json.dumps(steps))


if __name__ == "__main__":
    main()
