#!/usr/bin/python3
"""Writes GUI XML screens and a colour theme for the GUI loader's tests, with
what loading them must give, worked out here from the format's rules alone
(no engine code).

Usage:
    gui_screens.py OUTDIR
    gui_screens.py --from-layout-screens JSONDIR OUTDIR

The second form turns every layout screen of JSONDIR (the input format of
layout_model.py) into OUTDIR/NAME.xml, the same tree as GUI XML, and
OUTDIR/NAME.json, the model's input for what loading it must lay out: the
root then ends with the edge values the loader appends.

Writes into OUTDIR:
    _ColorVariables.xml   the colour theme
    classes.xml           one element per class name (and unknown ones)
    proxies.xml           colour, texture-coordinate, radius and texture cases
    settings.xml          the class-specific attributes of every class
    layout.xml            position values, ignored nodes, nesting
    deep.xml              elements nested deeper than the loader builds
    buttonroot.xml        a "body" of class Button
    nobody.xml            a document without "body"
    malformed.xml         a document cut short
    draw.xml              two flat-coloured halves, for drawing
    other/                a theme without "Button" and a screen naming it
    broken/               a theme cut short
    expected.json         the expectations (below)

expected.json:
    "colours":  {name: [r, g, b, a]}   GetColorVariable, components 0..1
    "dropped":  [name]                 variables the theme file gets wrong
    "textures": [name]                 texture files the screens name
    "screens":  {file: tree}           tree = {"name", "mesh": bool,
        "material": bool, "actor": "Default" | registered name,
        "layout": [[side, unit, value]], "children": [tree],
        optional "proxy": {"color": [linear r, g, b, a], "uv0", "uvt",
        "radius", "textures": count}}
    "settings": {element name: {setting: value}}  what each class is given
    "maxDepth": the deepest level built (the root is level 0)
    "drawn":    {element name: [r, g, b, a]}  draw.xml's colours as an sRGB
                                          target holds them, 0..255
    "stale":    linear colour of other/stale.xml's element
"""
import json
import math
import os
import re
import sys
import xml.etree.ElementTree as ET

TEXTURE = "Textures/noise.pvr"
MAX_DEPTH = 256

# Every class name the format defines: (binds the proxy, makes a material,
# honours "actor").
CLASSES = {
    "Static": (True, True, True),
    "Label": (False, False, True),
    "Button": (True, True, True),
    "DraggableWindow": (True, True, True),
    "CheckBox": (True, True, True),
    "Draggable": (True, True, True),
    "RadioButton": (True, True, False),
    "TriangleMesh": (False, True, True),
    "Slider": (True, True, True),
    "ScrubbingSlider": (True, True, True),
    "DoubleSlider": (True, True, True),
    "DoubleScrubbingSlider": (True, True, True),
    "MultiSlider": (True, True, True),
    "MultiScrubbingSlider": (True, True, True),
    "Timeline": (True, True, True),
    "ScrollWindow": (True, True, True),
    "ScrollWindowNoDrag": (True, True, True),
    "Histogram": (True, True, True),
    "SeekBar": (True, True, True),
}

ACTORS = {"SlidingButton", "HighlightGrowButton", "VRSelectorButtom", "NavBarButton",
          "TransparentBackgroundButton"}

SIDES = [("left.", 1), ("cleft.", 8), ("right.", 2), ("cright.", 9), ("top.", 4), ("ctop.", 11),
         ("bottom.", 5), ("cbottom.", 10), ("height.", 6), ("width.", 3), ("constAspect.", 7)]
UNITS = {"abs": 0, "rel": 1, "pt": 2}
ALIGN = {"TOP": 1, "BOTTOM": 2, "VCENTER": 4, "LEFT": 8, "RIGHT": 16, "HCENTER": 32}

FLOAT_PREFIX = re.compile(r"\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?")
INT_PREFIX = re.compile(r"\s*[+-]?\d+")


def leading_float(text):
    match = FLOAT_PREFIX.match(text)
    return float(match.group(0)) if match else 0.0


