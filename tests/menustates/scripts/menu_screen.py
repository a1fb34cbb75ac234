#!/usr/bin/python3
"""Where a menu screen's elements land on a view, and whether the view's
picture shows them there: written from the menu XML, the colour theme and
the font styles alone, with the GUI layout model and the FreeType text model
of the framework's tests as oracles, and tesseract reading the large views.

Usage:
    menu_screen.py MANIFEST.json

Manifest (written by the C++ test after it has drawn the view):

    {
      "menu": "/abs/WristMenu.xml",          # the screen's GUI XML
      "colours": "/abs/_ColorVariables.xml",
      "fonts": "/abs/fonts.xml",
      "picture": "/abs/view.png",            # the view's target, top row first;
                                             # left out: rectangles only
      "surface": {"width": 175, "height": 50, "aspect": 3.5,
                  "pointsPerPixel": [1, 1]},
      "clear": [0, 0, 0, 1],                 # glClearColor's values
      "srgb": false,                         # the target stores sRGB (drawn
                                             # with GL_FRAMEBUFFER_SRGB on)
      "layout":  {"Name": [["width.pt", 20], ...]},  # values the menu added in
                                             # code, after the XML's own
      "removed": ["Checkbox3", ...],         # taken out of the tree in code
      "hidden":  ["Label2", ...],            # m_visible false in code
      "colour":  {"Checkbox0": [255, 0, 0, 255]},    # proxy colours set in
                                             # code (the sRGB bytes given to
                                             # the proxy); for a textured
                                             # element, texel times tint
      "text":    {"Label0": "Red"},          # label texts set in code
      "textColour": {"Label0": [255, 255, 255, 255]},
      "sample":  {"Checkbox0": [0.12, 0.5]}, # where to read an element's
                                             # colour, as fractions of its
                                             # rectangle from the top-left
                                             # (default the centre)
      "check": ["Checkbox0", "Label0", ...]  # the elements to check
    }

Output, one line each:
    RECT <name> x0 y0 x1 y1     every named element that is drawn, integer
                                pixels from the picture's top-left corner,
                                x0 <= x < x1, y0 <= y < y1
    OK <name>                   an element of "check" that passed
    FAIL <name>: <reason>       one that did not (or the manifest's fault)

Checks per element:
  - panels (an element with an untextured panel or check-box proxy): the
    colour it and everything drawn over it give (blended over what is under
    it, source alpha) fills its rectangle up to each edge within one pixel,
    read on the lines through the centre; and at its sample point. Theme
    colours are sRGB and reach the program linearised (raised to 2.2): a
    plain target stores and blends those values, an sRGB one blends in
    linear light and stores the sRGB encoding;
  - textured elements: the manifest's colour at the sample point;
  - labels: the text's place comes from the FreeType model of the text
    engine (a label's text stands on its rectangle's bottom-left corner,
    moved by its alignment). On views at least 300 pixels high, every word
    of the text must be read by tesseract inside that place: in one pass
    over the picture or, where that pass's page analysis loses it, in the
    place cut out on its own (read_boxes.py); on smaller views the label's ink must be the model's
    ink (at most 6 % of the pixels of either differ).
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(TESTS, "vfframework", "vfgui", "scripts"))
import layout_model  # noqa: E402
import read_boxes  # noqa: E402

TEXT_ORACLE = os.path.join(TESTS, "vfframework", "scripts", "text_oracle.py")
FONT_DIR = "/usr/share/fonts/truetype/dejavu"
FACE_SLOTS = ("styleNone", "styleBold", "styleItalic", "styleBoldItalic")

# The loader's alignment keywords (align0 and align1).
ALIGN = {"TOP": 1, "BOTTOM": 2, "VCENTER": 4, "LEFT": 8, "RIGHT": 16, "HCENTER": 32}
DEFAULT_ALIGN = 2 | 16

PANEL_SHADERS = ("guiPanel", "guiCheckBox")
TEXTURED_SHADERS = ("guiTexturedPanel",)
DRAWN_CLASSES = ("Static", "Button", "CheckBox")

COLOUR_TOLERANCE = 4        # levels per channel
OCR_MIN_HEIGHT = 300        # views this high are read by tesseract
INK_LEVEL = 40              # text this close to its background is not checked
INK_MISMATCH = 0.06         # of the ink pixels of either side


def fail(message):
    print("FAIL manifest: " + message)
    sys.exit(1)


def read_colours(path):
    colours = {}
    for node in ET.parse(path).getroot().iter("color"):
        parts = [p.strip() for p in node.get("value", "").split(",")]
        if len(parts) == 4:
            colours[node.get("name")] = [int(float(p)) for p in parts]
    return colours


def read_fonts(path):
    """Style list (name, height, stroke, shadow) in file order, and the
    typeface's four files."""
    text = open(path, encoding="utf-8").read()
    # Two top-level elements side by side: not one XML document.
    root = ET.fromstring("<root>" + text[text.index("<typefaces>"):] + "</root>")
    face = root.find("typefaces/typeface")
    files = [os.path.join(FONT_DIR, face.find(slot).get("value")) if face.find(slot) is not None else ""
             for slot in FACE_SLOTS]
    styles = [[s.get("name")] + [int(s.find(k).get("value")) for k in ("height", "stroke", "shadow")]
              for s in root.findall("styles/style")]
    return styles, files


