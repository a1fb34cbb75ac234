#!/usr/bin/python3
"""What the multiple-choice menu's list should hold once it has been laid
out, worked out without the engine: the widths of the items' "Gray" panels
from the three templates (xml.etree) and the independent layout model, the
wrapped texts from the FreeType model of the text engine (python3-freetype,
the same font files and style heights as resources/fonts/fonts.xml), and
from those the heights, tops, scroll length and snap step.

Usage: multiplechoicemenu_layout.py REQUEST.json

Request:
  {"resources": folder holding Menus/ and fonts/,
   "surface": {"width", "height", "aspect", "pointsPerPixel": [x, y]},
   "question": hex, "number": int, "count": int, "answers": [hex, ...]}

Prints one JSON object:
  {"widths": {"question": px, "answer": px},
   "items": [{"text": hex, "height": pt, "top": pt, "error": bool, "drawnWhole": bool}, ...],
   "scrollLength": pt, "snapStep": pt, "letters": [hex, ...]}

With "cuts": {"word": hex, "wrapped": hex} in the request (an answer of
one word far wider than a line, as the menu wrapped it) it prints instead
  {"width": px, "lines": n, "faults": [text, ...]}
checking the wrap by what it has to be rather than by wrapping again (the
model's wrap measures every prefix and takes minutes on such a word): the
pieces put together are the word, each piece but the last fits the answer's
width with "-" after it and is cut where one more character would not, and
the last piece fits.
"""
import json
import os
import sys
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(TESTS, "vfframework", "vfgui", "scripts"))
sys.path.insert(0, os.path.join(TESTS, "vfframework", "scripts"))
import layout_model  # noqa: E402
import menu_screen  # noqa: E402
from text_oracle import Model, Parser  # noqa: E402

ONE_LINE = 65.0
PER_LINE = 30.0
GAP = 20.0
FIRST_TOP = 10.0
LETTER_ROOM = 50.0


def body_of(path):
    body = ET.parse(path).getroot().find("body")
    if body is None:
        raise SystemExit("%s has no body element" % path)
    return body


def tree(xml, layout=None):
    """The model's input for an element and its subtree; `layout` replaces
    the template's own values, as the menu's code does for a clone."""
    if layout is None:
        position = xml.find("position")
        layout = [[k, float(v)] for k, v in (position.attrib.items() if position is not None else [])]
    return {"name": xml.get("name", ""), "layout": layout,
            "children": [tree(child) for child in xml.findall("element")]}


def find_xml(xml, name):
    if xml.get("name") == name:
        return xml
    for child in xml.findall("element"):
        found = find_xml(child, name)
        if found is not None:
            return found
    return None


def gray_widths(menus, surface):
    """Pixel widths of "Gray" in the question item and in an answer item,
    with both placed in the list as the code places them."""
    screen_xml = body_of(os.path.join(menus, "MultipleChoiceMenu.xml"))
    screen = tree(screen_xml)
    # The loader makes the root fill the canvas after its own values.
    screen["layout"] += [["top.abs", 0], ["left.abs", 0], ["right.abs", 0], ["bottom.abs", 0]]

    def attach(node):
        if node["name"] == "ScrollList":
            placed = [["left.abs", 0.0], ["top.pt", 0.0], ["right.abs", 0.0]]
            node["children"] = [
                tree(body_of(os.path.join(menus, "MultipleChoiceQuestionItemTemplate.xml")), placed),
                tree(body_of(os.path.join(menus, "MultipleChoiceItemTemplate.xml")), placed)]
            return True
        return any(attach(child) for child in node["children"])

    if not attach(screen):
        raise SystemExit("MultipleChoiceMenu.xml has no ScrollList")
    out = layout_model.model({
        "halfHeight": 1.0, "aspect": surface["aspect"],
        "widthPixels": surface["width"], "heightPixels": surface["height"],
        "pointsPerPixelX": surface["pointsPerPixel"][0], "pointsPerPixelY": surface["pointsPerPixel"][1],
        "root": screen})["elements"]
    grays = [2.0 * e["halfSizePixels"][0] for e in out if e["name"] == "Gray"]
    if len(grays) != 2:
        raise SystemExit("expected one Gray in each item template, found %d" % len(grays))
    return {"question": grays[0], "answer": grays[1]}


