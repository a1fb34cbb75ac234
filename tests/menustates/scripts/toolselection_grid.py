#!/usr/bin/python3
"""Where the tool selection menu puts each tool of the catalogue, from the
screen's XML (xml.etree) and the catalogue alone, and what the drawn menu
must show there.

Usage:
    toolselection_grid.py MANIFEST.json

Rule: the catalogue's tools but "ToolSelector", by ascending order, equal
orders by name; the k-th (from 0) is a copy of "ToolButtomTemplate" whose
third layout value becomes (k div 8) * s * 1.2 and whose
fourth becomes (k mod 8) * s, s being the template's first layout value
plus its last (layout values in the XML's attribute order). The copy is
named after the display name, its action is "toolbuttom_action", its
argument the tool's name and its "ToolButtomLabel" the display name.

Manifest of the grid: {"kind": "grid", "template": "/abs/Toolbar.xml",
"catalogue": [[name, display name, order], ...], "buttons": [{"name",
"argument", "action", "label", "layout": [[side, unit, value], ...]}, ...]}.

Manifest of a picture (view 0 read back): {"kind": "picture", "template":
..., "picture": "/abs/view0.png", "pointsPerPixel": [x, y], "catalogue":
[...], "right": tool in the right hand, "left": tool in the left hand,
"unavailable": [display names], "colours": "/abs/_ColorVariables.xml"}.
"ToolList" spans "width.pt" around the view's middle ("cleft.rel"
50) from "top.pt" down; the template's third and fourth values are its top
and left in points inside it. Each tool's display name must be read by
tesseract under its icon, in the label's height plus a margin for the
descenders and half the gap on either side. Each icon (white texels) must
show its tint as the commonest colour of its box after the background's:
"AccentBrightSolid" for a tool in a hand, else 0.3 of white for an
unavailable tool and 0.7 otherwise (sRGB, within 6 per channel); "R" must
show ink right of the icon's top exactly for the right hand's tool, "L" left
of it for the left hand's.

Output: "OK <case>" or "FAIL <case>: <reason>" per button ("button<k>" or
"read<k>"), and "OK count" or "FAIL count".
"""
import json
import os
import sys
import tempfile
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tool_list_model import near, read_button  # noqa: E402

SIDES = {"left": 1, "right": 2, "width": 3, "top": 4, "bottom": 5, "height": 6, "constAspect": 7,
         "cleft": 8, "cright": 9, "cbottom": 10, "ctop": 11}
UNITS = {"abs": 0, "rel": 1, "pt": 2}


def element(root, name):
    for node in root.iter("element"):
        if node.get("name") == name:
            return node
    raise SystemExit("FAIL count: the screen has no element %r" % name)


def position(node):
    """[(side, unit, value)] in the XML's attribute order."""
    values = []
    for key, value in node.find("position").attrib.items():
        side, _, unit = key.partition(".")
        values.append((SIDES[side], UNITS.get(unit, 0), float(value)))
    return values