def colour_of(text, colours):
    """A proxy colour attribute as the loader reads it: "$Name" or four
    whole numbers; None when it names no variable."""
    if text is None:
        return None
    if text.startswith("$"):
        return colours.get(text[1:])
    parts = text.split(",")
    if len(parts) != 4:
        return None
    return [int(re.match(r"\s*[+-]?\d*", p).group(0).strip() or 0) % 256 for p in parts]


class Node:
    def __init__(self, xml, manifest, is_root):
        self.name = xml.get("name", "")
        self.cls = xml.get("class", "")
        self.xml = xml
        position = xml.find("position")
        self.layout = [[k, float(v)] for k, v in (position.attrib.items() if position is not None else [])]
        self.layout += manifest.get("layout", {}).get(self.name, [])
        if is_root:
            # The loader makes the root fill the canvas after its own values.
            self.layout += [["top.abs", 0], ["left.abs", 0], ["right.abs", 0], ["bottom.abs", 0]]
        gone = set(manifest.get("removed", [])) | set(manifest.get("hidden", []))
        self.children = [Node(c, manifest, False) for c in xml.findall("element") if c.get("name", "") not in gone]
        proxy = xml.find("proxy")
        self.shader = proxy.get("shader") if proxy is not None else None
        self.proxy_colour = proxy.get("color") if proxy is not None else None

    def model_input(self):
        return {"name": self.name, "layout": self.layout, "children": [c.model_input() for c in self.children]}

    def walk(self):
        yield self
        for c in self.children:
            yield from c.walk()


def load_tree(manifest):
    document = ET.parse(manifest["menu"]).getroot()
    body = document.find("body")
    if body is None:
        fail("%s has no body element" % manifest["menu"])
    return Node(body, manifest, True)


def rectangles(tree, surface):
    screen = {
        "halfHeight": 1.0, "aspect": surface["aspect"],
        "widthPixels": surface["width"], "heightPixels": surface["height"],
        "pointsPerPixelX": surface["pointsPerPixel"][0], "pointsPerPixelY": surface["pointsPerPixel"][1],
        "root": tree.model_input(),
    }
    out = layout_model.model(screen)["elements"]
    nodes = list(tree.walk())
    height = surface["height"]
    placed = []
    for node, element in zip(nodes, out):
        x0, y0, x1, y1 = element["pixelRect"]
        # The model counts rows from the bottom; the picture from the top.
        placed.append((node, element, (x0, height - y1, x1, height - y0)))
    return placed


