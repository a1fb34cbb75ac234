#!/usr/bin/python3
"""Where the tool list puts each tool of the catalogue, written from the
placement rule alone, and the controller pose a panel grab hands the tool's
object mover, with numpy.

Usage:
    tool_list_model.py MANIFEST.json

Manifest of the tool list (the C++ test writes it after building the list):

    {"kind": "list",
     "template": "/abs/ToolList.xml",      # its "ToolButtomTemplate" gives
                                           # the layout values' order and the
                                           # label's own bottom value
     "torch": false,
     "tools": [["CountingTool", "Counting points"], ...],  # catalogue order,
                                           # (name, display name)
     "buttons": [{"name": ..., "argument": ..., "action": ...,
                  "layout": [[side, value], ...],          # the button's
                  "label": ..., "labelBottom": value}, ...]}

Placement rule: every name counts for its index i (also the skipped ones);
the column g runs 0 for i 0-1, 1 for 2-6, 2 for 7-13, 3 for 14-16 and 4 from
17 on, and the place c counts the buttons shown in that column so far.
Without torch mode "BlockSelectorTool" and "AutoTrackingTool" are left out.
Index 24 sits at (-125, 65); every other button's third and fourth layout
values are g * 211 + 85 and c * 129 + 65. At indices 12, 18, 19, 22 and 23
the spaces of the display name become line breaks, and a name that is then
exactly "Auto\\nSegment" has its label's bottom at -15 points.

Manifest of a grab: {"kind": "grab", "position": [x, y, z],
"orientation": 16 numbers (column-major), "worldAngle": radians about +Z,
"worldTranslation": [x, y, z], "pose": 16 numbers (column-major)}. The pose
must be T(M p + t) * M * R.

Manifest of a picture of the list (view 8 read back): {"kind": "picture",
"picture": "/abs/view8.png", "top": the list window's top edge in pixels,
"torch": ..., "tools": [...]} (72 dots per inch: a point is a pixel). Each
shown button whose rectangle (120 x 118 points around the place the rule
gives) lies inside the picture must show its display name's words, read by
tesseract from the part of that rectangle below the icon, enlarged five
times (a word of four letters or more may have one letter wrong, missing or
extra); "OK read<k>" per button.

Manifest of words on a panel: {"kind": "words", "picture": "/abs/view.png",
"boxes": {"case": [x0, y0, x1, y1, "text"], ...}} (pixels from the top-left,
as the screen harness places the elements): each box, enlarged twice,
must show the text's words to tesseract. The harness reads a whole view at
once with adaptive thresholding, which loses short words spread along one
row; a box at a time reads them.

Output: "OK <case>" or "FAIL <case>: <reason>" per button (named by its
position in the list) and one "OK count" / "OK pose" line.
"""
import json
import math
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

import numpy as np

SKIPPED_WITHOUT_TORCH = ("BlockSelectorTool", "AutoTrackingTool")
BREAKING = (12, 18, 19, 22, 23)
TOLERANCE = 1e-4


def column(index):
    if index >= 17:
        return 4
    if index >= 14:
        return 3
    if index > 6:
        return 2
    if index > 1:
        return 1
    return 0


def expected_buttons(tools, torch):
    shown = []
    places = {}
    for index, (name, display) in enumerate(tools):
        if not torch and name in SKIPPED_WITHOUT_TORCH:
            continue
        g = column(index)
        label = display.replace(" ", "\n") if index in BREAKING else display
        if index == 24:
            across, down = -125.0, 65.0
        else:
            c = places.get(g, 0)
            places[g] = c + 1
            across, down = g * 211.0 + 85.0, c * 129.0 + 65.0
        shown.append({"name": display, "argument": name, "label": label, "across": across, "down": down,
                      "moved": label == "Auto\nSegment"})
    return shown


def template_layout(path):
    root = ET.parse(path).getroot()
    for node in root.iter("element"):
        if node.get("name") == "ToolButtomTemplate":
            button = [k for k in node.find("position").attrib]
            values = [float(v) for v in node.find("position").attrib.values()]
            for child in node.iter("element"):
                if child.get("name") == "ToolButtomLabel":
                    position = child.find("position").attrib
                    bottom = [float(v) for k, v in position.items() if k.split(".")[0] == "bottom"][0]
                    return button, values, bottom
    raise SystemExit("FAIL manifest: no ToolButtomTemplate with a ToolButtomLabel in " + path)


