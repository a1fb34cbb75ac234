#!/usr/bin/python3
"""The narrator panel's recordings browser as Python sees the libraries:
the library trees written with json and struct (narrations through the
independent layout code of tests/narration/scripts/narration_file.py,
presentations through tests/narration/scripts/presentation_file.py), and
the browser's rows worked out from those files alone.

  narrator_model.py write REQUEST
      REQUEST: {"base": the program-data folder,
                "folders": ["narration/Lectures", ...] (made on disk),
                "narrations": [{"path": "narration/x.vxn", "projects": [..],
                                "entries": K (seek index entries, and so
                                6 + 2 K records of its stream; default 0)}],
                "modules": ["narration/y.vxa", ...],
                "raw": [{"path": ..., "hex": ...}] (files of those bytes),
                "index": [["narration/x.vxn", 3], ...] (the index, in order),
                "presentationFolders": ["Zeta", ...],
                "presentations": [{"file": "Beta.vxp", "parent": ""}]}
      prints {"ok": true}
  narrator_model.py rows REQUEST
      REQUEST: {"base", "narrationFolder", "presentationFolder",
                "scenesOpen", "narrationsOpen", "filter", "torch",
                "current", "attached", "highlighted", "presentationSelected"}
      prints {"rows": [{"kind", "keep", "action", "argument", "label",
                        "top", "highlight"}], "scrollLength", "highlighted",
              "presentationSelected"}
  narrator_model.py header REQUEST
      REQUEST: {"file"}; prints what narration_file.py's reader finds:
      {"version", "projects", "duration", "recordingBytes"}, or
      {"error": why}
  narrator_model.py list REQUEST
      REQUEST: {"folder"}; prints {"names": sorted(os.listdir(folder))}

The rows follow the browser's rules: "Scenes" (the narration folder's
sub-folders, narrations and learning modules, by their index places, a
stem listed once, a narration hiding the learning module of its stem) only
while the presentation folder is the top; "Narrations" (sub-folders, then
presentations, each in ASCII-case-blind byte order) only while the
narration folder is "narration"; a header row at the top of each group;
rows 85 points apart; with the filter, only recordings whose header names
the current or the attached project; with nothing highlighted, the first
listed recording (filter on) or the group's last presentation (never a
folder). Labels of more than 64 code points are cut with "...".
"""
import json
import os
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
NARRATION_SCRIPTS = os.path.join(HERE, "..", "..", "narration", "scripts")
sys.path.insert(0, NARRATION_SCRIPTS)
import narration_file  # noqa: E402

STEP = 85.0
LONGEST = 64


def write(req):
    base = req["base"]
    os.makedirs(os.path.join(base, "narration"), exist_ok=True)
    os.makedirs(os.path.join(base, "presentation"), exist_ok=True)
    for folder in req.get("folders", []):
        os.makedirs(os.path.join(base, folder), exist_ok=True)
    templates = {}
    for entry in req.get("narrations", []):
        k = entry.get("entries", 0)
        if k not in templates:
            templates[k] = narration_file.parse(narration_file.build(5, k))
        n = dict(templates[k])
        n["projects"] = [p.encode("utf-8", "surrogateescape") for p in entry["projects"]]
        path = os.path.join(base, entry["path"])
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(narration_file.serialise(n))
    for module in req.get("modules", []):
        path = os.path.join(base, module)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(b"learning module")
    for raw in req.get("raw", []):
        path = os.path.join(base, raw["path"])
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(bytes.fromhex(raw["hex"]))
    with open(os.path.join(base, "narrationLibrary.json"), "w") as f:
        json.dump([{"index": index, "path": path} for path, index in req.get("index", [])] or None, f)
    presentations = []
    for entry in req.get("presentations", []):
        folder = os.path.join(base, "presentation", entry["parent"])
        os.makedirs(folder, exist_ok=True)
        out = os.path.join(folder, entry["file"])
        subprocess.run([sys.executable, os.path.join(HERE, "..", "..", "datalibraries", "scripts",
                                                     "presentation_oracle.py"), "write", out, "5"],
                       check=True, stdout=subprocess.DEVNULL)
        presentations.append({"FileName": entry["file"], "ParentPath": entry["parent"], "Thumbnail": ""})
    for folder in req.get("presentationFolders", []):
        os.makedirs(os.path.join(base, "presentation", folder), exist_ok=True)
    with open(os.path.join(base, "presentationLibrary.json"), "w") as f:
        json.dump({"Folders": req.get("presentationFolders", []), "Presentations": presentations,
                   "Version": "2.0"}, f)
    return {"ok": True}


def lower(text):
    return "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in text)


def parent(path):
    return path.rsplit("/", 1)[0] if "/" in path else ""


def name_of(path):
    return path.rsplit("/", 1)[-1]


def stem(name):
    return name.rsplit(".", 1)[0] if "." in name else name


def clipped(text):
    points = text.encode("utf-8", "surrogateescape")
    # Code points as the engine counts them: a lead byte and its
    # continuation bytes; a stray continuation byte counts on its own.
    starts = [i for i, b in enumerate(points) if i == 0 or (b & 0xC0) != 0x80]
    if len(starts) <= LONGEST:
        return text
    return points[: starts[LONGEST]].decode("utf-8", "surrogateescape") + "..."


def header_projects(base, path):
    try:
        with open(os.path.join(base, path), "rb") as f:
            data = f.read()
        r = narration_file.Reader(data)
        r.unpack("H")
        r.unpack("I")
        return [r.string().decode("utf-8", "surrogateescape") for _ in range(r.count())]
    except Exception:  # a header that does not read names no project
        return []


