#!/usr/bin/python3
"""The binary picture-card record, written and parsed with struct alone.

A card is a dict with the member names as keys: vectors as lists of three
floats, quaternions as lists [x, y, z, w], texts as bytes, "m_currentFrame"
an int, "m_hasPose" and "m_has_2" bools. Floats are the values a float32
holds (widened to Python floats); `bits` forms carry their uint32 patterns
so that NaNs and signed zeros compare exactly.

Layout, little-endian: user position (3 f32), user rotation (4 f32), scene
position (3), scene rotation (4), scene scale (3), then the texts title,
description, project name, settings, image file name, full image and
thumbnail (each an int32 length and the bytes), the frame (int32) and the
pose flag (one byte). Only a card with a pose goes on: the second-project
flag (one byte), position (3), rotation (4), scale (3), settings and name.
A reader stops after the pose flag when no byte is left or the next byte is
0.

Used as a module (encode, decode) and from the command line:
  card_record.py decode FILE             -> JSON of the card (texts as hex)
  card_record.py encode JSON OUT         -> writes the record of a JSON card
  card_record.py random SEED COUNT DIR   -> DIR/NNN.bin and DIR/manifest.json
"""
import json
import os
import random
import struct
import sys

VECTORS = ["m_user_position", "m_scene_position", "m_scene_scale", "m_position_2", "m_scale_2"]
QUATS = ["m_user_rotation", "m_scene_rotation", "m_rotation_2"]
TEXTS = ["m_title", "m_description", "m_projectName", "m_shaderSettings", "m_imageFilename",
         "m_imageDataFull", "m_imageDataThumbnail", "m_shaderSettings_2", "m_projectName_2"]
FIRST_TEXTS = TEXTS[:7]


class CutShort(Exception):
    """The record ended inside a field that must be there."""


def default_card():
    return {
        "m_user_position": [0.0, 0.0, 0.0], "m_user_rotation": [0.0, 0.0, 0.0, 1.0],
        "m_scene_position": [0.0, 0.0, 0.0], "m_scene_rotation": [0.0, 0.0, 0.0, 1.0],
        "m_scene_scale": [1.0, 1.0, 1.0],
        "m_position_2": [0.0, 0.0, 0.0], "m_rotation_2": [0.0, 0.0, 0.0, 1.0], "m_scale_2": [1.0, 1.0, 1.0],
        "m_title": b"", "m_description": b"", "m_projectName": b"", "m_projectName_2": b"",
        "m_shaderSettings": b"", "m_shaderSettings_2": b"", "m_imageFilename": b"",
        "m_imageDataFull": b"", "m_imageDataThumbnail": b"",
        "m_currentFrame": -1, "m_hasPose": False, "m_has_2": False,
    }


def _floats(values):
    return struct.pack("<%df" % len(values), *values)


def _text(data):
    return struct.pack("<i", len(data)) + data


def encode(card, block=None, flag_byte=None):
    """The record of `card`. `block` forces the second-project block on or
    off (None: as a writer does, present exactly when m_hasPose);
    `flag_byte` overrides the byte written for m_has_2."""
    out = bytearray()
    out += _floats(card["m_user_position"]) + _floats(card["m_user_rotation"])
    out += _floats(card["m_scene_position"]) + _floats(card["m_scene_rotation"])
    out += _floats(card["m_scene_scale"])
    for name in FIRST_TEXTS:
        out += _text(card[name])
    out += struct.pack("<i", card["m_currentFrame"])
    out += bytes([1 if card["m_hasPose"] else 0])
    if block is None:
        block = card["m_hasPose"]
    if block:
        flag = flag_byte if flag_byte is not None else (1 if card["m_has_2"] else 0)
        out += bytes([flag])
        out += _floats(card["m_position_2"]) + _floats(card["m_rotation_2"]) + _floats(card["m_scale_2"])
        out += _text(card["m_shaderSettings_2"]) + _text(card["m_projectName_2"])
    return bytes(out)


class _Reader:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def take(self, n, what):
        if self.at + n > len(self.data):
            raise CutShort("%s at byte %d" % (what, self.at))
        part = self.data[self.at:self.at + n]
        self.at += n
        return part

    def floats(self, n, what):
        return list(struct.unpack("<%df" % n, self.take(4 * n, what)))

    def int32(self, what):
        return struct.unpack("<i", self.take(4, what))[0]

    def text(self, what):
        n = self.int32(what + " length")
        if n < 0:
            raise CutShort("%s length %d" % (what, n))
        return self.take(n, what)


