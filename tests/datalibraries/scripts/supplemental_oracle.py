#!/usr/bin/python3
"""The supplemental library on disk as Python sees it: the trees a test
starts from, the index "supplementalLibrary.json" read with the json module,
a model of the active files list built from the tree and the index,
pictures made and read with PIL and numpy, slide-show archives read and
forged with zipfile, and the configuration read with xml.etree.

  supplemental_oracle.py tree BASE SPEC...
      creates each SPEC below BASE (the program-data folder), in order, with
      the folders on the way; prints "ok". A SPEC is
        PATH/                      a folder
        PATH=png:W:H:MODE:SEED     a PNG of PIL mode MODE (L, LA, RGB, RGBA,
                                   I;16, RGB16 for 48-bit RGB) with
                                   pseudo-random pixels
        PATH=pngheader:W:H         a PNG whose header declares W x H RGB
                                   pixels, with one tiny IDAT chunk
        PATH=bytes:N:SEED          N pseudo-random bytes
        PATH=text:TEXT             that text
  supplemental_oracle.py index FILE
      the index as "PATH:INDEX PATH:INDEX ..." in file order; "null",
      "missing", or "error: ..." for anything else
  supplemental_oracle.py active BASE DIRECTORY
      the model of the active list of DIRECTORY (relative to
      "supplemental", "" for the library folder) from the tree below BASE
      and its index: each folder's entries in os.listdir order, the last of
      one index kept, in ascending index, names without a '.' expanded in
      place; entry paths one per line, "-" for none
  supplemental_oracle.py png FILE
      "W H MODE" of the picture
  supplemental_oracle.py nearest STORED SOURCE
      "ok" when STORED is SOURCE shrunk so that its longer side is at most
      1080 (s = 1080 / max in float32, sizes truncated) by the nearest
      sample at each pixel centre, trunc((i + 0.5) * old / new) with rows
      counted from the bottom, in PIL's mode of SOURCE (48-bit RGB: its
      upper bytes); else what differs
  supplemental_oracle.py zip ARCHIVE
      one line per entry in archive order: "NAME COMPRESS_TYPE SIZE", then
      the index entries as "index PATH:INDEX ..."; "error: ..." when
      zipfile cannot read it
  supplemental_oracle.py mkzip ARCHIVE ENTRY...
      a ZIP written with zipfile (stored), each ENTRY NAME=TEXT, or
      NAME=bytes:N:SEED; prints "ok"
  supplemental_oracle.py list DIR
      the names in DIR in os.listdir order, one space between them
  supplemental_oracle.py config FILE NAME
      the value of the string variable NAME in FILE; "absent" when none
"""
import json
import os
import random
import sys
import warnings
import xml.etree.ElementTree as ET
import zipfile

import numpy as np
from PIL import Image

INDEX = "supplementalLibrary.json"


def pseudo_bytes(count, seed):
    return random.Random(seed).randbytes(count)


def make_png(path, width, height, mode, seed):
    rng = np.random.default_rng(seed)
    if mode == "I;16":
        Image.fromarray(rng.integers(0, 65536, (height, width), dtype=np.uint16)).save(path)
        return
    if mode == "RGB16":
        # PIL cannot write 48-bit RGB: the PNG is put together by hand.
        import struct
        import zlib
        samples = rng.integers(0, 65536, (height, width, 3), dtype=np.uint16).astype(">u2")
        raw = b"".join(b"\0" + samples[y].tobytes() for y in range(height))

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
        with open(path, "wb") as out:
            out.write(b"\x89PNG\r\n\x1a\n")
            out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 16, 2, 0, 0, 0)))
            out.write(chunk(b"IDAT", zlib.compress(raw)))
            out.write(chunk(b"IEND", b""))
        return
    channels = {"L": 1, "LA": 2, "RGB": 3, "RGBA": 4}[mode]
    shape = (height, width) if channels == 1 else (height, width, channels)
    Image.fromarray(rng.integers(0, 256, shape, dtype=np.uint8), mode).save(path)


def tree(base, specs):
    for spec in specs:
        path, _, content = spec.partition("=")
        full = os.path.join(base, path)
        if path.endswith("/"):
            os.makedirs(full, exist_ok=True)
            continue
        os.makedirs(os.path.dirname(full), exist_ok=True)
        kind, _, rest = content.partition(":")
        if kind == "png":
            w, h, mode, seed = rest.split(":")
            make_png(full, int(w), int(h), mode, int(seed))
        elif kind == "pngheader":
            import struct
            import zlib
            w, h = (int(v) for v in rest.split(":"))

            def chunk(tag, data):
                return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))
            with open(full, "wb") as out:
                out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
                          chunk(b"IDAT", zlib.compress(b"\0" * 64)) + chunk(b"IEND", b""))
        elif kind == "bytes":
            n, seed = rest.split(":")
            with open(full, "wb") as out:
                out.write(pseudo_bytes(int(n), int(seed)))
        elif kind == "text":
            with open(full, "w") as out:
                out.write(rest)
        else:
            raise SystemExit("unknown spec " + spec)
    print("ok")


