#!/usr/bin/python3
"""What a controller shows for its tool, modelled from the label table
itself (ElementTree) with numpy in float32.

usage: buttonlabels_model.py REQUEST.json
       buttonlabels_model.py rectangles REQUEST.json
       buttonlabels_model.py texture REQUEST.json

REQUEST: {"constants": path of ControllerConstants.xml,
          "world": {"angle": a, "translation": [x, y, z]},
          "cases": [case, ...]}
A case: family (0 Vive, 1 Oculus, 2 WindowsMR, 3 Reverb, 4 other), right,
tool (name), labelState, selectorState, hasFace, showLabels, capturing,
radialVisible, radialTransform (16 floats, column-major), sectionLabels
(9 texts, sections 0..8), teleport, demo, exhibit, traceModel, toolIcon,
position [3], pose (16 floats, column-major: the controller's orientation).

Answers {"cases": [{"billboards": [{"key", "text", "position"}],
                     "lines": [[from, to]],
                     "actions": [{"cache", "action", "description",
                                  "corners": [bl, br, tl]}],
                     "icons": [{"file", "corners": [bl, br, tl]}]}]}
in the order each kind is queued. The world puts a room point p at
Rz(a) p + t.

"rectangles": where billboards fall in an eye picture. REQUEST: {"view",
"projection" (16 floats each, column-major), "width", "height",
"billboards": [{"position", "pixels": [w, h], "size"}]}. A billboard is a
rectangle facing the eye, centred on its position, each texture pixel the
vertex size long in view units. Prints {"rectangles": [[x0, y0, x1, y1]]}
in pixels of the picture (rows from the bottom).

"texture": an action label's 400 x 88 picture by the FreeType model of the
text engine (tests/vfframework/scripts/text_oracle.py at 72 dpi, the
typefaces and styles of fonts.xml). REQUEST: {"fonts", "fontFolder",
"action", "description", "left": texts on the left side, "out"}. The
action "[action]" in bold, colour e1e0e0ff, stands on a baseline 58 % of
the height up from the bottom; the description, colour c1c3c7ff, hangs
from 55 % of the height down from the top; both 10 % in from the chosen
side and aligned to it. Writes RGBA8 rows from the top, cleared to
transparent black, to "out"; prints {"style": index of "ControllerLabel"}.
"""
import json
import math
import os
import sys
import xml.etree.ElementTree as ElementTree

import numpy as np

F = np.float32
RADIAL = ["_up", "_down", "_left", "_right", "_upRight", "_upLeft", "_downRight", "_downLeft", "_center"]
SECTION = {"_up": 0, "_down": 1, "_left": 2, "_right": 3, "_upLeft": 4, "_upRight": 5, "_downLeft": 6,
           "_downRight": 7, "_center": 8}
FIXED = [("menu_str_00", "Press", "Menu"), ("face_str0", "Press", "Switch Tool"),
         ("grip_str_00", "Press", "Switch Tool"), ("mic_str0", "Hold", "Voice Command"),
         ("menu_str_10", "Hold", "Voice Command")]


def vec4(text):
    return np.array([float(v) for v in text.split()][:4] + [0.0] * (4 - len(text.split()[:4])), dtype=F)


def read_tables(path):
    root = ElementTree.parse(path).getroot()
    constants, texts, actions, icons = {}, {}, {}, {}
    colors = root.find("colors")
    for v in (colors.findall("vec4") if colors is not None else []):
        constants[v.get("name", "")] = vec4(v.get("value", ""))
    offsets = root.find("offsets")
    if offsets is not None:
        for kind in ("device", "component"):
            for group in offsets.findall(kind):
                for v in group.findall("vec4"):
                    constants[group.get("name", "") + v.get("name", "")] = vec4(v.get("value", ""))
    strings = root.find("strings")
    for tool in (strings.findall("tool") if strings is not None else []):
        for s in tool.findall("string"):
            texts[tool.get("name", "") + s.get("name", "") + (s.get("state") or "0")] = s.get("value", "")
    new = root.find("newStrings")
    for tool in (new.findall("tool") if new is not None else []):
        name = tool.get("name", "")
        for s in tool.findall("string"):
            if s.get("action"):
                actions[name + s.get("name", "") + (s.get("state") or "0")] = (s.get("action"), s.get("description", ""))
        for key, action, description in FIXED:
            actions[name + key] = (action, description)
    section = root.find("icons")
    for icon in (section.findall("icon") if section is not None else []):
        icons[icon.get("name", "")] = icon.get("value", "")
    return constants, texts, actions, icons