def leading_int(text):
    match = INT_PREFIX.match(text)
    return int(match.group(0)) if match else 0


def as_bool(text):
    return bool(text) and text[0] in "1tTyY"


def split(text, delimiter=","):
    """Parts between delimiters; no part for an empty text or after a
    trailing delimiter."""
    if text == "":
        return []
    parts = text.split(delimiter)
    if parts[-1] == "":
        parts.pop()
    return parts


def layout_key(name, value):
    side, rest = 0, name
    for prefix, code in SIDES:
        if name.startswith(prefix):
            side, rest = code, name[len(prefix):]
            break
    unit = UNITS.get(rest, 0)
    if side == 7:
        unit = 0
    return [side, unit, leading_float(value)]


def linear(srgb):
    return [c ** 2.2 for c in srgb[:3]] + [srgb[3]]


# --- the colour theme -------------------------------------------------------

THEME = [
    # (element name, name, value)
    ("first", "First", "1, 2, 3, 4"),            # any name for the first child
    ("color", "Button", " 127.5 ,64,32 , 200 "),  # spaces and a fraction
    ("color", "Transparent", "0,0,0,0"),
    ("color", "Wide", "10,20,30,40,50"),          # a fifth component
    ("colour", "Skipped", "9,9,9,9"),             # not "color": skipped
    ("color", "Short", "1,2,3"),                  # too few parts: dropped
    ("color", "Word", "1,2,three,4"),             # not a number: dropped
    ("color", "Empty", "1,,3,4"),                 # an empty part: dropped
    ("color", "Twice", "1,1,1,1"),
    ("color", "Twice", "2,2,2,2"),                # the later one wins
    ("color", "AccentDark", "24,92,140,255"),
]


def write_theme(folder):
    root = ET.Element("colors")
    texts = {}
    colours = {}
    dropped = []
    for index, (tag, name, value) in enumerate(THEME):
        ET.SubElement(root, tag, {"name": name, "value": value})
        if tag != "color" and index != 0:
            continue
        parts = split(value)
        numbers = []
        for part in parts[:4]:
            try:
                numbers.append(float(part.strip()))
            except ValueError:
                break
        if len(numbers) < 4:
            dropped.append(name)
            continue
        colours[name] = [n / 255.0 for n in numbers]
        texts[name] = value
    ET.ElementTree(root).write(os.path.join(folder, "_ColorVariables.xml"), encoding="utf-8",
                               xml_declaration=True)
    return colours, texts, dropped


# --- screens ----------------------------------------------------------------

class Screen:
    def __init__(self, texts):
        self.texts = texts

    def colour(self, text):
        """The sRGB colour a "color" text gives, or None (left as is)."""
        if text.startswith("$"):
            if text[1:] not in self.texts:
                return None
            text = self.texts[text[1:]]
        parts = split(text)
        if len(parts) != 4:
            return None
        return [(leading_int(p) % 256) / 255.0 for p in parts]

    @staticmethod
    def uv(text, default):
        parts = split(text)
        if len(parts) != 2:
            return default
        return [float(leading_int(p) % 256) for p in parts]

    def element(self, parent, tag, attributes, proxy=None, position=None):
        """Adds a node; returns (node, expectation)."""
        node = ET.SubElement(parent, tag, attributes) if parent is not None else ET.Element(tag, attributes)
        cls = attributes.get("class")
        known = CLASSES.get(cls) if cls is not None else None
        binds, material, takes_actor = known if known else (False, False, True)
        expectation = {"name": attributes.get("name", ""), "children": []}
        actor = attributes.get("actor", "")
        expectation["actor"] = actor if (takes_actor and actor in ACTORS) else "Default"
        expectation["mesh"] = proxy is not None and binds
        expectation["material"] = proxy is not None and binds and material
        if proxy is not None:
            ET.SubElement(node, "proxy", proxy)
            if expectation["material"]:
                srgb = self.colour(proxy["color"]) if "color" in proxy else None
                expectation["proxy"] = {
                    "color": linear(srgb) if srgb else [1.0, 1.0, 1.0, 1.0],
                    "uv0": self.uv(proxy.get("uv0", "0,0"), [0.0, 0.0]),
                    "uvt": self.uv(proxy.get("uvt", "1,1"), [1.0, 1.0]),
                    "radius": leading_float(proxy["radius"]) if "radius" in proxy else 0.0,
                    "textures": sum(1 for k in ("texture0", "texture1", "texture2", "texture3")
                                    if proxy.get(k, "") != ""),
                }
        expectation["layout"] = []
        if position is not None:
            ET.SubElement(node, "position", dict(position))
            expectation["layout"] = [layout_key(k, v) for k, v in position]
        return node, expectation


