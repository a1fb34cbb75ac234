#!/usr/bin/python3
"""The older notebook's data as its own tools would leave it, and the card
database read back after an import.

  notebook_fixture.py make SPEC.json FOLDER
      Writes FOLDER/localdb.sqlite (Python's sqlite3) with the three tables
      and FOLDER/media with the pictures (PIL), and prints what each card
      must become, by "<project>::<card id>": the render settings document
      built from the import's rules, the Base64 of the picture file's bytes
      the thumbnail's size and, for a picture PIL decodes whole, PIL's decode of
      it as RGBA, top row first, in hex ("rgba").
  notebook_fixture.py read CARDS_DB
      Prints every card of the LevelDB database (plyvel) as JSON, decoded
      with tests/cards/scripts/card_record.py, with what PIL sees in its two
      pictures (and the thumbnail's RGBA pixels, top row first, in hex).

SPEC: {"attachments": [[id, name, code, scene pose, options, time point]],
       "sliders": [[id, name, value, attachment id]],
       "cards": [[title, picture, description, pose, card id, attachment id]],
       "pictures": {name: {"format": "PNG"|"JPEG", "size": [w, h], "mode": "RGB"|"RGBA"|"L"|"LA",
                           "progressive": bool, "cut": fraction of the file kept}
                           or {"bytes_hex": ...} or {"sparse": n}},
       "columns": {"attachment": n, "slider": n, "card": n}   (optional)}
None stands for SQL NULL. Columns beyond those the import reads are filled
with other values, as the notebook's schema has them.
"""
import base64
import io
import json
import os
import random
import sqlite3
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cards", "scripts"))
import card_record  # noqa: E402

RENDERERS = {"m": "MultipurposeShader", "s": "Surface", "c": "Cinematic"}


def f32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def picture_bytes(spec, seed):
    from PIL import Image
    if "bytes_hex" in spec:
        return bytes.fromhex(spec["bytes_hex"])
    w, h = spec["size"]
    mode = spec.get("mode", "RGB")
    rng = random.Random(seed)
    channels = len(mode)
    data = bytes(rng.getrandbits(8) for _ in range(w * h * channels))
    image = Image.frombytes(mode, (w, h), data)
    out = io.BytesIO()
    options = {"progressive": True} if spec.get("progressive") else {}
    image.save(out, format=spec["format"], **options)
    data = out.getvalue()
    return data[:int(len(data) * spec["cut"])] if "cut" in spec else data


def split_options(text):
    # A run of separators counts as one; the first piece is dropped.
    pieces = []
    current = ""
    previous_comma = False
    for ch in text:
        if ch == ",":
            if not previous_comma:
                pieces.append(current)
                current = ""
            previous_comma = True
        else:
            current += ch
            previous_comma = False
    pieces.append(current)
    return pieces[1:]


def settings_document(attachment, sliders):
    renderer = attachment["renderer"]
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
    return {"ActiveRenderer": renderer,
            "Renders": {renderer: {"EnabledOptions": split_options(attachment["options"]), "Sliders": values}}}