def label_style(template, label_name, styles):
    """The style index the loader gives the label: the first style of its
    "font" name, 0 when the name is missing or unknown."""
    label = find_xml(template, label_name)
    font = label.get("font") if label is not None else None
    for index, style in enumerate(styles):
        if style[0] == font:
            return index
    return 0


def line_breaks(data):
    count, i = 0, 0
    while i + 3 <= len(data):
        if data[i:i + 3] == b"<n>":
            count += 1
            i += 3
        else:
            i += 1
    return count


def drawn_whole(model, data, style):
    """Whether the label's markup parser reads the text to its end without
    a complaint: a text it stops in is drawn only up to there."""
    parser = Parser(model, model.decode(data), [255, 255, 255, 255], style, False, False)
    _, logs = parser.run()
    return parser.cursor == len(parser.cps) - 1 and not logs


def letter(index):
    code = 0x41 + index
    if code >= 0xD800:
        code += 0x800
    if code > 0x10FFFF:
        code = 0xFFFD
    return chr(code).encode("utf-8")


def first_code_point(data):
    end = 1
    while end < len(data) and (data[end] & 0xC0) == 0x80:
        end += 1
    return data[:end]


def check_cuts(model, word, wrapped, width, style):
    lines = wrapped.split(b"<n>")
    faults = []
    pieces = []
    for index, line in enumerate(lines):
        last = index + 1 == len(lines)
        if last:
            # A last line keeps the blank that follows every word.
            piece = line[:-1] if line.endswith(b" ") else line
            if model.fitting_width(piece, style) > width:
                faults.append("the last line %r is wider than %d" % (piece[:40], width))
        else:
            if not line.endswith(b"-"):
                faults.append("line %d does not end in a hyphen" % index)
                continue
            piece = line[:-1]
            if model.measure(model.strip_markup(piece) + b"-", style)[0][0] > width:
                faults.append("line %d is wider than %d" % (index, width))
            following = lines[index + 1]
            longer = piece + first_code_point(following)
            if following and model.measure(model.strip_markup(longer) + b"-", style)[0][0] <= width:
                faults.append("line %d stops short: one more character fits" % index)
        pieces.append(piece)
    if b"".join(pieces) != word:
        faults.append("the lines put together are not the word")
    return {"width": width, "lines": len(lines), "faults": faults}


def main():
    with open(sys.argv[1], "rb") as handle:
        request = json.load(handle)
    menus = os.path.join(request["resources"], "Menus")
    styles, files = menu_screen.read_fonts(os.path.join(request["resources"], "fonts", "fonts.xml"))
    model = Model({"typefaces": [files], "styles": styles, "dpi": 72,
                   "screen": [request["surface"]["width"], request["surface"]["height"]]})
    widths = gray_widths(menus, request["surface"])
    question_style = label_style(body_of(os.path.join(menus, "MultipleChoiceQuestionItemTemplate.xml")),
                                 "QuestionLabel", styles)
    answer_style = label_style(body_of(os.path.join(menus, "MultipleChoiceItemTemplate.xml")), "ButtonLabel", styles)
    if "cuts" in request:
        cuts = request["cuts"]
        json.dump(check_cuts(model, bytes.fromhex(cuts["word"]), bytes.fromhex(cuts["wrapped"]),
                             int(widths["answer"] - LETTER_ROOM), answer_style), sys.stdout)
        return

    texts = [(b"<b>Q %d/%d</b>:  " % (request["number"], request["count"]) + bytes.fromhex(request["question"]),
              widths["question"], question_style)]
    texts += [(bytes.fromhex(a), widths["answer"] - LETTER_ROOM, answer_style) for a in request["answers"]]
    items, top = [], FIRST_TOP
    for text, width, style in texts:
        error = False
        shown = text
        if int(width) > 0:
            wrapped, error = model.wrap(text, int(width), style)
            # No room for one character: the text is shown as it is.
            if wrapped or not text:
                shown = wrapped
        height = ONE_LINE + PER_LINE * line_breaks(shown)
        items.append({"text": shown.hex(), "height": height, "top": top, "error": error,
                      "drawnWhole": drawn_whole(model, shown, style)})
        top += height + GAP
    json.dump({"widths": widths, "items": items, "scrollLength": top, "snapStep": top / len(items),
               "letters": [letter(i).hex() for i in range(len(request["answers"]))]}, sys.stdout)


if __name__ == "__main__":
    main()
