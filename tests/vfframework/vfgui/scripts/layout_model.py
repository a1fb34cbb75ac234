#!/usr/bin/python3
"""Independent model of the GUI element layout, written from the layout rules
alone (no engine code), for comparing the engine's rectangles and pixels.

Usage:
    layout_model.py SCREEN.json      read the screen from a file ("-": stdin)
    layout_model.py --self-test      check the model against the hand-worked
                                     cases below; prints "ok" and exits 0

Input: one JSON object

    {
      "halfHeight": 1.0,          # half the canvas height, canvas units
      "aspect": 1.25,             # canvas width / height
      "widthPixels": 640,         # target size in pixels
      "heightPixels": 512,
      "pointsPerPixelX": 0.75,    # typographic points per pixel
      "pointsPerPixelY": 0.75,
      "root": {
        "name": "root",
        "layout": [["left.rel", 10.0], ["width.abs", 0.4], ...],
        "children": [ { "name": ..., "layout": [...], "children": [...] } ]
      }
    }

Each "layout" entry is an XML attribute name and its value, turned into
(side, unit, value) by the model's own parse_layout_key, in list order.
"children" may be left out (no children). Every element has the default
actor, which changes nothing. The element given as "root" is the tree's root
(it takes its parent and clip rectangles from the canvas); all others are
children. Nothing is rotated. Every element is visible.

Output on stdout: one JSON object

    {
      "canvas": [left, top, right, bottom],   # the root's parent rectangle
      "unitsPerPixel": [ux, uy],
      "elements": [ ...one per element, depth-first pre-order
                    (an element, then its children in list order)... ]
    }

where each element is

    {
      "name": str,
      "rect": [left, top, right, bottom],   # canvas units, y up (top > bottom)
      "halfSize": [hx, hy],
      "centre": [cx, cy],
      "halfSizePixels": [px, py],
      "screenAnchor": [ax, ay],             # bottom-left corner from the canvas's
                                            # top-left, x right, y down
      "parentRect": [left, top, right, bottom],
      "kept": bool,                         # true: layout refused (see below)
      "drawn": bool,                        # false: culled with its subtree
      "pixelRectExact": [x0, y0, x1, y1],   # framebuffer pixel coordinates
                                            # (origin bottom-left, pixel edges)
      "pixelRect": [x0, y0, x1, y1]         # integer pixels, x0 <= x < x1 and
                                            # y0 <= y < y1: the pixels whose
                                            # centres lie inside the rectangle,
                                            # clamped to the target
    }

The pixel rectangles assume the screen is drawn into a full-window viewport
of widthPixels x heightPixels with an orthographic view-projection that maps
the canvas (x from -halfHeight*aspect to +halfHeight*aspect, y from
-halfHeight to +halfHeight) onto the whole viewport. An element that is not
"drawn" covers no pixels (a drawing test expects none of its colour), and
later elements in pre-order draw over earlier ones.

Culling uses the clip rectangle every element inherits from the root (the
canvas): an element is culled, with all its children, when on either axis
|clip centre - centre| > clip half extent + half size (strictly: touching
rectangles are still drawn).

Refused layouts. The layout divides by the pixel sizes, by pointsPerPixel and
by a constAspect value (and halfSizePixels by unitsPerPixel, which is 0 when
halfHeight or aspect is). When halfHeight, aspect, widthPixels, heightPixels,
pointsPerPixelX or pointsPerPixelY is 0 (or not finite), no element is laid
out; when an element has a constAspect value of 0 (or one that is not
finite), that element and its whole subtree are not laid out. Negative
values are not refused (they divide safely). Such elements
keep their previous layout (a warning is logged by the engine); the model has
no previous layout, so it reports the state of a freshly built element: zero
rectangle at the origin, unitsPerPixel (0.01, 0.01), "kept": true, "drawn":
true only if the zero-size rectangle lies inside the clip rectangle (it
covers no pixels anyway: pixelRect is empty).
"""
import json
import math
import sys

