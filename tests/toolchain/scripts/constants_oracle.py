#!/usr/bin/python3
"""Writes controller label tables and says what loading each must give.

Usage:
    constants_oracle.py write DIR
        Writes the fixture tables (one XML file per case, built with
        xml.etree) into DIR and prints their file names, one a line.
    constants_oracle.py expect TEXT_ORACLE HEIGHT STROKE SHADOW FILE...
        Prints one JSON object {"files": {FILE: tables}} with, for each
        table file, what the loader must hold after reading it. The label
        sizes are measured with the FreeType model TEXT_ORACLE (the text
        engine's oracle, tests/vfframework/scripts/text_oracle.py) on the
        system's DejaVu Sans faces in one style of HEIGHT points, STROKE and
        SHADOW pixels, at 72 dots per inch.

Tables: {"constants": {key: [float32 bit patterns x4]}, "texts": {key: text},
"sizes": {key: [w, h]}, "icons": {key: file}, "actions": {key: [action,
description]}, "fontColour": [r, g, b, a], "parsed": bool}.

Rules modelled, on Python's own XML reader:
- the root element is read only when it is named "constants"; of its
  children the first "colors", "offsets", "strings", "newStrings" and
  "icons" are read, in that order whatever their order in the file;
- "colors": constants[name] = value; "offsets": first every "device"
  child, then every "component" child, constants[element name + vec4
  name] = value; all in one map, a later entry of one key replacing the
  earlier;
- a vec4 value is split at C white space and word i (i < 4) read with the
  C library's atof, rounded to float32; missing words are 0;
- "strings": key = tool name + string name + state ("0" when the state is
  absent or empty): texts[key] = value, sizes[key] = the value measured;
- "newStrings": the same key; stored (action, description) only when the
  action is not empty; after each tool's strings five fixed entries
  overwrite theirs;
- "icons": icons[name] = value;
- an absent attribute reads as the empty text;
- "font_color" (zero when absent) truncated towards zero is the colour the
  measurement is given (a value that is no number counts as 0).
"""
import ctypes
import ctypes.util
import json
import math
import os
import sys
import xml.etree.ElementTree as ET

import numpy

LIBC = ctypes.CDLL(ctypes.util.find_library("c"))
LIBC.atof.restype = ctypes.c_double
LIBC.atof.argtypes = [ctypes.c_char_p]

C_SPACE = " \t\n\v\f\r"
DEJAVU = "/usr/share/fonts/truetype/dejavu/"
FACES = ["DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf", "DejaVuSans-BoldOblique.ttf"]
FIXED = [("menu_str_00", "Press", "Menu"), ("face_str0", "Press", "Switch Tool"),
         ("grip_str_00", "Press", "Switch Tool"), ("mic_str0", "Hold", "Voice Command"),
         ("menu_str_10", "Hold", "Voice Command")]


def float32(value):
    with numpy.errstate(over="ignore", under="ignore", invalid="ignore"):
        return numpy.array([value], dtype=numpy.float64).astype(numpy.float32)[0]


def float32_bits(value):
    return int(numpy.array([float32(value)], dtype=numpy.float32).view(numpy.uint32)[0])


def vec4(text):
    words = []
    word = ""
    for ch in text:
        if ch in C_SPACE:
            if word:
                words.append(word)
            word = ""
        else:
            word += ch
    if word:
        words.append(word)
    values = [0.0] * 4
    for i, w in enumerate(words[:4]):
        values[i] = LIBC.atof(w.encode("utf-8"))
    return [float(float32(v)) for v in values]


def attribute(element, name):
    return element.get(name, "")


def state_of(element):
    state = attribute(element, "state")
    return state if state else "0"


def truncated(value):
    if not math.isfinite(value):
        return 0
    return max(-(2 ** 31), min(2 ** 31 - 1, int(value)))


