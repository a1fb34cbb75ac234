#!/usr/bin/python3
"""The presentation library on disk as Python sees it: presentations of
format versions 0 to 5 written with the independent layout code of
tests/narration/scripts/presentation_file.py, enciphered with the
independent keystream of tests/misc/scripts/scrambler_ref.py, the index
"presentationLibrary.json" read with the json module, cached thumbnails
decoded with PIL and packages written with zipfile.

  presentation_oracle.py write OUT VERSION [--word HEX] [--seek N]
                               [--modules N] [--lie FIELD] [--key KEYHEX]
      presentation_file.py's deterministic presentation, enciphered under
      the key when one is given; prints "ok"
  presentation_oracle.py encipher IN OUT KEYHEX
      OUT is IN enciphered: the header plain with bit 15 of its version word
      set, every byte from the header's end H on XORed with a keystream
      started afresh at H; prints "ok"
  presentation_oracle.py enciphered PLAIN FILE KEYHEX
      "ok" when FILE is PLAIN enciphered so, else where it differs
  presentation_oracle.py dump FILE [KEYHEX]
      presentation_file.py's dump of FILE, deciphered first when its header
      is marked and a key is given; "error: ..." and exit 1 when it does
      not read
  presentation_oracle.py header FILE
      "word W length H"
  presentation_oracle.py index FILE
      the index, one line each: "version V", "folders F|F|..." (or "-", or
      "absent"), then per object "entry NAME PARENT THUMB" where PARENT is
      the "ParentPath" text ("-" empty, "absent" missing) and THUMB "absent",
      "empty" or "png WxH MODE"; "presentations null" when the list is
      null; "missing" or "error: ..." instead when it cannot be read
  presentation_oracle.py form FILE
      "ok" when FILE is the library's saved form: exactly the text of a
      styled writer (three spaces of indentation, " : " after names, keys
      in order, "[]" for an empty list, short lists of text on one line,
      one final line break) of an object with "Folders" (text), then
      "Presentations" (objects of exactly "FileName", "ParentPath",
      "Thumbnail", all text) and "Version" "2.0"; else what is wrong
  presentation_oracle.py thumbnail INDEX NAME PRESENTATION
      "ok" when the cached "Thumbnail" of NAME decodes (PIL) to the preview
      raster of the plain PRESENTATION turned upright (the raster's last
      row is the picture's first), else why not
  presentation_oracle.py png W H MODE SEED
      a W x H picture of PIL MODE (L, RGB, RGBA) with pseudo-random pixels:
      prints its PNG as Base64, a space, and the RGB8 raster that the cached
      thumbnail must give (rows bottom-up, each padded to 4 bytes) in hex
  presentation_oracle.py bigpng W H
      the Base64 of a PNG whose header declares W x H pixels (one small
      IDAT follows)
  presentation_oracle.py zip OUT [--cut N] [--lie] NAME=FILE...
      a package of those members (stored; a NAME ending in "/" and no FILE is
      the entry of a folder), cut to its first N bytes, or with
      every size of every entry raised to 2^31 - 16 in the local and the
      central headers; prints "ok"
  presentation_oracle.py project INDEX NAME
      the "path" of project NAME in the volume library's index, or "missing"
"""
import base64
import io
import json
import os
import random
import struct
import sys
import zipfile
import zlib

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "narration", "scripts"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "misc", "scripts"))
import presentation_file  # noqa: E402
import scrambler_ref  # noqa: E402
from narration_file import BYTES_PER_VOXEL, Reader  # noqa: E402

# The engine's two key seeds of the scrambler.
SEED0 = 0x9E3779B97F4A7C15
SEED1 = 0xC2B2AE3D27D4EB4F
ENCIPHERED = 0x8000
LIE_SIZE = 0x7FFFFFF0
# Raster types that a PNG shows sample for sample, by PIL mode.
PNG_MODES = {0: "L", 3: "LA", 6: "RGB", 9: "RGBA"}


def unhex(text):
    return b"" if text == "-" else bytes.fromhex(text)


def header_length(data):
    r = Reader(data)
    presentation_file.read_header(r)
    return r.pos


def keystream_xor(data, key):
    return scrambler_ref.scramble(data, *scrambler_ref.state_from_key(key, SEED0, SEED1))


def encipher(plain, key):
    h = header_length(plain)
    word, = struct.unpack_from("<H", plain)
    return struct.pack("<H", word | ENCIPHERED) + plain[2:h] + keystream_xor(plain[h:], key)


def decipher(data, key):
    h = header_length(data)
    return data[:h] + keystream_xor(data[h:], key)


def enciphered(plain, data, key):
    if len(data) != len(plain):
        return "%d bytes where the plain file has %d" % (len(data), len(plain))
    h = header_length(plain)
    expected = encipher(plain, key)
    if data[:h] != expected[:h]:
        return "the header differs: %s, expected %s" % (data[:h].hex(), expected[:h].hex())
    for at in range(h, len(data)):
        if data[at] != expected[at]:
            return "byte %d is %02x, expected %02x (header length %d)" % (at, data[at], expected[at], h)
    return "ok"