def check_list(manifest):
    keys, values, bottom = template_layout(manifest["template"])
    want = expected_buttons(manifest["tools"], manifest["torch"])
    got = manifest["buttons"]
    if len(got) != len(want):
        print("FAIL count: %d buttons, the rule gives %d" % (len(got), len(want)))
    else:
        print("OK count")
    for k, (w, g) in enumerate(zip(want, got)):
        problems = []
        for field in ("name", "argument", "label"):
            if g[field] != w[field]:
                problems.append("%s %r, not %r" % (field, g[field], w[field]))
        if g["action"] != "tool_list_buttom_action":
            problems.append("action %r" % g["action"])
        layout = [v for _, v in g["layout"]]
        expect = list(values)
        expect[2], expect[3] = w["across"], w["down"]
        if len(layout) != len(expect) or any(abs(a - b) > TOLERANCE for a, b in zip(layout, expect)):
            problems.append("layout %s, not %s (%s)" % (layout, expect, keys))
        want_bottom = -15.0 if w["moved"] else bottom
        if abs(g["labelBottom"] - want_bottom) > TOLERANCE:
            problems.append("label bottom %g, not %g" % (g["labelBottom"], want_bottom))
        case = "button%d" % k
        print(("FAIL %s: " % case + "; ".join(problems)) if problems else "OK " + case)


def check_grab(manifest):
    p = np.array(manifest["position"], dtype=np.float64)
    r = np.array(manifest["orientation"], dtype=np.float64).reshape(4, 4).T
    a = manifest["worldAngle"]
    m = np.eye(4)
    m[:2, :2] = [[math.cos(a), -math.sin(a)], [math.sin(a), math.cos(a)]]
    t = np.array(manifest["worldTranslation"], dtype=np.float64)
    placed = np.eye(4)
    placed[:3, 3] = m[:3, :3] @ p + t
    want = placed @ m @ r
    got = np.array(manifest["pose"], dtype=np.float64).reshape(4, 4).T
    error = np.abs(got - want).max()
    print("OK pose" if error < 1e-4 else "FAIL pose: off by %g\n%s\nnot\n%s" % (error, got, want))


BUTTON = (120.0, 118.0)


def read_button(picture, box, folder, scale=5):
    from PIL import Image
    crop = picture.crop(box).resize(((box[2] - box[0]) * scale, (box[3] - box[1]) * scale), Image.LANCZOS)
    path = os.path.join(folder, "button.png")
    crop.save(path)
    run = subprocess.run(["tesseract", path, "-", "--psm", "6"], capture_output=True, text=True)
    return [re.sub(r"[^0-9a-z]", "", w.lower()) for w in run.stdout.split()]


def near(word, read):
    """The word is among those read, allowing one wrong, missing or extra
    letter in words of four letters or more (small text on a dark ground)."""
    word = re.sub(r"[^0-9a-z]", "", word.lower())
    if not word or word in read:
        return True
    if len(word) < 4:
        return False
    for r in read:
        if abs(len(r) - len(word)) > 1:
            continue
        previous = list(range(len(r) + 1))
        for i, a in enumerate(word, 1):
            current = [i]
            for j, b in enumerate(r, 1):
                current.append(min(previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (a != b)))
            previous = current
        if previous[-1] <= 1:
            return True
    return False


def check_picture(manifest):
    from PIL import Image
    picture = Image.open(manifest["picture"]).convert("RGB")
    width, height = picture.size
    top = manifest["top"]
    with tempfile.TemporaryDirectory() as folder:
        for k, button in enumerate(expected_buttons(manifest["tools"], manifest["torch"])):
            cx, cy = button["across"], top + button["down"]
            box = (int(round(cx - BUTTON[0] / 2)), int(round(cy - BUTTON[1] / 2)),
                   int(round(cx + BUTTON[0] / 2)), int(round(cy + BUTTON[1] / 2)))
            if box[0] < 0 or box[1] < 0 or box[2] > width or box[3] > height:
                continue
            # The name's part of the button, below its icon.
            box = (box[0], box[1] + 56, box[2], box[3])
            if box[0] < 0 or box[1] < 0 or box[2] > width or box[3] > height:
                continue
            read = read_button(picture, box, folder)
            missing = [w for w in button["label"].split() if not near(w, read)]
            print("OK read%d" % k if not missing else "FAIL read%d: %r not read in %r; read %r" % (
                k, missing, box, read))


def check_words(manifest):
    from PIL import Image
    picture = Image.open(manifest["picture"]).convert("RGB")
    with tempfile.TemporaryDirectory() as folder:
        for case, (x0, y0, x1, y1, text) in sorted(manifest["boxes"].items()):
            read = read_button(picture, (int(x0), int(y0), int(x1), int(y1)), folder, scale=2)
            missing = [w for w in text.split() if not near(w, read)]
            print("OK %s" % case if not missing else "FAIL %s: %r not read in %r; read %r" % (
                case, missing, (x0, y0, x1, y1), read))


def main():
    manifest = json.load(open(sys.argv[1], encoding="utf-8"))
    if manifest["kind"] == "list":
        check_list(manifest)
    elif manifest["kind"] == "picture":
        check_picture(manifest)
    elif manifest["kind"] == "words":
        check_words(manifest)
    else:
        check_grab(manifest)


if __name__ == "__main__":
    main()
