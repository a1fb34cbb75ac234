#!/usr/bin/python3
"""An independent model of the label boards for their tests: the labels
section a replayed world state carries (struct, little-endian, no padding),
the placed-label records of a closed store (LevelDB's Python binding), the
colours a board's texels and a frame's pixels take (from the template's
colour variable, read from the resource file with ElementTree), and where
numpy projects a label and the corners of its board.

  boards_oracle.py section LABEL [LABEL ...]
      LABEL: TEXT:X,Y,Z:S (a text without ":" or blanks; "-" for the empty
      text). Prints "NAME HEX" lines: "good" (int32 count, then per label
      '<3f' position, int32 length and the text's bytes, '<f' scale), then
      damaged variants whose counts or text lengths lie or whose bytes are
      cut (names say which); no LABEL: "good" alone (a count of 0).
  boards_oracle.py write DB LISTING
      LISTING lines: "define STAMP TEXT" stores "default::labels::" + STAMP
      + TEXT (int32 length and the text); "label TEXT X Y Z S" stores the
      placed record of voxel position X, Y, Z and scale S under
      "default::labelInstancesScaled::" + TEXT + "%f_%f_%f_scale:%f"; and
      the shared "raw KEY HEX" / "delete KEY".
  boards_oracle.py placed DB
      One line per "labelInstancesScaled::" record of "default":
      "TEXT X Y Z S" (%.9g), in key order.
  boards_oracle.py snapshot DB OUT [BEFORE]
      The shared store snapshot and its difference from BEFORE.
  boards_oracle.py colours
      "panel R G B A": a texel of the board's background: the template's
      "$Background" (resources/Menus/_ColorVariables.xml) as it is, the
      board being an sRGB texture of straight alpha; "framepanel R G B"
      and "frameink R G B": that texel and ink E1E0E0FF as sampling decodes
      them (the sRGB curve), drawn with source alpha, one minus source
      alpha over a black linear frame, tinted white.
  boards_oracle.py board SIZE EYE TARGET UP FOVY NEAR FAR MODEL POS W H VSIZE FX,FY [FX,FY ...]
      The pixel (column, row from the bottom) of the board point at the
      fractions FX, FY of a W x H texel board whose texel (W // 2, H // 2)
      sits on the project point POS, each texel VSIZE view units, seen by a
      camera at EYE looking at TARGET (right-handed, OpenGL clip space)
      after the project's MODEL (16 floats, column by column).
  boards_oracle.py png RAW WIDTH HEIGHT OUT
      RGBA bytes, bottom row first, written as an RGBA PNG (PIL).
"""
import math
import os
import struct
import sys
import xml.etree.ElementTree as ElementTree

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "support", "scripts"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "vfframework", "scripts"))
from dbsnapshot import snapshot  # noqa: E402
from scene_oracle import look_at, perspective  # noqa: E402
from storelisting import open_db, put_raw_or_delete, write_listing  # noqa: E402

COLOUR_FILE = os.path.join(HERE, "..", "..", "..", "..", "resources", "Menus", "_ColorVariables.xml")
INK = (0xE1, 0xE0, 0xE0, 0xFF)
F32 = np.float32


def parse_label(text):
    name, position, scale = text.split(":")
    if name == "-":
        name = ""
    return name.encode("utf-8"), [float(v) for v in position.split(",")], float(scale)


def pack_label(label, length=None):
    name, position, scale = label
    n = len(name) if length is None else length
    return struct.pack("<3f", *position) + struct.pack("<i", n) + name + struct.pack("<f", scale)


def pack_section(labels, count=None, lengths=None):
    out = struct.pack("<i", len(labels) if count is None else count)
    for i, label in enumerate(labels):
        out += pack_label(label, None if lengths is None else lengths[i])
    return out


def cmd_section(argv):
    labels = [parse_label(a) for a in argv]
    good = pack_section(labels)
    if not labels:
        print("good", good.hex())
        return
    first_length = [len(labels[0][0])] + [None] * (len(labels) - 1)
    variants = [
        ("good", good),
        ("count_plus_one", pack_section(labels, len(labels) + 1)),
        ("count_huge", pack_section(labels, 0x7FFFFFFF)),
        ("count_negative", pack_section(labels, -1)),
        ("length_plus_one", pack_section(labels, None, [first_length[0] + 1] + first_length[1:])),
        ("length_huge", pack_section(labels, None, [0x7FFFFFFF] + first_length[1:])),
        ("length_negative", pack_section(labels, None, [-2] + first_length[1:])),
        ("cut_in_scale", good[:len(good) - 2]),
        ("cut_in_count", good[:3]),
        ("empty", b""),
    ]
    for name, data in variants:
        print(name, data.hex())