def read_json(file):
    with open(file, "rb") as f:
        return json.loads(f.read().decode("utf-8"))


def decode_png(text):
    image = Image.open(io.BytesIO(base64.b64decode(text, validate=True)))
    image.load()
    return image


def thumb_text(obj):
    if "Thumbnail" not in obj:
        return "absent"
    if obj["Thumbnail"] == "":
        return "empty"
    try:
        image = decode_png(obj["Thumbnail"])
    except Exception as error:  # a thumbnail that is no picture is shown, not fatal
        return "undecodable(%s)" % type(error).__name__
    return "png %dx%d %s" % (image.width, image.height, image.mode)


def index_text(file):
    if not os.path.exists(file):
        return "missing"
    try:
        root = read_json(file)
    except ValueError as error:
        return "error: %s" % error
    if not isinstance(root, dict):
        return "error: the root is %s" % type(root).__name__
    lines = ["version %s" % root.get("Version", "absent")]
    if "Folders" not in root:
        lines.append("folders absent")
    else:
        lines.append("folders " + ("|".join(root["Folders"]) or "-"))
    presentations = root.get("Presentations")
    if presentations is None:
        lines.append("presentations null")
    for obj in presentations or []:
        parent = obj.get("ParentPath")
        parent = "absent" if parent is None else (parent or "-")
        lines.append("entry %s %s %s" % (obj.get("FileName", "absent"), parent, thumb_text(obj)))
    return "\n".join(lines)


def styled(value, indent=""):
    """The text of a styled writer for objects, lists and text."""
    inner = indent + "   "
    if isinstance(value, str):
        return json.dumps(value, ensure_ascii=False)
    if isinstance(value, dict):
        if not value:
            return "{}"
        members = ["%s%s : %s" % (inner, json.dumps(k, ensure_ascii=False), styled(value[k], inner))
                   for k in sorted(value)]
        return "{\n" + ",\n".join(members) + "\n" + indent + "}"
    if isinstance(value, list):
        if not value:
            return "[]"
        children = [styled(v, inner) for v in value]
        multiline = len(value) * 3 >= 74 or any(isinstance(v, (list, dict)) and v for v in value)
        multiline = multiline or 4 + 2 * (len(value) - 1) + sum(len(c) for c in children) >= 74
        if not multiline:
            return "[ " + ", ".join(children) + " ]"
        return "[\n" + ",\n".join(inner + c for c in children) + "\n" + indent + "]"
    raise ValueError("no styled form for %r" % (value,))


def form(file):
    with open(file, "rb") as f:
        text = f.read().decode("utf-8")
    root = json.loads(text)
    if not isinstance(root, dict) or sorted(root) != ["Folders", "Presentations", "Version"]:
        return "the root's keys are %r" % (sorted(root) if isinstance(root, dict) else root,)
    if root["Version"] != "2.0":
        return "Version %r" % (root["Version"],)
    if not isinstance(root["Folders"], list) or not all(isinstance(f, str) for f in root["Folders"]):
        return "Folders %r" % (root["Folders"],)
    if not isinstance(root["Presentations"], list):
        return "Presentations %r" % (root["Presentations"],)
    for number, obj in enumerate(root["Presentations"]):
        if (not isinstance(obj, dict) or sorted(obj) != ["FileName", "ParentPath", "Thumbnail"]
                or not all(isinstance(v, str) for v in obj.values())):
            return "presentation %d is %r" % (number, obj)
    want = styled(root) + "\n"
    if text != want:
        for number, (line, expected) in enumerate(zip(text.split("\n"), want.split("\n"))):
            if line != expected:
                return "line %d: %r where the styled form has %r" % (number + 1, line, expected)
        return "%d characters where the styled form has %d" % (len(text), len(want))
    return "ok"


def preview_raster(data):
    """(type, x, y, z, row bytes top row first) of a plain file's preview."""
    preview = presentation_file.parse(data)["preview"]
    kind, x, y, z, pixels = Reader(preview).raster()
    stride = (x * BYTES_PER_VOXEL[kind] + 3) & ~3
    rows = [pixels[r * stride:r * stride + x * BYTES_PER_VOXEL[kind]] for r in range(y)]
    return kind, x, y, z, rows[::-1]


