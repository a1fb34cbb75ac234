"""A model of how a voxel project takes its settings from the session's
world state, written from the rules of its seven steps, over a table of
cases. The engine's test sets each case up, applies the world state and
compares what it finds with what this model expects.

Steps:
1. cut planes: the slab flag is cleared, every slot emptied and slot 0
   selected; each of the ten shared planes that has a set component (and is
   made of numbers) goes to the next slot from 0; the slot selected before
   is selected again;
2. render: a shared render index other than -1 and the current one is
   taken when it exists (the menus are refreshed);
3. variant: a shared variant other than -1 and the render's active one is
   set; when the render refuses it (an index past its variants), the session
   is sent render index 0; the menus are refreshed and the "ROI" option
   follows whether a region is drawn;
4. uniforms: a shared text that is not empty and differs from the render's
   own is deserialised while no slider is dragged (the narrator menu is
   regenerated first; a text that is not JSON is logged, not applied); then,
   while key frames are captured with "useHighDataQuality", the "Quality"
   slider goes to its minimum;
5. colours: shared ids that are not all -1 and differ from the project's
   are taken channel by channel; an id outside 0..9 leaves its channel
   (one warning);
6. palette: a shared index other than -1 and the current palette's index
   selects that palette; a shared name other than "" and the current one
   selects the palette of that name when it is known, else the shared
   raster is added under the name when it is valid; with neither, the
   palette goes to index 0 unless it is at index 1;
7. the transfer function takes the shared points.
Refreshing the menus regenerates the narrator menu and, when the volume
action menu is on top, refreshes its mask controls. The attached project
reads the Attached items (the engine's test writes the case's items there).

"FACTS" (a JSON file: {"renders": n, "variants": [count per render],
"oldPalettes": {index: name}, "palettes": [known names]}) prints the
cases, each with "expect", as JSON."""
import json
import math
import sys

ZERO = [0.0, 0.0, 0.0, 0.0]


def placeable(plane):
    return all(math.isfinite(c) for c in plane) and any(c != 0.0 for c in plane)


def index_of(name, old):
    for index, palette in old.items():
        if palette == name:
            return int(index)
    return 0


def model(case, facts):
    local, world = case["local"], case["world"]
    old = facts["oldPalettes"]
    expect = {"sentRenderIds": [], "regenerations": 0, "refreshes": 0, "roi": None,
              "deserialised": False, "qualityAtMin": False, "colorWarning": False}

    def refresh():
        expect["regenerations"] += 1
        if local["actionMenuOnTop"]:
            expect["refreshes"] += 1

    # 1
    slots = [list(ZERO) for _ in range(10)]
    slot = 0
    for plane in world["cutplanes"]:
        if placeable(plane):
            slots[slot] = plane
            slot = 0 if slot == 9 else slot + 1
    expect["slots"] = slots
    expect["index"] = local["index"]

    render = local["render"]
    variant = local["variant"]
    if facts["renders"] > 0:
        # 2
        shared = world["renderId"]
        if shared != -1 and shared != render and 0 <= shared < facts["renders"]:
            render = shared
            variant = None  # whatever the activation chose
            refresh()
        # 3
        shared = world["variant"]
        if shared != -1 and shared != variant:
            if 0 <= shared < facts["variants"][render]:
                variant = shared
            else:
                expect["sentRenderIds"].append(0)
            refresh()
            expect["roi"] = local["roiDrawn"]
        # 4
        text = world["uniforms"]
        if not local["adjusting"] and text not in ("", "same"):
            expect["regenerations"] += 1
            expect["deserialised"] = text == "other"
        expect["qualityAtMin"] = local["capturing"] and local["highQuality"]
    expect["render"] = render
    expect["variant"] = variant

    # 5
    colors = list(local["colors"])
    shared = world["colors"]
    if shared != [-1, -1, -1, -1] and shared != colors:
        expect["regenerations"] += 1
        for i, c in enumerate(shared):
            if 0 <= c <= 9:
                colors[i] = c
            else:
                expect["colorWarning"] = True
    expect["colors"] = colors

    # 6
    palette = local["palette"]
    index, name = world["paletteIndex"], world["paletteName"]
    if index != -1 and index != index_of(palette, old):
        expect["regenerations"] += 1
        if str(index) in old and old[str(index)] in facts["palettes"]:
            palette = old[str(index)]
    if name != "" and name != palette:
        expect["regenerations"] += 1
        if name in facts["palettes"]:
            palette = name
        elif world["raster"] == "valid":
            palette = name
    if name == "" and index == -1 and index_of(palette, old) != 1:
        if "0" in old and old["0"] in facts["palettes"]:
            palette = old["0"]
    expect["palette"] = palette

    # 7
    expect["tfColors"] = world["tfColors"]
    expect["tfOpacity"] = world["tfOpacity"]
    return expect