def expected(template, catalogue):
    root = ET.parse(template).getroot()
    values = position(element(root, "ToolButtomTemplate"))
    step = values[0][2] + values[-1][2]
    tools = sorted((t for t in catalogue if t[0] != "ToolSelector"), key=lambda t: (t[2], t[0]))
    buttons = []
    for k, (name, display, _) in enumerate(tools):
        layout = [list(v) for v in values]
        layout[2][2] = (k // 8) * step * 1.2
        layout[3][2] = (k % 8) * step
        buttons.append({"name": display, "argument": name, "action": "toolbuttom_action", "label": display,
                        "layout": layout})
    return root, values, buttons


def check_grid(manifest):
    _, _, want = expected(manifest["template"], manifest["catalogue"])
    got = manifest["buttons"]
    for k, (w, g) in enumerate(zip(want, got)):
        problems = []
        for key in ("name", "argument", "action", "label"):
            if w[key] != g[key]:
                problems.append("%s %r, not %r" % (key, g[key], w[key]))
        if len(w["layout"]) != len(g["layout"]):
            problems.append("%d layout values, not %d" % (len(g["layout"]), len(w["layout"])))
        for i, (a, b) in enumerate(zip(w["layout"], g["layout"])):
            if a[0] != b[0] or a[1] != b[1] or abs(a[2] - b[2]) > 1e-3:
                problems.append("layout value %d is %r, not %r" % (i, b, a))
        print("OK button%d" % k if not problems else "FAIL button%d: %s" % (k, "; ".join(problems)))
    print("OK count" if len(want) == len(got) else "FAIL count: %d buttons, not %d" % (len(got), len(want)))


def check_picture(manifest):
    from PIL import Image
    root, values, want = expected(manifest["template"], manifest["catalogue"])
    picture = Image.open(manifest["picture"]).convert("RGB")
    width, height = picture.size
    px, py = manifest["pointsPerPixel"]
    listing = element(root, "ToolList").find("position").attrib
    assert float(listing["cleft.rel"]) == 50.0, "the model places a list centred on the view"
    list_left = width / 2.0 - float(listing["width.pt"]) / 2.0 / px
    list_top = float(listing["top.pt"]) / py
    sizes = {side: value for side, _, value in values}
    button_w, button_h = sizes[SIDES["width"]], sizes[SIDES["height"]]
    gap = values[-1][2]
    label = element(element(root, "ToolButtomTemplate"), "ToolButtomLabel").find("position").attrib
    label_h = float(label["height.pt"])
    read_count = 0
    with tempfile.TemporaryDirectory() as folder:
        for k, button in enumerate(want):
            top = list_top + button["layout"][2][2] / py
            left = list_left + button["layout"][3][2] / px
            box = (int(round(left - gap / 2.0 / px)), int(round(top + button_h / py)),
                   int(round(left + (button_w + gap / 2.0) / px)), int(round(top + (button_h + label_h + 10) / py)))
            if box[0] < 0 or box[1] < 0 or box[2] > width or box[3] > height:
                print("FAIL read%d: the button's name at %r lies outside the %dx%d picture" % (k, box, width, height))
                continue
            read = read_button(picture, box, folder, scale=3)
            missing = [w for w in button["label"].split() if not near(w, read)]
            read_count += 1
            print("OK read%d" % k if not missing else "FAIL read%d: %r not read in %r; read %r" % (
                k, missing, box, read))
    print("OK count" if read_count == len(want) else "FAIL count: %d of %d read" % (read_count, len(want)))
    if "colours" in manifest:
        check_tints(manifest, picture, want, list_left, list_top, (px, py), (button_w, button_h))


def theme_colour(path, name):
    for node in ET.parse(path).getroot().iter("color"):
        if node.get("name") == name:
            return [int(v) for v in node.get("value").split(",")][:3]
    raise SystemExit("FAIL tints: no colour %r in %s" % (name, path))


def ink(picture, box, background):
    """Pixels of the box far from the background colour."""
    x0, y0, x1, y1 = [int(round(v)) for v in box]
    pixels = (picture.getpixel((x, y)) for y in range(y0, y1) for x in range(x0, x1))
    return [p for p in pixels if sum(abs(a - b) for a, b in zip(p, background)) > 60]


def check_tints(manifest, picture, want, list_left, list_top, ppp, size):
    from collections import Counter
    accent = theme_colour(manifest["colours"], "AccentBrightSolid")
    background = Counter(picture.getpixel((x, y)) for x in range(0, 40) for y in range(300, 340)).most_common(1)[0][0]
    for k, button in enumerate(want):
        top = list_top + button["layout"][2][2] / ppp[1]
        left = list_left + button["layout"][3][2] / ppp[0]
        right_edge = left + size[0] / ppp[0]
        in_right = button["argument"] == manifest["right"]
        in_left = button["argument"] == manifest["left"]
        if in_right or in_left:
            tint = accent
        else:
            grey = 0.3 if button["name"] in manifest["unavailable"] else 0.7
            tint = [grey * 255.0] * 3
        problems = []
        icon = ink(picture, (left, top, right_edge, top + size[1] / ppp[1]), background)
        seen = Counter(icon).most_common(1)[0][0] if icon else None
        if seen is None or any(abs(a - b) > 6 for a, b in zip(seen, tint)):
            problems.append("icon tint %r, not %r" % (seen, [round(t) for t in tint]))
        # The gap holds this button's "R" and the next one's "L": each box takes
        # its own half.
        marks = {"R": (right_edge + 1, top - 4, right_edge + 19, top + 26, in_right),
                 "L": (left - 21, top - 4, left - 3, top + 26, in_left)}
        for mark, (x0, y0, x1, y1, shown) in sorted(marks.items()):
            count = len(ink(picture, (x0, y0, x1, y1), background))
            if (count > 15) != shown:
                problems.append("%s %s (%d ink pixels)" % (mark, "missing" if shown else "shown", count))
        print("OK tint%d" % k if not problems else "FAIL tint%d (%s): %s" % (k, button["name"], "; ".join(problems)))


def main():
    manifest = json.load(open(sys.argv[1], encoding="utf-8"))
    if manifest["kind"] == "grid":
        check_grid(manifest)
    else:
        check_picture(manifest)


if __name__ == "__main__":
    main()