def tables_of(path, measure):
    constants = {}
    texts = {}
    sizes = {}
    icons = {}
    actions = {}
    try:
        root = ET.parse(path).getroot()
        parsed = True
    except ET.ParseError:
        root = None
        parsed = False
    if root is None or root.tag != "constants":
        root = ET.Element("none")

    def section(name):
        found = root.find(name)
        return found if found is not None else ET.Element("none")

    for v in section("colors").findall("vec4"):
        constants[attribute(v, "name")] = vec4(attribute(v, "value"))
    offsets = section("offsets")
    for kind in ("device", "component"):
        for holder in offsets.findall(kind):
            for v in holder.findall("vec4"):
                constants[attribute(holder, "name") + attribute(v, "name")] = vec4(attribute(v, "value"))

    colour = [truncated(c) for c in constants.get("font_color", [0.0] * 4)]
    for tool in section("strings").findall("tool"):
        for string in tool.findall("string"):
            key = attribute(tool, "name") + attribute(string, "name") + state_of(string)
            texts[key] = attribute(string, "value")
            sizes[key] = measure(texts[key])
    for tool in section("newStrings").findall("tool"):
        name = attribute(tool, "name")
        for string in tool.findall("string"):
            action = attribute(string, "action")
            if action:
                actions[name + attribute(string, "name") + state_of(string)] = [action,
                                                                               attribute(string, "description")]
        for suffix, action, description in FIXED:
            actions[name + suffix] = [action, description]
    for icon in section("icons").findall("icon"):
        icons[attribute(icon, "name")] = attribute(icon, "value")

    return dict(parsed=parsed, fontColour=colour, texts=texts, sizes=sizes, icons=icons, actions=actions,
                constants={k: [float32_bits(c) for c in v] for k, v in constants.items()})


# --- fixtures -----------------------------------------------------------------

def sub(parent, tag, **attributes):
    return ET.SubElement(parent, tag, {k.rstrip("_"): v for k, v in attributes.items()})


def write_tree(root, path):
    ET.ElementTree(root).write(path, encoding="utf-8", xml_declaration=True)


def rules_table():
    """Every rule at once: keys, states, later entries, colours against
    offsets, short and odd vec4 texts, the fixed action labels, sections
    out of order and repeated, elements of other names."""
    root = ET.Element("constants")
    # Read after "colors" and "offsets" whatever their place in the file.
    strings = sub(root, "strings")
    tool = sub(strings, "tool", name="CountingTool_")
    sub(tool, "string", name="trigger_str", value="Place Point")
    sub(tool, "string", name="trigger_str", state="", value="Place Point Again")
    sub(tool, "string", name="trigger_str", state="1", value="Erase Point")
    sub(tool, "string", name="trigger_str", state="2", value="Teleport")
    sub(tool, "string", name="dial_str", value="Size \u00e9\u20ac")
    sub(tool, "string", name="grip_str", value="")
    sub(tool, "string", name="menu_str", value="<b>Menu</b>")
    sub(tool, "string", name="face_str", value="Line one<n>and two")
    sub(tool, "note", name="trigger_str", value="not a string")
    sub(tool, "string", value="No Name")
    other = sub(strings, "tool", name="transformTool_")
    sub(other, "string", name="trigger_str", value="Grab & Move <World>")
    nameless = sub(strings, "tool", value="no name")
    sub(nameless, "string", name="x", value="Nameless Tool")

    icons = sub(root, "icons")
    sub(icons, "icon", name="menu_icon", value="menu_icon.pvr")
    sub(icons, "icon", name="mic_icon", value="mic_icon.pvr")
    sub(icons, "icon", name="menu_icon", value="menu_icon_later.pvr")
    sub(icons, "icon", value="nameless.pvr")
    sub(icons, "picture", name="face_icon", value="ignored.pvr")

    offsets = sub(root, "offsets")
    # A component before the devices in the file: read after them all the
    # same, so its key wins over the device's.
    component = sub(offsets, "component", name="radialMenu")
    sub(component, "vec4", name="_up_offset", value="1 2 3 4")
    sub(component, "vec4", name="_center_offset", value="0.5 -0.25")
    vive = sub(offsets, "device", name="vive")
    sub(vive, "vec4", name="_trigger_offset", value="0.01 0.02 0.03 1")
    sub(vive, "vec4", name="_trigger_ref_offset", value="  -1e-3\t2.5e-2 \n 0 0  ")
    sub(vive, "vec4", name="_menu_ref_offset", value="")
    sub(vive, "vec4", name="_grip_offset", value="nan 1 2 3")
    sub(vive, "vec4", name="_dial_offset", value="1 x 3 4")
    sub(vive, "vec4", name="_face_offset", value="1 2 3 4 5 6")
    sub(vive, "vec4", name="_mic_offset", value="inf -inf 1e40 -1e-50")
    sub(vive, "vec4", name="_trigger_offset", value="9 9 9 9")
    sub(vive, "vec4", value="3 3 3 3")
    # Collides with the component's key: the component, read later, wins.
    radial = sub(offsets, "device", name="radial")
    sub(radial, "vec4", name="Menu_up_offset", value="7 7 7 7")
    oculus = sub(offsets, "device", name="oculus_r")
    for slot in ("0", "1"):
        sub(oculus, "vec4", name="_trigger_offset_tl_" + slot, value="0.1 0.2 0.3 " + slot)
        sub(oculus, "vec4", name="_trigger_offset_br_" + slot, value="0.4 0.5 0.6 " + slot)
        sub(oculus, "vec4", name="_trigger_offset_bl_" + slot, value="0.7 0.8 0.9 " + slot)
    sub(oculus, "vec4", name="_face_offset_tl", value="1.5 2.5")
    sub(oculus, "other", name="_face_offset_br", value="1 1 1 1")
    # Same key as a colour: the offset is read later and wins.
    sub(oculus, "vec4", name="_clash", value="5 6 7 8")
    sub(offsets, "vec4", name="loose", value="1 1 1 1")

    colors = sub(root, "colors")
    sub(colors, "vec4", name="font_color", value="255 255 255 255")
    sub(colors, "vec4", name="bg_color", value="0.1 0.1 0.1 0.8")
    sub(colors, "vec4", name="bg_color", value="0.2 0.2 0.2 0.9")
    sub(colors, "vec4", name="oculus_r_clash", value="1 2 3 4")
    sub(colors, "vec4", name="\u00fcml\u00e4ut & <more>", value="1")

    new = sub(root, "newStrings")
    counting = sub(new, "tool", name="CountingTool_")
    sub(counting, "string", name="trigger_str_0", action="Press", description="Place Point")
    sub(counting, "string", name="trigger_str_0", state="1", action="Press", description="Erase Point")
    sub(counting, "string", name="trigger_str_1", action="", description="Not stored")
    sub(counting, "string", name="dial_str_0", action="Hold")
    sub(counting, "string", name="dial_str_1", description="No action")
    sub(counting, "string", name="dial_str_0", action="Turn", description="Later wins")
    # Defined in the file, overwritten by the fixed entry.
    sub(counting, "string", name="menu_str_1", state="0", action="Tap", description="Overwritten")
    sub(counting, "string", name="mic_str", action="Say", description="Overwritten too")
    sub(counting, "string", name="grip_str_0", state="7", action="Squeeze", description="Kept: another state")
    sub(new, "tool", name="EmptyTool_")
    sub(new, "tool")

    # Second sections of a name and elements of other names are not read.
    second = sub(root, "colors")
    sub(second, "vec4", name="font_color", value="1 1 1 1")
    sub(second, "vec4", name="second_section", value="1 1 1 1")
    second_strings = sub(root, "strings")
    sub(sub(second_strings, "tool", name="Second_"), "string", name="x", value="Second Section")
    sub(root, "colours")
    nested = sub(sub(root, "group"), "colors")
    sub(nested, "vec4", name="nested", value="1 1 1 1")
    return root