def document(body_node):
    top = ET.Element("screen")
    top.append(body_node)
    return ET.ElementTree(top)


def as_root(expectation):
    """The loader appends four edge values so that the root fills the canvas."""
    expectation["layout"] += [[4, 0, 0.0], [1, 0, 0.0], [2, 0, 0.0], [5, 0, 0.0]]
    return expectation


def classes_screen(screen):
    proxy = {"shader": "guiPanel", "color": "10,20,30,255"}
    body, tree = screen.element(None, "body", {"name": "root", "class": "Static"}, proxy)
    names = list(CLASSES) + ["Bogus", "button", None]
    for cls in names:
        attributes = {"name": "class_%s" % cls, "actor": "SlidingButton"}
        if cls is not None:
            attributes["class"] = cls
        _, child = screen.element(body, "element", attributes, proxy)
        tree["children"].append(child)
    # A drawn class without "proxy" gets no quad.
    _, child = screen.element(body, "element", {"name": "button_without_proxy", "class": "Button"})
    tree["children"].append(child)
    for actor in ["HighlightGrowButton", "VRSelectorButtom", "VRSelectorButton", "NavBarButton",
                  "TransparentBackgroundButton", "", "slidingbutton"]:
        _, child = screen.element(body, "element", {"name": "actor_" + actor, "class": "Static",
                                                    "actor": actor}, proxy)
        tree["children"].append(child)
    return document(body), as_root(tree)


def proxies_screen(screen):
    body, tree = screen.element(None, "body", {"name": "root"})
    cases = {
        "c_basic": {"color": "255,128,0,255"},
        "c_wrap": {"color": "300,0,0,255"},
        "c_three": {"color": "255,0,0"},
        "c_five": {"color": "1,2,3,4,5"},
        "c_var": {"color": "$Button"},
        "c_var_wide": {"color": "$Wide"},
        "c_var_dropped": {"color": "$Short"},
        "c_var_missing": {"color": "$Nope"},
        "c_negative": {"color": "-1,256,512,255"},
        "c_spaces": {"color": " 10 , 20 ,30,255"},
        "c_trailing": {"color": "10,20,30,255,"},
        "c_empty": {"color": ""},
        "c_fraction": {"color": "12.9,0,0,255"},
        "uv_default": {},
        "uv_set": {"uv0": "3,4", "uvt": "5,6"},
        "uv_bad_t": {"uv0": "3,4", "uvt": "2"},
        "uv_wrap": {"uv0": "300,-1", "uvt": "1,2,3"},
        "r_set": {"radius": "12.5"},
        "r_text": {"radius": "abc"},
        "t_1_alone": {"texture1": TEXTURE},
        "t_0_and_3": {"texture0": TEXTURE, "texture3": TEXTURE},
        "t_empty": {"texture0": ""},
    }
    for name, attributes in cases.items():
        proxy = {"shader": "guiPanel"}
        proxy.update(attributes)
        _, child = screen.element(body, "element", {"name": name, "class": "Static"}, proxy)
        tree["children"].append(child)
    return document(body), as_root(tree)


