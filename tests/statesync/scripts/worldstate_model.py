#!/usr/bin/python3
"""An independent model of a room's shared world state, written from its
tables: the packed 8210-byte global block (offsets, types, reset values),
the 31 sections of the state buffer with an encoder per value type, the
buffer's serialised form and the versioned stored form of the block.

Usage: worldstate_model.py COMMAND request.json; prints one JSON document.
Byte strings travel as hex.
"""
import json
import random
import struct
import sys

# ---- The global block -------------------------------------------------------
# (name, offset, struct format of one entry, entry count, reset value per entry)
IDENTITY = [1.0 if c == r else 0.0 for c in range(4) for r in range(4)]
MARKER = IDENTITY[:15] + [1.2]
FIELDS = [
    ("stateNumber", 0, "I", 1, 0),
    ("ProjectTransformation", 4, "16f", 1, MARKER),
    ("AttachedProjectTransformation", 68, "16f", 1, MARKER),
    ("clientCount", 132, "I", 1, 0),
    ("Cutplanes", 136, "4f", 10, 0),
    ("HeadTransform", 296, "16f", 32, 0),
    ("HandleTransforms1", 2344, "16f", 32, 0),
    ("HandleTransforms2", 4392, "16f", 32, 0),
    ("ShaderVariant", 6440, "i", 1, -1),
    ("ShaderRenderID", 6444, "i", 1, -1),
    ("ColorMatrix", 6448, "4i", 1, [-1] * 4),
    ("ColorPalette", 6464, "i", 1, -1),
    ("AttachedShaderVariant", 6468, "i", 1, -1),
    ("AttachedShaderRenderID", 6472, "i", 1, -1),
    ("AttachedColorMatrix", 6476, "4i", 1, [-1] * 4),
    ("AttachedColorPalette", 6492, "i", 1, -1),
    ("CountingPointUniqueID", 6496, "i", 1, 0),
    ("ROI", 6500, "6f", 1, 0),
    ("rotationCount", 6524, "i", 1, 0),
    ("rotationDirection", 6528, "3f", 1, 0),
    ("rotationPoint", 6540, "3f", 1, 0),
    ("layoutVersion", 6552, "i", 1, 31),
    ("MeshTransformation", 6556, "16f", 1, 0),
    ("AttachedMeshTransformation", 6620, "16f", 1, 0),
    ("UserColors", 6684, "I", 32, None),  # slot 0 differs, see reset_block
    ("ShouldClearWhiteboard", 6812, "?", 1, False),
    ("AreMenusOpen", 6813, "I", 1, 0),
    ("SurfaceGlobalOpacity", 6817, "f", 1, 0),
    ("UserEmotions", 6821, "B", 32, 0),
    ("ConfettiBuffer", 6853, "d?7x", 32, 0),
    ("IsRoomOn", 7365, "?", 1, True),
    ("SkyboxID", 7366, "i", 1, -1),
    ("NarrationState", 7370, "B", 1, 0),
    ("InactiveUsers", 7371, "?", 32, False),
    ("MutedUsers", 7403, "I", 1, 0),
    ("PartyMode", 7407, "d", 1, 0),
    ("RoiLocked", 7415, "?", 1, False),
    ("NarrationMenuState", 7416, "H", 1, 0),
    ("NarrationMenuTransform", 7418, "16f", 1, 0),
    ("NarrationViewerPosition", 7482, "3f", 1, 0),
    ("NarrationViewerLookDirection", 7494, "3f", 1, 0),
    ("RoomBrightness", 7506, "f", 1, 1.0),
    ("UseAutoBrightness", 7510, "?", 1, True),
    ("MVDSource", 7511, "B", 1, 0),
    ("MVDTransformation", 7512, "16f", 1, 0),
    ("MVDAxisIndex", 7576, "4i", 1, 0),
    ("AreLeftRadialMenusOpen", 7592, "I", 1, 0),
    ("AreRightRadialMenusOpen", 7596, "I", 1, 0),
    ("OverlapMasks", 7600, "?", 1, False),
    ("IsShowingMasks", 7601, "i", 1, 60),
    ("CutplaneAngleOffset", 7605, "f", 32, 0),
    ("CutMeshes", 7733, "?", 1, False),
    ("MeshCutDistance", 7734, "f", 1, 0),
    ("TimepointID", 7738, "I", 1, 0),
    ("AttachedTimepointID", 7742, "I", 1, 0),
    ("IsMoviePlaying", 7746, "?", 1, False),
    ("IsAttachedMoviePlaying", 7747, "?", 1, False),
    ("FrameHz", 7748, "B", 1, 0),
    ("AttachedFrameHz", 7749, "B", 1, 0),
    ("MultiTrackingHash", 7750, "65s", 1, b""),
    ("FurnitureSettingID", 7815, "B", 1, 0),
    ("ChairCount", 7816, "B", 1, 0),
    ("UserAvatarVersions", 7817, "B", 32, 0),
    ("IsMirrorModeEnabled", 7849, "?", 1, False),
    ("UserAudioBufferMeans", 7850, "i", 32, 0),
    ("RayCasterTransform", 7978, "16f", 1, 0),
    ("IsRayCasterSaved", 8042, "?", 1, False),
    ("DroneCameraTransform", 8043, "16f", 1, IDENTITY),
    ("LeftRadialMenuSelection", 8107, "B", 32, 0),
    ("RightRadialMenuSelection", 8139, "B", 32, 0),
    ("SpinData", 8171, "?", 1, False),
    ("HardwareType", 8172, "B", 32, 6),
    ("UseHighestTagOpacity", 8204, "?", 1, False),
    ("MenuPanelVisibility", 8205, "I", 1, 0),
    ("IsPassthroughModeEnabled", 8209, "?", 1, False),
]
BLOCK_SIZE = 8210
FIELD = {f[0]: f for f in FIELDS}


