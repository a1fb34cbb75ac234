#!/usr/bin/python3
"""The main menu's list, grid and alphabet column worked out from the menu's
rules alone, without the engine's code.

  main_menu_model.py library <seed> <dir>
      writes <dir>/library.json, a seeded random library with the menu's
      situation (folder, sort order, view, display, exhibit mode, two-project
      picks), and the project files that are to exist under <dir>/projects/.
  main_menu_model.py check <manifest.json>
      what one build must be, against what the engine built.
  main_menu_model.py jump <manifest.json>
      the alphabet's scroll targets and the bold initial.
  main_menu_model.py <manifest.json>
      the command named by the manifest's "command" ("check" or "jump").

Prints one verdict per check: "OK <name>" or "FAIL <name>: <reason>".

Every text in the JSON files is a byte string carried as Latin-1: each
character stands for the byte of its code (the engine's names need not be
UTF-8).

The rules:
- Items of the current folder: for the project library its plain folders,
  then its synced folders (a folder shows where its parent equals the
  current folder; levels are joined by a backslash; the item's name is the
  last level), then its entries whose display path equals the current
  folder's levels joined by a backslash, byte for byte; for the
  presentation library its folders ("/"-joined) and its presentations
  (name: the file name less its extension).
- Exhibit mode (projects only): the keywords are "exhibitModeKeywords" cut
  at every comma, with no merging and no trimming; a project stays when one
  keyword is a byte-exact part of its notes (an empty keyword is part of
  every text).
- Left out when built: the program-data "MouseLight.vxg", and projects whose
  file is not an existing regular file.
- Order: folders first, then by the upper-cased bytes (a..z only; a proper
  prefix first), A to Z or Z to A; items with equal keys may come in any
  order (std::sort).
- Initials: "#" for a digit, the upper-case of the first byte below 128,
  none for a first byte of 128 or more; folders none; "^" always at 0.
- List: rows 85 points apart from 0, labels in "MediumLarge" with the whole
  name. Grid: U = 0.8 x width in points, K = max(1, floor(U / 200.5)),
  pitch (U - 200.5 K) / (K - 1) + 200.5 (200.5 for K = 1), the first row at
  50, a row completes when n is a multiple of K; labels in "Medium" with the
  first 12 bytes, and the tile, frame, button, lock and number placed as
  the menu's rules give.
- Scroll length: list y; grid max(0, y + pitch - T / 2), T =
  trunc((0.8 x height in pixels - 25) x points per pixel); snap 85 in the
  list, the smallest positive normal float in the grid.
- Two-project marks: the items named after a picked project get the frame
  "Accent" and the number "1" or "2" ("Heading2" in the grid).
- The letter highlight finds its buttons inside "AlphabetContent"; picks
  look their items up inside "ScrollList".
"""
import json
import math
import os
import random
import sys
import xml.etree.ElementTree as ET

import numpy as np

F32 = np.float32
TILE = F32(200.5)
ROW = F32(85.0)
SMALLEST_NORMAL = float(np.finfo(np.float32).tiny)
GRID_NAME_BYTES = 12
PLAIN = b"<c#ffffff99>"
PLAIN_END = b"</c>"
ALPHABET = [b"^", b"#"] + [bytes([c]) for c in range(ord("A"), ord("Z") + 1)]

# Layout sides and units as the GUI toolkit numbers them.
SIDES = {"left": 1, "right": 2, "width": 3, "top": 4, "bottom": 5, "height": 6, "constAspect": 7,
         "cleft": 8, "cright": 9, "ctop": 10, "cbottom": 11}
ABS, REL, PT = 0, 1, 2
LEFT, RIGHT, WIDTH, TOP, BOTTOM, HEIGHT = 1, 2, 3, 4, 5, 6
ALIGN = {"TOP": 1, "BOTTOM": 2, "VCENTER": 4, "LEFT": 8, "RIGHT": 16, "HCENTER": 32}
DEFAULT_ALIGN = 2 | 16


def b(text):
    """A manifest text as the bytes it stands for."""
    return text.encode("latin-1")


def t(data):
    """Bytes as a manifest text."""
    return data.decode("latin-1")


def show(data):
    text = repr(data)
    return text if len(text) <= 80 else text[:60] + "...(%d bytes)" % len(data)


class Verdicts:
    def __init__(self):
        self.failed = 0

    def check(self, name, ok, reason=""):
        if ok:
            print("OK " + name)
        else:
            self.failed += 1
            print("FAIL %s: %s" % (name, reason))


def close(a, b_, rel=1e-4):
    a, b_ = float(a), float(b_)
    return abs(a - b_) <= rel * max(abs(a), abs(b_)) or abs(a - b_) <= 1e-6


# --------------------------------------------------------------------------
# The generator.