def family_text(family, use):
    words = {0: "vive", 1: "oculus", 2: "win", 3: "reverb"}
    if family in words:
        return words[family]
    return "vive" if use == "text" else "oculus"


class Model:
    def __init__(self, tables, world):
        self.constants, self.texts, self.actions, self.icons = tables
        a = F(world["angle"])
        c, s = F(math.cos(a)), F(math.sin(a))
        self.rz = np.array([[c, -s, 0], [s, c, 0], [0, 0, 1]], dtype=F)
        self.t = np.array(world["translation"], dtype=F)

    def to_world(self, p):
        return self.rz @ p + self.t

    def from_world(self, p):
        return self.rz.T @ (p - self.t)

    def on(self, position, pose, offset):
        return self.to_world(position + (pose @ offset)[:3])

    def run(self, case):
        out = {"billboards": [], "lines": [], "actions": [], "icons": []}
        self.case = case
        self.out = out
        self.position = np.array(case["position"], dtype=F)
        self.pose = np.array(case["pose"], dtype=F).reshape(4, 4).T
        if case["capturing"]:
            return out
        family, right, s = case["family"], case["right"], case["labelState"]
        if case["showLabels"]:
            if case["radialVisible"]:
                for suffix in RADIAL:
                    self.text_label(suffix, False, 0)
            elif family == 1:
                self.action("_menu", 0, 0)
                self.action("_grip", 0, 1)
                if case["hasFace"]:
                    self.action("_face", 0, 0)
                else:
                    self.action("_grip", 0, 0)
                self.action("_trigger", s, 0)
                self.action("_trigger", s, 1)
                self.action("_dial", s, 0)
                self.action("_dial", s, 1)
                if case["selectorState"] == 2 and not right:
                    self.action("_mic", 0, 0)
                if case["selectorState"] == 3:
                    self.action("_menu", 0, 1)
            else:
                self.text_label("_menu", True, 0)
                self.text_label("_grip", True, 0)
                self.text_label("_trigger", True, s)
                self.text_label("_dial", True, s)
                if family in (1, 3):
                    self.text_label("_face", True, 0)
        if not right and case["selectorState"] == 2:
            self.icon("mic")
        self.icon("menu")
        if family in (1, 3, 4):
            self.icon("face")
        return out

    def hand(self):
        return "_r" if self.case["right"] else "_l"

    def text_label(self, suffix, leader, state):
        case = self.case
        key = case["tool"] + suffix + "_str" + str(state)
        text = self.texts.get(key, "")
        family = family_text(case["family"], "text")
        radial = suffix in SECTION
        if radial:
            family = "radialMenu"
            if case.get("sectionLabels") is not None:
                text = case["sectionLabels"][SECTION[suffix]]
        if "Teleport" in text and (not case["teleport"] or case["demo"] or case["exhibit"]):
            return
        if not text:
            return
        zero = np.zeros(4, dtype=F)
        position, pose = self.position, self.pose
        if radial:
            offset = self.constants.get("radialMenu" + suffix + "_offset", zero)
            m = np.array(case["radialTransform"], dtype=F).reshape(4, 4).T
            position = self.from_world(m[:3, 3])
            rotation = m.copy()
            rotation[:, 3] = [0, 0, 0, 1]
            inverse = np.eye(4, dtype=F)
            inverse[:3, :3] = self.rz.T
            pose = inverse @ rotation
        else:
            base = family + suffix if family == "vive" else family + self.hand() + suffix
            offset = self.constants.get(base + "_offset", zero)
            reference = self.constants.get(base + "_ref_offset", zero)
        at = self.on(position, pose, offset)
        self.out["billboards"].append({"key": key, "text": text, "position": at.tolist()})
        if leader and not radial:
            self.out["lines"].append([at.tolist(), self.on(position, pose, reference).tolist()])

    def action(self, suffix, state, slot):
        case = self.case
        slotted = suffix in ("_dial", "_grip", "_menu", "_trigger")
        key = case["tool"] + suffix + ("_str_" + str(slot) if slotted else "_str") + str(state)
        action, description = self.actions.get(key, ("", ""))
        if not description:
            return
        family = family_text(case["family"], "action")
        base = family + self.hand() + suffix + "_offset"
        tail = "_" + str(slot) if slotted else ""
        names = [base + "_bl" + tail, base + "_br" + tail, base + "_tl" + tail]
        if any(n not in self.constants for n in names):
            return
        corners = [self.constants[n].copy() for n in names]
        if case["right"] or (family == "oculus" and case["traceModel"]):
            for c in corners:
                c[2] = F(c[2] - F(0.001819))
        self.out["actions"].append({"cache": suffix + str(state) + str(slot), "action": action,
                                    "description": description,
                                    "corners": [self.on(self.position, self.pose, c).tolist() for c in corners]})

    def icon(self, name):
        case = self.case
        family = family_text(case["family"], "icon")
        key = ("vive_" + name if family == "vive" else family + self.hand() + "_" + name) + "_ref_offset"
        if key not in self.constants:
            return
        c = self.constants[key].copy()
        if family == "oculus" and not case["right"] and case["traceModel"]:
            c[2] = F(c[2] - F(0.001819))
        file = case.get("toolIcon", "") if name == "face" else self.icons.get(name + "_icon", "")
        if not file:
            return
        h = F(0.012) / F(2)
        tilt = math.radians(50.0)
        a, b, e = F(h * math.cos(tilt)), F(h * math.sin(tilt)), F(0.0001)
        local = [[c[0] - h, c[1] - a + e, c[2] - b - e, 1], [c[0] + h, c[1] - a + e, c[2] - b - e, 1],
                 [c[0] - h, c[1] + a + e, c[2] + b - e, 1]]
        self.out["icons"].append({"file": file, "corners": [
            self.on(self.position, self.pose, np.array(p, dtype=F)).tolist() for p in local]})