def entry_size(fmt):
    return struct.calcsize("<" + fmt)


def check_layout():
    end = 0
    for name, offset, fmt, count, _ in FIELDS:
        assert offset == end, (name, offset, end)
        end = offset + entry_size(fmt) * count
    assert end == BLOCK_SIZE


def pack_entry(fmt, value):
    if fmt.endswith("7x"):
        return struct.pack("<" + fmt, *value)
    n = len(struct.unpack("<" + fmt, bytes(entry_size(fmt))))
    if n == 1:
        return struct.pack("<" + fmt, value)
    if not isinstance(value, (list, tuple)):
        value = [value] * n
    return struct.pack("<" + fmt, *value)


def reset_block():
    block = bytearray(BLOCK_SIZE)
    for name, offset, fmt, count, reset in FIELDS:
        size = entry_size(fmt)
        for u in range(count):
            if name == "UserColors":
                value = 0xFFDDDDDD if u == 0 else 0
            elif name == "ConfettiBuffer":
                value = (0.0, False)
            else:
                value = reset
            block[offset + u * size:offset + (u + 1) * size] = pack_entry(fmt, value)
    return block


# Stored form: (threshold, [(field, how)]), how = "all" for every entry in
# its encoding, "confetti" for the 9 meaningful bytes of each entry.
GROUPS = [
    (1, ["stateNumber", "clientCount", "ProjectTransformation", "AttachedProjectTransformation", "Cutplanes",
         "HeadTransform", "HandleTransforms1", "HandleTransforms2", "ShaderVariant", "ShaderRenderID", "ColorMatrix",
         "ColorPalette", "AttachedShaderVariant", "AttachedShaderRenderID", "AttachedColorMatrix",
         "AttachedColorPalette", "CountingPointUniqueID", "ROI", "rotationCount", "rotationDirection",
         "rotationPoint", "layoutVersion"]),
    (2, ["MeshTransformation", "AttachedMeshTransformation"]),
    (3, ["UserColors"]),
    (4, ["ShouldClearWhiteboard", "AreMenusOpen"]),
    (5, ["SurfaceGlobalOpacity"]),
    (6, ["UserEmotions"]),
    (7, ["ConfettiBuffer"]),
    (8, ["IsRoomOn", "SkyboxID"]),
    (9, ["NarrationState", "InactiveUsers"]),
    (10, ["MutedUsers", "PartyMode"]),
    (11, ["RoiLocked", "NarrationMenuState", "NarrationMenuTransform"]),
    (12, ["NarrationViewerPosition", "NarrationViewerLookDirection"]),
    (13, ["RoomBrightness", "UseAutoBrightness"]),
    (14, ["MVDTransformation", "MVDAxisIndex"]),
    (15, ["AreLeftRadialMenusOpen", "AreRightRadialMenusOpen", "OverlapMasks"]),
    (16, ["CutMeshes", "MeshCutDistance"]),
    (17, ["TimepointID", "AttachedTimepointID", "IsMoviePlaying", "IsAttachedMoviePlaying", "FrameHz",
          "AttachedFrameHz"]),
    (18, ["MultiTrackingHash"]),
    (19, ["FurnitureSettingID"]),
    (20, ["ChairCount"]),
    (21, ["UserAvatarVersions"]),
    (22, ["IsMirrorModeEnabled"]),
    (23, ["UserAudioBufferMeans"]),
    (24, ["RayCasterTransform", "IsRayCasterSaved"]),
    (25, ["DroneCameraTransform"]),
    (26, ["MVDSource"]),
    (27, ["LeftRadialMenuSelection", "RightRadialMenuSelection", "IsShowingMasks", "SpinData"]),
    (28, ["CutplaneAngleOffset", "HardwareType"]),
    (29, ["MenuPanelVisibility"]),
    (30, ["IsPassthroughModeEnabled"]),
]