def decode(data):
    """(card, used): the card a reader gets and how many bytes it read.
    Raises CutShort where a reader must fail."""
    r = _Reader(data)
    card = default_card()
    card["m_user_position"] = r.floats(3, "m_user_position")
    card["m_user_rotation"] = r.floats(4, "m_user_rotation")
    card["m_scene_position"] = r.floats(3, "m_scene_position")
    card["m_scene_rotation"] = r.floats(4, "m_scene_rotation")
    card["m_scene_scale"] = r.floats(3, "m_scene_scale")
    for name in FIRST_TEXTS:
        card[name] = r.text(name)
    card["m_currentFrame"] = r.int32("m_currentFrame")
    card["m_hasPose"] = r.take(1, "m_hasPose")[0] != 0
    if r.at == len(data) or data[r.at] == 0:
        if r.at < len(data):
            r.at += 1
        return card, r.at
    r.at += 1
    card["m_has_2"] = True
    card["m_position_2"] = r.floats(3, "m_position_2")
    card["m_rotation_2"] = r.floats(4, "m_rotation_2")
    card["m_scale_2"] = r.floats(3, "m_scale_2")
    card["m_shaderSettings_2"] = r.text("m_shaderSettings_2")
    card["m_projectName_2"] = r.text("m_projectName_2")
    return card, r.at


def float_bits(value):
    return struct.unpack("<I", struct.pack("<f", value))[0]


def to_json(card, bits=False):
    """A JSON-friendly copy: texts as hex; floats as uint32 patterns when
    `bits`, else as the widened values."""
    out = {}
    for key, value in card.items():
        if isinstance(value, bytes):
            out[key] = value.hex()
        elif isinstance(value, list):
            out[key] = [float_bits(v) for v in value] if bits else value
        else:
            out[key] = value
    return out


def from_json(obj):
    card = default_card()
    for key, value in obj.items():
        if key in TEXTS:
            card[key] = bytes.fromhex(value) if isinstance(value, str) else bytes(value)
        elif key in VECTORS or key in QUATS:
            card[key] = [float(v) for v in value]
        else:
            card[key] = value
    return card


def _random_float(rng):
    kind = rng.random()
    if kind < 0.1:
        # Any pattern at all: NaNs with payloads, infinities, subnormals.
        return struct.unpack("<f", struct.pack("<I", rng.getrandbits(32)))[0]
    if kind < 0.15:
        return -0.0
    return struct.unpack("<f", struct.pack("<f", rng.uniform(-1e6, 1e6)))[0]


def _random_text(rng):
    n = rng.choice([0, 0, 1, 3, 17, 200, 1500])
    return bytes(rng.getrandbits(8) for _ in range(n))


def random_card(rng):
    card = default_card()
    for key in VECTORS:
        card[key] = [_random_float(rng) for _ in range(3)]
    for key in QUATS:
        card[key] = [_random_float(rng) for _ in range(4)]
    for key in TEXTS:
        card[key] = _random_text(rng)
    card["m_currentFrame"] = rng.randint(-2**31, 2**31 - 1)
    card["m_hasPose"] = rng.random() < 0.7
    card["m_has_2"] = rng.random() < 0.5
    return card


def main(argv):
    command = argv[1]
    if command == "decode":
        with open(argv[2], "rb") as f:
            data = f.read()
        try:
            card, used = decode(data)
        except CutShort as e:
            print(json.dumps({"error": str(e)}))
            return 0
        out = to_json(card, bits=True)
        out["used"] = used
        out["size"] = len(data)
        print(json.dumps(out, sort_keys=True))
        return 0
    if command == "encode":
        with open(argv[2], encoding="utf-8") as f:
            spec = json.load(f)
        card = from_json(spec.get("card", {}))
        data = encode(card, block=spec.get("block"), flag_byte=spec.get("flag_byte"))
        with open(argv[3], "wb") as f:
            f.write(data)
        print(len(data))
        return 0
    if command == "random":
        rng = random.Random(int(argv[2]))
        count = int(argv[3])
        folder = argv[4]
        os.makedirs(folder, exist_ok=True)
        manifest = []
        for i in range(count):
            card = random_card(rng)
            # Some records come from an older writer (no block at all) and
            # some carry a flag byte other than 1.
            block = None
            flag_byte = None
            choice = rng.random()
            if choice < 0.1:
                block = False
            elif choice < 0.2 and card["m_hasPose"] and card["m_has_2"]:
                flag_byte = rng.randint(2, 255)
            data = encode(card, block=block, flag_byte=flag_byte)
            name = "%03d.bin" % i
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
            expected, used = decode(data)
            entry = to_json(expected, bits=True)
            entry["file"] = name
            entry["used"] = used
            manifest.append(entry)
        with open(os.path.join(folder, "manifest.json"), "w", encoding="utf-8") as f:
            json.dump(manifest, f)
        print(count)
        return 0
    print("unknown command " + command, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
