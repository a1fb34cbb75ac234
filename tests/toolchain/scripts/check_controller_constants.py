#!/usr/bin/python3
"""Checks the controller label table against the tool catalogue: forms every
key that the button labels look up for every catalogue tool, controller
family and hand, and requires what must exist.

  check_controller_constants.py CONSTANTS CATALOGUE [TEMPLATE] [--archive DATA_VF --key KEY]

CONSTANTS  resources/ControllerConstants.xml
CATALOGUE  resources/Toolchain.xml
TEMPLATE   resources/Menus/buttonLabelTemplate.xml (its "Action" and
           "Description" labels)
--archive  the built resource archive: the icon textures must be in it

The tables are built from the file as the engine reads it (keys are plain
concatenations, an absent state is "0", a later entry wins, the five fixed
action labels are set after each "newStrings" tool). Then, per tool, family
(vive, oculus, win, reverb and the other devices, which take "oculus" keys
for icons and "vive" keys for plain labels) and hand:
  plain labels (every family but Oculus): menu and grip in state 0, trigger
    and dial in each label state the tool uses, face on Reverb: a text, its
    position and its leader end;
  action labels (Oculus): the three corners of every label drawn, forming a
    400:88 rectangle; a description for trigger and dial slot 0;
  icons: the centre of "menu" always, of "face" on Oculus, Reverb and other
    devices, of "mic" on the left hand of an Oculus head set; the icon
    textures;
  the radial menu's nine label positions, "font_color" and "bg_color".
Prints one line per problem, naming the file, and exits 1 when there is
any; prints nothing and exits 0 otherwise.
"""
import argparse
import math
import os
import sys
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

# The tools whose components switch their labels to state 1 (the counting
# tool's eraser, the decorator's selection mode).
LABEL_STATES = {"CountingTool": (0, 1), "DecoratorTool": (0, 1)}
RADIAL = ("_up", "_down", "_left", "_right", "_upRight", "_upLeft", "_downRight", "_downLeft", "_center")
# Family: (icon text, action-label text, plain-label text).
FAMILIES = {"Vive": ("vive", "vive", "vive"), "Oculus": ("oculus", "oculus", "oculus"),
            "WindowsMR": ("win", "win", "win"), "Reverb": ("reverb", "reverb", "reverb"),
            "OtherDevice": ("oculus", "oculus", "vive")}
SLOTTED = ("_dial", "_grip", "_menu", "_trigger")
LABEL_ASPECT = 400.0 / 88.0
FIXED = (("menu_str_00", ("Press", "Menu")), ("face_str0", ("Press", "Switch Tool")),
         ("grip_str_00", ("Press", "Switch Tool")), ("mic_str0", ("Hold", "Voice Command")),
         ("menu_str_10", ("Hold", "Voice Command")))


class Problems:
    def __init__(self):
        self.lines = []
        self.seen = set()

    def add(self, where, text):
        line = "%s: %s" % (where, text)
        if line not in self.seen:
            self.seen.add(line)
            self.lines.append(line)


def vec4(text):
    """Four floats, missing ones zero, as the engine's vec4 parameter."""
    out = [0.0] * 4
    for i, word in enumerate((text or "").split()[:4]):
        try:
            out[i] = float(word)
        except ValueError:
            out[i] = 0.0
    return out


def read_tables(root, where, problems):
    constants, texts, actions, icons = {}, {}, {}, {}
    colours = set()
    colours_element = root.find("colors")
    for v in colours_element.findall("vec4") if colours_element is not None else []:
        constants[v.get("name", "")] = vec4(v.get("value"))
        colours.add(v.get("name", ""))
    offsets = root.find("offsets")
    for kind in ("device", "component"):
        for group in offsets.findall(kind) if offsets is not None else []:
            for v in group.findall("vec4"):
                key = group.get("name", "") + v.get("name", "")
                if key in colours:
                    problems.add(where, "offset %s has the name of a colour and replaces it" % key)
                constants[key] = vec4(v.get("value"))
    for section, table in (("strings", texts), ("newStrings", actions)):
        element = root.find(section)
        for tool in element.findall("tool") if element is not None else []:
            for s in tool.findall("string"):
                key = tool.get("name", "") + s.get("name", "") + (s.get("state") or "0")
                if section == "strings":
                    table[key] = s.get("value", "")
                elif s.get("action", ""):
                    table[key] = (s.get("action", ""), s.get("description", ""))
            if section == "newStrings":
                for name, pair in FIXED:
                    table[tool.get("name", "") + name] = pair
    element = root.find("icons")
    for icon in element.findall("icon") if element is not None else []:
        icons[icon.get("name", "")] = icon.get("value", "")
    return constants, texts, actions, icons


def hand_text(right):
    return "_r" if right else "_l"


def check_position(constants, key, where, what, problems):
    if key not in constants:
        problems.add(where, "%s: %s is missing" % (what, key))
        return None
    value = constants[key]
    if not all(math.isfinite(c) for c in value) or max(abs(c) for c in value[:3]) > 0.3:
        problems.add(where, "%s: %s = %s is not within 0.3 m of the controller" % (what, key, value))
    return value