SETTING_CASES = [
    # (class, attributes)
    ("Label", {"name": "label_left", "align0": "LEFT", "text": "Hello"}),
    ("Label", {"name": "label_centre", "align0": "HCENTER", "align1": "VCENTER"}),
    ("Label", {"name": "label_default"}),
    ("Label", {"name": "label_only1", "align1": "RIGHT"}),
    ("Label", {"name": "label_bogus", "align0": "bogus", "align1": "TOP", "text": "Gr\u00fc\u00dfe"}),
    ("Button", {"name": "button", "action": "Go", "argument": "fast"}),
    ("CheckBox", {"name": "check_yes", "checked": "yes"}),
    ("CheckBox", {"name": "check_true", "checked": "True"}),
    ("CheckBox", {"name": "check_zero", "checked": "0"}),
    ("CheckBox", {"name": "check_absent"}),
    ("Slider", {"name": "slider", "min": "-2.5", "max": "7", "increment": "0.5", "action": "S"}),
    ("Slider", {"name": "slider_text", "min": "abc", "max": "12.5kg"}),
    ("DoubleSlider", {"name": "double", "minIncrement": "1", "minDecrement": "2",
                      "maxIncrement": "3", "maxDecrement": "4"}),
    ("MultiSlider", {"name": "multi", "increment": "9"}),
    ("Timeline", {"name": "timeline", "seconds": "2.5"}),
    ("Timeline", {"name": "timeline_default"}),
    ("ScrollWindow", {"name": "scroll_h", "internalLengthPt": "640", "direction": "horizontal"}),
    ("ScrollWindowNoDrag", {"name": "scroll_other", "direction": "diagonal"}),
]

# Position values given to some setting cases (the timeline reads its first
# width value whatever the unit).
SETTING_POSITIONS = {
    "timeline": [("left.abs", "0"), ("width.pt", "300"), ("width.abs", "0.5")],
    "timeline_default": [("left.abs", "0")],
}


def expected_settings(cls, attributes, position):
    get = attributes.get
    settings = {
        "action": get("action", ""),
        "argument": get("argument", ""),
        "checked": as_bool(get("checked", "")),
        "seconds": leading_float(get("seconds")) if "seconds" in attributes else 10.0,
        "min": leading_float(get("min", "")),
        "max": leading_float(get("max", "")),
        "increment": leading_float(get("increment")) if "increment" in attributes else -1.0,
        "internalLengthPt": leading_float(get("internalLengthPt", "")),
        "direction": get("direction", ""),
        "firstWidth": 0.0,
    }
    for key in ("minIncrement", "minDecrement", "maxIncrement", "maxDecrement"):
        settings[key] = leading_float(get(key)) if key in attributes else -1.0
    for key, value in position:
        if layout_key(key, value)[0] == 3:
            settings["firstWidth"] = leading_float(value)
            break
    if cls == "Label":
        alignment = ALIGN.get(get("align0", ""), 0) or (2 | 16)
        settings["alignment"] = alignment | ALIGN.get(get("align1", ""), 0)
        settings["text"] = get("text", "")
    return settings


def settings_screen(screen):
    body, tree = screen.element(None, "body", {"name": "root"})
    settings = {}
    for cls, attributes in SETTING_CASES:
        attrs = dict(attributes)
        attrs["class"] = cls
        position = SETTING_POSITIONS.get(attributes["name"])
        _, child = screen.element(body, "element", attrs, None, position)
        tree["children"].append(child)
        settings[attributes["name"]] = expected_settings(cls, attributes, position or [])
        if cls == "Timeline":
            child["children"] = timeline_ticks(attributes["name"], settings[attributes["name"]])
    return document(body), as_root(tree), settings


def timeline_ticks(name, settings):
    """The tick children a time axis makes as it is loaded (before its
    declared children), from the tick model."""
    import timeline_model
    duration = int(settings["seconds"] * 1000.0)
    _, seconds = timeline_model.tick_set(duration, settings["firstWidth"], 1.0)
    ticks = []
    for t in seconds:
        tick = "%s_tickMark_%d" % (name, t)
        label = {"name": tick + "_label", "children": [], "actor": "Default", "mesh": False, "material": False,
                 "layout": [[1, 2, -7.5], [4, 2, -7.5], [3, 0, 0.0], [6, 0, 0.0]]}
        ticks.append({"name": tick, "children": [label], "actor": "Default", "mesh": True, "material": True,
                      "layout": [[3, 2, 3.0], [6, 1, 30.0], [4, 1, 35.0], [1, 1, 100000.0 * t / duration]]})
    return ticks


