#!/usr/bin/python3
"""Writes the generated GUI test screens, one JSON file each, into a folder.

Usage: make_screens.py OUTDIR

Every screen is in the input format of layout_model.py (canvas fields and a
"root" tree of elements with "name", "layout" and "children"), plus one key
of our own: "drawable" (false when the screen holds rectangles whose edges
cross, which the layout handles but a pixel comparison cannot, since the
engine still draws a crossed quad). The same screens are generated on every
run (fixed seeds), for each of two canvas sizes:

  sides     every side prefix with every unit suffix, an unknown suffix and
            attribute names with no side prefix, among filler values;
  aspect    constAspect with each combination of vertical edges (top only,
            bottom only, both, height, none) and horizontal edges (left
            only, right only, both, none);
  centres   cleft, cright, cbottom and ctop in every unit;
  nested    chains of elements five deep, with siblings at each level;
  random    random trees up to five deep, most with crossed edges;
  drawnrandom  random trees up to five deep without crossed edges.

The script checks that the "sides" screens name every side x unit pair.
"""
import json
import os
import random
import sys

SIDES = ["left", "right", "width", "top", "bottom", "height", "constAspect",
         "cleft", "cright", "cbottom", "ctop"]
UNITS = ["abs", "rel", "pt"]
HORIZONTAL = {"left", "right", "width", "cleft", "cright"}

CANVASES = [
    {"halfHeight": 1.0, "aspect": 1.25, "widthPixels": 320,
     "heightPixels": 256, "pointsPerPixelX": 0.75, "pointsPerPixelY": 0.75},
    {"halfHeight": 1.5, "aspect": 16.0 / 9.0, "widthPixels": 384,
     "heightPixels": 216, "pointsPerPixelX": 0.5, "pointsPerPixelY": 0.4},
]


def value_for(rng, side, unit, size=False):
    """A value that keeps rectangles mostly inside their parent."""
    if side == "constAspect":
        return round(rng.uniform(0.3, 3.0), 4)
    if unit == "rel":
        return round(rng.uniform(20, 60) if size else rng.uniform(0, 40), 3)
    if unit == "pt":
        return round(rng.uniform(20, 60) if size else rng.uniform(0, 30), 3)
    return round(rng.uniform(0.1, 0.5) if size else rng.uniform(0, 0.3), 4)


class Namer:
    def __init__(self):
        self.count = 0

    def __call__(self, prefix):
        self.count += 1
        return "%s%d" % (prefix, self.count)


def axis_values(rng, mode, size_side):
    """One value per side named in `mode`, each in a random unit."""
    out = []
    for side in mode:
        unit = rng.choice(UNITS)
        out.append(["%s.%s" % (side, unit),
                    value_for(rng, side, unit, size=(side == size_side))])
    return out


H_MODES = [("left", "right"), ("left", "width"), ("right", "width"),
           ("width",), ("cleft", "width"), ("cright", "width"), ("left",),
           (), ("left", "right", "width"), ("left", "left", "width"),
           ("width", "left"), ("width", "cright")]
V_MODES = [("top", "bottom"), ("top", "height"), ("bottom", "height"),
           ("height",), ("ctop", "height"), ("cbottom", "height"), ("top",),
           (), ("top", "bottom", "height"), ("bottom", "bottom", "height"),
           ("height", "top"), ("height", "cbottom")]


def random_layout(rng):
    layout = axis_values(rng, rng.choice(H_MODES), "width")
    layout += axis_values(rng, rng.choice(V_MODES), "height")
    rng.shuffle(layout)
    if rng.random() < 0.2:
        layout.append(["constAspect.abs", value_for(rng, "constAspect", "abs")])
    if rng.random() < 0.1:
        layout.append(["position.abs", 0.5])  # no side: ignored
    return layout


def sides_screen(rng, canvas, namer):
    children = []
    seen = set()
    for side in SIDES:
        for unit in UNITS + ["px"]:
            layout = [["%s.%s" % (side, unit),
                       value_for(rng, side, unit,
                                 size=side in ("width", "height"))]]
            seen.add((side, unit))
            # Fill the other edges so the element has an area.
            if side in HORIZONTAL:
                if side in ("left", "right", "cleft", "cright"):
                    layout.append(["width.rel", 30.0])
            elif side != "constAspect":
                layout.append(["width.abs", 0.3])
                layout.append(["left.rel", round(rng.uniform(0, 50), 2)])
            if side not in HORIZONTAL and side != "constAspect":
                if side in ("top", "bottom", "ctop", "cbottom"):
                    layout.append(["height.rel", 25.0])
            else:
                layout.append(["height.abs", 0.25])
                layout.append(["top.rel", round(rng.uniform(0, 60), 2)])
            rng.shuffle(layout)
            children.append({"name": namer("side"), "layout": layout})
    children.append({"name": namer("noside"),
                     "layout": [["rel", 40.0], ["left", 0.2], ["Left.abs", 0.3],
                                ["width.pt", 50.0], ["height.rel", 10.0]]})
    # Wholly outside the canvas, with a child: both are culled.
    children.append({"name": namer("outside"),
                     "layout": [["left.rel", 110.0], ["width.abs", 0.2],
                                ["top.rel", 10.0], ["height.abs", 0.2]],
                     "children": [{"name": namer("inoutside"),
                                   "layout": [["left.abs", 0], ["right.abs", 0],
                                              ["top.abs", 0], ["bottom.abs", 0]]}]})
    missing = {(s, u) for s in SIDES for u in UNITS} - seen
    if missing:
        raise SystemExit("sides screen misses %s" % sorted(missing))
    return children