SIDE_NONE, LEFT, RIGHT, WIDTH, TOP, BOTTOM, HEIGHT, CONST_ASPECT, \
    CLEFT, CRIGHT, CBOTTOM, CTOP = range(12)
ABS, REL, PT = 0, 1, 2

# Tested in this order; the first prefix that matches gives the side.
_PREFIXES = [
    ("left.", LEFT), ("cleft.", CLEFT), ("right.", RIGHT), ("cright.", CRIGHT),
    ("top.", TOP), ("ctop.", CTOP), ("bottom.", BOTTOM), ("cbottom.", CBOTTOM),
    ("height.", HEIGHT), ("width.", WIDTH), ("constAspect.", CONST_ASPECT),
]

FRESH_UNITS_PER_PIXEL = 0.01


def parse_layout_key(name, value):
    """Attribute name and value -> (side, unit, value)."""
    side, unit_text = SIDE_NONE, name
    for prefix, s in _PREFIXES:
        if name.startswith(prefix):
            side, unit_text = s, name[len(prefix):]
            break
    unit = {"abs": ABS, "rel": REL, "pt": PT}.get(unit_text, ABS)
    if side == CONST_ASPECT:
        unit = ABS
    return (side, unit, float(value))


def _usable(v):
    return isinstance(v, (int, float)) and math.isfinite(v) and v != 0


def info_usable(info):
    return all(_usable(info[k]) for k in (
        "halfHeight", "aspect", "widthPixels", "heightPixels",
        "pointsPerPixelX", "pointsPerPixelY"))


def layout_rect(values, parent, info):
    """Passes 1-4 of the layout: the rectangle (left, top, right, bottom) of
    an element with layout values `values` inside `parent`."""
    hh, aspect = info["halfHeight"], info["aspect"]
    upp_x = 2.0 * aspect * hh / info["widthPixels"]
    upp_y = 2.0 * hh / info["heightPixels"]
    p_left, p_top, p_right, p_bottom = parent

    def dx(unit, v):
        if unit == REL:
            return (p_right - p_left) * v * 0.01
        if unit == PT:
            return v / info["pointsPerPixelX"] * upp_x
        return v

    def dy(unit, v):
        if unit == REL:
            return (p_top - p_bottom) * v * 0.01
        if unit == PT:
            return v / info["pointsPerPixelY"] * upp_y
        return v

    x0 = x1 = y0 = y1 = 0.0
    fl = fr = ft = fb = False

    # Pass 1: edges.
    for side, unit, v in values:
        if side == LEFT:
            fl, x0 = True, p_left + dx(unit, v)
        elif side == RIGHT:
            fr, x1 = True, p_right - dx(unit, v)
        elif side == TOP:
            ft, y1 = True, p_top - dy(unit, v)
        elif side == BOTTOM:
            fb, y0 = True, p_bottom + dy(unit, v)

    # Pass 2: sizes.
    for side, unit, v in values:
        if side == WIDTH:
            w = dx(unit, v)
            if fl and not fr:
                x1, fr = x0 + w, True
            elif fr and not fl:
                x0, fl = x1 - w, True
            elif not fl and not fr:
                x0 = p_left
                x1 = x0 + w
                fl = fr = True
        elif side == HEIGHT:
            h = dy(unit, v)
            if ft and not fb:
                y0, fb = y1 - h, True
            elif fb and not ft:
                y1, ft = y0 + h, True
            elif not ft and not fb:
                y1 = p_top
                y0 = y1 - h
                ft = fb = True

    # Pass 3: constant aspect; the flags stay as they are.
    for side, unit, a in values:
        if side != CONST_ASPECT:
            continue
        if ft != fb:
            if ft:
                y0 = y1 - (x1 - x0) / a
            else:
                y1 = y0 + (x1 - x0) / a
        else:
            if fl and not fr:
                x1 = x0 + (y1 - y0) * a
            elif fr and not fl:
                x0 = x1 - (y1 - y0) * a
            elif not fl and not fr:
                x0 = 0.0
                x1 = (y1 - y0) * a

    # Pass 4: centres move the rectangle and keep its size.
    for side, unit, v in values:
        w, h = x1 - x0, y1 - y0
        if side == CLEFT:
            c = p_left + dx(unit, v)
            x0 = c - w / 2
            x1 = x0 + w
        elif side == CRIGHT:
            c = p_right - dx(unit, v)
            x1 = c + w / 2
            x0 = x1 - w
        elif side == CBOTTOM:
            c = p_bottom + dy(unit, v)
            y0 = c - h / 2
            y1 = y0 + h
        elif side == CTOP:
            c = p_top - dy(unit, v)
            y1 = c + h / 2
            y0 = y1 - h

    return (x0, y1, x1, y0)