def name_pool(rng):
    pool = [b"apple", b"Banana", b"_x", b"7up"]
    letters = "ABCDEFGHIJKLMNOPRSTUVWXYZabcdefghijklmnoprstuvwxyz"
    for _ in range(rng.randint(4, 14)):
        length = rng.choice([1, 2, 3, 5, 8, 11, 12, 13, 20])
        first = rng.choice(letters + "0123456789_-(~ ")
        rest = "".join(rng.choice(letters + "0123456789 _.") for _ in range(length - 1))
        pool.append((first + rest).encode())
    # Case twins: equal keys, any order among them.
    for base in rng.sample(pool, 2):
        pool.append(bytes(base).swapcase())
    pool.append("Ärzte".encode())
    pool.append(rng.choice(["éclair", "Øresund", "日本語の名前"]).encode())
    pool.append(b"Q" if rng.random() < 0.2 else b"R" + rng.choice([b"iver", b"ose", b""]))
    pool.append(b"Long project name of some length")
    pool.append("abcdefghijkÄrzte".encode())  # cut inside a character at 12 bytes
    pool.append(b"app")  # a proper prefix of "apple"
    if rng.random() < 0.3:
        pool.append(b"\xff\xfe not UTF-8")
    if rng.random() < 0.2:
        pool.append(b"W" * 10000)
    return pool


def fixture_case(kind, folder):
    """The fixed libraries: "empty" (an empty folder), "bad" and "dotdot"
    (the bad entries at the top and inside a folder named ".."), "jump" (the
    alphabet's targets)."""
    projects = os.path.join(folder, "projects")
    os.makedirs(projects, exist_ok=True)

    def entry(i, name, display=b"", exists=True, notes=""):
        path = os.path.join(projects, "f%03d.json" % i)
        if exists:
            with open(path, "w") as out:
                out.write("{}\n")
        return {"name": t(name), "path": path, "displayPath": t(display), "type": 0, "notes": notes, "isSigned": 0}

    case = {"seed": kind, "projectFolders": [], "syncedFolders": [], "entries": [], "presentationFolders": [],
            "presentations": [], "showPresentationsInMainMenu": False, "useProjectGridView": False,
            "exhibitMode": False, "exhibitModeKeywords": "", "sortDescending": False, "projectFolder": [],
            "presentationFolder": [], "surface": "real", "twoProjectMode": False, "picks": []}
    if kind == "empty":
        case["projectFolders"] = ["Empty", "Full"]
        case["entries"] = [entry(0, b"apple", b"Full"), entry(1, b"Banana")]
        case["projectFolder"] = ["Empty"]
    elif kind in ("bad", "dotdot"):
        names = [b"", b"dup", b"dup", b"N" * 10000, b"\xff\xfe\xfd", b"\xc3(", b"ok \x80 mid", b"Plain"]
        displays = [b"", b"", b"", b"", b"", b"", b"", b".."]
        case["entries"] = [entry(i, n, d) for i, (n, d) in enumerate(zip(names, displays))]
        case["entries"] += [entry(20, b"dots up", b".."), entry(21, b"dots in", b"Alpha\\.."),
                            entry(22, b"dots back", b"Alpha\\..\\Alpha"), entry(23, b"in alpha", b"Alpha"),
                            entry(24, b"dots twice", b"..\\..")]
        case["projectFolders"] = ["Alpha", ".."]
        if kind == "dotdot":
            case["projectFolder"] = [".."]
        case["useProjectGridView"] = kind == "dotdot"
    elif kind == "jump":
        names = [b"apple", b"Banana", b"_x", b"7up", b"Rose", b"River", b"Sun", "Ärzte".encode(), b"bear", b"(paren"]
        case["entries"] = [entry(i, n) for i, n in enumerate(names)]
        case["projectFolders"] = ["Folder"]
    else:
        raise ValueError("no fixture " + kind)
    with open(os.path.join(folder, "library.json"), "w") as out:
        json.dump(case, out, indent=1)