class Scene:
    """The drawn elements in drawing order (pre-order), each with the colour
    it leaves on the pixels it covers (None: unknown)."""

    def __init__(self, placed, manifest, colours):
        self.items = []
        given = manifest.get("colour", {})
        for node, element, rect in placed:
            if not element["drawn"] or node.shader is None or node.cls not in DRAWN_CLASSES:
                continue
            if node.name in given:
                colour = given[node.name]
            elif node.shader in PANEL_SHADERS:
                colour = colour_of(node.proxy_colour, colours)
            else:
                colour = None
            self.items.append((node, rect, colour))
        self.clear = manifest.get("clear", [0.0, 0.0, 0.0, 1.0])
        self.srgb = bool(manifest.get("srgb", False))

    def expected(self, x, y):
        """Stored RGB (0-255) at pixel (x, y) from the top-left, or None when
        an element of unknown colour covers it."""
        light = np.array(self.clear[:3], dtype=float)
        for node, (x0, y0, x1, y1), colour in self.items:
            if not (x0 <= x < x1 and y0 <= y < y1):
                continue
            if colour is None:
                return None
            a = colour[3] / 255.0
            light = (np.array(colour[:3], dtype=float) / 255.0) ** 2.2 * a + light * (1.0 - a)
        return self.encode(light)

    def encode(self, light):
        if self.srgb:
            light = np.where(light <= 0.0031308, 12.92 * light, 1.055 * np.power(light, 1 / 2.4) - 0.055)
        return light * 255.0

    def stored(self, colour):
        """What an opaque colour of the theme (sRGB bytes) stores."""
        return self.encode((np.array(colour[:3], dtype=float) / 255.0) ** 2.2)


def close(picture, x, y, rgb):
    h, w = picture.shape[:2]
    if not (0 <= x < w and 0 <= y < h):
        return False
    return bool(np.all(np.abs(picture[y, x, :3].astype(float) - rgb) <= COLOUR_TOLERANCE))


def check_panel(node, rect, scene, picture, manifest):
    x0, y0, x1, y1 = rect
    if x1 - x0 < 4 or y1 - y0 < 4:
        return "its rectangle %r is too small to see" % (rect,)
    fx, fy = manifest.get("sample", {}).get(node.name, [0.5, 0.5])
    sx = min(x1 - 1, int(x0 + fx * (x1 - x0)))
    sy = min(y1 - 1, int(y0 + fy * (y1 - y0)))
    want = scene.expected(sx, sy)
    if want is None:
        return "the colour at (%d, %d) is covered by an element of unknown colour" % (sx, sy)
    if not close(picture, sx, sy, want):
        return "at (%d, %d) the picture shows %s, expected %s" % (
            sx, sy, list(picture[sy, sx, :3]), [int(round(v)) for v in want])
    if node.shader not in PANEL_SHADERS:
        return None
    cx, cy = (x0 + x1) // 2, (y0 + y1) // 2
    # One pixel inside each edge shows the element; two outside does not
    # (where what is there differs from it): the edge is within one pixel.
    for side, inside, outside in (("left", (x0 + 1, cy), (x0 - 2, cy)), ("right", (x1 - 2, cy), (x1 + 1, cy)),
                                  ("top", (cx, y0 + 1), (cx, y0 - 2)), ("bottom", (cx, y1 - 2), (cx, y1 + 1))):
        want_in = scene.expected(*inside)
        if want_in is not None and not close(picture, *inside, want_in):
            return "its %s edge: at %r the picture shows %s, expected %s" % (
                side, inside, list(picture[inside[1], inside[0], :3]), [int(round(v)) for v in want_in])
        h, w = picture.shape[:2]
        if not (0 <= outside[0] < w and 0 <= outside[1] < h):
            continue
        want_out = scene.expected(*outside)
        if want_out is None or want_in is None or np.all(np.abs(want_out - want_in) <= COLOUR_TOLERANCE):
            continue
        if close(picture, *outside, want_in):
            return "its %s edge: at %r, outside its rectangle, the picture still shows its colour" % (side, outside)
    return None


def strip_markup(text):
    return re.sub(r"<[^>]*>", "", text)


def label_alignment(xml):
    flag = ALIGN.get(xml.get("align0", ""), 0) or DEFAULT_ALIGN
    return flag | ALIGN.get(xml.get("align1", ""), 0)