def read_index(path):
    with open(path) as f:
        return json.load(f)


def index(path):
    if not os.path.exists(path):
        return "missing"
    try:
        data = read_index(path)
    except ValueError as e:
        return "error: %s" % e
    if data is None or data == {}:
        return "null"
    if not isinstance(data, list):
        return "error: not a list"
    return " ".join("%s:%d" % (e["path"], e["index"]) for e in data)


def active(base, directory):
    data = read_index(os.path.join(base, INDEX))
    places = {e["path"]: e["index"] for e in (data or [])}
    out = []

    def collect(folder):
        by_index = {}
        if not os.path.isdir(os.path.join(base, folder)):
            return
        for name in os.listdir(os.path.join(base, folder)):
            entry = folder + "/" + name
            by_index[places.get(entry, 0)] = entry
        for place in sorted(by_index):
            entry = by_index[place]
            if "." not in entry.rsplit("/", 1)[1]:
                collect(entry)
            else:
                out.append(entry)
    collect("supplemental" + ("/" + directory if directory else ""))
    return "\n".join(out) if out else "-"


def source_array(path):
    # PIL reads 48- and 64-bit colour as 8 bits (the upper bytes) and 16-bit
    # grey whole.
    image = Image.open(path)
    return np.array(image), image.mode


def nearest(stored, source):
    src, mode = source_array(source)
    out_image = Image.open(stored)
    out = np.array(out_image)
    h, w = src.shape[0], src.shape[1]
    if w > 1080 or h > 1080:
        s = np.float32(1080) / np.float32(max(w, h))
        nw, nh = max(1, int(np.float32(w) * s)), max(1, int(np.float32(h) * s))
    else:
        nw, nh = w, h
    # The rule runs over the rows bottom first (the slide is turned to the
    # writer's order before it is resampled), so the model turns, samples
    # and turns back.
    rows = h - 1 - np.floor((np.arange(nh)[::-1] + 0.5) * h / nh).astype(int)
    cols = np.floor((np.arange(nw) + 0.5) * w / nw).astype(int)
    model = src[rows][:, cols]
    if out_image.mode != mode:
        return "mode %s, not %s" % (out_image.mode, mode)
    if out.shape != model.shape:
        return "shape %s, not %s" % (out.shape, model.shape)
    if not np.array_equal(out, model):
        bad = np.argwhere(out != model)[0]
        return "differs first at %s" % (bad,)
    return "ok"


def zip_listing(path):
    try:
        with zipfile.ZipFile(path) as z:
            lines = ["%s %d %d" % (i.filename, i.compress_type, i.file_size) for i in z.infolist()]
            if "indices.json" in z.namelist():
                data = json.loads(z.read("indices.json"))
                lines.append("index " + " ".join("%s:%d" % (e["path"], e["index"]) for e in data or []))
            return "\n".join(lines)
    except (zipfile.BadZipFile, OSError, ValueError) as e:
        return "error: %s" % e


def mkzip(path, entries):
    # Repeated names are the point of some archives.
    warnings.simplefilter("ignore")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        # Directory entries first, as the library's exports write them.
        folders = []
        for entry in entries:
            name = entry.partition("=")[0]
            parts = name.split("/")[:-1]
            if name.startswith("/") or ".." in parts:
                continue
            for depth in range(1, len(parts) + 1):
                folder = "/".join(parts[:depth]) + "/"
                if folder not in folders:
                    folders.append(folder)
        for folder in folders:
            z.writestr(folder, b"")
        for entry in entries:
            name, _, content = entry.partition("=")
            if content.startswith("bytes:"):
                _, n, seed = content.split(":")
                z.writestr(name, pseudo_bytes(int(n), int(seed)))
            else:
                z.writestr(name, content)
    print("ok")


def config(path, name):
    for element in ET.parse(path).getroot().iter("string"):
        if element.get("name") == name:
            return element.get("value")
    return "absent"


def main(argv):
    command = argv[1]
    if command == "tree":
        tree(argv[2], argv[3:])
    elif command == "index":
        print(index(argv[2]))
    elif command == "active":
        print(active(argv[2], argv[3]))
    elif command == "png":
        image = Image.open(argv[2])
        print("%d %d %s" % (image.width, image.height, image.mode))
    elif command == "nearest":
        print(nearest(argv[2], argv[3]))
    elif command == "zip":
        print(zip_listing(argv[2]))
    elif command == "mkzip":
        mkzip(argv[2], argv[3:])
    elif command == "list":
        print(" ".join(os.listdir(argv[2])))
    elif command == "config":
        print(config(argv[2], argv[3]))
    else:
        raise SystemExit("unknown command " + command)


if __name__ == "__main__":
    main(sys.argv)
