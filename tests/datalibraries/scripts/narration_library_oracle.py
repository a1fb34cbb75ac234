#!/usr/bin/python3
"""The narration library on disk as Python sees it: the trees a test starts
from, the index "narrationLibrary.json" read with the json module, folder
listings in readdir order, and narration files spliced or read with the
independent layout code of tests/narration/scripts/narration_file.py.

  narration_library_oracle.py tree BASE SPEC...
      creates each SPEC below BASE (the program-data folder), in order, with
      the folders on the way; prints "ok". A SPEC is
        PATH/              a folder
        PATH=vN            a narration of format version N (1 to 5)
        PATH=vNiK          the same with K index entries (opaque world states)
        PATH=cut:N:L       the first L bytes of the version-N narration
        PATH=nopreview:N   the version-N narration with an empty preview
        PATH=lie:KIND:N    the version-N narration with one lying size:
                           buffer63    the recording's length is 2^63
                           strcount    the project count is 2^31-1
                           strlen      the first project name's length is 2^31-1
                           negcount    the supplementary file count is -1
                           previewpast the preview's length runs 1 byte past
                                       the end of the file
                           rasterbig   the preview raster claims 1000 x 1000
                                       voxels, more than its buffer holds
                           thumbcount  (N > 3) the seek thumbnail count is 2^31-1
                           thumbraster (N > 3) the first seek thumbnail claims
                                       (2^31-1) x (2^31-1) voxels
        PATH=hex:HEX       those bytes
        PATH=text:TEXT     that text
  narration_library_oracle.py put OUT PATH:INDEX...
      writes an index of those entries, in the order given, with json.dump
  narration_library_oracle.py index FILE
      the index as "PATH:INDEX PATH:INDEX ..." in file order; "null", "{}",
      "[]", "missing", or "error: ..." for anything else
  narration_library_oracle.py form FILE
      "ok" when FILE is the library's written form: "null" and a line break,
      or a styled array (indentation 3, " : " between name and value, a
      final line break) of objects with exactly "index" (an integer) then
      "path" (a string), in path order (component by component, bytewise)
      without repeats; else what is wrong
  narration_library_oracle.py list DIR
      the names in DIR in os.scandir order, one space between them
  narration_library_oracle.py splice IN OUT KIND X Y Z PIXELS
      IN with its preview replaced by the raster of that type and size whose
      voxel bytes (row padding included) are the file PIXELS: the bytes up to
      the preview's length, the new preview buffer, then every byte after
      the old preview as it was (an opaque index tail included); prints "ok"
  narration_library_oracle.py narration FILE
      the dump of narration_file.py (one field per line), or "error: ..."
"""
import json
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "narration", "scripts"))
import narration_file  # noqa: E402



# ---------------------------------------------------------------------------
# Narration files.

def offsets(data):
    """Where the fields up to the seek thumbnails begin (version 1 to 5,
    empty index)."""
    r = narration_file.Reader(data)
    at = {}
    (version,) = r.unpack("H")
    r.unpack("I")
    at["projects"] = r.pos
    n = r.count()
    at["first project"] = r.pos
    for _ in range(n):
        r.string()
    at["supplementary"] = r.pos
    for _ in range(r.count()):
        r.string()
    at["duration"] = r.pos
    r.unpack("i")
    at["recording"] = r.pos
    r.buffer()
    at["preview"] = r.pos
    r.buffer()
    at["after preview"] = r.pos
    if version > 1:
        r.buffer()
    if version > 3:
        if r.count() != 0:
            raise ValueError("lies are made in narrations without index entries")
        at["thumbnails"] = r.pos
        at["first thumbnail raster"] = r.pos + 4 + 8
    return at


def put(data, offset, fmt, value):
    packed = struct.pack("<" + fmt, value)
    return data[:offset] + packed + data[offset + len(packed):]


def lie(kind, version):
    data = narration_file.build(version, 0)
    at = offsets(data)
    if kind == "buffer63":
        return put(data, at["recording"], "Q", 1 << 63)
    if kind == "strcount":
        return put(data, at["projects"], "i", 0x7FFFFFFF)
    if kind == "strlen":
        return put(data, at["first project"], "i", 0x7FFFFFFF)
    if kind == "negcount":
        return put(data, at["supplementary"], "i", -1)
    if kind == "previewpast":
        return put(data, at["preview"], "Q", len(data) - (at["preview"] + 8) + 1)
    if kind == "rasterbig":
        raster = at["preview"] + 8
        return put(put(data, raster + 4, "i", 1000), raster + 8, "i", 1000)
    if kind == "thumbcount" and version > 3:
        return put(data, at["thumbnails"], "i", 0x7FFFFFFF)
    if kind == "thumbraster" and version > 3:
        raster = at["first thumbnail raster"]
        return put(put(data, raster + 4, "i", 0x7FFFFFFF), raster + 8, "i", 0x7FFFFFFF)
    raise ValueError("no lie %s for version %d" % (kind, version))


def with_preview(data, preview):
    at = offsets(data)
    return data[:at["preview"]] + struct.pack("<Q", len(preview)) + preview + data[at["after preview"]:]


