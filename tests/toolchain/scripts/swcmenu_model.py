#!/usr/bin/python3
"""What the skeleton tracing tool's panel should hold, from the settings
alone, and what a saved configuration holds.

  swcmenu_model.py types REQUEST.json
  swcmenu_model.py config REQUEST.json

types: REQUEST {"types": "swcTypes text", "current": n}. The entries are
the parts between ";" (an empty last part is no entry); each is split at
its first ":", the part before must be a whole decimal number (an optional
"-", digits, within 32 bits) or the entry is left out and counted in
"refused". Prints {"numbers": [...], "names": [...], "selected": i,
"refused": k}, selected being the index of the last entry whose number is
"current", else 0.

linear: REQUEST {"colours": [[r, g, b, a], ...]} (sRGB, 0..1): prints
{"colours": [...]} as a render proxy keeps them, each of r, g, b raised to
2.2 in float32.

theme: REQUEST {"file": _ColorVariables.xml, "names": [...]}: prints
{name: [r, g, b, a]} of the theme's 8-bit values over 255, linearised as
"linear" does (xml.etree).

config: REQUEST {"file": path, "names": [...]}: prints {name: {"tag":
element name, "value": its "value"}} for the last element of each name in
the file, or "absent"; read with xml.etree.ElementTree.
"""
import json
import math
import re
import sys
import xml.etree.ElementTree as ET

import numpy as np

WHOLE = re.compile(r"-?[0-9]+")


def types(request):
    text = request["types"]
    parts = text.split(";")
    if parts and parts[-1] == "":
        parts = parts[:-1]
    numbers, names, refused = [], [], 0
    for part in parts:
        head, _, name = part.partition(":")
        if not WHOLE.fullmatch(head) or not -2**31 <= int(head) < 2**31:
            refused += 1
            continue
        numbers.append(int(head))
        names.append(name)
    selected = 0
    for i, n in enumerate(numbers):
        if n == request["current"]:
            selected = i
    return {"numbers": numbers, "names": names, "selected": selected, "refused": refused}


F = np.float32


def linearise(rgba):
    r, g, b, a = (F(v) for v in rgba)
    return [float(F(math.pow(float(c), 2.2))) for c in (r, g, b)] + [float(a)]


def linear(request):
    return {"colours": [linearise(c) for c in request["colours"]]}


def theme(request):
    root = ET.parse(request["file"]).getroot()
    values = {e.get("name"): e.get("value") for e in root.iter("color")}
    out = {}
    for name in request["names"]:
        parts = [F(float(v)) for v in values[name].split(",")]
        out[name] = linearise([F(p / F(255)) for p in parts])
    return out


def config(request):
    root = ET.parse(request["file"]).getroot()
    out = {}
    for name in request["names"]:
        found = [e for e in root.iter() if e.get("name") == name]
        out[name] = {"tag": found[-1].tag, "value": found[-1].get("value")} if found else "absent"
    return out


def main(argv):
    with open(argv[2], encoding="utf-8") as stream:
        request = json.load(stream)
    print(json.dumps({"types": types, "config": config, "linear": linear, "theme": theme}[argv[1]](request)))


if __name__ == "__main__":
    main(sys.argv)