def thumbnail(index_file, name, presentation):
    objects = [o for o in (read_json(index_file).get("Presentations") or []) if o.get("FileName") == name]
    if len(objects) != 1:
        return "%d objects named %s" % (len(objects), name)
    if not objects[0].get("Thumbnail"):
        return "no thumbnail"
    with open(presentation, "rb") as f:
        kind, x, y, z, rows = preview_raster(f.read())
    image = decode_png(objects[0]["Thumbnail"])
    if kind not in PNG_MODES or z != 1:
        return "the preview is of type %d and %d planes" % (kind, z)
    if (image.width, image.height, image.mode) != (x, y, PNG_MODES[kind]):
        return "PNG %dx%d %s, the preview is %dx%d %s" % (image.width, image.height, image.mode, x, y,
                                                          PNG_MODES[kind])
    if image.tobytes() != b"".join(rows):
        flipped = image.tobytes() == b"".join(rows[::-1])
        return "the pixels differ" + (" (the rows are not turned)" if flipped else "")
    return "ok"


def png(width, height, mode, seed):
    rng = random.Random(seed)
    channels = len(mode)
    image = Image.frombytes(mode, (width, height), bytes(rng.randrange(256) for _ in range(width * height * channels)))
    out = io.BytesIO()
    image.save(out, format="PNG")
    rgb = image.convert("RGB").tobytes()
    stride = (width * 3 + 3) & ~3
    rows = [rgb[r * width * 3:(r + 1) * width * 3].ljust(stride, b"\0") for r in range(height)]
    return base64.b64encode(out.getvalue()).decode() + " " + b"".join(rows[::-1]).hex()


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def big_png(width, height):
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(b"\0" * 64)) + chunk(b"IEND", b"")
    return base64.b64encode(data).decode()


def lie_sizes(data):
    """Every local and central header's sizes raised to LIE_SIZE."""
    out = bytearray(data)
    at = 0
    while True:
        local = out.find(b"PK\x03\x04", at)
        central = out.find(b"PK\x01\x02", at)
        hits = [h for h in (local, central) if h >= 0]
        if not hits:
            return bytes(out)
        at = min(hits)
        offset = 18 if at == local else 20  # compressed size, then uncompressed size
        struct.pack_into("<II", out, at + offset, LIE_SIZE, LIE_SIZE)
        at += 4


def write_zip(out, options, members):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_STORED) as archive:
        for member in members:
            name, _, source = member.partition("=")
            if name.endswith("/"):
                archive.writestr(zipfile.ZipInfo(name), b"")
                continue
            with open(source, "rb") as f:
                archive.writestr(name, f.read())
    data = buffer.getvalue()
    if "--lie" in options:
        data = lie_sizes(data)
    if "--cut" in options:
        data = data[:int(options[options.index("--cut") + 1])]
    with open(out, "wb") as f:
        f.write(data)


def dump(file, key):
    with open(file, "rb") as f:
        data = f.read()
    try:
        if key is not None and struct.unpack_from("<H", data)[0] & ENCIPHERED:
            data = decipher(data, key)
        sys.stdout.write(presentation_file.dump(presentation_file.parse(data)))
    except (ValueError, struct.error) as error:
        print("error: %s" % error)
        return 1
    return 0


def main(argv):
    command = argv[1] if len(argv) > 1 else ""
    args = argv[2:]
    if command == "write" and len(args) >= 2:
        options = dict(zip(args[2::2], args[3::2]))
        version = int(args[1])
        data = presentation_file.build(version, int(options.get("--word", str(version)), 0),
                                       int(options.get("--seek", "0")), int(options.get("--modules", "0")),
                                       options.get("--lie"))
        if "--key" in options:
            data = encipher(data, unhex(options["--key"]))
        with open(args[0], "wb") as f:
            f.write(data)
        print("ok")
    elif command == "encipher" and len(args) == 3:
        with open(args[0], "rb") as f:
            data = encipher(f.read(), unhex(args[2]))
        with open(args[1], "wb") as f:
            f.write(data)
        print("ok")
    elif command == "enciphered" and len(args) == 3:
        with open(args[0], "rb") as f, open(args[1], "rb") as g:
            print(enciphered(f.read(), g.read(), unhex(args[2])))
    elif command == "dump" and len(args) in (1, 2):
        return dump(args[0], unhex(args[1]) if len(args) == 2 else None)
    elif command == "header" and len(args) == 1:
        with open(args[0], "rb") as f:
            data = f.read()
        print("word %d length %d" % (struct.unpack_from("<H", data)[0], header_length(data)))
    elif command == "index" and len(args) == 1:
        print(index_text(args[0]))
    elif command == "form" and len(args) == 1:
        print(form(args[0]))
    elif command == "thumbnail" and len(args) == 3:
        print(thumbnail(*args))
    elif command == "png" and len(args) == 4:
        print(png(int(args[0]), int(args[1]), args[2], int(args[3])))
    elif command == "bigpng" and len(args) == 2:
        print(big_png(int(args[0]), int(args[1])))
    elif command == "zip" and args:
        options = [a for a in args[1:] if "=" not in a]
        write_zip(args[0], options, [a for a in args[1:] if "=" in a])
        print("ok")
    elif command == "project" and len(args) == 2:
        project = (read_json(args[0]).get("Projects") or {}).get(args[1])
        print("missing" if project is None else project.get("path"))
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