def cases(facts):
    old = facts["oldPalettes"]
    first, second, third = old["0"], old["1"], old["2"]
    nan, inf = float("nan"), float("inf")
    base_local = {"index": 0, "render": 0, "variant": 0, "adjusting": False, "roiDrawn": False,
                  "capturing": False, "highQuality": False, "colors": [0, 3, 5, 6], "palette": third,
                  "actionMenuOnTop": True}
    base_world = {"cutplanes": [list(ZERO)] * 10, "renderId": -1, "variant": -1, "uniforms": "",
                  "colors": [-1, -1, -1, -1], "paletteIndex": -1, "paletteName": "", "raster": "none",
                  "tfColors": [], "tfOpacity": []}

    def case(name, local=None, world=None, attached=False):
        l = dict(base_local, **(local or {}))
        w = dict(base_world, **(world or {}))
        return {"name": name, "attached": attached, "local": l, "world": w}

    planes = [[0, 0, 1, -0.5], list(ZERO), [1, 0, 0, 0.25], [nan, 0, 0, 1], [0, -1, 0, 0.75],
              [inf, 0, 0, 0], [0, 0, -1, 0.125], list(ZERO), [-0.0, 0.0, -0.0, 0.0], [0, 1, 0, -0.25]]
    table = [
        case("nothing shared", local={"palette": second}),
        case("nothing shared falls back to the first palette"),
        case("planes from slot 0, the slot kept", local={"index": 6}, world={"cutplanes": planes}),
        case("render taken", world={"renderId": 1}),
        case("render outside the list", world={"renderId": 57}),
        case("variant taken, no region", world={"variant": 1}),
        case("variant refused, region drawn", local={"roiDrawn": True}, world={"variant": 999}),
        case("variant refused, attached", local={"roiDrawn": True}, world={"variant": 999}, attached=True),
        case("variant the same", world={"variant": 0}),
        case("uniforms applied", world={"uniforms": "other"}, local={"actionMenuOnTop": False}),
        case("uniforms the same", world={"uniforms": "same"}),
        case("uniforms while dragging", local={"adjusting": True}, world={"uniforms": "other"}),
        case("uniforms not JSON", world={"uniforms": "bad"}),
        case("quality at its minimum while capturing", local={"capturing": True, "highQuality": True}),
        case("capturing without high quality", local={"capturing": True}),
        case("colours", world={"colors": [7, 2, 4, 1]}),
        case("colours with ids outside the table", world={"colors": [3, -1, 12, -1]}),
        case("colours the same", world={"colors": [0, 3, 5, 6]}),
        case("palette by index", world={"paletteIndex": 1, "paletteName": second}),
        case("palette by known name", world={"paletteName": first}),
        case("palette by raster", world={"paletteName": "peer map", "raster": "valid"}),
        case("palette raster of a wrong type", world={"paletteName": "peer map", "raster": "wrongtype"}),
        case("palette name the same", world={"paletteName": third}),
        case("transfer function", world={"tfColors": [[0.0, 1.0, 0.0, 0.0], [1.0, 0.0, 0.0, 1.0]],
                                         "tfOpacity": [[0.0, 0.0], [0.5, 0.25], [1.0, 1.0]]}),
        case("attached reads its own items", world={"renderId": 1, "colors": [8, 8, 8, 8],
                                                     "paletteName": first}, attached=True),
    ]
    for c in table:
        c["expect"] = model(c, facts)
    return table


def encode(value):
    if isinstance(value, float) and not math.isfinite(value):
        return "nan" if math.isnan(value) else ("inf" if value > 0 else "-inf")
    if isinstance(value, list):
        return [encode(v) for v in value]
    if isinstance(value, dict):
        return {k: encode(v) for k, v in value.items()}
    return value


def main():
    with open(sys.argv[1]) as f:
        facts = json.load(f)
    print(json.dumps(encode(cases(facts))))


if __name__ == "__main__":
    main()