def layout_screen(screen):
    position = [("left.rel", "10"), ("cleft.pt", "3"), ("right.abs", "0.25"), ("cright.rel", "1"),
                ("top.pt", "12.5"), ("ctop.abs", "1"), ("bottom.rel", "5"), ("cbottom.pt", "2"),
                ("height.abs", "0.5"), ("width.rel", "40"), ("constAspect.pt", "2"),
                ("left.bogus", "7"), ("middle.abs", "3"), ("width", "4"), ("top.abs", "x")]
    body, tree = screen.element(None, "body", {"name": "root"}, None, [("left.abs", "0.5")])
    node, child = screen.element(body, "element", {"name": "every_key"}, None, position)
    # A second "position" and foreign children are ignored.
    ET.SubElement(node, "position", {"left.abs": "99"})
    ET.SubElement(node, "elements", {"name": "not_an_element"})
    node.text = "text is ignored"
    tree["children"].append(child)
    # Two proxies: the first is used.
    node, child = screen.element(body, "element", {"name": "two_proxies", "class": "Static"},
                                 {"shader": "guiPanel", "color": "1,2,3,4"})
    ET.SubElement(node, "proxy", {"shader": "guiPanel", "color": "200,200,200,200"})
    tree["children"].append(child)
    # Document order of children, nesting.
    parent_node, parent = screen.element(body, "element", {"name": "outer"})
    for name in ("b", "a", "c"):
        inner_node, inner = screen.element(parent_node, "element", {"name": name})
        _, leaf = screen.element(inner_node, "element", {"name": name + "_leaf"})
        inner["children"].append(leaf)
        parent["children"].append(inner)
    tree["children"].append(parent)
    return document(body), as_root(tree)


def deep_screen(screen):
    body, tree = screen.element(None, "body", {"name": "level0"})
    node, expectation = body, tree
    for level in range(1, MAX_DEPTH + 40):
        node, child = screen.element(node, "element", {"name": "level%d" % level})
        if level <= MAX_DEPTH:
            expectation["children"].append(child)
            expectation = child
    return document(body), as_root(tree)


def layout_node(parent, tag, node):
    element = ET.Element(tag, {"name": node["name"]}) if parent is None else \
        ET.SubElement(parent, tag, {"name": node["name"]})
    if node.get("layout"):
        # Attribute names must be distinct in XML: the screens that name a
        # key twice are skipped by the caller.
        ET.SubElement(element, "position", {key: repr(float(value)) for key, value in node["layout"]})
    for child in node.get("children", []):
        layout_node(element, "element", child)
    return element


def distinct_keys(node):
    keys = [key for key, _ in node.get("layout", [])]
    return len(keys) == len(set(keys)) and all(distinct_keys(c) for c in node.get("children", []))


def from_layout_screens(json_folder, folder):
    os.makedirs(folder, exist_ok=True)
    written = 0
    for name in sorted(os.listdir(json_folder)):
        if not name.endswith(".json"):
            continue
        with open(os.path.join(json_folder, name), encoding="utf-8") as handle:
            screen = json.load(handle)
        if not distinct_keys(screen["root"]):
            continue
        stem = name[:-len(".json")]
        document(layout_node(None, "body", screen["root"])).write(
            os.path.join(folder, stem + ".xml"), encoding="utf-8", xml_declaration=True)
        screen["root"]["layout"] = list(screen["root"].get("layout", [])) + [
            ["top.abs", 0.0], ["left.abs", 0.0], ["right.abs", 0.0], ["bottom.abs", 0.0]]
        with open(os.path.join(folder, stem + ".json"), "w", encoding="utf-8") as handle:
            json.dump(screen, handle)
        written += 1
    print(written)