def generate(seed, folder):
    rng = random.Random(seed)
    projects = os.path.join(folder, "projects")
    os.makedirs(projects, exist_ok=True)

    plain = ["Alpha", "Alpha\\Inner", "Alpha\\Inner\\Deep", "beta", "Zeta", "Ärger"]
    synced = ["Cloud", "Alpha\\Shared", "apple"]
    plain = rng.sample(plain, rng.randint(1, len(plain)))
    synced = rng.sample(synced, rng.randint(0, len(synced)))
    # Every level of a nested folder is listed too, so that it can be
    # reached by entering folders one by one.
    for name in list(plain) + list(synced):
        parts = name.split("\\")
        for i in range(1, len(parts)):
            parent = "\\".join(parts[:i])
            if parent not in plain and parent not in synced:
                plain.append(parent)
    folders = [""] + plain + synced

    show_presentations = rng.random() < 0.3
    current_projects = rng.choice([""] * 3 + plain + synced)
    words = ["neuron", "Brain", "brain", "mouse", "a", "b", "x", "cell"]
    entries = []
    pool = name_pool(rng)
    for i, name in enumerate(pool + [bytes(rng.choice(pool)) for _ in range(rng.randint(0, 6))]):
        display = current_projects if rng.random() < 0.65 else rng.choice(folders)
        kind = rng.choice(["file", "file", "file", "file", "missing", "folder"])
        path = os.path.join(projects, "p%03d.json" % i)
        if kind == "file":
            with open(path, "w") as out:
                out.write("{}\n")
        elif kind == "folder":
            os.makedirs(path, exist_ok=True)
        notes = " ".join(rng.sample(words, rng.randint(0, 3)))
        entries.append({"name": t(name), "path": path, "displayPath": t(display.encode()),
                        "type": rng.choice([0, 0, 1, 2]), "notes": notes,
                        "isSigned": rng.choice([0, 1, 1, 2])})
    # The program data's own project is never listed, even when it exists.
    entries.append({"name": "Mouse light brain", "path": "@MOUSELIGHT@", "displayPath": t(current_projects.encode()),
                    "type": 0, "notes": "neuron mouse", "isSigned": 0})

    presentation_folders = rng.sample(["Bio", "Bio/Cells", "Zoo", "7seas", "Ärzte"], rng.randint(0, 5))
    for name in list(presentation_folders):
        parts = name.split("/")
        for i in range(1, len(parts)):
            if "/".join(parts[:i]) not in presentation_folders:
                presentation_folders.append("/".join(parts[:i]))
    current_presentations = rng.choice([""] * 2 + presentation_folders)
    titles = ["apple", "Banana", "_x", "7up", "Tour", "v1.2", "Ärzte", "Long presentation title", "zebra", "Quiz"]
    presentations = []
    for title in rng.sample(titles, rng.randint(3, len(titles))):
        where = current_presentations if rng.random() < 0.6 else rng.choice([""] + presentation_folders)
        presentations.append({"title": t(title.encode()), "folder": t(where.encode())})

    keywords = rng.choice(["", "a,,b", ",x", "," * 10000, "neuron", "Brain", "brain,mouse", "zzz", "cell,"])
    two = (not show_presentations) and rng.random() < 0.45
    listed = [e["name"] for e in entries if e["displayPath"] == t(current_projects.encode())]
    picks = []
    if two:
        candidates = listed + [e["name"] for e in entries] + ["not in the library"]
        picks = rng.sample(candidates, min(len(candidates), rng.choice([0, 1, 2, 2])))
    case = {
        "seed": seed,
        "projectFolders": [t(f.encode()) for f in plain],
        "syncedFolders": [t(f.encode()) for f in synced],
        "entries": entries,
        "presentationFolders": [t(f.encode()) for f in presentation_folders],
        "presentations": presentations,
        "showPresentationsInMainMenu": show_presentations,
        "useProjectGridView": rng.random() < 0.5,
        "exhibitMode": rng.random() < 0.4,
        "exhibitModeKeywords": keywords,
        "sortDescending": rng.random() < 0.5,
        "projectFolder": [t(p.encode()) for p in current_projects.split("\\") if p],
        "presentationFolder": [t(p.encode()) for p in current_presentations.split("/") if p],
        "surface": rng.choice(["real", "real", "real", "narrow", "two"]),
        "twoProjectMode": two,
        "picks": picks,
    }
    with open(os.path.join(folder, "library.json"), "w") as out:
        json.dump(case, out, indent=1)


# --------------------------------------------------------------------------
# Templates.

def find_node(node, name):
    """Depth-first, the node itself first, as the toolkit's find."""
    if node.get("name") == name:
        return node
    for child in node.findall("element"):
        found = find_node(child, name)
        if found is not None:
            return found
    return None


def template_root(path):
    body = ET.parse(path).getroot().find("body")
    if body is None:
        raise ValueError("%s has no body" % path)
    return body


def node_layout(node):
    layout = []
    position = node.find("position")
    if position is None:
        return layout
    for key, value in position.attrib.items():
        side, unit = 0, ABS
        for prefix, number in SIDES.items():
            if key.startswith(prefix + "."):
                side = number
                rest = key[len(prefix) + 1:]
                unit = REL if rest == "rel" else PT if rest == "pt" else ABS
                break
        if side == 7:
            unit = ABS
        try:
            number = float(value)
        except ValueError:
            number = 0.0
        layout.append([side, unit, number])
    return layout


def node_alignment(node):
    alignment = ALIGN.get(node.get("align0", ""), 0) or DEFAULT_ALIGN
    return alignment | ALIGN.get(node.get("align1", ""), 0)


