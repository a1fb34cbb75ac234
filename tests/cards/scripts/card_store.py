#!/usr/bin/python3
"""The card database and the card pictures as Python sees them.

Reads and writes the "cards" LevelDB database with plyvel (the engine must
have closed it), decodes values with card_record.py's struct parser, and
reads PNG pictures with PIL. Every command takes a JSON request file and
prints one JSON answer:

  card_store.py read REQUEST   {"db"}                  -> {"entries": [...]}
  card_store.py write REQUEST  {"db", "entries"}       -> {"written": n}
  card_store.py png REQUEST    {"pictures": [...]}     -> {"pictures": [...]}
  card_store.py hold REQUEST   {"db"}: holds the database open (and so its
                               lock), prints "ready", ends when its input
                               closes.

A read entry: "key" (hex), "project" and "id" (the key split at its first
"::", as text), "card" (card_record.to_json with float bits) or "error".
A write entry: "key" (hex) and "value" (hex) or "card" (a card in
card_record.from_json's form). A picture: {"file"} or {"base64"}, answered
with "width", "height", "mode", "rgba" (hex, top row first) and, for a
"file" with "base64" given too, "same_bytes" (the Base64 text decodes to
exactly the file's bytes).
"""
import base64
import io
import json
import sys

import plyvel

import card_record


def read(request):
    db = plyvel.DB(request["db"], create_if_missing=False)
    entries = []
    try:
        for key, value in db.iterator():
            entry = {"key": key.hex(), "size": len(value)}
            project, sep, card_id = key.partition(b"::")
            entry["project"] = project.decode("utf-8", "replace")
            entry["id"] = card_id.decode("utf-8", "replace")
            try:
                card, used = card_record.decode(value)
                entry["card"] = card_record.to_json(card, bits=True)
                entry["used"] = used
            except card_record.CutShort as e:
                entry["error"] = str(e)
            entries.append(entry)
    finally:
        db.close()
    return {"entries": entries}


def write(request):
    db = plyvel.DB(request["db"], create_if_missing=True)
    count = 0
    try:
        with db.write_batch() as batch:
            for entry in request["entries"]:
                key = bytes.fromhex(entry["key"])
                if "value" in entry:
                    value = bytes.fromhex(entry["value"])
                else:
                    value = card_record.encode(card_record.from_json(entry["card"]))
                batch.put(key, value)
                count += 1
    finally:
        db.close()
    return {"written": count}


def picture(item):
    from PIL import Image
    if "file" in item:
        with open(item["file"], "rb") as f:
            data = f.read()
    else:
        data = base64.b64decode(item["base64"], validate=True)
    image = Image.open(io.BytesIO(data))
    image.load()
    out = {"width": image.width, "height": image.height, "mode": image.mode,
           "format": image.format, "rgba": image.convert("RGBA").tobytes().hex()}
    if "file" in item and "base64" in item:
        out["same_bytes"] = base64.b64decode(item["base64"], validate=True) == data
    return out


def hold(request):
    db = plyvel.DB(request["db"], create_if_missing=True)
    print("ready", flush=True)
    sys.stdin.read()
    db.close()


def main(argv):
    command = argv[1]
    with open(argv[2], encoding="utf-8") as f:
        request = json.load(f)
    if command == "hold":
        hold(request)
        return 0
    if command == "read":
        answer = read(request)
    elif command == "write":
        answer = write(request)
    elif command == "png":
        answer = {"pictures": [picture(item) for item in request["pictures"]]}
    else:
        print("unknown command " + command, file=sys.stderr)
        return 2
    print(json.dumps(answer, sort_keys=True))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
