#!/usr/bin/python3
"""The Python peer of notebookimport_bench: the import of the older
notebook's cards as a careful Python program would do it.

  notebook_import_peer.py FOLDER RUNS
      each run: FOLDER/localdb.sqlite read with sqlite3 (the three tables),
      for every card its picture in FOLDER/media read, Base64-encoded,
      decoded by PIL, shrunk to a quarter (RGBA), encoded as PNG and
      Base64-encoded, the render settings built as compact JSON, the card
      encoded with the card record's struct writer
      (tests/cards/scripts/card_record.py) and put into a fresh LevelDB
      database with plyvel. The sources are only read.

Prints the median milliseconds of a run.
"""
import base64
import io
import json
import os
import shutil
import sqlite3
import statistics
import struct
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "cards", "scripts"))
import card_record  # noqa: E402

RENDERERS = {"m": "MultipurposeShader", "s": "Surface", "c": "Cinematic"}


def f32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def pose(card, text, keys):
    try:
        value = json.loads(text)
    except ValueError:
        return
    if not isinstance(value, dict):
        return
    for key, member, size in keys:
        part = value.get(key)
        if isinstance(part, dict):
            card[member] = [f32(float(part.get(c, 0))) for c in "XYZW"[:size]]


def settings(attachment, sliders):
    renderer = attachment[1]
    values = {}
    r = g = b = ""
    for name, value in sliders:
        v = f32(value)
        if name == "intensityR":
            r = "%f " % v
        elif name == "intensityG":
            g = "%f " % v
        elif name == "intensityB":
            b = "%f" % v
        else:
            values["u_" + name] = v
    values["u_intensity_rgb"] = r + g + b
    options = [p for p in (attachment[3] or "").split(",")]
    # Runs of separators count as one; the first piece goes.
    pieces = [options[0]] + [p for p in options[1:] if p != ""] if options else [""]
    document = {"ActiveRenderer": renderer,
                "Renders": {renderer: {"EnabledOptions": pieces[1:], "Sliders": values}}}
    return json.dumps(document, separators=(",", ":"), sort_keys=True).encode()


def run(folder, target):
    import plyvel
    from PIL import Image
    db = sqlite3.connect("file:%s?mode=ro" % os.path.join(folder, "localdb.sqlite"), uri=True)
    attachments = {}
    for row in db.execute("SELECT * FROM `TovenixNotebookBackend_volumeattachment`;"):
        attachments[row[0]] = (row[1] or "", RENDERERS.get(row[2] or "", "MultipurposeShader"), row[3] or "",
                               row[4] or "", row[5] or 0)
    sliders = {}
    for row in db.execute("SELECT * FROM `TovenixNotebookBackend_slidertable`;"):
        sliders.setdefault(row[3], []).append((row[1] or "", row[2] or 0.0))
    out = plyvel.DB(target, create_if_missing=True)
    stored = 0
    for row in db.execute("SELECT * FROM `TovenixNotebookBackend_card`;"):
        attachment = attachments.get(row[12], ("", "", "", "", 0))
        card = card_record.default_card()
        card["m_hasPose"] = True
        card["m_currentFrame"] = attachment[4]
        pose(card, row[7] or "", [("position", "m_user_position", 3), ("rotation", "m_user_rotation", 4)])
        pose(card, attachment[2], [("position", "m_scene_position", 3), ("rotation", "m_scene_rotation", 4),
                                   ("scale", "m_scene_scale", 3)])
        card["m_projectName"] = attachment[0].encode()
        card["m_title"] = (row[1] or "").encode()
        card["m_description"] = (row[3] or "").encode()
        card["m_imageFilename"] = (row[2] or "").encode()
        card["m_shaderSettings"] = settings(attachment, sliders.get(row[12], []))
        with open(os.path.join(folder, "media", row[2]), "rb") as f:
            data = f.read()
        card["m_imageDataFull"] = base64.b64encode(data)
        image = Image.open(io.BytesIO(data)).convert("RGBA")
        w, h = image.size
        thumbnail = image.resize((max(1, w // 4), max(1, h // 4)), Image.BICUBIC)
        png = io.BytesIO()
        thumbnail.save(png, format="PNG")
        card["m_imageDataThumbnail"] = base64.b64encode(png.getvalue())
        out.put(card["m_projectName"] + b"::" + (row[10] or "").encode(), card_record.encode(card))
        stored += 1
    out.close()
    db.close()
    return stored


def main(argv):
    folder, runs = argv[1], int(argv[2])
    times = []
    for _ in range(runs):
        target = tempfile.mkdtemp(prefix="notebook-peer-")
        try:
            start = time.perf_counter()
            stored = run(folder, target)
            times.append((time.perf_counter() - start) * 1000.0)
        finally:
            shutil.rmtree(target, ignore_errors=True)
        if stored == 0:
            print("0")
            return 1
    print("%.4f" % statistics.median(times))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
