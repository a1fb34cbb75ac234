#!/usr/bin/python3
"""What the message command should put on the head-up display, measured
with FreeType's Python binding on the engine's own font file.

  hud_message.py CASES.json

CASES.json: {"fonts": the folder of the engine's "fonts.xml" and its font
files, "wrapStyle" and "panelStyle": style names of fonts.xml, "wrapDpi",
"hudDpi", "width": pixels, "screen": [w, h] (the HUD target's pixels),
"cases": [{"name", "message", "hudText", "labelText": hex of the
bytes, "panel": [left, top, width, height] (the panel's layout, points),
"ink": [left, top, right, bottom] (the text's near-white pixels in the
HUD's target, from its top left, inclusive)}]}.

For each case, "OK <name>" or "FAIL <name>: <what>":
  - the text shown is the message cut at its line breaks ("\r\n", "\n" or
    "\r", each one break), each part word-wrapped in the wrap style to the
    width as the engine's text engine wraps (words at blanks, a word too
    wide for a line of its own cut with "-"), lines joined by "<n>": no
    empty line between parts, no carriage return left;
  - the label shows the same text;
  - every line of it measures at most the width, and the next word of its
    part would not have fitted on it;
  - the panel is the text measured in the panel style at the HUD's DPI, in
    points (72 to the inch), plus 100 points each way, centred on the HUD's
    screen;
  - on the HUD's target the ink lies inside the panel's box;
  - on the HUD's target the ink is as wide as the widest line measures in
    the panel style at the HUD's DPI (less at most its last glyph's
    margin), and centred on the panel.
A line's measure is the engine's: the sum of the glyphs' advances (FreeType,
hinted, at the style's size and the DPI), the widest line plus 4, made odd.
"""
import json
import os
import re
import sys
import xml.etree.ElementTree as ElementTree

import freetype
import numpy as np

MARKUP = re.compile(r"<[^->]*>*")


class Measure:
    def __init__(self, font, points, dpi):
        self.face = freetype.Face(font)
        self.points = points
        self.dpi = dpi
        self.cache = {}

    def glyph(self, codepoint):
        if codepoint not in self.cache:
            self.face.set_char_size(0, self.points * 64, self.dpi, self.dpi)
            self.face.load_glyph(self.face.get_char_index(codepoint), freetype.FT_LOAD_NO_BITMAP)
            size = self.face.size
            self.cache[codepoint] = (np.float32(self.face.glyph.advance.x / 64.0), np.float32(size.height / 64.0),
                                     np.float32(size.ascender / 64.0 - size.descender / 64.0))
        return self.cache[codepoint]

    def run(self, text):
        """(codepoint, advance, line height, extent) of each entry; "<n>" is
        a line break of no height, any other character a glyph."""
        entries = []
        i = 0
        while i < len(text):
            if text.startswith("<n>", i):
                entries.append((10, np.float32(0), np.float32(0), np.float32(0)))
                i += 3
                continue
            codepoint = ord(text[i])
            entries.append((codepoint,) + self.glyph(codepoint))
            i += 1
        return entries

    def size(self, text):
        total = line_height = widest = running = extent = np.float32(0)
        for codepoint, advance, height, glyph_extent in self.run(text):
            line_height = max(line_height, height)
            extent = max(extent, glyph_extent)
            if codepoint == 10:
                total = np.float32(total + line_height)
                line_height = running = np.float32(0)
                continue
            running = np.float32(running + advance)
            widest = max(widest, running)
        width = int(widest) + 4
        if width % 2 == 0:
            width += 1
        return width, int(np.float32(total + extent))

    def fitting(self, text):
        return self.size(MARKUP.sub("", text))[0]


def wrap(text, width, measure):
    words = re.split("[ \n]", text)
    lines, line, i = [], "", 0
    while i < len(words):
        candidate = line + words[i]
        if "\r" in line:
            lines += [line, "\n"]
            line = ""
            continue
        too_wide = measure.fitting(candidate) > width
        if too_wide and line:
            lines.append(line.rstrip(" \t\r\n\f\v"))
            line = ""
            continue
        if too_wide:
            piece = candidate
            while not piece or measure.size(MARKUP.sub("", piece) + "-")[0] > width:
                piece = piece[:-1]
                if not piece:
                    return ""
            lines.append(piece + "-")
            words[i] = words[i][len(piece):]
            continue
        line = candidate + " "
        i += 1
    if line:
        lines.append(line)
    return "<n>".join(lines)