def texture(request):
    here = os.path.dirname(os.path.abspath(__file__))
    sys.path.insert(0, os.path.join(here, "..", "..", "vfframework", "scripts"))
    sys.path.insert(0, here)
    import screen_oracle
    import text_oracle
    typefaces, styles = screen_oracle.read_fonts(request["fonts"], request["fontFolder"])
    width, height = 400, 88
    model = text_oracle.Model({"typefaces": typefaces, "styles": styles, "dpi": 72, "screen": [width, height]})
    style = [s[0] for s in styles].index("ControllerLabel")
    left = bool(request["left"])
    # The GUI lays the labels out in float32 canvas units (half a height
    # of 1, the width the aspect's), and the text starts at the anchor's
    # whole pixel: 10 % in from the right lands at 359.99997, pixel 359.
    aspect = F(width) / F(height)
    inset = (aspect - (-aspect)) * F(10) * F(0.01)
    edge = (-aspect + inset) if left else (aspect - inset)
    x = float((edge + aspect) / (F(2) * aspect / F(width)))
    action_bottom = F(-1) + F(2) * F(58) * F(0.01)
    description_top = F(1) - F(2) * F(55) * F(0.01)
    per_row = F(2) / F(height)
    action_y = float((F(1) - action_bottom) / per_row)
    description_y = float((F(1) - description_top) / per_row)
    side = 0x08 if left else 0x10
    action = "<b><c#E1E0E0FF>[" + request["action"] + "]</c></b>"
    description = "<c#C1C3C7FF>" + request["description"] + "</c>"
    model.build(action.encode("utf-8"), [255, 255, 255, 255], style, [x, action_y], side | 0x02, False)
    model.build(description.encode("utf-8"), [255, 255, 255, 255], style, [x, description_y], side | 0x01, False)
    picture = text_oracle.composite(model, [0, 0, 0, 0])
    with open(request["out"], "wb") as handle:
        handle.write(picture.tobytes())
    return {"style": style}


def rectangles(request):
    view = np.array(request["view"], dtype=np.float64).reshape(4, 4).T
    projection = np.array(request["projection"], dtype=np.float64).reshape(4, 4).T
    width, height = request["width"], request["height"]
    out = []
    for b in request["billboards"]:
        centre = view @ np.array(list(b["position"]) + [1.0])
        half = np.array(b["pixels"], dtype=np.float64) / 2 * b["size"]
        xs, ys = [], []
        for sx in (-1, 1):
            for sy in (-1, 1):
                clip = projection @ (centre + np.array([sx * half[0], sy * half[1], 0, 0]))
                xs.append((clip[0] / clip[3] + 1) / 2 * width)
                ys.append((clip[1] / clip[3] + 1) / 2 * height)
        out.append([min(xs), min(ys), max(xs), max(ys)])
    return {"rectangles": out}


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "rectangles":
        with open(sys.argv[2]) as handle:
            print(json.dumps(rectangles(json.load(handle))))
        return
    if len(sys.argv) == 3 and sys.argv[1] == "texture":
        with open(sys.argv[2]) as handle:
            print(json.dumps(texture(json.load(handle))))
        return
    with open(sys.argv[1]) as handle:
        request = json.load(handle)
    model = Model(read_tables(request["constants"]), request["world"])
    print(json.dumps({"cases": [model.run(case) for case in request["cases"]]}))


if __name__ == "__main__":
    main()
