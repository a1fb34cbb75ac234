"""A model of the touchable objects and their scene, for the engine's
ObjectScene to be checked against. It shares no code with the engine: the
box distance and the transforms are worked out with numpy in double
precision from the single-precision inputs.

  scene_model.py generate SEED STEPS   prints a random operation script
  scene_model.py run SCRIPT            prints what the script must print
  scene_model.py cases FIRST LAST STEPS
                                   both for every seed from FIRST to LAST, each
                                   block after a line "# script SEED" or
                                   "# expected SEED"

Script lines (ids are integers, matrices column by column):
  point ID X Y Z RADIUS | fixed ID X Y Z RADIUS    a sphere object
  cuboid ID X Y Z SX SY SZ SCALE                    a box object
  pose ID X Y Z R00 R01 R02 R10 R11 R12 R20 R21 R22 position and rotation
                                                     (R<column><row>)
  transform ID M0 .. M15                            the whole pose matrix
  visible ID 0|1, priority ID N
  add ID LAYER, addmany LAYER ID ..., remove ID LAYER (prints),
  clear LAYER, flag LAYER 0|1
  release ID       the test lets go of its own reference
  sweep            the per-frame sweep
  pick X Y Z TOL   prints the picked id or "none"; "?" when single
                   precision could decide either way
  dump             prints every layer (in order of first use) with its ids
"""
import math
import os
import random
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support", "scripts"))
from modelcases import model_main  # noqa: E402

LAYERS = ["Default", "scaleBar", "plots", "handles"]
BOX_MARGIN = 0.05
START_DISTANCE = 1000000.0
# Closer than this to a decision, float and double may disagree.
INSIDE_EPS = 1e-4
DISTANCE_EPS = 1e-5


def f32(text):
    return float(np.float32(text))


class Obj:
    def __init__(self, ident, kind, position):
        self.ident = ident
        self.kind = kind
        self.position = np.array(position)
        self.rotation = np.identity(4)
        self.size = np.zeros(3)
        self.scale = 1.0
        self.visible = True
        self.priority = 0
        self.owned = True

    def transform(self):
        translation = np.identity(4)
        translation[:3, 3] = self.position
        matrix = translation @ self.rotation
        if self.kind == "cuboid":
            matrix = matrix @ np.diag([self.scale, self.scale, self.scale, 1.0])
        return matrix

    def set_transform(self, m):
        columns = [m[:, i].copy() for i in range(4)]
        if self.kind == "cuboid":
            scale = sum(np.linalg.norm(c[:3]) for c in columns[:3]) / 3.0
            self.scale = scale
            divisor = scale if scale != 0.0 else 1.0
            columns = [c / divisor for c in columns[:3]] + [columns[3]]
        self.rotation = np.column_stack(columns[:3] + [np.array([0.0, 0.0, 0.0, 1.0])])
        self.position = columns[3][:3].copy()

    def inside(self, point, tolerance):
        """True, False, or None when too close to call."""
        if not self.visible:
            return False
        if self.kind in ("point", "fixed"):
            value = np.linalg.norm(self.position - point) - (tolerance + self.size[0])
            if abs(value) < INSIDE_EPS:
                return None
            return value < 0.0
        half = self.size / 2.0
        centre = np.identity(4)
        centre[:3, 3] = half
        matrix = self.transform() @ centre
        if abs(np.linalg.det(matrix)) < 1e-9:
            return False
        local = (np.linalg.inv(matrix) @ np.append(point, 1.0))[:3]
        q = np.abs(local) - half
        distance = np.linalg.norm(np.maximum(q, 0.0)) + min(max(q), 0.0)
        value = distance - BOX_MARGIN - tolerance
        if abs(value) < INSIDE_EPS:
            return None
        return value <= 0.0