def set_layout_value(layout, side, unit, value):
    """Changes the first entry of that side only; none, nothing."""
    out = [list(e) for e in layout]
    for entry in out:
        if entry[0] == side:
            entry[1], entry[2] = unit, value
            break
    return out


def layouts_equal(seen, expected):
    if len(seen) != len(expected):
        return False
    for s, e in zip(sorted(seen, key=lambda v: (v[0], v[1])), sorted(expected, key=lambda v: (v[0], v[1]))):
        if s[0] != e[0] or s[1] != e[1] or not close(s[2], e[2]):
            return False
    return True


def fmt_layout(layout):
    return "[" + ", ".join("%d.%d=%g" % (s, u, v) for s, u, v in layout) + "]"


# --------------------------------------------------------------------------
# The build.

FOLDER, SYNCED, DENSE, SPARSE, PRESENTATION = "Folder", "SyncedFolder", "DenseProject", "SparseProject", "Presentation"
ICONS = {FOLDER: "folderClosed.pvr", SYNCED: "folderClosedSynced.pvr", DENSE: "defaultProjectThumbnail.pvr",
         SPARSE: "defaultProjectThumbnail.pvr", PRESENTATION: "vxGuy.pvr"}


def upper(data):
    return bytes(c - 32 if 97 <= c <= 122 else c for c in data)


def initial(name):
    if not name:
        return None
    c = name[0]
    if 48 <= c <= 57:
        return b"#"
    if c < 128:
        return upper(bytes([c]))
    return None


def project_levels(name):
    return [p for p in name.split(b"\\") if p]


def presentation_levels(name):
    return [p for p in name.split(b"/") if p]


def gather(inp, folder_levels):
    """The items of the current folder, before sorting."""
    items = []
    if inp["config"]["showPresentationsInMainMenu"]:
        for folder in inp["library"]["presentationFolders"]:
            levels = presentation_levels(b(folder))
            if levels and levels[:-1] == folder_levels:
                items.append({"kind": FOLDER, "name": levels[-1], "path": b(folder), "signed": False})
        for entry in inp["library"]["presentations"]:
            parent = presentation_levels(b(entry["parentPath"]))
            if parent == folder_levels:
                file_name = b(entry["fileName"])
                dot = file_name.rfind(b".")
                stem = file_name[:dot] if dot > 0 else file_name
                items.append({"kind": PRESENTATION, "name": stem,
                              "path": b"/".join(parent + [file_name]), "signed": False})
        return items
    for key, kind in (("folders", FOLDER), ("syncedFolders", SYNCED)):
        for folder in inp["library"][key]:
            levels = project_levels(b(folder))
            if levels and levels[:-1] == folder_levels:
                last = b(folder).rsplit(b"\\", 1)[-1]
                items.append({"kind": kind, "name": last, "path": b(folder), "signed": False})
    wanted = b"\\".join(folder_levels)
    exhibit = inp["exhibitMode"]
    keywords = b(inp["config"]["exhibitModeKeywords"]).split(b",")
    for entry in inp["library"]["entries"]:
        if b(entry["displayPath"]) != wanted:
            continue
        if exhibit and not any(k in b(entry["notes"]) for k in keywords):
            continue
        items.append({"kind": SPARSE if entry["type"] == 1 else DENSE, "name": b(entry["name"]),
                      "path": b(entry["path"]), "signed": entry["isSigned"] == 1,
                      "fileExists": os.path.isfile(b(entry["path"]))})
    return items


def sort_key(item):
    return (0 if item["kind"] in (FOLDER, SYNCED) else 1, upper(item["name"]))


def sort_items(items, descending):
    folders = sorted([i for i in items if i["kind"] in (FOLDER, SYNCED)], key=sort_key, reverse=descending)
    rest = sorted([i for i in items if i["kind"] not in (FOLDER, SYNCED)], key=sort_key, reverse=descending)
    return folders + rest


def grid_parameters(width_points):
    usable = F32(0.8) * F32(width_points)
    columns = max(1, int(math.floor(float(usable) / float(TILE))))
    if columns == 1:
        pitch = TILE
    else:
        pitch = (usable - F32(columns) * TILE) / F32(columns - 1) + TILE
    return columns, F32(pitch)