def check(case, description, wrapping, panel_measure):
    message = bytes.fromhex(case["message"]).decode("utf-8")
    shown = bytes.fromhex(case["hudText"]).decode("utf-8")
    label = bytes.fromhex(case["labelText"]).decode("utf-8")
    width = description["width"]
    problems = []
    parts = [wrap(part, width, wrapping).split("<n>") for part in re.split("\r\n|\r|\n", message)]
    expected = "<n>".join("<n>".join(lines) for lines in parts)
    if shown != expected:
        problems.append("the HUD shows %r, not %r" % (shown, expected))
    if label != shown:
        problems.append("the label shows %r, the HUD %r" % (label, shown))
    if "\r" in shown or "\n" in shown:
        problems.append("%r keeps a carriage return or a line feed" % shown)
    for lines in parts:
        for k, line in enumerate(lines):
            measured = wrapping.fitting(line)
            if measured > width:
                problems.append("line %d %r measures %d > %d" % (k, line, measured, width))
            if k + 1 == len(lines) or line.endswith("-"):
                continue
            word = lines[k + 1].split(" ")[0]
            joined = wrapping.fitting(line + " " + word)
            if joined <= width:
                problems.append("line %d %r: the next word %r would have fitted (%d <= %d)" % (k, line, word, joined,
                                                                                                width))
    w, h = panel_measure.size(shown)
    points_per_pixel = 72.0 / description["hudDpi"]
    w, h = w * points_per_pixel + 100, h * points_per_pixel + 100
    screen_w = description["screen"][0] * 72.0 / description["hudDpi"]
    screen_h = description["screen"][1] * 72.0 / description["hudDpi"]
    panel = case["panel"]
    expected_panel = [(screen_w - w) / 2.0, (screen_h - h) / 2.0, w, h]
    if any(abs(a - b) > 1e-3 for a, b in zip(panel, expected_panel)):
        problems.append("the panel is %s, not %s" % (panel, expected_panel))
    # What the target shows: the panel's points at the HUD's DPI.
    scale = description["hudDpi"] / 72.0
    centre = ((panel[0] + panel[2] / 2.0) * scale, (panel[1] + panel[3] / 2.0) * scale)
    left, top, right, bottom = case["ink"]
    if right < left:
        return problems + ["no ink on the HUD"]
    widest = max(panel_measure.size(line)[0] for line in shown.split("<n>")) - 4
    line_height = panel_measure.glyph(ord("M"))[1]
    box = [panel[0] * scale, panel[1] * scale, (panel[0] + panel[2]) * scale, (panel[1] + panel[3]) * scale]
    if not (box[0] <= left and right + 1 <= box[2] and box[1] <= top and bottom + 1 <= box[3]):
        problems.append("the ink %s overruns the panel's box %s" % (case["ink"], [round(v, 1) for v in box]))
    ink_width = right - left + 1
    if not widest - line_height / 2.0 <= ink_width <= widest + 2:
        problems.append("the ink is %d pixels wide, the widest line measures %d" % (ink_width, widest))
    ink_centre = ((left + right + 1) / 2.0, (top + bottom + 1) / 2.0)
    if abs(ink_centre[0] - centre[0]) > 4 or abs(ink_centre[1] - centre[1]) > line_height * 0.3:
        problems.append("the ink is centred on %.1f, %.1f, the panel on %.1f, %.1f" % (ink_centre + centre))
    return problems


def fonts(folder):
    """The first typeface's regular file and the styles' heights by name,
    from fonts.xml (two top-level elements, typefaces and styles)."""
    with open(os.path.join(folder, "fonts.xml"), encoding="utf-8") as f:
        text = re.sub(r"^<\?xml[^>]*\?>", "", f.read().lstrip())
    root = ElementTree.fromstring("<root>" + text + "</root>")
    regular = root.find("typefaces/typeface/styleNone").get("value")
    heights = {style.get("name"): int(style.find("height").get("value")) for style in root.findall("styles/style")}
    return os.path.join(folder, regular), heights


def main(argv):
    with open(argv[1], encoding="utf-8") as f:
        description = json.load(f)
    font, heights = fonts(description["fonts"])
    wrapping = Measure(font, heights[description["wrapStyle"]], description["wrapDpi"])
    panel_measure = Measure(font, heights[description["panelStyle"]], description["hudDpi"])
    for case in description["cases"]:
        problems = check(case, description, wrapping, panel_measure)
        print("OK %s" % case["name"] if not problems else "FAIL %s: %s" % (case["name"], "; ".join(problems)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
