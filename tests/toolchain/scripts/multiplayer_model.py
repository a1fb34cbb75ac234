#!/usr/bin/python3
"""The multiplayer tool's traffic and teleport from outside the engine:

  multiplayer_model.py items request.json
      {"datagrams": [HEX, ...]} -> {"items": [{"name": N, "values": [...]}]}:
      the update items in the client's datagrams, read with the datagram
      model (vx01.py) and the state-type table of the world-state model
      (worldstate_model.py); a type of another payload ends that datagram
      with {"name": "undecoded <id>"}.
  multiplayer_model.py teleport request.json
      {"cases": [{"head": [16], "pose": [16], "angle": A, "translation": [3],
      "ownHead": [3]}]} -> {"results": [{"angle": A', "translation": [3]}]}:
      the world transform after a teleport to the user whose head matrix is
      "head" (columns, as glm keeps them), in float64 with numpy: the turn
      about z that makes the own view (the pose's third column) face where
      that head faces, then the translation that puts the own head
      ("ownHead", in room space, turned and moved as the room is) at that
      head's position. A facing that is vertical or no number leaves the
      angle; a head matrix that is no number changes nothing.
  multiplayer_model.py colours request.json
      {"colours": [0xRRGGBB, ...]} -> {"linear": [[r, g, b, 1], ...]}: each
      user colour as a render proxy holds it: red bits 16-23, green 8-15,
      blue 0-7, each divided by 255 and raised to 2.2 in float32.
"""
import json
import math
import os
import struct
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "multiplayer", "scripts"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "statesync", "scripts"))
import vx01  # noqa: E402
import worldstate_model as wm  # noqa: E402

TYPES = {type_id: (name, fields) for type_id, name, _owner, fields, _effect in wm.STATE_TYPES}
FIXED = {"B": "<B", "H": "<H", "I": "<I", "i": "<i", "d": "<d", "?": "<?", "f": "<f", "slot": "<i"}


def decode_items(body):
    items = []
    at = 0
    while at + 4 <= len(body):
        (type_id,) = struct.unpack_from("<I", body, at)
        at += 4
        name, fields = TYPES.get(type_id, (None, None))
        if name is None or any(f not in FIXED for f in fields):
            items.append({"name": "undecoded %d" % type_id, "values": []})
            break
        values = []
        for field in fields:
            code = FIXED[field]
            values.append(struct.unpack_from(code, body, at)[0])
            at += struct.calcsize(code)
        items.append({"name": name, "values": values})
    return items


def cmd_items(request):
    items = []
    for text in request["datagrams"]:
        _header, body = vx01.decode(bytes.fromhex(text))
        items.extend(decode_items(body))
    return {"items": items}


def columns(values):
    # glm's column order: values[4 * c + r] is row r of column c.
    return np.array(values, dtype=np.float64).reshape(4, 4).T


def facing(column):
    v = np.array([-column[0], -column[1]])
    length = math.hypot(v[0], v[1])
    if not math.isfinite(length) or length == 0.0:
        return None
    return v / length


def rotation(angle):
    c, s = math.cos(angle), math.sin(angle)
    return np.array([[c, -s, 0.0], [s, c, 0.0], [0.0, 0.0, 1.0]])


def teleport(case):
    head = columns(case["head"])
    pose = columns(case["pose"])
    angle = float(case["angle"])
    translation = np.array(case["translation"], dtype=np.float64)
    if not np.all(np.isfinite(head)):
        return {"angle": angle, "translation": translation.tolist()}
    a = facing(head[:, 2])
    b = facing(pose[:, 2])
    if a is not None and b is not None:
        sine = float(np.clip(a[1] * b[0] - a[0] * b[1], -1.0, 1.0))
        angle = math.asin(sine)
        if a[0] * b[0] + a[1] * b[1] < 0.0:
            angle = 3.1415927 - angle
    own = rotation(angle) @ np.array(case["ownHead"], dtype=np.float64) + translation
    translation = head[:3, 3] - own + translation
    return {"angle": angle, "translation": translation.tolist()}


def cmd_teleport(request):
    return {"results": [teleport(case) for case in request["cases"]]}


def cmd_colours(request):
    out = []
    for value in request["colours"]:
        channels = [(value >> shift) & 0xFF for shift in (16, 8, 0)]
        out.append([float(np.float32(math.pow(float(np.float32(c) / np.float32(255.0)), 2.2))) for c in channels]
                   + [1.0])
    return {"linear": out}


COMMANDS = {"items": cmd_items, "teleport": cmd_teleport, "colours": cmd_colours}


def main(argv):
    if len(argv) != 2 or argv[0] not in COMMANDS:
        sys.exit(__doc__)
    with open(argv[1]) as handle:
        request = json.load(handle)
    reply = COMMANDS[argv[0]](request)
    print(json.dumps(reply))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