def expected_build(inp):
    config = inp["config"]
    presentations = config["showPresentationsInMainMenu"]
    grid = config["useProjectGridView"]
    surface = inp["surface"]
    folder_levels = [b(p) for p in (inp["case"]["presentationFolder"] if presentations else inp["case"]["projectFolder"])]
    items = sort_items(gather(inp, folder_levels), inp["case"]["sortDescending"])
    mouse = b(inp["mouseLight"])
    built = []
    for item in items:
        if item["path"] == mouse:
            continue
        if item["kind"] in (DENSE, SPARSE) and not item.get("fileExists"):
            continue
        built.append(item)

    width_points = F32(surface["width"]) * F32(surface["pointToPixel"][0])
    columns, pitch = grid_parameters(width_points) if grid else (1, ROW)
    y = F32(50.0) if grid else F32(0.0)
    x = F32(0.0)
    offsets = {}
    for n, item in enumerate(built, start=1):
        item["y"], item["x"] = float(y), float(x)
        letter = initial(item["name"]) if item["kind"] not in (FOLDER, SYNCED) else None
        if letter is not None and letter not in offsets:
            offsets[letter] = float(y)
        if grid:
            if n % columns == 0:
                y = F32(y + pitch)
                x = F32(0.0)
            else:
                x = F32(x + pitch)
        else:
            y = F32(y + ROW)
    offsets.setdefault(b"^", 0.0)
    if grid:
        tall = math.trunc(float((F32(0.8) * F32(surface["height"]) - F32(25.0)) * F32(surface["pointToPixel"][1])))
        length = max(0.0, float(y + pitch - F32(tall) * F32(0.5)))
        snap = SMALLEST_NORMAL
    else:
        length, snap = float(y), 85.0
    return {"items": items, "built": built, "offsets": offsets, "length": length, "snap": snap,
            "columns": columns, "pitch": float(pitch), "folderLevels": folder_levels}


def same_key_runs(items):
    runs = []
    for item in items:
        if runs and sort_key(runs[-1][0]) == sort_key(item):
            runs[-1].append(item)
        else:
            runs.append([item])
    return runs


def match_items(expected, seen_names):
    """Pairs each built item with an expected one of the same name within its
    run of equal keys; returns the expected item per position, or a reason."""
    if len(expected) != len(seen_names):
        return None, "%d items built, %d expected: built %s, expected %s" % (
            len(seen_names), len(expected), [show(n) for n in seen_names][:40], [show(i["name"]) for i in expected][:40])
    order = []
    position = 0
    for run in same_key_runs(expected):
        free = list(run)
        for _ in run:
            name = seen_names[position]
            pick = next((i for i in free if i["name"] == name), None)
            if pick is None:
                return None, "item %d is %s; expected one of %s (in any order)" % (
                    position, show(name), [show(i["name"]) for i in free])
            free.remove(pick)
            order.append(pick)
            position += 1
    return order, ""


def letter_label(letter, bold):
    return (b"<b>" + letter + b"</b>") if bold else (PLAIN + letter + PLAIN_END)


def current_letter(offsets, position, descending):
    keys = sorted(offsets)
    for p, q in zip(keys, keys[1:]):
        if not descending:
            if F32(offsets[p]) - F32(1) <= position <= F32(offsets[q]) - F32(1):
                return p
        else:
            if F32(offsets[q]) - F32(1) <= position <= F32(offsets[p]) - F32(1):
                return q
    return keys[-1] if keys else None


def jump_target(offsets, letter):
    if letter in offsets:
        return offsets[letter]
    if letter in (b"^", b"#"):
        return 0.0
    first = letter[0] if letter else 0
    signed = lambda c: c - 256 if c >= 128 else c
    keys = sorted(offsets)
    for key in keys:
        if signed(key[0] if key else 0) > signed(first):
            return offsets[key]
    greatest = max((offsets[k] for k in keys), default=0.0)
    return greatest if greatest > 0 else 0.0


def expected_picks(inp):
    """The picked names after the picks, as the pick rules give them, for
    picks made one after the other with both slots empty at the start."""
    first = second = b""
    picking_first = picking_second = False
    names = {b(e["name"]) for e in inp["library"]["entries"]}
    for pick in inp["case"].get("picks", []):
        a = b(pick)
        if a not in names:
            continue
        if not first or picking_first:
            if a != second:
                first, picking_first, picking_second = a, False, True
                continue
        if not second or picking_second:
            if a != first:
                second, picking_second, picking_first = a, False, True
    return first, second


def theme_colour(templates, name):
    """A colour variable as the render proxy keeps it: red, green and blue
    raised to 2.2, alpha as it is."""
    for node in ET.parse(os.path.join(templates, "_ColorVariables.xml")).getroot().iter("color"):
        if node.get("name") == name:
            r, g, b_, a = [float(x) / 255.0 for x in node.get("value").split(",")]
            return [r ** 2.2, g ** 2.2, b_ ** 2.2, a]
    raise ValueError("no colour variable " + name)


def same_colour(seen, want):
    return len(seen) == 4 and all(abs(s - w) <= 1e-4 for s, w in zip(seen, want))


def font_index(inp, name):
    styles = inp["fontStyles"]
    return styles.index(name) if name in styles else 0