def splice(source, out, kind, x, y, z, pixels_file):
    with open(source, "rb") as f:
        data = f.read()
    with open(pixels_file, "rb") as f:
        pixels = f.read()
    stride = (x * narration_file.BYTES_PER_VOXEL[kind] + 3) & ~3
    if len(pixels) != stride * y * z:
        raise ValueError("%d voxel bytes for a raster that holds %d" % (len(pixels), stride * y * z))
    # Only the fields before the preview are parsed: the rest (an index of
    # any length among it) is carried over unread.
    r = narration_file.Reader(data)
    r.unpack("HI")
    for _ in range(2):
        for _ in range(r.count()):
            r.string()
    r.unpack("i")
    r.buffer()
    start = r.pos
    r.buffer()
    preview = narration_file.s_raster(kind, x, y, z, pixels)
    with open(out, "wb") as f:
        f.write(data[:start] + struct.pack("<Q", len(preview)) + preview + data[r.pos:])


def content(spec):
    kind, _, rest = spec.partition(":")
    if kind == "hex":
        return bytes.fromhex(rest)
    if kind == "text":
        return rest.encode("utf-8")
    if kind == "cut":
        version, length = rest.split(":")
        return narration_file.build(int(version), 0)[: int(length)]
    if kind == "nopreview":
        return with_preview(narration_file.build(int(rest), 0), b"")
    if kind == "lie":
        what, version = rest.split(":")
        return lie(what, int(version))
    if kind.startswith("v"):
        version, _, entries = kind[1:].partition("i")
        return narration_file.build(int(version), int(entries or 0))
    raise ValueError("unknown content %r" % spec)


def tree(base, specs):
    for spec in specs:
        path, eq, what = spec.partition("=")
        target = os.path.join(base, path)
        if not eq:
            os.makedirs(target, exist_ok=True)
            continue
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(content(what))


# ---------------------------------------------------------------------------
# The index.

def path_key(path):
    return [part.encode("utf-8") for part in path.split("/")]


def load(file):
    with open(file, "rb") as f:
        return json.loads(f.read().decode("utf-8"))


def index_text(file):
    if not os.path.exists(file):
        return "missing"
    try:
        root = load(file)
    except ValueError as error:
        return "error: %s" % error
    if root is None:
        return "null"
    if root == {}:
        return "{}"
    if root == []:
        return "[]"
    if not isinstance(root, list):
        return "error: the root is %s" % type(root).__name__
    items = []
    for element in root:
        if (not isinstance(element, dict) or sorted(element) != ["index", "path"]
                or type(element["index"]) is not int or not isinstance(element["path"], str)):
            return "error: element %r" % (element,)
        items.append("%s:%d" % (element["path"], element["index"]))
    return " ".join(items)


def form(file):
    with open(file, "rb") as f:
        text = f.read().decode("utf-8")
    if not text.endswith("\n") or text.endswith("\n\n"):
        return "not one final line break: %r" % text[-3:]
    root = json.loads(text)
    if root is None:
        return "ok" if text == "null\n" else "null written as %r" % text
    if not isinstance(root, list) or not root:
        return "the root is %r" % (root,)
    lines = text[:-1].split("\n")
    want = ["["]
    for number, element in enumerate(root):
        if not isinstance(element, dict) or sorted(element) != ["index", "path"]:
            return "element %d is %r" % (number, element)
        if type(element["index"]) is not int or not isinstance(element["path"], str):
            return "element %d has members of the wrong types: %r" % (number, element)
        want += ["   {", '      "index" : %d,' % element["index"], None,
                 "   }," if number + 1 < len(root) else "   }"]
    want.append("]")
    if len(lines) != len(want):
        return "%d lines where the styled form has %d" % (len(lines), len(want))
    for number, (line, expected) in enumerate(zip(lines, want)):
        if expected is None:
            prefix = '      "path" : '
            if not line.startswith(prefix):
                return "line %d: %r is no path member" % (number + 1, line)
        elif line != expected:
            return "line %d: %r where the styled form has %r" % (number + 1, line, expected)
    keys = [path_key(element["path"]) for element in root]
    for before, after in zip(keys, keys[1:]):
        if not before < after:
            return "not in path order: %r then %r" % (before, after)
    return "ok"


def put_index(out, pairs):
    entries = []
    for pair in pairs:
        path, _, index = pair.rpartition(":")
        entries.append({"index": int(index), "path": path})
    with open(out, "w", encoding="utf-8") as f:
        json.dump(entries or None, f, indent=3)
        f.write("\n")


# ---------------------------------------------------------------------------

def main(argv):
    command = argv[1] if len(argv) > 1 else ""
    args = argv[2:]
    if command == "tree" and args:
        tree(args[0], args[1:])
        print("ok")
    elif command == "put" and args:
        put_index(args[0], args[1:])
        print("ok")
    elif command == "index" and len(args) == 1:
        print(index_text(args[0]))
    elif command == "form" and len(args) == 1:
        print(form(args[0]))
    elif command == "list" and len(args) == 1:
        with os.scandir(args[0]) as entries:
            print(" ".join(entry.name for entry in entries))
    elif command == "splice" and len(args) == 7:
        splice(args[0], args[1], *[int(a) for a in args[2:6]], args[6])
        print("ok")
    elif command == "narration" and len(args) == 1:
        with open(args[0], "rb") as f:
            data = f.read()
        try:
            sys.stdout.write(narration_file.dump(narration_file.parse(data)))
        except (ValueError, struct.error) as error:
            print("error: %s" % error)
            return 1
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