def stored_fields(version):
    for threshold, names in GROUPS:
        if version >= threshold:
            yield from names


def field_bytes(block, name):
    """The stored bytes of one field: all entries, confetti without its padding."""
    _, offset, fmt, count, _ = FIELD[name]
    size = entry_size(fmt)
    if name == "ConfettiBuffer":
        return b"".join(bytes(block[offset + u * size:offset + u * size + 9]) for u in range(count))
    return bytes(block[offset:offset + size * count])


def store_field(block, name, data):
    _, offset, fmt, count, _ = FIELD[name]
    size = entry_size(fmt)
    if name == "ConfettiBuffer":
        for u in range(count):
            block[offset + u * size:offset + u * size + 9] = data[u * 9:(u + 1) * 9]
    else:
        block[offset:offset + size * count] = data


def random_value(rng, fmt):
    out = b""
    for code in parse_codes(fmt):
        if code == "f":
            out += struct.pack("<f", rng.uniform(-1000, 1000))
        elif code == "d":
            out += struct.pack("<d", rng.uniform(-1e6, 1e6))
        elif code == "?":
            out += bytes([rng.randrange(2)])
        elif code == "x":
            out += b"\0"
        elif code == "s":
            out += bytes(rng.randrange(256) for _ in range(65))
        else:
            out += bytes(rng.randrange(256) for _ in range(struct.calcsize("<" + code)))
    return out


def parse_codes(fmt):
    codes, number = [], ""
    for ch in fmt:
        if ch.isdigit():
            number += ch
            continue
        if ch == "s":
            codes.append("s")
        else:
            codes += [ch] * (int(number) if number else 1)
        number = ""
    return codes


def random_block(rng, version):
    block = reset_block()
    for name, offset, fmt, count, _ in FIELDS:
        size = entry_size(fmt)
        for u in range(count):
            block[offset + u * size:offset + (u + 1) * size] = random_value(rng, fmt)
    block[FIELD["layoutVersion"][1]:FIELD["layoutVersion"][1] + 4] = struct.pack("<i", version)
    return block