def put_label(db, words):
    if words[0] == "define":
        text = words[2].encode("utf-8")
        db.put(b"default::labels::" + words[1].encode() + text, struct.pack("<i", len(text)) + text)
    elif words[0] == "label":
        text = words[1]
        x, y, z, s = (F32(float(v)) for v in words[2:6])
        key = "default::labelInstancesScaled::%s%f_%f_%f_scale:%f" % (text, x, y, z, s)
        data = text.encode("utf-8")
        db.put(key.encode("utf-8"), struct.pack("<3f", x, y, z) + struct.pack("<i", len(data)) + data +
               struct.pack("<f", s))
    else:
        return put_raw_or_delete(db, words)
    return True


def cmd_placed(path):
    db = open_db(path)
    prefix = b"default::labelInstancesScaled::"
    for _, value in db.iterator(prefix=prefix):
        x, y, z = struct.unpack_from("<3f", value)
        (n,) = struct.unpack_from("<i", value, 12)
        text = value[16:16 + n].decode("utf-8")
        (s,) = struct.unpack_from("<f", value, 16 + n)
        print(text, " ".join("%.9g" % v for v in (x, y, z, s)))
    db.close()


def background():
    root = ElementTree.parse(COLOUR_FILE).getroot()
    for colour in root.iter("color"):
        if colour.get("name") == "Background":
            return [float(v) for v in colour.get("value").split(",")]
    raise SystemExit("no Background colour in " + COLOUR_FILE)


def unorm8(value):
    return int(math.floor(min(max(value, 0.0), 1.0) * 255.0 + 0.5))


def blend(src, dst):
    """SRC_ALPHA, ONE_MINUS_SRC_ALPHA on red, green and blue, alpha kept
    (a frame's pass over an opaque frame), in 0..1."""
    a = src[3]
    return [src[i] * a + dst[i] * (1.0 - a) for i in range(3)]


def srgb_decoded(texel):
    """What sampling an sRGB texel hands the shader (the sRGB curve of the
    OpenGL specification), alpha as it is, in 0..1."""
    c = np.asarray(texel[:3], dtype=np.float64) / 255.0
    linear = np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)
    return list(linear) + [texel[3] / 255.0]


def cmd_colours():
    # The board keeps the template's colour as the file gives it, alpha
    # included: nothing is linearised into it, nothing multiplied by alpha.
    texel = [int(round(v)) for v in background()]
    print("panel", *texel)
    black = [0.0, 0.0, 0.0, 1.0]
    print("framepanel", *[unorm8(v) for v in blend(srgb_decoded(texel), black)])
    print("frameink", *[unorm8(v) for v in blend(srgb_decoded(INK), black)])


def cmd_board(argv):
    size = int(argv[0])
    point = lambda text: np.array([float(v) for v in text.split(",")])  # noqa: E731
    eye, target, up = point(argv[1]), point(argv[2]), point(argv[3])
    fovy, near, far = float(argv[4]), float(argv[5]), float(argv[6])
    model = np.array([float(v) for v in argv[7].split(",")]).reshape(4, 4).T
    pos = point(argv[8])
    w, h, vsize = int(argv[9]), int(argv[10]), float(argv[11])
    view = look_at(eye, target, up) @ model
    centre = view @ np.append(pos, 1.0)
    projection = perspective(fovy, 1.0, near, far)
    for text in argv[12:]:
        fx, fy = (float(v) for v in text.split(","))
        offset = np.array([(fx * w - w // 2) * vsize, (fy * h - h // 2) * vsize, 0.0, 0.0])
        clip = projection @ (centre + offset)
        ndc = clip[:3] / clip[3]
        print("%d %d" % (int(np.floor((ndc[0] + 1.0) * size / 2.0)), int(np.floor((ndc[1] + 1.0) * size / 2.0))))


def cmd_png(argv):
    from PIL import Image
    width, height = int(argv[1]), int(argv[2])
    with open(argv[0], "rb") as f:
        rows = np.frombuffer(f.read(), dtype=np.uint8).reshape(height, width, 4)
    Image.fromarray(rows[::-1].copy(), "RGBA").save(argv[3])


def main(argv):
    command = argv[1]
    if command == "section":
        cmd_section(argv[2:])
    elif command == "write":
        write_listing(argv[2], argv[3], put_label, encoding="utf-8")
    elif command == "placed":
        cmd_placed(argv[2])
    elif command == "snapshot":
        snapshot(argv[2], argv[3], argv[4] if len(argv) > 4 else None)
    elif command == "colours":
        cmd_colours()
    elif command == "board":
        cmd_board(argv[2:])
    elif command == "png":
        cmd_png(argv[2:])
    else:
        raise SystemExit("unknown command: " + command)


if __name__ == "__main__":
    main(sys.argv)