def main():
    if sys.argv[1] == "--from-layout-screens":
        from_layout_screens(sys.argv[2], sys.argv[3])
        return
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    colours, texts, dropped = write_theme(folder)
    screen = Screen(texts)
    screens = {}
    for name, build in (("classes.xml", classes_screen), ("proxies.xml", proxies_screen),
                        ("layout.xml", layout_screen), ("deep.xml", deep_screen)):
        tree, expectation = build(screen)
        tree.write(os.path.join(folder, name), encoding="utf-8", xml_declaration=True)
        screens[name] = expectation
    tree, expectation, settings = settings_screen(screen)
    tree.write(os.path.join(folder, "settings.xml"), encoding="utf-8", xml_declaration=True)
    screens["settings.xml"] = expectation

    # "body" is read like any element: here a button is the root.
    body, _ = screen.element(None, "body", {"name": "root_button", "class": "Button", "action": "Go"},
                             {"shader": "guiPanel"})
    document(body).write(os.path.join(folder, "buttonroot.xml"), encoding="utf-8", xml_declaration=True)

    top = ET.Element("screen")
    ET.SubElement(top, "notbody", {"name": "x"})
    ET.ElementTree(top).write(os.path.join(folder, "nobody.xml"), encoding="utf-8", xml_declaration=True)
    # Cut short inside open elements: the parser has built "body" by then.
    with open(os.path.join(folder, "malformed.xml"), "w", encoding="utf-8") as handle:
        handle.write('<?xml version="1.0"?>\n<screen><body name="root"><element name="cut">'
                     '<proxy shader="guiPanel"/>')

    # Two elements side by side in flat colours, for drawing.
    body = ET.Element("body", {"name": "root"})
    for name, colour, position in (
            ("left_half", "300,0,0,255", [("left.rel", "0"), ("width.rel", "50"), ("top.rel", "0"),
                                          ("bottom.rel", "0")]),
            ("right_half", "$AccentDark", [("right.rel", "0"), ("width.rel", "50"), ("top.rel", "0"),
                                           ("bottom.rel", "0")])):
        screen.element(body, "element", {"name": name, "class": "Static"},
                       {"shader": "guiPanel", "color": colour}, position)
    document(body).write(os.path.join(folder, "draw.xml"), encoding="utf-8", xml_declaration=True)
    # The proxy linearises with a power of 2.2; an sRGB target encodes with
    # the sRGB curve on the way out.
    def encoded(srgb):
        rgb = [c * 12.92 if c <= 0.0031308 else 1.055 * c ** (1 / 2.4) - 0.055 for c in linear(srgb)[:3]]
        return [round(255 * c) for c in rgb + [srgb[3]]]
    drawn = {"left_half": encoded(screen.colour("300,0,0,255")),
             "right_half": encoded(screen.colour("$AccentDark"))}

    # A second folder whose theme lacks "Button": GUI XML still resolves the
    # text read before, GetColorVariable no longer knows it.
    other = os.path.join(folder, "other")
    os.makedirs(other, exist_ok=True)
    theme = ET.Element("colors")
    ET.SubElement(theme, "color", {"name": "Transparent", "value": "0,0,0,0"})
    ET.ElementTree(theme).write(os.path.join(other, "_ColorVariables.xml"), encoding="utf-8",
                                xml_declaration=True)
    body, _ = screen.element(None, "body", {"name": "root"})
    screen.element(body, "element", {"name": "stale", "class": "Static"},
                   {"shader": "guiPanel", "color": "$Button"})
    document(body).write(os.path.join(other, "stale.xml"), encoding="utf-8", xml_declaration=True)
    stale = linear(screen.colour("$Button"))

    # A theme cut short.
    broken = os.path.join(folder, "broken")
    os.makedirs(broken, exist_ok=True)
    with open(os.path.join(broken, "_ColorVariables.xml"), "w", encoding="utf-8") as handle:
        handle.write('<colors><color name="Button" value="1,2,3,4"/><color name="Tr')

    with open(os.path.join(folder, "expected.json"), "w", encoding="utf-8") as handle:
        json.dump({"colours": colours, "dropped": dropped, "textures": [TEXTURE], "screens": screens,
                   "settings": settings, "maxDepth": MAX_DEPTH, "drawn": drawn, "stale": stale},
                  handle, indent=1)


if __name__ == "__main__":
    main()