class Scene:
    def __init__(self):
        self.layers = {}  # name -> list of Obj, in order of first use
        self.objects = {}

    def entries(self, obj):
        return sum(1 for items in self.layers.values() for o in items if o is obj)

    def use_count(self, obj):
        return (1 if obj.owned else 0) + self.entries(obj)

    def alive(self, obj):
        return self.use_count(obj) > 0

    @staticmethod
    def swap_remove(items, index):
        items[index] = items[-1]
        items.pop()

    def remove(self, obj, layer):
        items = self.layers.get(layer)
        if items is None:
            return False
        for index, candidate in enumerate(items):
            if candidate is obj:
                self.swap_remove(items, index)
                return True
        return False

    def sweep(self):
        for items in self.layers.values():
            index = 0
            while index < len(items):
                if self.use_count(items[index]) == 1:
                    self.swap_remove(items, index)
                else:
                    index += 1

    def pick(self, point, tolerance):
        best_distance = START_DISTANCE
        best_priority = 0
        result = None
        for items in self.layers.values():
            for obj in items:
                if not obj.visible:
                    continue
                inside = obj.inside(point, tolerance)
                if inside is None:
                    return "?"
                if not inside:
                    continue
                distance = float(np.linalg.norm(obj.position - point))
                if (obj.priority <= best_priority and distance != best_distance
                        and abs(distance - best_distance) < DISTANCE_EPS):
                    return "?"
                if distance < best_distance or obj.priority > best_priority:
                    result = obj
                    best_distance = distance
                    best_priority = obj.priority
        return "none" if result is None else str(result.ident)


def run(lines):
    scene = Scene()
    out = []
    for line in lines:
        words = line.split()
        if not words:
            continue
        op = words[0]
        if op in ("point", "fixed"):
            obj = Obj(int(words[1]), op, [f32(w) for w in words[2:5]])
            obj.size[0] = f32(words[5])
            scene.objects[obj.ident] = obj
        elif op == "cuboid":
            obj = Obj(int(words[1]), op, [f32(w) for w in words[2:5]])
            obj.size = np.array([f32(w) for w in words[5:8]])
            obj.scale = f32(words[8])
            scene.objects[obj.ident] = obj
        elif op == "pose":
            obj = scene.objects[int(words[1])]
            obj.position = np.array([f32(w) for w in words[2:5]])
            r = [f32(w) for w in words[5:14]]
            rotation = np.identity(4)
            for column in range(3):
                for row in range(3):
                    rotation[row, column] = r[column * 3 + row]
            obj.rotation = rotation
        elif op == "transform":
            obj = scene.objects[int(words[1])]
            m = [f32(w) for w in words[2:18]]
            matrix = np.zeros((4, 4))
            for column in range(4):
                for row in range(4):
                    matrix[row, column] = m[column * 4 + row]
            obj.set_transform(matrix)
        elif op == "visible":
            scene.objects[int(words[1])].visible = words[2] == "1"
        elif op == "priority":
            scene.objects[int(words[1])].priority = int(words[2])
        elif op == "add":
            scene.layers.setdefault(words[2], []).append(scene.objects[int(words[1])])
        elif op == "addmany":
            scene.layers.setdefault(words[1], []).extend(scene.objects[int(w)] for w in words[2:])
        elif op == "remove":
            found = scene.remove(scene.objects[int(words[1])], words[2])
            out.append("remove %s %s %d" % (words[1], words[2], 1 if found else 0))
        elif op == "clear":
            if words[1] in scene.layers:
                scene.layers[words[1]] = []
        elif op == "flag":
            for obj in scene.layers.get(words[1], []):
                obj.visible = words[2] == "1"
        elif op == "release":
            scene.objects[int(words[1])].owned = False
        elif op == "sweep":
            scene.sweep()
        elif op == "pick":
            point = np.array([f32(w) for w in words[1:4]])
            out.append("pick " + scene.pick(point, f32(words[4])))
        elif op == "dump":
            out.append("dump" + "".join(
                " %s:%s" % (name, ",".join(str(o.ident) for o in items))
                for name, items in scene.layers.items()))
        else:
            raise SystemExit("unknown operation: " + line.strip())
    return out


def rotation_matrix(rng):
    """A random rotation (column-major 3x3) from a unit quaternion."""
    while True:
        q = [rng.gauss(0.0, 1.0) for _ in range(4)]
        n = math.sqrt(sum(c * c for c in q))
        if n > 1e-3:
            break
    w, x, y, z = (c / n for c in q)
    rows = [
        [1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)],
        [2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)],
        [2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)],
    ]
    return [[rows[r][c] for r in range(3)] for c in range(3)]  # columns


def fmt(value):
    return "%.9g" % value


