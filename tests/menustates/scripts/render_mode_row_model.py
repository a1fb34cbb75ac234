#!/usr/bin/python3
"""The volume menu's row of render-mode check boxes, its check marks and its
palette list, worked out from the rules as a person would lay them out by
hand (exact decimal arithmetic, no float32 shortcuts).

  render_mode_row_model.py row < INPUT.json
  render_mode_row_model.py checks < INPUT.json
  render_mode_row_model.py palettes < INPUT.json
  render_mode_row_model.py selftest

row: INPUT {"options": [{"name", "text", "icon", "hideif", "addDivider"}],
"enabled": [option names on in the current render], "renderId": int}.
Prints the row's elements in the panel's order: boxes {"kind": "box",
"name", "argument", "text", "icon", "centre" (percent of the row),
"disabled"} and dividers {"kind": "divider", "left" (percent), "top" (pt)}.

checks: INPUT {"options": [...], "boxes": [names of the boxes in the row],
"enabled": [...], "renderName": str}. Prints {name: checked} for every box
the refresh marks.

palettes: INPUT {"names": [...], "current": str}. Prints the list's items in
order {"name", "left", "top", "checked"} and {"scrollLength", "snap"}.
"""
import json
import sys
from fractions import Fraction

DIVIDER_AFTER_BOX = Fraction("120.00001")
AVERAGE_DIVIDER = Fraction("419.99997")


def row(data):
    options = list(data["options"])
    enabled = set(data["enabled"])
    render_id = data["renderId"]
    # The copy: third-from-last and second-from-last exchanged.
    if len(options) >= 3:
        options[-3], options[-2] = options[-2], options[-3]
    # "Surface" and "Average" hold the third and fourth places, with a
    # divider after them: the walk makes their room before its third box,
    # and every divider's room counts in the slot.
    dividers = 1 + sum(1 for o in options if o["name"] != "DIFF" and o.get("addDivider", "") == "True")
    slot = 1 / (len(options) + 2 + Fraction("0.4") * dividers)
    s = Fraction(0)
    fixed_left = False
    fixed_at = None
    out = []
    for option in reversed(options):
        name = option["name"]
        if name == "DIFF":
            continue
        # The fixed boxes' room, once, before the third box (the room a
        # "GRAD" standing there makes; it makes no other).
        if not fixed_left and s >= 2 * slot:
            fixed_left = True
            fixed_at = s
            s += Fraction("2.4") * slot
        disabled = (option.get("hideif", "") != "" and option["hideif"] in enabled) or \
            (name == "GRAD" and render_id == 1)
        out.append({"kind": "box", "name": name, "argument": name, "text": option.get("text", ""),
                    "icon": option.get("icon", ""), "centre": float(50 * slot + 100 * s),
                    "disabled": disabled})
        if option.get("addDivider", "") == "True":
            out.append({"kind": "divider", "left": float(DIVIDER_AFTER_BOX * slot + 100 * s), "top": -1.0})
            s += Fraction("0.4") * slot
        s += slot
    # The fixed boxes stand where the walk made their room (or after its
    # last box): their stated places 250 and 350 slots are those with two
    # slots walked.
    shift = 100 * ((fixed_at if fixed_left else s) - 2 * slot)
    out.append({"kind": "box", "name": "Surface", "argument": "SURFACE", "text": "Surface",
                "icon": "surface_icon.pvr", "centre": float(250 * slot + shift), "disabled": False})
    out.append({"kind": "box", "name": "Average", "argument": "AVERAGE", "text": "Average",
                "icon": "average_icon.pvr", "centre": float(350 * slot + shift), "disabled": False})
    out.append({"kind": "divider", "left": float(AVERAGE_DIVIDER * slot + shift), "top": -1.0})
    return out


def checks(data):
    boxes = set(data["boxes"])
    enabled = set(data["enabled"])
    marks = {}
    averaging = True
    for option in data["options"]:
        name = option["name"]
        if name not in boxes:
            continue
        marks[name] = name in enabled
        if name in enabled and name in ("MAXPROJECTION", "EMISSION"):
            averaging = False
    surface = data["renderName"] == "Surface"
    marks["Surface"] = surface
    marks["Average"] = averaging and not surface
    return marks


def palettes(data):
    # The table's key order: byte order of the names.
    names = sorted(data["names"], key=lambda n: n.encode("utf-8"))
    items = [{"name": n, "left": 20.0, "top": 85.0 * i, "checked": n == data["current"]}
             for i, n in enumerate(names)]
    return {"items": items, "scrollLength": 85.0 * len(names), "snap": 85.0}