def stored_block(block, version):
    return b"".join(field_bytes(block, name) for name in stored_fields(version))


def read_into_reset(block, version):
    """What a reader leaves: reset bytes with the stored fields written over them."""
    out = reset_block()
    for name in stored_fields(version):
        store_field(out, name, field_bytes(block, name))
    return out


# ---- The state buffer -------------------------------------------------------
def enc_i32(v): return struct.pack("<i", v)
def enc_f(*v): return struct.pack("<%df" % len(v), *v)
def enc_str(b): return enc_i32(len(b)) + b
def enc_list(items, enc): return enc_i32(len(items)) + b"".join(enc(x) for x in items)
def enc_map(pairs, enc_k, enc_v, key=None):
    items = sorted(pairs.items(), key=key)
    return enc_i32(len(items)) + b"".join(enc_k(k) + enc_v(v) for k, v in items)


def rf(rng):
    return struct.unpack("<f", struct.pack("<f", rng.uniform(-100, 100)))[0]


def rtext(rng, most=12):
    return bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz0123456789 _-") for _ in range(rng.randrange(most + 1)))


def g_string(rng): return enc_str(rtext(rng, 40))
def g_strings32(rng): return enc_list([rtext(rng) for _ in range(32)], enc_str)
def g_map_ii(rng):
    return enc_map({rng.randrange(-1000, 1000): rng.randrange(-2**31, 2**31) for _ in range(rng.randrange(6))},
                   enc_i32, enc_i32)
def g_color_points(rng):
    return enc_list([enc_f(rf(rng), rf(rng), rf(rng)) + enc_i32(rng.randrange(-2**31, 2**31)) +
                     enc_i32(rng.randrange(100000)) for _ in range(rng.randrange(5))], lambda b: b)
def g_arrows(rng):
    def one():
        return (enc_f(*[rf(rng) for _ in range(10)]) + b"".join(enc_i32(rng.randrange(256)) for _ in range(8)) +
                enc_f(rf(rng), rf(rng), rf(rng)) + enc_i32(rng.randrange(1000)))
    return enc_list([one() for _ in range(rng.randrange(4))], lambda b: b)
def g_boxes(rng):
    def one():
        return (enc_f(*[rf(rng) for _ in range(8)]) + b"".join(enc_i32(rng.randrange(256)) for _ in range(8)) +
                enc_f(rf(rng)) + enc_i32(rng.randrange(1000)))
    return enc_list([one() for _ in range(rng.randrange(4))], lambda b: b)
def g_whiteboard(rng):
    return enc_list([b"".join(enc_i32(rng.randrange(-5000, 5000)) for _ in range(8)) + enc_f(rf(rng))
                     for _ in range(rng.randrange(4))], lambda b: b)
def g_angles(rng):
    return enc_list([enc_f(*[rf(rng) for _ in range(10)]) for _ in range(rng.randrange(4))], lambda b: b)
def g_lengths(rng):
    return enc_list([enc_list([enc_f(*[rf(rng) for _ in range(5)]) for _ in range(rng.randrange(4))], lambda b: b)
                     for _ in range(rng.randrange(4))], lambda b: b)
def g_map_sf(rng):
    return enc_map({rtext(rng, 8): rf(rng) for _ in range(rng.randrange(5))}, enc_str, lambda v: enc_f(v))
def g_mask_strokes(rng):
    return enc_list([enc_f(*[rf(rng) for _ in range(4)]) + struct.pack("<I", rng.randrange(2**32)) +
                     enc_f(*[rf(rng) for _ in range(16)]) for _ in range(rng.randrange(3))], lambda b: b)
def g_tf_colors(rng):
    return enc_list([enc_f(rf(rng), rf(rng), rf(rng), rf(rng)) for _ in range(rng.randrange(5))], lambda b: b)
def g_tf_opacity(rng):
    return enc_list([enc_f(rf(rng), rf(rng)) for _ in range(rng.randrange(5))], lambda b: b)