def font_colour_table(value):
    root = ET.Element("constants")
    colors = sub(root, "colors")
    if value is not None:
        sub(colors, "vec4", name="font_color", value=value)
    tool = sub(sub(root, "strings"), "tool", name="T_")
    sub(tool, "string", name="a", value="Measured")
    sub(tool, "string", name="b", value="Another Text, longer")
    return root


def other_root_table():
    root = ET.Element("Constants")
    sub(sub(root, "colors"), "vec4", name="font_color", value="1 1 1 1")
    sub(sub(sub(root, "strings"), "tool", name="T_"), "string", name="a", value="Text")
    return root


def write(directory):
    cases = {
        "rules.xml": rules_table(),
        "fontcolour_255.xml": font_colour_table("255 255 255 255"),
        "fontcolour_fraction.xml": font_colour_table("0.9 0.9 0.9 1"),
        "fontcolour_negative.xml": font_colour_table("-3.7 300.9 -0.5 2.99"),
        "fontcolour_absent.xml": font_colour_table(None),
        "fontcolour_nan.xml": font_colour_table("nan 5.5"),
        "other_root.xml": other_root_table(),
        "empty_root.xml": ET.Element("constants"),
    }
    for name, root in cases.items():
        write_tree(root, os.path.join(directory, name))
        print(name)


def expect(text_oracle, height, stroke, shadow, files):
    sys.path.insert(0, os.path.dirname(os.path.abspath(text_oracle)))
    import text_oracle as oracle  # noqa: E402 (the path is given at run time)

    model = oracle.Model({"typefaces": [[DEJAVU + face for face in FACES]],
                          "styles": [["ControllerLabel", height, stroke, shadow]], "dpi": 72})

    def measure(text):
        size, _ = model.measure(text.encode("utf-8"), 0)
        return size

    result = {path: tables_of(path, measure) for path in files}
    json.dump({"files": result}, sys.stdout, ensure_ascii=False)


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "write":
        write(sys.argv[2])
    elif len(sys.argv) >= 6 and sys.argv[1] == "expect":
        expect(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), sys.argv[6:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
