#!/usr/bin/python3
"""The shader presets of a closed project as its metadata store holds them,
read and written with LevelDB's own Python binding (plyvel) and struct, and
what the volume menu's three preset buttons must show for them, from the
theme file read with xml.etree. Nothing here comes from the engine.

The project's metadata archive "<name>.vxm" (a stored zip of the LevelDB
folder) beside its ".vxg" is unpacked into a temporary folder, read or
changed, and (after a change) packed again.

  preset_archive.py put FOLDER EDITS.json
      EDITS: a JSON list of {"key": full key, one of:
        "string": text     int32 length, then the UTF-8 bytes (the
                           serialisation's string record)
        "int": n           four raw little-endian bytes
        "hex": "0a0b"      the bytes as they are
        "delete": true}    no record
  preset_archive.py read FOLDER KEY...
      prints a JSON object: each key's stored bytes as hex, null when absent
  preset_archive.py buttons FOLDER EXPERIMENT CURRENT
      prints a JSON object: for n = 1, 2, 3 "Shader Preset <n>": the colour
      its render proxy keeps (red, green and blue of the sRGB colour raised
      to 2.2, alpha as it is) and "Preset <n> Label": the label's text.
      Preset n - 1 exists when "<EXPERIMENT>::activeRenderer" (n = 1) or
      "...activeRenderer<n - 1>" holds at least four bytes whose first four,
      as a little-endian int32, are not 2^31 - 1. The current preset
      (menu number CURRENT) is "Button" with all four components times
      1.25, its label the number in "<b>" and "</b>"; the others "Button"
      when their preset exists, else "InactiveLightGray", labels plain.
"""
import glob
import json
import os
import pathlib
import shutil
import struct
import sys
import tempfile
import xml.etree.ElementTree as ElementTree
import zipfile

import plyvel

COLOUR_FILE = pathlib.Path(__file__).resolve().parents[3] / "resources" / "Menus" / "_ColorVariables.xml"
INT_MAX = 2**31 - 1
GAIN = 1.25


def archive_of(folder):
    found = glob.glob(os.path.join(folder, "*.vxm"))
    if len(found) != 1:
        sys.exit("%s: expected one .vxm archive, found %d" % (folder, len(found)))
    return found[0]


def with_database(folder, change, work):
    archive = archive_of(folder)
    scratch = tempfile.mkdtemp()
    try:
        with zipfile.ZipFile(archive) as z:
            z.extractall(scratch)
        db = plyvel.DB(scratch, create_if_missing=False)
        try:
            result = work(db)
        finally:
            db.close()
        if change:
            packed = archive + ".new"
            with zipfile.ZipFile(packed, "w", zipfile.ZIP_STORED) as z:
                for name in sorted(os.listdir(scratch)):
                    z.write(os.path.join(scratch, name), name)
            os.replace(packed, archive)
        return result
    finally:
        shutil.rmtree(scratch)


def record(edit):
    if "string" in edit:
        data = edit["string"].encode("utf-8")
        return struct.pack("<i", len(data)) + data
    if "int" in edit:
        return struct.pack("<i", edit["int"])
    if "hex" in edit:
        return bytes.fromhex(edit["hex"])
    sys.exit("edit of %s names no value" % edit.get("key"))


def put(folder, edits_path):
    with open(edits_path) as f:
        edits = json.load(f)

    def work(db):
        for edit in edits:
            key = edit["key"].encode("utf-8")
            if edit.get("delete"):
                db.delete(key)
            else:
                db.put(key, record(edit))

    with_database(folder, True, work)


def read(folder, keys):
    def work(db):
        out = {}
        for key in keys:
            value = db.get(key.encode("utf-8"))
            out[key] = None if value is None else value.hex()
        return out

    print(json.dumps(with_database(folder, False, work), sort_keys=True))


def theme():
    colours = {}
    for node in ElementTree.parse(COLOUR_FILE).getroot().iter("color"):
        colours[node.get("name")] = [float(v) / 255.0 for v in node.get("value").split(",")]
    return colours


def linear(srgb):
    return [c ** 2.2 for c in srgb[:3]] + [srgb[3]]


def exists(value):
    if value is None or len(value) < 4:
        return False
    return struct.unpack_from("<i", value, 0)[0] != INT_MAX


def buttons(folder, experiment, current):
    def work(db):
        found = []
        for preset in range(3):
            key = experiment + "::activeRenderer" + (str(preset) if preset > 0 else "")
            found.append(exists(db.get(key.encode("utf-8"))))
        return found

    saved = with_database(folder, False, work)
    colours = theme()
    out = {}
    for n in (1, 2, 3):
        if n == current:
            colour = [c * GAIN for c in colours["Button"]]
        else:
            colour = colours["Button"] if saved[n - 1] else colours["InactiveLightGray"]
        out["Shader Preset %d" % n] = linear(colour)
        out["Preset %d Label" % n] = "<b>%d</b>" % n if n == current else str(n)
        # The sRGB bytes given to the proxy, for the picture's check.
        out["bytes %d" % n] = [c * 255.0 for c in colour]
    print(json.dumps(out, sort_keys=True))


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    command, folder = argv[1], argv[2]
    if command == "put" and len(argv) == 4:
        put(folder, argv[3])
    elif command == "read":
        read(folder, argv[3:])
    elif command == "buttons" and len(argv) == 5:
        buttons(folder, argv[3], int(argv[4]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