def text_places(labels, manifest, styles, files, surface, workdir):
    """For each label, the FreeType model's ink (H x W alpha, 0-255) and its
    bounding box, drawn where the engine puts the label's text."""
    names = [s[0] for s in styles]
    ops = []
    for node, element, _ in labels:
        text = manifest.get("text", {}).get(node.name, node.xml.get("text", ""))
        font = node.xml.get("font")
        style = names.index(font) if font in names else 0
        colour = manifest.get("textColour", {}).get(node.name, [255, 255, 255, 255])
        ax, ay = element["screenAnchor"]
        upp = 2.0 / surface["height"]
        ppp = surface["pointsPerPixel"]
        position = [ax / upp * ppp[0], ay / upp * ppp[1]]
        ops.append({"op": "build", "text": text.encode("utf-8").hex(), "colour": colour, "style": style,
                    "position": position, "flags": label_alignment(node.xml), "local": False})
        ops.append({"op": "draw", "path": os.path.join(workdir, node.name + ".rgba"), "background": [0, 0, 0, 0]})
    session = {"typefaces": [files], "styles": styles, "dpi": 72,
               "screen": [surface["width"], surface["height"]], "ops": ops}
    session_path = os.path.join(workdir, "text_session.json")
    with open(session_path, "w", encoding="utf-8") as f:
        json.dump(session, f)
    run = subprocess.run([sys.executable, TEXT_ORACLE, session_path], capture_output=True, text=True)
    if run.returncode != 0:
        lines = run.stderr.strip().splitlines()
        fail("the text model failed: " + (lines[-1] if lines else "exit status %d" % run.returncode))
    places = {}
    for node, _, _ in labels:
        raw = np.fromfile(os.path.join(workdir, node.name + ".rgba"), dtype=np.uint8)
        alpha = raw.reshape(surface["height"], surface["width"], 4)[:, :, 3]
        ys, xs = np.nonzero(alpha > 127)
        box = None if len(xs) == 0 else (int(xs.min()), int(ys.min()), int(xs.max()) + 1, int(ys.max()) + 1)
        places[node.name] = (alpha, box)
    return places


def read_words(picture_path):
    """tesseract's words: (text, left, top, right, bottom)."""
    # Tesseract's global threshold merges light text with the coloured
    # panels under it on a dark screen and reads nothing; the adaptive one
    # separates them panel by panel.
    run = subprocess.run(["tesseract", picture_path, "-", "-c", "thresholding_method=1", "tsv"],
                         capture_output=True, text=True)
    if run.returncode != 0:
        fail("tesseract failed: " + run.stderr.strip())
    words = []
    for line in run.stdout.splitlines()[1:]:
        cells = line.split("\t")
        if len(cells) < 12 or cells[0] != "5" or not cells[11].strip():
            continue
        left, top, width, height = (int(c) for c in cells[6:10])
        words.append((cells[11].strip(), left, top, left + width, top + height))
    return words


def normal(word):
    return re.sub(r"[^0-9a-z]", "", word.lower())


