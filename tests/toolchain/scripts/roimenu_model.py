#!/usr/bin/python3
"""An independent model of what the ROI tool's panel shows, read from its
menu documents with xml.etree alone.

  roimenu_model.py COMMAND REQUEST.json

prints one JSON object. Commands:

  colours  {"file": _ColorVariables.xml, "names": [...]}: each theme colour
           as a render proxy holds it (r, g, b divided by 255 and raised to
           2.2, alpha divided by 255).
  tabs     {"menus": DIR}: RoiToolMenu.xml's four tabs in order, each with
           its button, content and title names, its plain title, and the
           named controls (elements with an action) inside its content;
           also the names that lie outside every content. The document must
           hold each tab button, content and title exactly once.
  list     {"menus": DIR, "ids": [...], "selected": id}: the rows of the
           list of stored regions as the panel must show them: the stored
           ids in the manager's order (compared as unsigned 32-bit numbers:
           ordinary regions rising, then the overlapping ones), for row i
           its element name ("item_root_" and the id), argument (the id),
           the row's action (RoiItemTemplate.xml's "item_root" action), its
           bold title ("#" and the id for ids >= 1, "OV#" and -id
           otherwise, negated without overflow), its top (90 x i points)
           and its colour variable ("Background" for the selected one,
           "Transparent" otherwise); and the list's scroll length (90 x the
           row count).
  stored   DB KEY (no JSON): "value HEX" of the bytes under KEY in the
           LevelDB folder DB (LevelDB's Python binding), or "absent".
"""
import json
import math
import sys
import xml.etree.ElementTree as ET

import numpy as np

F = np.float32
TABS = [("generalTab", "generalTabContent", "GeneralLabel", "General"),
        ("masksTab", "masksTabContent", "MasksLabel", "Masks"),
        ("meshesTab", "meshesTabContent", "MeshesLabel", "Meshes"),
        ("2DSegTab", "2DSegTabContent", "2DSegLabel", "Proof")]
SPACING = 90


def linear(rgba):
    r, g, b, a = (F(v) for v in rgba)
    return [float(F(math.pow(float(c), 2.2))) for c in (r, g, b)] + [float(a)]


def colours(request):
    root = ET.parse(request["file"]).getroot()
    theme = {}
    for element in root.iter("color"):
        parts = [float(p) for p in element.get("value").split(",")]
        theme[element.get("name")] = [float(F(p) * F(1.0 / 255.0)) for p in parts]
    return {"theme": {name: linear(theme[name]) if name in theme else None for name in request["names"]}}


def only(root, name):
    found = [e for e in root.iter("element") if e.get("name") == name]
    if len(found) != 1:
        sys.exit("%s appears %d times" % (name, len(found)))
    return found[0]


def tabs(request):
    root = ET.parse(request["menus"] + "/RoiToolMenu.xml").getroot()
    out = {"tabs": [], "outside": []}
    inside = set()
    for button, content, label, title in TABS:
        if only(root, button).get("action") != button:
            sys.exit("%s does not send its own name" % button)
        if only(root, label).get("text") != title:
            sys.exit("%s does not read %s" % (label, title))
        controls = [e.get("name") for e in only(root, content).iter("element")
                    if e.get("action") is not None and e.get("name")]
        inside.update(controls)
        out["tabs"].append({"button": button, "content": content, "label": label, "title": title,
                            "controls": controls})
    out["outside"] = [e.get("name") for e in root.iter("element")
                      if e.get("name") and e.get("action") is not None and e.get("name") not in inside]
    return out


def title(rid):
    return "<b>%s</b>" % (("#%d" % rid) if rid >= 1 else ("OV#%d" % (-int(rid))))


def rows(request):
    item = ET.parse(request["menus"] + "/RoiItemTemplate.xml").getroot()
    action = only(item, "item_root").get("action")
    only(item, "item_name")
    ordered = sorted(request["ids"], key=lambda rid: rid & 0xFFFFFFFF)
    out = []
    for i, rid in enumerate(ordered):
        out.append({"name": "item_root_%d" % rid, "argument": str(rid), "action": action, "title": title(rid),
                    "top": SPACING * i, "colour": "Background" if rid == request["selected"] else "Transparent"})
    return {"rows": out, "scrollLength": SPACING * len(ordered)}


def stored(db, key):
    import plyvel
    store = plyvel.DB(db, create_if_missing=False)
    value = store.get(key.encode())
    store.close()
    print("absent" if value is None else "value " + value.hex())


def main():
    command, path = sys.argv[1], sys.argv[2]
    if command == "stored":
        stored(path, sys.argv[3])
        return
    request = json.load(open(path))
    answer = {"colours": colours, "tabs": tabs, "list": rows}[command](request)
    print(json.dumps(answer))


if __name__ == "__main__":
    main()