def font_of(inp, node):
    font = node.get("font")
    return -1 if font is None else font_index(inp, font)


def check(manifest):
    inp, seen = manifest["input"], manifest["built"]
    v = Verdicts()
    expect = expected_build(inp)
    config = inp["config"]
    grid = config["useProjectGridView"]
    templates = inp["templates"]
    item_root = template_root(os.path.join(templates, "MainMenuButtonTemplate.xml"))
    letter_root = template_root(os.path.join(templates, "AlphabetButtonTemplate.xml"))
    t_button = find_node(item_root, "Button")
    t_label = find_node(item_root, "ButtonLabel")
    t_thumb = find_node(item_root, "thumbnail")
    t_frame = find_node(item_root, "thumbnailContainer")
    t_number = find_node(t_button, "Number") if t_button is not None else None
    t_lock = find_node(t_button, "lock") if t_button is not None else None
    v.check("template elements", None not in (t_button, t_label, t_thumb, t_frame, t_number, t_lock),
            "MainMenuButtonTemplate.xml lacks one of Button, ButtonLabel, thumbnail, thumbnailContainer, Button/Number, "
            "Button/lock")
    if None in (t_button, t_label, t_thumb, t_frame, t_number, t_lock):
        return v

    # Folder, sort and picks as the actions left them.
    state = seen["state"]
    presentations = config["showPresentationsInMainMenu"]
    want_folder = b"/".join(expect["folderLevels"])
    seen_folder = b(state["presentationFolder"] if presentations else state["projectFolder"])
    v.check("folder", seen_folder == want_folder, "current folder %s, expected %s" % (show(seen_folder), show(want_folder)))
    v.check("sort order", state["sortDescending"] == inp["case"]["sortDescending"],
            "descending %s" % state["sortDescending"])
    two = inp["case"].get("twoProjectMode", False) and not presentations
    v.check("two-project mode", state["twoProjectMode"] == two, "mode %s, expected %s" % (state["twoProjectMode"], two))
    first, second = expected_picks(inp)
    v.check("picks", (b(state["firstProject"]), b(state["secondProject"])) == (first, second),
            "first %s second %s, expected %s and %s" % (show(b(state["firstProject"])), show(b(state["secondProject"])),
                                                      show(first), show(second)))
    first, second = b(state["firstProject"]), b(state["secondProject"])
    accent = theme_colour(templates, "Accent")

    # The items.
    names = [b(i["button"]["name"]) for i in seen["items"]]
    order, reason = match_items(expect["built"], names)
    v.check("items and order", order is not None, reason)
    if order is not None:
        base_label = node_layout(t_label)
        for n, (item, got) in enumerate(zip(order, seen["items"])):
            problems = []
            # The place is the position's, whichever of a run of equal keys
            # took it.
            place = expect["built"][n]
            want_root = [[LEFT, ABS, 0.0], [TOP, PT, place["y"]], [RIGHT, ABS, 0.0]]
            if not layouts_equal(got["layout"], want_root):
                problems.append("clone layout %s, expected %s" % (fmt_layout(got["layout"]), fmt_layout(want_root)))
            button = got["button"]
            action = {PRESENTATION: "presentation_action", FOLDER: "folder_action",
                      SYNCED: "folder_action"}.get(item["kind"], t_button.get("action", ""))
            if button["action"] != action:
                problems.append("action %r, expected %r" % (button["action"], action))
            if b(button["argument"]) != item["name"]:
                problems.append("argument %s" % show(b(button["argument"])))
            want_button = ([[WIDTH, PT, 180.0], [HEIGHT, PT, 180.0], [TOP, PT, 0.0], [LEFT, PT, place["x"]]]
                           if grid else node_layout(t_button))
            if not layouts_equal(button["layout"], want_button):
                problems.append("button layout %s, expected %s" % (fmt_layout(button["layout"]), fmt_layout(want_button)))
            label = got["label"]
            if grid:
                want_text, want_font = item["name"][:GRID_NAME_BYTES], font_index(inp, "Medium")
                want_align = ALIGN["LEFT"] | ALIGN["BOTTOM"]
                want_label_layout = set_layout_value(set_layout_value(base_label, LEFT, PT, 0.0), BOTTOM, PT, -35.0)
            else:
                want_text, want_font = item["name"], font_index(inp, "MediumLarge")
                want_align = node_alignment(t_label)
                want_label_layout = base_label
            if b(label["text"]) != want_text:
                problems.append("label %s, expected %s" % (show(b(label["text"])), show(want_text)))
            if label["font"] != want_font:
                problems.append("label font %d, expected %d" % (label["font"], want_font))
            if label["alignment"] != want_align:
                problems.append("label alignment %d, expected %d" % (label["alignment"], want_align))
            if not layouts_equal(label["layout"], want_label_layout):
                problems.append("label layout %s, expected %s" % (fmt_layout(label["layout"]), fmt_layout(want_label_layout)))
            if got["icon"] != ICONS[item["kind"]]:
                problems.append("icon %s, expected %s" % (got["icon"], ICONS[item["kind"]]))
            if got["lock"]["visible"] != item["signed"]:
                problems.append("lock visible %s, expected %s" % (got["lock"]["visible"], item["signed"]))
            want_lock = set_layout_value(node_layout(t_lock), LEFT, PT, 2.0) if grid else node_layout(t_lock)
            if not layouts_equal(got["lock"]["layout"], want_lock):
                problems.append("lock layout %s, expected %s" % (fmt_layout(got["lock"]["layout"]), fmt_layout(want_lock)))
            thumb = node_layout(t_thumb)
            if grid:
                thumb = set_layout_value(set_layout_value(set_layout_value(thumb, WIDTH, PT, 171.0), HEIGHT, PT, 171.0),
                                         LEFT, PT, 2.0)
            if not layouts_equal(got["thumbnail"]["layout"], thumb):
                problems.append("thumbnail layout %s, expected %s" % (fmt_layout(got["thumbnail"]["layout"]), fmt_layout(thumb)))
            frame = ([[WIDTH, PT, 175.0], [HEIGHT, PT, 175.0], [LEFT, PT, 5.0], [BOTTOM, PT, 5.0]]
                     if grid else node_layout(t_frame))
            if not layouts_equal(got["container"]["layout"], frame):
                problems.append("frame layout %s, expected %s" % (fmt_layout(got["container"]["layout"]), fmt_layout(frame)))
            number = got["number"]
            want_number = ([[WIDTH, PT, 50.0], [HEIGHT, PT, 15.0], [LEFT, REL, 5.0], [TOP, REL, 2.0]]
                           if grid else node_layout(t_number))
            if not layouts_equal(number["layout"], want_number):
                problems.append("number layout %s, expected %s" % (fmt_layout(number["layout"]), fmt_layout(want_number)))
            mark = None
            if state["twoProjectMode"] and item["name"] in (first, second) and item["name"]:
                mark = b"1" if item["name"] == first else b"2"
            if mark is None:
                if number["visible"]:
                    problems.append("number shown")
                if same_colour(got["container"]["colour"], accent):
                    problems.append("frame in Accent without a pick")
            else:
                want_font = font_index(inp, "Heading2") if grid else font_of(inp, t_number)
                if not number["visible"] or b(number["text"]) != mark or number["font"] != want_font:
                    problems.append("number %s %s font %d, expected %s font %d" % (
                        "shown" if number["visible"] else "hidden", show(b(number["text"])), number["font"], show(mark),
                        want_font))
                if not same_colour(got["container"]["colour"], accent):
                    problems.append("frame of a pick not in Accent")
            v.check("item %d %s" % (n, show(item["name"])), not problems, "; ".join(problems))

    # The list's measures and the screen around it.
    v.check("scroll length", close(seen["scrollLength"], expect["length"]),
            "%r, expected %r (K %d, pitch %r)" % (seen["scrollLength"], expect["length"], expect["columns"], expect["pitch"]))
    v.check("snap step", abs(seen["snapStep"] - expect["snap"]) <= 1e-4 * expect["snap"],
            "%r, expected %r" % (seen["snapStep"], expect["snap"]))
    v.check("scroll offset kept", seen["scrollOffset"] == seen["scrollOffsetBefore"],
            "%r before the build, %r after" % (seen["scrollOffsetBefore"], seen["scrollOffset"]))
    v.check("back button", seen["backVisible"] == bool(expect["folderLevels"]), "visible %s" % seen["backVisible"])
    v.check("folder label", b(seen["currentDirLabel"]) == want_folder,
            "%s, expected %s" % (show(b(seen["currentDirLabel"])), show(want_folder)))
    offsets = {b(k): val for k, val in seen["letterOffsets"].items()}
    want = expect["offsets"]
    v.check("letter offsets", set(offsets) == set(want) and all(close(offsets[k], want[k]) for k in want),
            "%s, expected %s" % (sorted((show(k), x) for k, x in offsets.items()), sorted((show(k), x) for k, x in want.items())))

    # The two icons: the last built item's while a slot is empty, else as
    # the pick left it.
    last_icon = ICONS[expect["built"][-1]["kind"]] if expect["built"] else None
    for slot, picked in (("first", first), ("second", second)):
        before = inp["iconsBefore"][slot]
        want_icon = last_icon if (not picked and last_icon) else before
        v.check("%s project icon" % slot, seen["icons"][slot] == want_icon,
                "%s, expected %s" % (seen["icons"][slot], want_icon))
        listed = [i for i in expect["built"] if i["name"] == picked]
        if picked and listed and inp.get("picksAfterBuild"):
            v.check("%s project icon at the pick" % slot, before == ICONS[listed[0]["kind"]],
                    "%s, expected %s" % (before, ICONS[listed[0]["kind"]]))

    # The generation line.
    after = (inp["generationBefore"] + 1) % 256
    line = "menuItemGenerationID: %d : %d" % (after, after)
    # An information line of the log, which the terminal leaves out.
    lines = [l[3:] for l in seen["log"].splitlines() if l.startswith("I: menuItemGenerationID")]
    v.check("generation line", lines == [line] and seen["generation"] == after,
            "printed %r, generation %d; expected %r" % (lines, seen["generation"], line))

    # The alphabet column, after this tick's highlight.
    height_points = F32(inp["surface"]["height"]) * F32(inp["surface"]["pointToPixel"][1])
    position = F32(seen["scrollOffset"]) * height_points / F32(2)
    bold = current_letter(want, position, inp["case"]["sortDescending"])
    problems = []
    got_letters = seen["alphabet"]
    if [b(a["button"]["name"]) for a in got_letters] != ALPHABET:
        problems.append("buttons %s" % [show(b(a["button"]["name"])) for a in got_letters])
    else:
        t_letter_button = find_node(letter_root, "Button")
        action = t_letter_button.get("action", "") if t_letter_button is not None else ""
        for i, (letter, got) in enumerate(zip(ALPHABET, got_letters)):
            if i == 0:
                left, top = 2.0, 1.4081633
            elif i == 1:
                left, top = 6.0, 1.4081633
            else:
                k = i - 2
                left = 2.0 if k % 2 == 0 else 6.0
                top = float(F32(1) + F32(0.40816328) + F32(0.20408164) * F32(35) * F32(k // 2 + 1))
            button = got["button"]
            lefts = [e for e in button["layout"] if e[0] == LEFT]
            tops = [e for e in button["layout"] if e[0] == TOP]
            if (len(lefts) != 1 or lefts[0][1] != REL or not close(lefts[0][2], left) or len(tops) != 1 or
                    tops[0][1] != REL or not close(tops[0][2], top)):
                problems.append("%s layout %s, expected left.rel %g top.rel %g" % (letter.decode(), fmt_layout(button["layout"]), left, top))
            if b(button["argument"]) != letter or button["action"] != action:
                problems.append("%s sends %r %s" % (letter.decode(), button["action"], show(b(button["argument"]))))
            text = letter_label(letter, letter == bold)
            if b(got["label"]["text"]) != text or got["label"]["font"] != font_index(inp, "Medium"):
                problems.append("%s label %s font %d, expected %s" % (letter.decode(), show(b(got["label"]["text"])),
                                                                    got["label"]["font"], show(text)))
    v.check("alphabet", not problems, "; ".join(problems))
    return v


def check_jump(manifest):
    v = Verdicts()
    offsets = {b(k): val for k, val in manifest["offsets"].items()}
    height = F32(manifest["heightPoints"])
    descending = manifest["sortDescending"]
    for case in manifest["jumps"]:
        letter = b(case["letter"])
        want = F32(jump_target(offsets, letter)) * F32(2) / height
        v.check("jump %s %s" % (case.get("name", ""), show(letter)), close(case["offset"], want),
                "offset %r, expected %r" % (case["offset"], float(want)))
    for case in manifest["highlights"]:
        position = F32(case["scrollOffset"]) * height / F32(2)
        bold = current_letter(offsets, position, descending)
        problems = []
        if bold in ALPHABET and b(case["bold"]) != bold:
            problems.append("current %s" % show(b(case["bold"])))
        for name, text in case["labels"].items():
            letter = b(name)
            want = letter_label(letter, letter == bold)
            if b(text) != want:
                problems.append("%s shows %s, expected %s" % (show(letter), show(b(text)), show(want)))
        v.check("highlight %s at %r" % (case.get("name", ""), case["scrollOffset"]), not problems,
                "; ".join(problems) + " (bold %s)" % show(bold))
    return v


def main(argv):
    if len(argv) == 4 and argv[1] == "library":
        if argv[2].lstrip("-").isdigit():
            generate(int(argv[2]), argv[3])
        else:
            fixture_case(argv[2], argv[3])
        return 0
    if len(argv) == 3 and argv[1] in ("check", "jump"):
        command, path = argv[1], argv[2]
    elif len(argv) == 2:
        path = argv[1]
        with open(path) as f:
            command = json.load(f).get("command", "check")
    else:
        print(__doc__)
        return 2
    with open(path) as f:
        manifest = json.load(f)
    verdicts = check(manifest) if command == "check" else check_jump(manifest)
    return 1 if verdicts.failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
