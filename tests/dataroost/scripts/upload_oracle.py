#!/usr/bin/python3
"""Checks what a dataset upload left at the loopback relay and storage
(loopback_roost.py) with Python's own zipfile, base64, urllib and PIL.

    upload_oracle.py COMMAND request.json

Prints one JSON object: {"ok": bool, "problems": [...], ...}.

archive  {"archive": file, "entries": [[name, source file], ...]}
         zipfile opens the archive; its entries are exactly these names in
         this order, each stored (method 0) and holding the source's bytes.
upload   {"folder": the server's folder, "origin": "http://127.0.0.1:<p>",
          "uploads": [{"kind", "source": file or null, "status": answered}],
          "link": the relay's link, "web", "kind", "notes", "name",
          "thumbnail": "none" | "uploaded" | "failed",
          "file": "uploaded" | "failed" | "empty"}
         The uploads in the server's record, in order: for each, one GET
         /api/getUrlUpload/<kind>/<quoted file name>/<size>/ and, when a
         source is given, one PUT of exactly its bytes with "x-amz-acl:
         public-read" to the address the GET was answered with; then the link
         built from those public addresses, the notes (cut to the longest
         whole UTF-8 prefix of at most 700 bytes) and the name. Answers also
         "objects": the stored file of each PUT.
         An upload with "put": false has no PUT; one with "fails": true was
         answered with an error and gives no address.
png      {"file": file}  PIL opens it as a PNG: {"size": [w, h]}.
makepng  {"width", "height"}  a PNG made by PIL: {"base64": text}.
"""
import base64
import json
import os
import sys
import urllib.parse
import zipfile

FAILURE = "The automatic upload for this item has failed. Please select the proper file on the form"


def b64(text):
    return base64.b64encode(text.encode("utf-8") if isinstance(text, str) else text).decode("ascii")


def cut_notes(notes):
    data = notes.encode("utf-8")
    if len(data) <= 700:
        return data
    cut = data[:700]
    while cut:
        try:
            cut.decode("utf-8")
            return cut
        except UnicodeDecodeError:
            cut = cut[:-1]
    return cut


def check_archive(request):
    problems = []
    with zipfile.ZipFile(request["archive"]) as archive:
        infos = archive.infolist()
        names = [info.filename for info in infos]
        wanted = [entry[0] for entry in request["entries"]]
        if names != wanted:
            problems.append("entries %r, not %r" % (names, wanted))
        for info, (name, source) in zip(infos, request["entries"]):
            if info.compress_type != zipfile.ZIP_STORED:
                problems.append("%s is not stored (method %d)" % (name, info.compress_type))
            with open(source, "rb") as f:
                if archive.read(info) != f.read():
                    problems.append("%s does not hold the bytes of %s" % (name, source))
        bad = archive.testzip()
        if bad:
            problems.append("testzip fails at " + bad)
    return {"ok": not problems, "problems": problems}


def read_record(folder):
    path = os.path.join(folder, "record.jsonl")
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [json.loads(line) for line in f if line.strip()]


def header(entry, name):
    for key, value in entry["headers"]:
        if key.lower() == name.lower():
            return value
    return None


def check_upload(request):
    problems = []
    record = read_record(request["folder"])
    origin = request["origin"]
    public = []
    objects = []
    at = 0
    for upload in request["uploads"]:
        source = upload["source"]
        if at >= len(record) or record[at]["method"] != "GET":
            problems.append("no upload-address request for %s" % source)
            break
        get = record[at]
        at += 1
        parts = get["path"].split("/")
        if source is not None:
            wanted = "/api/getUrlUpload/%s/%s/%d/" % (
                upload["kind"], urllib.parse.quote(os.path.basename(source), safe="$-_.+!*'(),"),
                os.path.getsize(source))
            if get["path"] != wanted:
                problems.append("asked %s, not %s" % (get["path"], wanted))
        elif len(parts) != 7 or parts[3] != upload["kind"]:
            problems.append("asked %s for the kind %s" % (get["path"], upload["kind"]))
        for name in ("token-authorization", "vxg-client-secret"):
            if header(get, name) is not None:
                problems.append("the upload-address request carries " + name)
        if not upload.get("put", True):
            continue
        if at >= len(record) or record[at]["method"] != "PUT":
            problems.append("no PUT after " + get["path"])
            break
        put = record[at]
        at += 1
        if header(put, "x-amz-acl") != "public-read":
            problems.append("the PUT of %s has x-amz-acl %r" % (put["path"], header(put, "x-amz-acl")))
        stored = os.path.join(request["folder"], "objects", put["object"])
        objects.append(stored)
        if source is not None:
            with open(source, "rb") as f, open(stored, "rb") as g:
                if f.read() != g.read():
                    problems.append("the PUT of %s does not hold the bytes of %s" % (put["path"], source))
        if not upload.get("fails", False):
            public.append(origin + put["path"].split("?", 1)[0])
    if at != len(record):
        problems.append("%d further requests: %r" % (len(record) - at, [r["path"] for r in record[at:]]))
    if problems:
        return {"ok": False, "problems": problems, "objects": objects}

    addresses = iter(public)
    thumbnail = request["thumbnail"]
    if thumbnail == "none":
        thumbnail_field = "noThumbnail"
    elif thumbnail == "failed":
        thumbnail_field = b64(FAILURE)
    else:
        thumbnail_field = b64(next(addresses))
    state = request["file"]
    address = {"failed": FAILURE, "empty": ""}.get(state) or next(addresses, None)
    if address is None:
        return {"ok": False, "problems": ["no PUT of the item's file"], "objects": objects}
    notes = request["notes"]
    notes_field = "noNotes" if notes == "" else b64(cut_notes(notes))
    kind = request["kind"][:-1]
    expected = "/".join([request["web"], "upload", kind, b64(address), thumbnail_field, notes_field,
                         b64(request["name"])])
    if request["link"] != expected:
        problems.append("link %r, not %r" % (request["link"], expected))
    return {"ok": not problems, "problems": problems, "objects": objects, "expected": expected}


def check_png(request):
    from PIL import Image
    with Image.open(request["file"]) as image:
        image.load()
        return {"ok": image.format == "PNG", "problems": [] if image.format == "PNG" else [str(image.format)],
                "size": list(image.size)}


def make_png(request):
    import io
    from PIL import Image
    image = Image.new("RGB", (request["width"], request["height"]))
    image.putdata([(x * 40 % 256, y * 60 % 256, 90) for y in range(request["height"]) for x in range(request["width"])])
    out = io.BytesIO()
    image.save(out, "PNG")
    return {"ok": True, "problems": [], "base64": base64.b64encode(out.getvalue()).decode("ascii")}


def main():
    with open(sys.argv[2]) as f:
        request = json.load(f)
    command = {"archive": check_archive, "upload": check_upload, "png": check_png, "makepng": make_png}[sys.argv[1]]
    print(json.dumps(command(request)))


if __name__ == "__main__":
    main()