def rows(req):
    base = req["base"]
    with open(os.path.join(base, "narrationLibrary.json")) as f:
        index = json.load(f) or []
    files = [e["path"] for e in index if e["path"].endswith((".vxn", ".vxa"))]
    folders = [e["path"] for e in index if not e["path"].endswith((".vxn", ".vxa"))]
    place = {e["path"]: e["index"] for e in index}
    with open(os.path.join(base, "presentationLibrary.json")) as f:
        plib = json.load(f)
    nfolder, pfolder = req["narrationFolder"], req["presentationFolder"]
    highlighted, psel = req["highlighted"], req["presentationSelected"]
    torch, wanted = req["torch"], (req["current"], req["attached"])
    out = []

    def first_path(file_name):
        return next((p for p in files if name_of(p) == file_name), None)

    def same(a, b):
        return lower(a) == lower(b)

    y = 0.0
    if pfolder == "":
        own = name_of(nfolder)
        out.append({"kind": "header", "keep": ["Button", "ButtonIconOpen" if req["scenesOpen"] else "ButtonIconClosed",
                                               "ButtonLabel"],
                    "action": "narration_rootfolder", "argument": nfolder,
                    "label": clipped("Scenes" if own == "narration" else own), "top": 0.0, "highlight": False})
        y = STEP
        if req["scenesOpen"]:
            keyed = {}
            for f in folders:
                if same(parent(f), nfolder):
                    keyed.setdefault(place[f], []).append(("folder", f))
            seen = set()
            for p in files:
                s = stem(name_of(p))
                if s in seen:
                    continue
                seen.add(s)
                for ext in (".vxn", ".vxa"):
                    path = first_path(s + ext)
                    if path is not None and same(parent(path), nfolder):
                        keyed.setdefault(place[path], []).append(("file", s + ext))
                        break
            for key in sorted(keyed):
                for kind, text in keyed[key]:
                    if kind == "folder":
                        out.append({"kind": "folder", "keep": ["Button", "ButtonIconClosed", "ButtonLabel"],
                                    "action": "narration_subfolder", "argument": text,
                                    "label": clipped(name_of(text)), "top": y, "highlight": False})
                        y += STEP
                        continue
                    s = stem(text)
                    module = ".vxa" in text
                    if req["filter"]:
                        vxn = first_path(s + ".vxn")
                        projects = header_projects(base, vxn) if vxn else []
                        if not any(p == w for p in projects for w in wanted):
                            continue
                        if highlighted == "":
                            highlighted, psel = s, False
                    keep = ["Button", "ButtonLabel"] + (["RenameButton"] if torch else [])
                    out.append({"kind": "module" if module else "narration", "keep": sorted(keep),
                                "action": "selected_learningModule" if module else "selected_recording",
                                "argument": s, "label": clipped(text), "top": y,
                                "highlight": (not psel) and highlighted == s,
                                "rename": text if torch else None})
                    y += STEP
    if nfolder == "narration":
        out.append({"kind": "header", "keep": sorted(["Button", "ButtonIconOpen" if req["narrationsOpen"]
                                                      else "ButtonIconClosed", "ButtonLabel"]),
                    "action": "presentation_rootfolder", "argument": "",
                    "label": clipped(name_of(pfolder) if pfolder else "Narrations"), "top": y, "highlight": False})
        y += STEP
        if req["narrationsOpen"]:
            sub = [name_of(f) for f in plib["Folders"] if same(parent(f), pfolder)]
            pres = [e["FileName"] for e in plib["Presentations"] if same(e["ParentPath"], pfolder)]
            key = lambda t: lower(t).encode("utf-8", "surrogateescape")  # noqa: E731
            sub.sort(key=key)
            pres.sort(key=key)
            if highlighted == "":
                last = [p for p in pres if p.endswith(".vxp")]
                if last:
                    highlighted, psel = stem(last[-1]), True
            for f in sub:
                out.append({"kind": "presentationFolder", "keep": ["Button", "ButtonIconClosed", "ButtonLabel"],
                            "action": "presentation_subfolder", "argument": f, "label": clipped(f), "top": y,
                            "highlight": False})
                y += STEP
            for p in pres:
                s = stem(p)
                out.append({"kind": "presentation", "keep": ["Button", "ButtonLabel"],
                            "action": "selected_presentation", "argument": s, "label": clipped(s), "top": y,
                            "highlight": psel and highlighted == s})
                y += STEP
    for row in out:
        row["keep"] = sorted(row["keep"])
        row.setdefault("rename", None)
    return {"rows": out, "scrollLength": y - 30.0, "highlighted": highlighted, "presentationSelected": psel}


def header(req):
    try:
        with open(req["file"], "rb") as f:
            n = narration_file.parse(f.read())
    except Exception as e:  # what does not read is the answer
        return {"error": str(e)}
    return {"version": n["version"], "projects": [p.decode("utf-8", "surrogateescape") for p in n["projects"]],
            "duration": n["duration"], "recordingBytes": len(n["recording"])}


def main(argv):
    commands = {"write": write, "rows": rows, "header": header, "list": lambda req: {"names": sorted(os.listdir(req["folder"]))}}
    if len(argv) != 3 or argv[1] not in commands:
        sys.exit(__doc__)
    with open(argv[2]) as f:
        req = json.load(f)
    print(json.dumps(commands[argv[1]](req)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