def check_corners(constants, base, tails, where, what, problems):
    corners = [check_position(constants, base + t, where, what, problems) for t in tails]
    if None in corners:
        return
    tl, br, bl = ([c[0], c[1], c[2]] for c in corners)
    across = [b - a for a, b in zip(bl, br)]
    up = [t - a for a, t in zip(bl, tl)]
    width = math.sqrt(sum(c * c for c in across))
    height = math.sqrt(sum(c * c for c in up))
    if width < 1e-4 or height < 1e-4:
        problems.add(where, "%s: the corners %s are degenerate" % (what, base))
        return
    cosine = sum(a * b for a, b in zip(across, up)) / (width * height)
    if abs(cosine) > 1e-3 or not math.isclose(width / height, LABEL_ASPECT, rel_tol=0.02):
        problems.add(where, "%s: the corners %s do not form a 400:88 rectangle (%.4f x %.4f m)"
                     % (what, base, width, height))


def check_tool(tool, constants, texts, actions, where, problems):
    states = LABEL_STATES.get(tool, (0,))
    for family, (icon_text, action_text, plain_text) in FAMILIES.items():
        for right in (True, False):
            hand = "right" if right else "left"
            what = "tool %s, %s, %s hand" % (tool, family, hand)
            if family == "Oculus":
                labels = [("_menu", 0, 0), ("_grip", 0, 1), ("_face", 0, 0), ("_grip", 0, 0), ("_menu", 0, 1)]
                if not right:
                    labels.append(("_mic", 0, 0))
                for s in states:
                    labels += [("_trigger", s, 0), ("_trigger", s, 1), ("_dial", s, 0), ("_dial", s, 1)]
                for suffix, state, slot in labels:
                    base = action_text + hand_text(right) + suffix + "_offset"
                    if suffix in SLOTTED:
                        check_corners(constants, base, ("_tl_%d" % slot, "_br_%d" % slot, "_bl_%d" % slot),
                                      where, what, problems)
                        key = tool + suffix + "_str_%d%d" % (slot, state)
                    else:
                        check_corners(constants, base, ("_tl", "_br", "_bl"), where, what, problems)
                        key = tool + suffix + "_str%d" % state
                    if suffix in ("_trigger", "_dial") and slot == 0 and not actions.get(key, ("", ""))[1]:
                        problems.add(where, "%s: no action label %s" % (what, key))
            else:
                labels = [("_menu", 0), ("_grip", 0)] + [(b, s) for s in states for b in ("_trigger", "_dial")]
                if family == "Reverb":
                    labels.append(("_face", 0))
                for suffix, state in labels:
                    key = tool + suffix + "_str%d" % state
                    if not texts.get(key):
                        problems.add(where, "%s: no label text %s" % (what, key))
                    base = plain_text + (hand_text(right) if plain_text != "vive" else "") + suffix
                    check_position(constants, base + "_offset", where, what, problems)
                    check_position(constants, base + "_ref_offset", where, what, problems)
            icons = ["menu"]
            if family in ("Oculus", "Reverb", "OtherDevice"):
                icons.append("face")
            if not right and icon_text == "oculus":
                icons.append("mic")
            for name in icons:
                key = ("vive_" if icon_text == "vive" else icon_text + hand_text(right) + "_") + name + "_ref_offset"
                check_position(constants, key, where, what + " icon " + name, problems)


def check_template(path, problems):
    where = os.path.basename(path)
    try:
        root = ElementTree.parse(path).getroot()
    except (OSError, ElementTree.ParseError) as error:
        problems.add(where, "cannot be read (%s)" % error)
        return
    body = root.find("body")
    if body is None:
        problems.add(where, "has no \"body\" element")
        return
    labels = {e.get("name") for e in body.iter("element") if e.get("class") == "Label"}
    for name in ("Action", "Description"):
        if name not in labels:
            problems.add(where, "has no label named \"%s\"" % name)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("constants")
    parser.add_argument("catalogue")
    parser.add_argument("template", nargs="?")
    parser.add_argument("--archive")
    parser.add_argument("--key", default="")
    args = parser.parse_args(argv)
    problems = Problems()
    where = os.path.basename(args.constants)
    try:
        root = ElementTree.parse(args.constants).getroot()
        tools = [t.get("name", "") for t in ElementTree.parse(args.catalogue).getroot()
                 if t.tag in ("tool", "premium_tool")]
    except (OSError, ElementTree.ParseError) as error:
        print("%s: cannot be read (%s)" % (where, error))
        return 1
    if root.tag != "constants":
        print("%s: its root element is <%s>, not <constants>" % (where, root.tag))
        return 1
    constants, texts, actions, icons = read_tables(root, where, problems)
    for name in ("font_color", "bg_color"):
        if name not in constants:
            problems.add(where, "colour %s is missing" % name)
    for suffix in RADIAL:
        check_position(constants, "radialMenu" + suffix + "_offset", where, "radial menu", problems)
    for tool in tools:
        check_tool(tool, constants, texts, actions, where, problems)
    archive = None
    if args.archive:
        import check_catalogue
        key = os.environ.get("VOXMIRA_RESOURCE_ARCHIVE_KEY") or args.key
        try:
            archive = check_catalogue.read_archive(args.archive, key)[0]
        except check_catalogue.ArchiveError as error:
            problems.add(os.path.basename(args.archive), str(error))
    for name in ("menu_icon", "mic_icon"):
        if not icons.get(name):
            problems.add(where, "icon %s names no texture" % name)
        elif archive is not None and "Textures/" + icons[name] not in archive:
            problems.add(where, "icon %s \"%s\" is not in the resource archive" % (name, icons[name]))
    if args.template:
        check_template(args.template, problems)
    for line in problems.lines:
        print(line)
    return 1 if problems.lines else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