def generate(seed, steps):
    rng = random.Random(seed)
    lines = []
    owned = []
    created = []
    positions = []
    added = []  # (id, layer) pairs, some long gone
    where = {}  # id -> its latest position
    next_id = 1

    def coord():
        return round(rng.uniform(-0.5, 0.5), 3)

    def new_position():
        if positions and rng.random() < 0.15:
            return rng.choice(positions)  # exact ties in distance
        return [coord(), coord(), coord()]

    for _ in range(steps):
        roll = rng.random()
        if roll < 0.16 or not owned:
            kind = rng.choice(["point", "fixed", "cuboid"])
            position = new_position()
            positions.append(position)
            if kind == "cuboid":
                size = [rng.choice([0.0, 0.1, 0.2, 0.35]) for _ in range(3)]
                scale = rng.choice([1.0, 0.5, 1.5, 2.0])
                lines.append("cuboid %d %s %s %s" % (next_id, " ".join(map(fmt, position)),
                                                     " ".join(map(fmt, size)), fmt(scale)))
            else:
                radius = rng.choice([0.03, 0.045, 0.1, 0.2])
                lines.append("%s %d %s %s" % (kind, next_id, " ".join(map(fmt, position)), fmt(radius)))
            where[next_id] = position
            owned.append(next_id)
            created.append(next_id)
            next_id += 1
        elif roll < 0.30:
            ident, layer = rng.choice(owned), rng.choice(LAYERS)
            added.append((ident, layer))
            lines.append("add %d %s" % (ident, layer))
        elif roll < 0.34:
            ids = [rng.choice(owned) for _ in range(rng.randint(1, 3))]
            layer = rng.choice(LAYERS)
            added += [(ident, layer) for ident in ids]
            lines.append("addmany %s %s" % (layer, " ".join(map(str, ids))))
        elif roll < 0.40:
            ident = rng.choice(owned)
            columns = rotation_matrix(rng)
            flat = [v for column in columns for v in column]
            where[ident] = new_position()
            lines.append("pose %d %s %s" % (ident, " ".join(map(fmt, where[ident])), " ".join(map(fmt, flat))))
        elif roll < 0.45:
            ident = rng.choice(owned)
            columns = rotation_matrix(rng)
            scales = [rng.choice([0.5, 1.0, 2.0])] * 3 if rng.random() < 0.6 else \
                [rng.uniform(0.5, 2.0) for _ in range(3)]
            flat = []
            for column, scale in zip(columns, scales):
                flat += [v * scale for v in column] + [0.0]
            where[ident] = new_position()
            flat += where[ident] + [1.0]
            lines.append("transform %d %s" % (ident, " ".join(map(fmt, flat))))
        elif roll < 0.49:
            lines.append("visible %d %d" % (rng.choice(owned), 0 if rng.random() < 0.2 else 1))
        elif roll < 0.54:
            lines.append("priority %d %d" % (rng.choice(owned), rng.choice([-1, 0, 0, 1, 2, 5])))
        elif roll < 0.60:
            if added and rng.random() < 0.75:
                lines.append("remove %d %s" % rng.choice(added))
            else:
                lines.append("remove %d %s" % (rng.choice(created), rng.choice(LAYERS)))
        elif roll < 0.62:
            lines.append("clear %s" % rng.choice(LAYERS))
        elif roll < 0.65:
            lines.append("flag %s %d" % (rng.choice(LAYERS), 0 if rng.random() < 0.3 else 1))
        elif roll < 0.71:
            ident = rng.choice(owned)
            owned.remove(ident)
            lines.append("release %d" % ident)
        elif roll < 0.76:
            lines.append("sweep")
        elif roll < 0.96:
            registered = [ident for ident, _ in added if ident in owned]
            if registered and rng.random() < 0.8:
                base = where[rng.choice(registered)]
                point = [round(c + rng.uniform(-0.08, 0.08), 4) for c in base]
            else:
                point = [coord(), coord(), coord()]
            tolerance = rng.choice([0.0, 0.01, 0.05, 0.1])
            lines.append("pick %s %s" % (" ".join(map(fmt, point)), fmt(tolerance)))
        else:
            lines.append("dump")
    lines.append("sweep")
    lines.append("dump")
    return lines


def main():
    model_main(__doc__, generate, run)


if __name__ == "__main__":
    main()