def aspect_screen(rng, canvas, namer):
    children = []
    v_modes = [("top",), ("bottom",), ("top", "bottom"), ("height",), ()]
    h_modes = [("left",), ("right",), ("left", "right"), ()]
    for vm in v_modes:
        for hm in h_modes:
            layout = []
            for side in hm:
                layout.append(["%s.rel" % side, round(rng.uniform(5, 35), 2)])
            if len(hm) == 1:
                layout.append(["width.abs", round(rng.uniform(0.1, 0.3), 3)])
            for side in vm:
                unit = rng.choice(UNITS)
                layout.append(["%s.%s" % (side, unit),
                               value_for(rng, side, unit, size=side == "height")])
            layout.append(["constAspect.abs", round(rng.uniform(0.4, 2.5), 3)])
            children.append({"name": namer("aspect"), "layout": layout})
    return children


def centres_screen(rng, canvas, namer):
    children = []
    for side in ("cleft", "cright", "cbottom", "ctop"):
        for unit in UNITS:
            layout = [["%s.%s" % (side, unit), value_for(rng, side, unit, size=True)],
                      ["width.abs", round(rng.uniform(0.1, 0.4), 3)],
                      ["height.rel", round(rng.uniform(10, 30), 2)]]
            if side in ("cleft", "cright"):
                layout.append(["top.pt", value_for(rng, "top", "pt")])
            else:
                layout.append(["left.rel", value_for(rng, "left", "rel")])
            # A centre before the size it centres: pass 4 runs after all
            # sizes whatever the order.
            rng.shuffle(layout)
            children.append({"name": namer("centre"), "layout": layout})
    return children


def chain(rng, depth, namer, siblings):
    node = {"name": namer("level%d_" % (6 - depth)),
            "layout": [["left.rel", round(rng.uniform(2, 15), 2)],
                       ["right.rel", round(rng.uniform(2, 15), 2)],
                       ["top.pt", round(rng.uniform(1, 12), 2)],
                       ["height.rel", round(rng.uniform(60, 90), 2)]]}
    if depth > 1:
        kids = [chain(rng, depth - 1, namer, siblings)]
        for _ in range(siblings):
            kids.append({"name": namer("leaf"), "layout": random_layout(rng)})
        node["children"] = kids
    return node


def nested_screen(rng, canvas, namer):
    return [chain(rng, 5, namer, siblings=rng.randint(0, 2)) for _ in range(3)]


def random_tree(rng, depth, namer, width):
    node = {"name": namer("r"), "layout": random_layout(rng)}
    if depth > 1:
        node["children"] = [random_tree(rng, depth - 1, namer, max(1, width - 1))
                            for _ in range(rng.randint(0, width))]
    return node


def crossed(screen):
    """True when some element's rectangle has edges that cross."""
    here = os.path.dirname(os.path.abspath(__file__))
    sys.path.insert(0, here)
    import layout_model
    for element in layout_model.model(screen)["elements"]:
        left, top, right, bottom = element["rect"]
        if right < left - 1e-9 or top < bottom - 1e-9:
            return True
    return False


def make_screen(canvas, children):
    """A screen on `canvas` whose root fills it, as the loader's roots do."""
    screen = dict(canvas)
    screen["root"] = {"name": "root",
                      "layout": [["top.abs", 0], ["left.abs", 0],
                                 ["right.abs", 0], ["bottom.abs", 0]],
                      "children": children}
    screen["drawable"] = not crossed(screen)
    return screen


def random_forest(seed):
    rng = random.Random(seed)
    namer = Namer()
    return [random_tree(rng, 5, namer, 3) for _ in range(3)]


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    outdir = argv[1]
    os.makedirs(outdir, exist_ok=True)
    builders = [("sides", sides_screen), ("aspect", aspect_screen),
                ("centres", centres_screen), ("nested", nested_screen)]
    screens = {}
    for ci, canvas in enumerate(CANVASES):
        for bi, (label, build) in enumerate(builders):
            rng = random.Random(1000 * ci + bi)
            screens["%s_%d" % (label, ci)] = make_screen(canvas, build(rng, canvas, Namer()))
        for seed in range(6):
            screens["random%d_%d" % (seed, ci)] = make_screen(
                canvas, random_forest(5000 + 100 * ci + seed))
        # Random trees whose rectangles do not cross, for the pixel checks:
        # the first seeds from a fixed start that give such a tree.
        seed = 9000 + 1000 * ci
        for index in range(4):
            while True:
                screen = make_screen(canvas, random_forest(seed))
                seed += 1
                if screen["drawable"]:
                    break
            screens["drawnrandom%d_%d" % (index, ci)] = screen
    for name, screen in screens.items():
        with open(os.path.join(outdir, name + ".json"), "w", encoding="utf-8") as f:
            json.dump(screen, f, indent=1)
    print(len(screens))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