def _outside(clip, centre, half):
    ccx = (clip[0] + clip[2]) / 2
    ccy = (clip[1] + clip[3]) / 2
    chx = (clip[2] - clip[0]) / 2
    chy = (clip[1] - clip[3]) / 2
    return (abs(ccx - centre[0]) > chx + half[0]
            or abs(ccy - centre[1]) > chy + half[1])


def _pixel_rects(rect, info):
    hh, aspect = info["halfHeight"], info["aspect"]
    wp, hp = info["widthPixels"], info["heightPixels"]
    left, top, right, bottom = rect
    ex0 = (left + hh * aspect) / (2 * hh * aspect) * wp
    ex1 = (right + hh * aspect) / (2 * hh * aspect) * wp
    ey0 = (bottom + hh) / (2 * hh) * hp
    ey1 = (top + hh) / (2 * hh) * hp

    def span(a, b, n):
        # Pixel i is covered when its centre i + 0.5 lies in [a, b).
        i0 = max(0, min(n, math.ceil(a - 0.5)))
        i1 = max(0, min(n, math.ceil(b - 0.5)))
        return i0, max(i0, i1)

    x0, x1 = span(ex0, ex1, wp)
    y0, y1 = span(ey0, ey1, hp)
    return [ex0, ey0, ex1, ey1], [x0, y0, x1, y1]


def model(screen):
    info = {k: screen[k] for k in (
        "halfHeight", "aspect", "widthPixels", "heightPixels",
        "pointsPerPixelX", "pointsPerPixelY")}
    usable = info_usable(info)
    out = []

    if usable:
        hh, aspect = info["halfHeight"], info["aspect"]
        canvas = (-hh * aspect, hh, hh * aspect, -hh)
        upp = [2.0 * aspect * hh / info["widthPixels"],
               2.0 * hh / info["heightPixels"]]
    else:
        canvas = (0.0, 0.0, 0.0, 0.0)
        upp = [FRESH_UNITS_PER_PIXEL, FRESH_UNITS_PER_PIXEL]
    clip = canvas

    def fresh(node, parent_drawn):
        centre, half = (0.0, 0.0), (0.0, 0.0)
        drawn = parent_drawn and not _outside(clip, centre, half)
        out.append({
            "name": node.get("name", ""),
            "rect": [0.0, 0.0, 0.0, 0.0],
            "halfSize": [0.0, 0.0],
            "centre": [0.0, 0.0],
            "halfSizePixels": [0.0, 0.0],
            "screenAnchor": [0.0, 0.0],
            "parentRect": [0.0, 0.0, 0.0, 0.0],
            "kept": True,
            "drawn": drawn,
            "pixelRectExact": [0.0, 0.0, 0.0, 0.0],
            "pixelRect": [0, 0, 0, 0],
        })
        for child in node.get("children", []):
            fresh(child, drawn)

    def visit(node, parent, parent_drawn):
        values = [parse_layout_key(k, v) for k, v in node.get("layout", [])]
        if any(s == CONST_ASPECT and not (math.isfinite(v) and v != 0)
               for s, _, v in values):
            fresh(node, parent_drawn)
            return
        rect = layout_rect(values, parent, info)
        left, top, right, bottom = rect
        half = ((right - left) / 2, (top - bottom) / 2)
        centre = ((left + right) / 2, (top + bottom) / 2)
        hh, aspect = info["halfHeight"], info["aspect"]
        drawn = parent_drawn and not _outside(clip, centre, half)
        exact, pixels = _pixel_rects(rect, info)
        if not drawn:
            pixels = [0, 0, 0, 0]
        out.append({
            "name": node.get("name", ""),
            "rect": [left, top, right, bottom],
            "halfSize": list(half),
            "centre": list(centre),
            "halfSizePixels": [half[0] / upp[0], half[1] / upp[1]],
            "screenAnchor": [left + hh * aspect, hh - bottom],
            "parentRect": list(parent),
            "kept": False,
            "drawn": drawn,
            "pixelRectExact": exact,
            "pixelRect": pixels,
        })
        for child in node.get("children", []):
            visit(child, rect, drawn)

    if usable:
        visit(screen["root"], canvas, True)
    else:
        fresh(screen["root"], True)
    return {"canvas": list(canvas), "unitsPerPixel": upp, "elements": out}