def selftest():
    def opt(name, **extra):
        entry = {"name": name, "text": name.lower(), "icon": name.lower() + ".pvr", "hideif": "", "addDivider": ""}
        entry.update(extra)
        return entry
    # P, Q, R, S visited as S, Q, R, P; "Surface" and "Average" take the
    # third and fourth places and their divider, R and P stand after them.
    out = row({"options": [opt(n) for n in "PQRS"], "enabled": [], "renderId": 0})
    boxes = [e for e in out if e["kind"] == "box"]
    assert [b["name"] for b in boxes] == list("SQRP") + ["Surface", "Average"], boxes
    slot = 1 / 6.4
    for box, centre in zip(boxes, (50, 150, 490, 590, 250, 350)):
        assert abs(box["centre"] - centre * slot) < 1e-12, box
    assert abs(out[-1]["left"] - 419.99997 * slot) < 1e-9
    # No two boxes share a place, and the row stays inside its panel.
    centres = sorted(b["centre"] for b in boxes)
    assert all(y - x > 99 * slot for x, y in zip(centres, centres[1:])), centres
    assert centres[-1] + 50 * slot <= 100.0 + 1e-9
    # "GRAD" makes no room of its own; "DIFF" takes no place.
    out = row({"options": [opt("A"), opt("GRAD"), opt("DIFF"), opt("B")], "enabled": [], "renderId": 1})
    by_name = {e["name"]: e for e in out if e["kind"] == "box"}
    assert "DIFF" not in by_name
    slot = 1 / 6.4
    # Copy: A, DIFF, GRAD, B; walked B, GRAD, (DIFF), A.
    assert abs(by_name["B"]["centre"] - 50 * slot) < 1e-9
    assert abs(by_name["GRAD"]["centre"] - 150 * slot) < 1e-9
    assert abs(by_name["A"]["centre"] - 490 * slot) < 1e-9
    assert by_name["GRAD"]["disabled"]
    # A "GRAD" third in the walk stands 2.4 slots on, as its own room would.
    out = row({"options": [opt("Y"), opt("X"), opt("GRAD"), opt("Z")], "enabled": [], "renderId": 0})
    by_name = {e["name"]: e for e in out if e["kind"] == "box"}
    assert abs(by_name["GRAD"]["centre"] - (50 + 100 * 4.4) * slot) < 1e-9, by_name
    # A divider after its box, 0.4 slots of room: copy A, C, B, D walked
    # D, B, divider, C, A.
    out = row({"options": [opt("A"), opt("B", addDivider="True"), opt("C"), opt("D")], "enabled": [],
               "renderId": 0})
    kinds = [e["kind"] for e in out]
    assert kinds == ["box", "box", "divider", "box", "box", "box", "box", "divider"], kinds
    slot = 1 / 6.8
    assert abs(out[2]["left"] - (120.00001 * slot + 100 * slot)) < 1e-9
    assert out[3]["name"] == "C" and abs(out[3]["centre"] - (50 * slot + 100 * 4.8 * slot)) < 1e-9
    assert out[4]["name"] == "A" and abs(out[4]["centre"] - (50 * slot + 100 * 5.8 * slot)) < 1e-9
    # The fixed boxes start where the divider's room ended.
    assert abs(out[5]["centre"] - (250 + 40) * slot) < 1e-9 and abs(out[6]["centre"] - (350 + 40) * slot) < 1e-9
    # Fewer than three boxes: the fixed ones follow the walk.
    out = row({"options": [opt("A")], "enabled": [], "renderId": 0})
    slot = 1 / 3.4
    places = [e.get("centre", e.get("left")) / slot for e in out]
    assert all(abs(p - w) < 1e-3 for p, w in zip(places, (50, 150, 250, 320))), places
    out = row({"options": [opt("A"), opt("C", hideif="X")], "enabled": ["X"], "renderId": 0})
    assert out[0]["name"] == "C" and out[0]["disabled"]
    marks = checks({"options": [opt("EMISSION"), opt("DIFF")], "boxes": ["EMISSION"], "enabled": ["EMISSION", "DIFF"],
                    "renderName": "Volume"})
    assert marks == {"EMISSION": True, "Surface": False, "Average": False}, marks
    print("render_mode_row_model: self-checks pass")


def main(argv):
    if len(argv) != 2 or argv[1] not in ("row", "checks", "palettes", "selftest"):
        sys.exit(__doc__)
    if argv[1] == "selftest":
        selftest()
        return
    data = json.load(sys.stdin)
    result = {"row": row, "checks": checks, "palettes": palettes}[argv[1]](data)
    json.dump(result, sys.stdout)


if __name__ == "__main__":
    main(sys.argv)