def make(spec_path, folder):
    from PIL import Image
    with open(spec_path, encoding="utf-8") as f:
        spec = json.load(f)
    columns = spec.get("columns", {})
    os.makedirs(folder, exist_ok=True)
    db = sqlite3.connect(os.path.join(folder, "localdb.sqlite"))
    na = columns.get("attachment", 8)
    ns = columns.get("slider", 5)
    nc = columns.get("card", 15)
    db.execute("CREATE TABLE TovenixNotebookBackend_volumeattachment (%s)" %
               ", ".join("c%d" % i for i in range(na)))
    db.execute("CREATE TABLE TovenixNotebookBackend_slidertable (%s)" % ", ".join("c%d" % i for i in range(ns)))
    db.execute("CREATE TABLE TovenixNotebookBackend_card (%s)" % ", ".join("c%d" % i for i in range(nc)))

    def row(values, n):
        full = list(values) + ["other %d" % i for i in range(len(values), n)]
        return full[:n]

    attachments = {}
    for a in spec.get("attachments", []):
        db.execute("INSERT INTO TovenixNotebookBackend_volumeattachment VALUES (%s)" % ",".join("?" * na),
                   row(a, na))
        attachments[a[0]] = {"name": a[1] or "", "renderer": RENDERERS.get(a[2] or "", "MultipurposeShader"),
                             "scene": a[3], "options": a[4] or "", "frame": a[5] or 0}
    sliders = {}
    for s in spec.get("sliders", []):
        db.execute("INSERT INTO TovenixNotebookBackend_slidertable VALUES (%s)" % ",".join("?" * ns), row(s, ns))
        sliders.setdefault(s[3], []).append((s[1] or "", s[2] or 0.0))
    expected = {}
    for i, c in enumerate(spec.get("cards", [])):
        title, picture, description, pose, card_id, attachment_id = c
        values = [1000 + i, title, picture, description, "created", "modified", 7, pose, "x", "y", card_id, 0,
                  attachment_id]
        db.execute("INSERT INTO TovenixNotebookBackend_card VALUES (%s)" % ",".join("?" * nc), row(values, nc))
        attachment = attachments.get(attachment_id,
                                     {"name": "", "renderer": "", "scene": None, "options": "", "frame": 0})
        expected["%s::%s" % (attachment["name"], card_id or "")] = {
            "m_projectName": attachment["name"], "m_title": title or "", "m_description": description or "",
            "m_imageFilename": picture or "", "m_currentFrame": attachment["frame"],
            "settings": settings_document(attachment, sliders.get(attachment_id, [])),
        }
    db.commit()
    db.close()
    media = os.path.join(folder, "media")
    os.makedirs(media, exist_ok=True)
    files = {}
    for n, (name, picture) in enumerate(sorted(spec.get("pictures", {}).items())):
        path = os.path.join(media, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if "sparse" in picture:
            with open(path, "wb") as f:
                f.truncate(picture["sparse"])
            files[name] = None
            continue
        data = picture_bytes(picture, n)
        with open(path, "wb") as f:
            f.write(data)
        files[name] = data
    for key, card in expected.items():
        data = files.get(card["m_imageFilename"])
        card["full"] = base64.b64encode(data).decode("ascii") if data else ""
        spec_picture = spec.get("pictures", {}).get(card["m_imageFilename"], {})
        if data and "size" in spec_picture:
            w, h = spec_picture["size"]
            card["thumbnail_size"] = [max(1, w // 4), max(1, h // 4)]
        if data and "size" in spec_picture and "cut" not in spec_picture:
            card["rgba"] = Image.open(io.BytesIO(data)).convert("RGBA").tobytes().hex()
    print(json.dumps(expected, sort_keys=True))


def read(db_path):
    import plyvel
    from PIL import Image
    out = {}
    db = plyvel.DB(db_path, create_if_missing=False)
    for key, value in db:
        card, used = card_record.decode(value)
        entry = {}
        for name, field in card.items():
            if isinstance(field, bytes):
                entry[name] = field.decode("utf-8", "replace")
            else:
                entry[name] = field
        entry["used"] = used
        entry["size"] = len(value)
        full = base64.b64decode(card["m_imageDataFull"]) if card["m_imageDataFull"] else b""
        thumb = base64.b64decode(card["m_imageDataThumbnail"]) if card["m_imageDataThumbnail"] else b""
        if full:
            try:
                image = Image.open(io.BytesIO(full))
                entry["full_format"] = image.format
                entry["full_size"] = list(image.size)
            except Exception as e:  # noqa: BLE001 - what PIL says is the answer
                entry["full_format"] = "not a picture: %s" % e
        if thumb:
            image = Image.open(io.BytesIO(thumb))
            entry["thumbnail_format"] = image.format
            entry["thumbnail_mode"] = image.mode
            entry["thumbnail_size"] = list(image.size)
            entry["thumbnail_rgba"] = image.convert("RGBA").tobytes().hex()
        # The settings text as Python's json reads it.
        try:
            entry["settings"] = json.loads(card["m_shaderSettings"]) if card["m_shaderSettings"] else None
        except ValueError as e:
            entry["settings"] = "not JSON: %s" % e
        out[key.decode("utf-8", "replace")] = entry
    db.close()
    print(json.dumps(out, sort_keys=True))


def main(argv):
    if argv[1] == "make":
        make(argv[2], argv[3])
    elif argv[1] == "read":
        read(argv[2])
    else:
        print("unknown command " + argv[1], file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