def g_map_smat(rng):
    return enc_map({rtext(rng, 8): enc_f(*[rf(rng) for _ in range(16)]) for _ in range(rng.randrange(3))},
                   enc_str, lambda v: v)
def g_raster(rng):
    # Type 0, one byte a voxel, rows padded to 4 bytes.
    x, y, z = rng.randrange(1, 9), rng.randrange(1, 4), rng.randrange(1, 3)
    stride = (x + 3) & ~3
    return struct.pack("<4i", 0, x, y, z) + bytes(rng.randrange(256) for _ in range(stride * y * z))
def g_series(rng):
    def one():
        frames = {rng.randrange(-50, 50): enc_f(rf(rng), rf(rng), rf(rng)) for _ in range(rng.randrange(4))}
        return struct.pack("<3i", *[rng.randrange(256) for _ in range(3)]) + enc_map(frames, enc_i32, lambda v: v)
    return enc_map({rng.randrange(-100, 100): one() for _ in range(rng.randrange(3))}, enc_i32, lambda v: v)
def g_nodes32(rng):
    return enc_list([enc_f(*[rf(rng) for _ in range(10)]) + struct.pack("<H", rng.randrange(65536)) +
                     enc_i32(rng.randrange(-1000, 1000)) + enc_i32(rng.randrange(-1000, 1000)) for _ in range(32)],
                    lambda b: b)
def g_labels(rng):
    return enc_list([enc_f(rf(rng), rf(rng), rf(rng)) + enc_str(rtext(rng)) + enc_f(rf(rng))
                     for _ in range(rng.randrange(4))], lambda b: b)
def g_texels(rng):
    return enc_list([struct.pack("<HI", rng.randrange(65536), rng.randrange(2**32)) for _ in range(rng.randrange(5))],
                    lambda b: b)


# section: (value type, generator, content after construction)
EMPTY_LIST = enc_i32(0)
STRINGS32 = enc_list([b""] * 32, enc_str)
NODES32 = enc_list([bytes(50)] * 32, lambda b: b)
SECTIONS = [
    ("string", g_string, enc_str(b"")),                 # 0
    ("string", g_string, enc_str(b"")),                 # 1
    ("string", g_string, enc_str(b"")),                 # 2
    ("string", g_string, enc_str(b"")),                 # 3
    ("strings", g_strings32, STRINGS32),                # 4
    ("strings", g_strings32, STRINGS32),                # 5
    ("strings", g_strings32, STRINGS32),                # 6
    ("colorPoints", g_color_points, EMPTY_LIST),        # 7
    ("intMap", g_map_ii, EMPTY_LIST),                   # 8
    ("arrows", g_arrows, EMPTY_LIST),                   # 9
    ("boxes", g_boxes, EMPTY_LIST),                     # 10
    ("strings", g_strings32, STRINGS32),                # 11
    ("strings", g_strings32, STRINGS32),                # 12
    ("whiteboardStrokes", g_whiteboard, EMPTY_LIST),    # 13
    ("angleAnchors", g_angles, EMPTY_LIST),             # 14
    ("anchorLists", g_lengths, EMPTY_LIST),             # 15
    ("floatMap", g_map_sf, EMPTY_LIST),                 # 16
    ("maskStrokes", g_mask_strokes, EMPTY_LIST),        # 17
    ("colorCurve", g_tf_colors, EMPTY_LIST),            # 18
    ("opacityCurve", g_tf_opacity, EMPTY_LIST),         # 19
    ("matrixMap", g_map_smat, EMPTY_LIST),              # 20
    ("string", g_string, enc_str(b"")),                 # 21
    ("raster", g_raster, bytes(16)),                    # 22
    ("raster", g_raster, bytes(16)),                    # 23
    ("string", g_string, enc_str(b"")),                 # 24
    ("seriesMap", g_series, EMPTY_LIST),                # 25
    ("strings", g_strings32, STRINGS32),                # 26
    ("drawingNodes", g_nodes32, NODES32),               # 27
    ("labels", g_labels, EMPTY_LIST),                   # 28
    ("string", g_string, enc_str(b"")),                 # 29
    ("texels", g_texels, EMPTY_LIST),                   # 30
]