# ---------------------------------------------------------------- self-test

def _screen(layout, children=(), **info):
    s = {"halfHeight": 1.0, "aspect": 1.0, "widthPixels": 1000,
         "heightPixels": 1000, "pointsPerPixelX": 1.0, "pointsPerPixelY": 1.0}
    s.update(info)
    s["root"] = {"name": "root", "layout": layout, "children": list(children)}
    return s


def _full_root():
    return [["top.abs", 0], ["left.abs", 0], ["right.abs", 0],
            ["bottom.abs", 0]]


def _close(a, b, tol=1e-9):
    return len(a) == len(b) and all(abs(x - y) <= tol for x, y in zip(a, b))


def self_test():
    failures = []

    def check(what, got, want, tol=1e-9):
        if not _close(got, want, tol):
            failures.append("%s: got %r, want %r" % (what, got, want))

    def child(layout, name="c", children=()):
        return {"name": name, "layout": layout, "children": list(children)}

    def el(result, name):
        return next(e for e in result["elements"] if e["name"] == name)

    # The key parser: sides, units, unknown names and suffixes.
    for key, want in [
            ("left.abs", (LEFT, ABS)), ("left.rel", (LEFT, REL)),
            ("left.pt", (LEFT, PT)), ("left.px", (LEFT, ABS)),
            ("left.", (LEFT, ABS)), ("left.relx", (LEFT, ABS)),
            ("cleft.rel", (CLEFT, REL)), ("right.pt", (RIGHT, PT)),
            ("cright.abs", (CRIGHT, ABS)), ("top.rel", (TOP, REL)),
            ("ctop.pt", (CTOP, PT)), ("bottom.abs", (BOTTOM, ABS)),
            ("cbottom.rel", (CBOTTOM, REL)), ("height.pt", (HEIGHT, PT)),
            ("width.rel", (WIDTH, REL)), ("constAspect.rel", (CONST_ASPECT, ABS)),
            ("constAspect.pt", (CONST_ASPECT, ABS)),
            ("colour", (SIDE_NONE, ABS)), ("rel", (SIDE_NONE, REL)),
            ("Left.abs", (SIDE_NONE, ABS)), ("left", (SIDE_NONE, ABS))]:
        side, unit, value = parse_layout_key(key, 2.5)
        if (side, unit) != want or value != 2.5:
            failures.append("parse %r: got %r" % (key, (side, unit, value)))

    # A root with the four edges at 0 fills the canvas exactly.
    r = model(_screen(_full_root(), aspect=1.6, widthPixels=800,
                      heightPixels=500))
    root = el(r, "root")
    check("root rect", root["rect"], [-1.6, 1.0, 1.6, -1.0])
    check("root anchor", root["screenAnchor"], [0.0, 2.0])
    check("root pixels", root["pixelRect"], [0, 0, 800, 500])
    check("root halfSizePixels", root["halfSizePixels"], [400.0, 250.0])

    # No horizontal value: zero width at the canvas origin (not the parent's
    # left edge); likewise vertically.
    r = model(_screen(_full_root(), [
        child([["top.abs", 0.1], ["height.abs", 0.2]], "nox"),
        child([["left.abs", 0.1], ["width.abs", 0.2]], "noy"),
        child([["colour", 3]], "none")], aspect=2.0))
    check("no x", [el(r, "nox")["rect"][0], el(r, "nox")["rect"][2]], [0, 0])
    check("no y", [el(r, "noy")["rect"][1], el(r, "noy")["rect"][3]], [0, 0])
    check("no values", el(r, "none")["rect"], [0, 0, 0, 0])
    if el(r, "none")["pixelRect"][2] != el(r, "none")["pixelRect"][0]:
        failures.append("zero-width element covers pixels")

    # left 0.1 abs with width 50 rel inside a parent from -1 to 1.
    r = model(_screen(_full_root(), [child([["left.abs", 0.1],
                                            ["width.rel", 50]])]))
    check("left+width", [el(r, "c")["rect"][0], el(r, "c")["rect"][2]],
          [-0.9, 0.1])

    # top 10 pt with pointsPerPixelY 0.75 and unitsPerPixelY 0.002.
    r = model(_screen(_full_root(), [child([["top.pt", 10]])],
                      heightPixels=1000, pointsPerPixelY=0.75))
    check("top pt", [1.0 - el(r, "c")["rect"][1]], [10 / 0.75 * 0.002])
    check("top pt value", [1.0 - el(r, "c")["rect"][1]], [0.0267], 1e-4)

    # width 0.4 abs with cleft 50 rel centres on the parent's centre.
    r = model(_screen(_full_root(), [
        child([["left.rel", 20], ["right.abs", 0.1]], "p", [
            child([["width.abs", 0.4], ["cleft.rel", 50]])])]))
    p = el(r, "p")["rect"]
    c = el(r, "c")
    check("cleft centre", [c["centre"][0]], [(p[0] + p[2]) / 2])
    check("cleft width", [c["halfSize"][0]], [0.2])

    # height 0.2 abs with constAspect 2 and no horizontal value.
    r = model(_screen(_full_root(), [child([["height.abs", 0.2],
                                            ["constAspect.abs", 2]])]))
    check("constAspect x", [el(r, "c")["rect"][0], el(r, "c")["rect"][2]],
          [0.0, 0.4])
    # constAspect with exactly one vertical edge sets the height from width.
    r = model(_screen(_full_root(), [
        child([["left.abs", 0.5], ["width.abs", 0.6], ["top.abs", 0.2],
               ["constAspect.abs", 3]], "t"),
        child([["left.abs", 0.5], ["width.abs", 0.6], ["bottom.abs", 0.2],
               ["constAspect.abs", 3]], "b"),
        child([["right.abs", 0.5], ["top.abs", 0.1], ["bottom.abs", 0.3],
               ["constAspect.abs", 0.5]], "r")]))
    check("aspect top", el(r, "t")["rect"], [-0.5, 0.8, 0.1, 0.6])
    check("aspect bottom", el(r, "b")["rect"], [-0.5, -0.6, 0.1, -0.8])
    check("aspect right", el(r, "r")["rect"], [-0.3, 0.9, 0.5, -0.7])

    # Unknown side ignored; unknown unit read as abs.
    r = model(_screen(_full_root(), [
        child([["margin.rel", 30], ["left.px", 0.25], ["width.abs", 0.5]])]))
    check("unknown", [el(r, "c")["rect"][0], el(r, "c")["rect"][2]],
          [-0.75, -0.25])

    # The later of two left values wins; a width after both edges is ignored.
    r = model(_screen(_full_root(), [
        child([["left.abs", 0.1], ["left.abs", 0.3], ["width.abs", 0.2]], "a"),
        child([["left.abs", 0.1], ["right.abs", 0.1], ["width.abs", 0.2]],
              "b")]))
    check("two lefts", [el(r, "a")["rect"][0], el(r, "a")["rect"][2]],
          [-0.7, -0.5])
    check("width after edges", [el(r, "b")["rect"][0], el(r, "b")["rect"][2]],
          [-0.9, 0.9])

    # Culling: touching the clip rectangle draws, fully outside does not,
    # and a culled element takes its children with it.
    r = model(_screen(_full_root(), [
        child([["left.abs", 2.0], ["width.abs", 0.5], ["top.abs", 0],
               ["height.abs", 0.5]], "touch"),
        child([["left.abs", 2.01], ["width.abs", 0.5], ["top.abs", 0],
               ["height.abs", 0.5]], "out", [
            child([["left.rel", -500], ["width.abs", 0.1]], "kid")])]))
    if not el(r, "touch")["drawn"]:
        failures.append("touching element culled")
    if el(r, "out")["drawn"] or el(r, "kid")["drawn"]:
        failures.append("outside element or its child drawn")

    # Nesting: rel values refer to the parent's rectangle, not the canvas.
    r = model(_screen(_full_root(), [
        child([["left.rel", 50], ["right.abs", 0], ["top.rel", 50],
               ["bottom.abs", 0]], "q", [
            child([["left.rel", 50], ["width.rel", 25], ["bottom.rel", 10],
                   ["height.pt", 20]], "k")])],
        widthPixels=200, heightPixels=100, pointsPerPixelY=0.5))
    k = el(r, "k")
    check("nested x", [k["rect"][0], k["rect"][2]], [0.5, 0.75])
    check("nested y", [k["rect"][3], k["rect"][1]],
          [-1.0 + 0.1, -1.0 + 0.1 + 20 / 0.5 * 0.02])
    check("nested parentRect", k["parentRect"], [0.0, 0.0, 1.0, -1.0])
    check("nested pixels", k["pixelRect"], [150, 5, 175, 45])
    check("nested anchor", k["screenAnchor"], [1.5, 1.9])
    check("nested halfSizePixels", k["halfSizePixels"], [12.5, 20.0])

    # Refused layouts keep the fresh state.
    for bad in ({"widthPixels": 0}, {"heightPixels": 0},
                {"pointsPerPixelX": 0.0}, {"pointsPerPixelY": 0.0},
                {"aspect": 0.0}, {"halfHeight": 0.0}):
        r = model(_screen(_full_root(), [child([["left.abs", 0.1]])], **bad))
        if not all(e["kept"] and e["rect"] == [0, 0, 0, 0]
                   for e in r["elements"]):
            failures.append("degenerate info %r laid out" % bad)
    r = model(_screen(_full_root(), [
        child([["height.abs", 0.2], ["top.abs", 0], ["constAspect.abs", 0]],
              "z", [child([["left.abs", 0.1]], "zk")]),
        child([["left.abs", 0.1]], "fine")]))
    if not (el(r, "z")["kept"] and el(r, "zk")["kept"]
            and not el(r, "fine")["kept"]):
        failures.append("constAspect 0 not refused for its subtree only")

    for f in failures:
        print("FAIL", f)
    if failures:
        return 1
    print("ok")
    return 0


def main(argv):
    if len(argv) == 2 and argv[1] == "--self-test":
        return self_test()
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    if argv[1] == "-":
        screen = json.load(sys.stdin)
    else:
        with open(argv[1], encoding="utf-8") as f:
            screen = json.load(f)
    json.dump(model(screen), sys.stdout, indent=1)
    sys.stdout.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