def check_words(node, text, box, words, grey, workdir):
    if box is None:
        return "the text model draws no ink for %r" % text
    x0, y0, x1, y1 = box
    margin = max(4, (y1 - y0) // 2)
    near = [w for w in words
            if x0 - margin <= (w[1] + w[3]) / 2 <= x1 + margin and y0 - margin <= (w[2] + w[4]) / 2 <= y1 + margin]
    read = [normal(w[0]) for w in near]
    wanted = [normal(w) for w in strip_markup(text).split() if normal(w)]
    if all(w in read for w in wanted):
        return None
    # A few large words on a dark page can be lost to the page analysis
    # as a whole, depending on what else the page holds; the place on its
    # own is read as one line.
    place = (max(0, x0 - margin), max(0, y0 - margin), min(grey.width, x1 + margin), min(grey.height, y1 + margin))
    try:
        line = read_boxes.read_box(grey, place, workdir)
    except read_boxes.TesseractFailed as error:
        fail("tesseract failed: %s" % error)
    alone = [normal(w) for w in line.split()]
    for word in strip_markup(text).split():
        if normal(word) and normal(word) not in read and normal(word) not in alone:
            return "tesseract does not read %r in %r; it reads %r there and %r in it alone" % (
                word, (x0, y0, x1, y1), [w[0] for w in near], line)
    return None


def check_ink(node, text, colour, alpha, box, scene, picture):
    if box is None:
        return "the text model draws no ink for %r" % text
    x0, y0, x1, y1 = box
    h, w = picture.shape[:2]
    # The model's ink and the picture's, around where the model puts it.
    X0, Y0, X1, Y1 = max(0, x0 - 6), max(0, y0 - 6), min(w, x1 + 6), min(h, y1 + 6)
    expected_ink = alpha[Y0:Y1, X0:X1] > 127
    drawn_ink = np.zeros_like(expected_ink)
    text_rgb = scene.stored(colour)
    for y in range(Y0, Y1):
        for x in range(X0, X1):
            under = scene.expected(x, y)
            if under is None:
                continue
            # Ink where the pixel is more text than background, as the
            # model's ink is where its coverage exceeds one half.
            shift = np.abs(picture[y, x, :3].astype(float) - under)
            contrast = np.abs(text_rgb - under)
            drawn_ink[y - Y0, x - X0] = np.max(contrast) > INK_LEVEL and np.max(shift - contrast / 2) > 0
    differing = int(np.count_nonzero(expected_ink != drawn_ink))
    allowed = INK_MISMATCH * max(int(np.count_nonzero(expected_ink)), int(np.count_nonzero(drawn_ink)), 1)
    if differing > allowed:
        return "its ink differs from FreeType's %r in %d pixels (%d of the model's, %d drawn) around %r" % (
            text, differing, int(np.count_nonzero(expected_ink)), int(np.count_nonzero(drawn_ink)), box)
    return None


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8") as f:
        manifest = json.load(f)
    surface = manifest["surface"]
    colours = read_colours(manifest["colours"])
    tree = load_tree(manifest)
    placed = rectangles(tree, surface)
    by_name = {}
    for node, element, rect in placed:
        if node.name and element["drawn"]:
            print("RECT %s %d %d %d %d" % ((node.name,) + rect))
        by_name.setdefault(node.name, (node, element, rect))
    if "picture" not in manifest:
        return 0

    picture = np.asarray(Image.open(manifest["picture"]).convert("RGBA"))
    if picture.shape[:2] != (surface["height"], surface["width"]):
        fail("the picture is %dx%d, the surface %dx%d" % (picture.shape[1], picture.shape[0], surface["width"],
                                                          surface["height"]))
    scene = Scene(placed, manifest, colours)
    gone = set(manifest.get("removed", [])) | set(manifest.get("hidden", []))
    checks = manifest.get("check", [])
    labels = [by_name[n] for n in checks if n in by_name and by_name[n][0].cls == "Label"]
    styles, files = read_fonts(manifest["fonts"])
    cut_outs = tempfile.TemporaryDirectory()
    with tempfile.TemporaryDirectory() as workdir:
        places = text_places(labels, manifest, styles, files, surface, workdir) if labels else {}
    words = read_words(manifest["picture"]) if labels and surface["height"] >= OCR_MIN_HEIGHT else None
    grey = Image.open(manifest["picture"]).convert("L") if words is not None else None

    for name in checks:
        if name in gone:
            print("FAIL %s: the manifest checks an element it removed or hid" % name)
            continue
        if name not in by_name:
            print("FAIL %s: no element of that name in %s" % (name, manifest["menu"]))
            continue
        node, element, rect = by_name[name]
        if not element["drawn"]:
            reason = "it lies off the canvas"
        elif node.cls == "Label":
            text = manifest.get("text", {}).get(name, node.xml.get("text", ""))
            alpha, box = places[name]
            if words is not None:
                reason = check_words(node, text, box, words, grey, cut_outs.name)
            else:
                colour = manifest.get("textColour", {}).get(name, [255, 255, 255, 255])
                reason = check_ink(node, text, colour, alpha, box, scene, picture)
        elif node.shader is None:
            reason = "it draws nothing of its own to check"
        else:
            reason = check_panel(node, rect, scene, picture, manifest)
        print("OK %s" % name if reason is None else "FAIL %s: %s" % (name, reason))
    cut_outs.cleanup()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