def layout(values):
    starts, at = [], 0
    for v in values:
        starts.append(at)
        at += len(v)
    return starts, b"".join(values)


def serialise_buffer(starts, content, count=31):
    return struct.pack("<Q", count) + b"".join(struct.pack("<Q", s) for s in starts[:count]) + \
        struct.pack("<Q", len(content)) + content


def hexs(b): return bytes(b).hex()


# ---- Commands ---------------------------------------------------------------
def cmd_reset(_):
    starts, content = layout([s[2] for s in SECTIONS])
    return {"block": hexs(reset_block()), "audioBytes": 32 * 2720 + 4, "starts": starts, "content": hexs(content)}


def cmd_types(req):
    """One sample value of each value type, at the first section holding it."""
    rng = random.Random(req.get("seed", 1))
    rows, seen = [], set()
    for section, (kind, gen, _) in enumerate(SECTIONS):
        if kind in seen:
            continue
        seen.add(kind)
        value = gen(rng)
        while value == SECTIONS[section][2]:
            value = gen(rng)
        values = [s[2] for s in SECTIONS]
        values[section] = value
        starts, content = layout(values)
        rows.append({"kind": kind, "section": section, "value": hexs(value), "size": len(value),
                     "starts": starts, "content": hexs(content)})
    return {"cases": rows}


def cmd_sequence(req):
    """`count` seeded sets of random sections; the values after each step's set."""
    rng = random.Random(req["seed"])
    values = [s[2] for s in SECTIONS]
    ops = []
    for _ in range(req["count"]):
        section = rng.randrange(31)
        value = SECTIONS[section][1](rng)
        values[section] = value
        ops.append({"section": section, "value": hexs(value)})
    starts, content = layout(values)
    return {"ops": ops, "values": [hexs(v) for v in values], "starts": starts, "content": hexs(content)}


def cmd_buffer(req):
    """A serialised buffer: the constructed sections with `sets` applied, written with `count` sections."""
    values = [s[2] for s in SECTIONS]
    for section, value in req.get("sets", {}).items():
        values[int(section)] = bytes.fromhex(value)
    starts, content = layout(values)
    return {"bytes": hexs(serialise_buffer(starts, content, req.get("count", 31))), "starts": starts,
            "values": [hexs(v) for v in values]}


def cmd_stored(req):
    """A world state's stored form of one layout version, and what a reader keeps of it."""
    version = req["version"]
    rng = random.Random(1000 + version)
    source = random_block(rng, version)
    values = [s[2] for s in SECTIONS]
    for section in (0, 11, 22, 25):
        values[section] = SECTIONS[section][1](rng)
    starts, content = layout(values)
    name = rtext(rng, 20) or b"image.png"
    image = bytes(rng.randrange(256) for _ in range(rng.randrange(1, 300)))
    form = stored_block(source, version) + serialise_buffer(starts, content)
    if version > 30:
        form += enc_str(name) + struct.pack("<Q", len(image)) + image
    return {"form": hexs(form), "block": hexs(read_into_reset(source, version)), "source": hexs(source),
            "starts": starts, "content": hexs(content),
            "imageName": hexs(name) if version > 30 else "", "image": hexs(image) if version > 30 else ""}


def main():
    check_layout()
    command, path = sys.argv[1], sys.argv[2]
    with open(path) as f:
        req = json.load(f)
    out = {"reset": cmd_reset, "types": cmd_types, "sequence": cmd_sequence, "buffer": cmd_buffer,
           "stored": cmd_stored}[command](req)
    json.dump(out, sys.stdout)


if __name__ == "__main__":
    main()
