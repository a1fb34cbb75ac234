#!/usr/bin/python3
"""An independent model of a room's shared world state, written from its
tables: the packed 8210-byte global block (offsets, types, reset values),
the 31 sections of the state buffer with an encoder per value type, the
buffer's serialised form, the versioned stored form of the block, and the
100 state types with their update items and what applying each one does.

Usage: worldstate_model.py COMMAND request.json; prints one JSON document.
Byte strings travel as hex.
"""
import hashlib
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


# ---- State types and update items --------------------------------------------
# Every shared change is an update item: uint32 state-type id, then the
# type's payload. The table below is the 100 types in registration order:
# id, name, whether the room or one user owns it, the payload's fields and
# the effect on a world state.
#
# Payload fields: a struct code ("i", "16f", "?", ...) for a fixed value,
# "slot" for the user's int32 slot, "section:N" for a value encoded as
# section N holds it, and the named fields of the few special payloads.
# Effects: ("field", offset), ("matrix", offset) (kept unless all zero),
# ("table", offset, entry size), ("bit", offset), ("section", n),
# ("entry", section...), ("append", section), and the special ones.
STATE_TYPES = [
    (201, "ProjectTransformation", "room", ["16f"], ("matrix", 4)),
    (202, "AttachedProjectTransformation", "room", ["16f"], ("matrix", 68)),
    (500, "OpenedProject", "room", ["section:0"], ("section", 0)),
    (501, "AttachedProject", "room", ["section:1"], ("section", 1)),
    (203, "Cutplanes", "room", ["planes"], ("cutplanes", 136)),
    (204, "HeadTransform", "user", ["slot", "16f"], ("table", 296, 64)),
    (205, "HandleTransforms", "user", ["slot", "16f", "16f"], ("hands", 2344, 4392)),
    (504, "ToolNames", "user", ["slot", "text", "text"], ("entry", 4, 5)),
    (505, "UserGeometry", "user", ["slot", "text"], ("entry", 6)),
    (400, "UserAudioBuffer", "user", ["slot", "d", "samples"], ("audio",)),
    (214, "CountingPointUniqueID", "room", ["i"], ("field", 6496)),
    (215, "ROI", "room", ["6f"], ("field", 6500)),
    (206, "ShaderVariant", "room", ["i"], ("field", 6440)),
    (502, "ShaderUniforms", "room", ["section:2"], ("section", 2)),
    (208, "ShaderRenderID", "room", ["i"], ("field", 6444)),
    (210, "ColorMatrix", "room", ["4i"], ("field", 6448)),
    (212, "ColorPalette", "room", ["i"], ("field", 6464)),
    (522, "PaletteHash", "room", ["section:21"], ("section", 21)),
    (207, "AttachedShaderVariant", "room", ["i"], ("field", 6468)),
    (503, "AttachedShaderUniforms", "room", ["section:3"], ("section", 3)),
    (209, "AttachedShaderRenderID", "room", ["i"], ("field", 6472)),
    (211, "AttachedColorMatrix", "room", ["4i"], ("field", 6476)),
    (213, "AttachedColorPalette", "room", ["i"], ("field", 6492)),
    (523, "AttachedPaletteHash", "room", ["section:24"], ("section", 24)),
    (520, "PaletteRaster", "room", ["section:22"], ("section", 22)),
    (521, "AttachedPaletteRaster", "room", ["section:23"], ("section", 23)),
    (506, "CountingPoints", "room", ["section:7"], ("section", 7)),
    (507, "CountingPointColorMap", "room", ["section:8"], ("section", 8)),
    (508, "ArrowDecorations", "room", ["section:9"], ("section", 9)),
    (509, "BoxDecorations", "room", ["section:10"], ("section", 10)),
    (510, "UserNames", "user", ["slot", "text"], ("entry", 11)),
    (511, "UserAffiliations", "user", ["slot", "text"], ("entry", 12)),
    (218, "UserColors", "user", ["slot", "I"], ("table", 6684, 4)),
    (216, "MeshTransformation", "room", ["16f"], ("field", 6556)),
    (217, "AttachedMeshTransformation", "room", ["16f"], ("field", 6620)),
    (512, "WhiteboardStrokes", "room", ["whiteboard"], ("append", 13)),
    (219, "ShouldClearWhiteboard", "room", ["?"], ("field", 6812)),
    (220, "AreMenusOpen", "user", ["I"], ("field", 6813)),
    (700, "SupplementalImage", "room", ["text", "image"], ("image",)),
    (513, "AngleMeasurements", "room", ["section:14"], ("section", 14)),
    (514, "LengthMeasurements", "room", ["section:15"], ("section", 15)),
    (527, "Labels", "room", ["section:28"], ("section", 28)),
    (528, "SelectedMesh", "room", ["section:29"], ("section", 29)),
    (515, "SurfaceTagOpacities", "room", ["section:16"], ("section", 16)),
    (221, "SurfaceGlobalOpacity", "room", ["f"], ("field", 6817)),
    (517, "TransferFunctionColors", "room", ["section:18"], ("section", 18)),
    (518, "TransferFunctionOpacity", "room", ["section:19"], ("section", 19)),
    (222, "UserEmotions", "user", ["slot", "B"], ("table", 6821, 1)),
    (223, "ConfettiBuffer", "user", ["slot", "d", "?"], ("table", 6853, 16)),
    (224, "IsRoomOn", "room", ["?"], ("field", 7365)),
    (251, "FurnitureSettingID", "room", ["B"], ("field", 7815)),
    (252, "ChairCount", "room", ["B"], ("field", 7816)),
    (225, "SkyboxID", "room", ["i"], ("field", 7366)),
    (226, "NarrationState", "room", ["B"], ("field", 7370)),
    (231, "NarrationMenuState", "room", ["H"], ("field", 7416)),
    (232, "NarrationMenuTransform", "room", ["16f"], ("field", 7418)),
    (227, "InactiveUsers", "user", ["slot", "?"], ("table", 7371, 1)),
    (228, "MutedUsers", "user", ["slot", "?"], ("bit", 7403)),
    (229, "PartyMode", "user", ["d"], ("field", 7407)),
    (230, "RoiLocked", "room", ["?"], ("field", 7415)),
    (235, "RoomBrightness", "room", ["f"], ("field", 7506)),
    (236, "UseAutoBrightness", "room", ["?"], ("field", 7510)),
    (516, "MaskStrokes", "room", ["maskstroke"], ("append", 17)),
    (519, "IndependentMeshTransforms", "room", ["meshname", "meshmatrix"], ("meshes", 20)),
    (233, "NarrationViewerPosition", "room", ["3f"], ("field", 7482)),
    (234, "NarrationViewerLookDirection", "room", ["3f"], ("field", 7494)),
    (237, "MVDTransformation", "room", ["16f"], ("field", 7512)),
    (238, "MVDAxisIndex", "room", ["4i"], ("field", 7576)),
    (258, "MVDSource", "room", ["B"], ("field", 7511)),
    (239, "AreLeftRadialMenusOpen", "user", ["slot", "?"], ("bit", 7592)),
    (240, "AreRightRadialMenusOpen", "user", ["slot", "?"], ("bit", 7596)),
    (260, "RightRadialMenuSelection", "user", ["slot", "B"], ("table", 8139, 1)),
    (261, "LeftRadialMenuSelection", "user", ["slot", "B"], ("table", 8107, 1)),
    (241, "OverlapMasks", "room", ["?"], ("field", 7600)),
    (242, "CutMeshes", "room", ["?"], ("field", 7733)),
    (243, "MeshCutDistance", "room", ["f"], ("field", 7734)),
    (244, "TimepointID", "room", ["I"], ("field", 7738)),
    (245, "AttachedTimepointID", "room", ["I"], ("field", 7742)),
    (246, "IsMoviePlaying", "room", ["?"], ("field", 7746)),
    (247, "IsAttachedMoviePlaying", "room", ["?"], ("field", 7747)),
    (248, "FrameHz", "room", ["B"], ("field", 7748)),
    (249, "AttachedFrameHz", "room", ["B"], ("field", 7749)),
    (524, "MultiTrackingSeries", "room", ["section:25"], ("section", 25)),
    (250, "MultiTrackingHash", "room", ["65s"], ("field", 7750)),
    (253, "UserAvatarVersions", "user", ["slot", "B"], ("table", 7817, 1)),
    (525, "UserAvatarURLs", "user", ["slot", "text"], ("entry", 26)),
    (526, "DrawingPoints", "room", ["slot", "node"], ("nodes", 27)),
    (262, "IsMirrorModeEnabled", "room", ["?"], ("field", 7849)),
    (254, "UserAudioBufferMeans", "user", ["slot", "i"], ("table", 7850, 4)),
    (255, "RayCasterTransform", "room", ["16f"], ("field", 7978)),
    (256, "IsRayCasterSaved", "room", ["?"], ("field", 8042)),
    (257, "DroneCameraTransform", "room", ["16f"], ("field", 8043)),
    (259, "IsShowingMasks", "room", ["i"], ("field", 7601)),
    (529, "MaskIdTexelPairs", "room", ["section:30"], ("section", 30)),
    (263, "SpinData", "room", ["?"], ("field", 8171)),
    (264, "CutplaneAngleOffset", "user", ["slot", "f"], ("table", 7605, 4)),
    (265, "HardwareType", "user", ["slot", "B"], ("table", 8172, 1)),
    (266, "UseHighestTagOpacity", "room", ["?"], ("field", 8204)),
    (267, "MenuPanelVisibility", "room", ["I"], ("field", 8205)),
    (268, "IsPassthroughModeEnabled", "room", ["?"], ("field", 8209)),
]
TYPE_BY_NAME = {t[1]: t for t in STATE_TYPES}
AUDIO_RECORD = 2720
SAMPLE_BYTES = 2708          # what a record holds of the samples
TIME_STAMP_AT = 2712
IDENTITY_BYTES = struct.pack("<16f", *IDENTITY)


def names_text():
    return "".join(t[1] for t in STATE_TYPES) + "12"


class Model:
    """A world state as the model keeps it: the block, each section's
    encoded value, the audio table, the image and the changed flag."""

    def __init__(self):
        self.block = reset_block()
        self.sections = [s[2] for s in SECTIONS]
        self.audio = bytearray(32 * AUDIO_RECORD + 4)
        self.image_name = b""
        self.image = b""
        self.changed = False

    def out(self):
        records = {}
        for u in range(32):
            record = bytes(self.audio[u * AUDIO_RECORD:(u + 1) * AUDIO_RECORD])
            if any(record):
                records[str(u)] = hexs(record)
        return {"block": hexs(self.block), "sections": [hexs(v) for v in self.sections], "audio": records,
                "imageName": hexs(self.image_name), "image": hexs(self.image), "changed": self.changed}


# Decoders of the section values that an item changes one entry of.
def dec_i32(b, at): return struct.unpack_from("<i", b, at)[0]


def dec_strings(b):
    n, at, out = dec_i32(b, 0), 4, []
    for _ in range(n):
        length = dec_i32(b, at)
        out.append(bytes(b[at + 4:at + 4 + length]))
        at += 4 + length
    return out


def dec_records(b, size):
    n = dec_i32(b, 0)
    return [bytes(b[4 + i * size:4 + (i + 1) * size]) for i in range(n)]


def dec_matrix_map(b):
    n, at, out = dec_i32(b, 0), 4, {}
    for _ in range(n):
        length = dec_i32(b, at)
        name = bytes(b[at + 4:at + 4 + length])
        at += 4 + length
        out[name] = bytes(b[at:at + 64])
        at += 64
    return out


def bool_byte(rng):
    # Senders write 0 or 1; any other byte reads as true as well.
    return rng.choice([0, 1, 0, 1, 0, 1, 2, 255])


def gen_fixed(rng, fmt, choices):
    """The bytes of a fixed value and what a reader keeps of them (bools
    become 0 or 1)."""
    if fmt == "?":
        byte = choices.get("bool", bool_byte(rng))
        return bytes([byte]), bytes([1 if byte else 0])
    if fmt.endswith("f") and fmt != "f" and fmt[:-1] == "16" and choices.get("zero"):
        raw = bytes(64)
    elif fmt.endswith("f"):
        count = int(fmt[:-1]) if fmt[:-1] else 1
        raw = enc_f(*[rf(rng) for _ in range(count)])
    elif fmt == "d":
        raw = struct.pack("<d", rng.uniform(-1e6, 1e6))
    elif fmt == "65s":
        raw = bytes(rng.randrange(256) for _ in range(65))
    else:
        raw = bytes(rng.randrange(256) for _ in range(struct.calcsize("<" + fmt)))
    return raw, raw


def gen_slot(rng, wild):
    if wild and rng.random() < 0.15:
        return rng.choice([32, 33, 63, -1, -32, 2**31 - 1, -2**31])
    return rng.randrange(32)


def make_item(rng, name, wild=False, **choices):
    """One item of the named type: its bytes and the fields the effect needs."""
    type_id, _, _, fields, _ = TYPE_BY_NAME[name]
    payload, values = b"", []
    for field in fields:
        if field == "slot":
            slot = choices.get("slot", gen_slot(rng, wild))
            payload += enc_i32(slot)
            values.append(slot)
        elif field.startswith("section:"):
            value = choices.get("value") or SECTIONS[int(field[8:])][1](rng)
            payload += value
            values.append(value)
        elif field == "planes":
            count = choices.get("planes", rng.choice([10, 10, 10, 0, 3, 12]) if wild else 10)
            planes = [enc_f(rf(rng), rf(rng), rf(rng), rf(rng)) for _ in range(count)]
            payload += enc_list(planes, lambda b: b)
            values.append(planes)
        elif field == "text":
            text = choices.get("text", rtext(rng, 24))
            payload += enc_str(text)
            values.append(text)
        elif field == "samples":
            n = choices.get("n", rng.choice([SAMPLE_BYTES, SAMPLE_BYTES, 0, 100, 2712, 3001]) if wild
                            else SAMPLE_BYTES)
            samples = bytes(rng.randrange(256) for _ in range(n))
            payload += struct.pack("<I", n) + samples
            values.append(samples)
        elif field == "image":
            image = choices.get("image", bytes(rng.randrange(256) for _ in range(rng.randrange(300))))
            payload += struct.pack("<Q", len(image)) + image
            values.append(image)
        elif field == "whiteboard":
            record = b"".join(enc_i32(rng.randrange(-5000, 5000)) for _ in range(8)) + enc_f(rf(rng))
            payload += record
            values.append(record)
        elif field == "maskstroke":
            record = enc_f(*[rf(rng) for _ in range(4)]) + struct.pack("<I", rng.randrange(2**32)) + \
                enc_f(*[rf(rng) for _ in range(16)])
            payload += record
            values.append(record)
        elif field == "node":
            record = enc_f(*[rf(rng) for _ in range(10)]) + struct.pack("<H", rng.randrange(65536)) + \
                enc_i32(rng.randrange(-9, 9)) + enc_i32(rng.randrange(-9, 9))
            payload += record
            values.append(record)
        elif field == "meshname":
            mesh = choices.get("mesh", rng.choice([b"skull", b"brain", b"heart", b"l\xc3\xa4nge", b""]))
            payload += enc_str(mesh)
            values.append(mesh)
        elif field == "meshmatrix":
            identity = choices.get("identity", rng.random() < 0.3)
            matrix = IDENTITY_BYTES if identity else choices.get("matrix", enc_f(*[rf(rng) for _ in range(16)]))
            payload += matrix
            values.append(matrix)
        else:
            raw, kept = gen_fixed(rng, field, choices)
            if "raw" in choices:
                raw = kept = choices["raw"]
            payload += raw
            values.append(kept)
    return struct.pack("<I", type_id) + payload, values


def apply_item(model, name, values, redirect=False):
    """What applying the item does to the model's state."""
    _, _, belongs, _, effect = TYPE_BY_NAME[name]
    if redirect and belongs == "room":
        return  # the scratch state takes it
    model.changed = True
    kind, block = effect[0], model.block
    in_slots = values and isinstance(values[0], int) and 0 <= values[0] < 32
    if kind == "field":
        block[effect[1]:effect[1] + len(values[0])] = values[0]
    elif kind == "matrix":
        if any(v != 0.0 for v in struct.unpack("<16f", values[0])):
            block[effect[1]:effect[1] + 64] = values[0]
    elif kind == "cutplanes":
        for i, plane in enumerate(values[0][:10]):
            block[effect[1] + 16 * i:effect[1] + 16 * (i + 1)] = plane
    elif kind == "table":
        if in_slots:
            at = effect[1] + values[0] * effect[2]
            data = b"".join(values[1:])
            block[at:at + len(data)] = data
    elif kind == "hands":
        if in_slots:
            for offset, matrix in zip(effect[1:], values[1:]):
                block[offset + values[0] * 64:offset + (values[0] + 1) * 64] = matrix
    elif kind == "bit":
        mask = struct.unpack_from("<I", block, effect[1])[0]
        bit = 1 << (values[0] % 32)
        mask = (mask | bit) if values[1] != b"\0" else (mask & ~bit)
        struct.pack_into("<I", block, effect[1], mask)
    elif kind == "section":
        model.sections[effect[1]] = values[0]
    elif kind == "entry":
        if in_slots:
            for section, text in zip(effect[1:], values[1:]):
                entries = dec_strings(model.sections[section])
                entries[values[0]] = text
                model.sections[section] = enc_list(entries, enc_str)
    elif kind == "nodes":
        if in_slots:
            nodes = dec_records(model.sections[effect[1]], 50)
            nodes[values[0]] = values[1]
            model.sections[effect[1]] = enc_list(nodes, lambda b: b)
    elif kind == "append":
        size = len(values[0])
        model.sections[effect[1]] = enc_list(dec_records(model.sections[effect[1]], size) + [values[0]],
                                             lambda b: b)
    elif kind == "meshes":
        meshes = dec_matrix_map(model.sections[effect[1]])
        if values[1] == IDENTITY_BYTES:
            meshes.pop(values[0], None)
        else:
            meshes[values[0]] = values[1]
        model.sections[effect[1]] = enc_map(meshes, enc_str, lambda v: v)
    elif kind == "audio":
        if in_slots:
            at = values[0] * AUDIO_RECORD
            kept = values[2][:SAMPLE_BYTES]
            model.audio[at:at + SAMPLE_BYTES] = kept + bytes(SAMPLE_BYTES - len(kept))
            model.audio[at + TIME_STAMP_AT:at + AUDIO_RECORD] = values[1]
    elif kind == "image":
        model.image_name, model.image = values[0], values[1]
    else:
        raise AssertionError(kind)


def run_row(name, steps, redirect=False):
    """A row of the item table: items in one stream, applied in order."""
    model, items, ends, at = Model(), [], [], 0
    for type_name, item, values in steps:
        apply_item(model, type_name, values, redirect)
        items.append(hexs(item))
        at += len(item)
        ends.append(at)
    return {"name": name, "items": items, "ends": ends, "redirect": redirect, "state": model.out()}


def edge_rows(rng):
    def step(type_name, **choices):
        item, values = make_item(rng, type_name, **choices)
        return type_name, item, values

    m1, m2, m3 = (enc_f(*[rf(rng) for _ in range(16)]) for _ in range(3))
    return [
        run_row("SkyboxID 7 sets offset 7366", [step("SkyboxID", raw=enc_i32(7))]),
        run_row("an all-zero ProjectTransformation keeps the old matrix",
                [step("ProjectTransformation"), step("ProjectTransformation", zero=True)]),
        run_row("an all-zero AttachedProjectTransformation keeps the reset matrix",
                [step("AttachedProjectTransformation", zero=True)]),
        run_row("two WhiteboardStrokes items keep both strokes in order",
                [step("WhiteboardStrokes"), step("WhiteboardStrokes")]),
        run_row("two MaskStrokes items keep both strokes in order", [step("MaskStrokes"), step("MaskStrokes")]),
        run_row("IndependentMeshTransforms: another matrix adds or replaces, the identity removes",
                [step("IndependentMeshTransforms", mesh=b"a", identity=False, matrix=m1),
                 step("IndependentMeshTransforms", mesh=b"b", identity=False, matrix=m2),
                 step("IndependentMeshTransforms", mesh=b"a", identity=False, matrix=m3),
                 step("IndependentMeshTransforms", mesh=b"b", identity=True),
                 step("IndependentMeshTransforms", mesh=b"never", identity=True)]),
        run_row("redirected, a SkyboxID item changes neither the state nor its flag",
                [step("SkyboxID", raw=enc_i32(7))], redirect=True),
        run_row("redirected, a HeadTransform item is applied", [step("HeadTransform", slot=3)], redirect=True),
        run_row("redirected, room items go and user items stay",
                [step("SkyboxID"), step("UserColors", slot=9), step("OpenedProject"), step("DrawingPoints", slot=4),
                 step("MutedUsers", slot=2, bool=1)], redirect=True),
        run_row("MutedUsers with slot 33 sets bit 1", [step("MutedUsers", slot=33, bool=1)]),
        run_row("MutedUsers with slot 33 clears bit 1 again",
                [step("MutedUsers", slot=5, bool=1), step("MutedUsers", slot=33, bool=1),
                 step("MutedUsers", slot=33, bool=0)]),
        run_row("radial menu bits of slots -1 and 2^31 - 1 are bits 31 and 31",
                [step("AreLeftRadialMenusOpen", slot=-1, bool=1), step("AreRightRadialMenusOpen", slot=2**31 - 1,
                                                                       bool=1)]),
        run_row("UserAudioBuffer writes the samples from byte 0 and the time stamp at byte 2712",
                [step("UserAudioBuffer", slot=4)]),
        run_row("UserAudioBuffer of slot 31 with more samples than a record keeps 2708 and consumes the rest",
                [step("UserAudioBuffer", slot=31, n=3001), step("SkyboxID")]),
        run_row("UserAudioBuffer of slot 30 with more samples than a record keeps slot 31's record",
                [step("UserAudioBuffer", slot=31), step("UserAudioBuffer", slot=30, n=5440)]),
        run_row("UserAudioBuffer with fewer samples silences the rest of the record",
                [step("UserAudioBuffer", slot=0), step("UserAudioBuffer", slot=0, n=100)]),
        run_row("UserAudioBuffer of slot 32 writes nothing", [step("UserAudioBuffer", slot=32), step("SkyboxID")]),
        run_row("a HeadTransform with slot 32 writes nothing and takes 72 bytes",
                [step("HeadTransform", slot=32), step("SkyboxID")]),
        run_row("per-slot items of slots -1 and 2^31 - 1 write nothing",
                [step(name, slot=slot) for name in ("HeadTransform", "HandleTransforms", "UserColors",
                                                    "ConfettiBuffer", "ToolNames", "UserNames", "DrawingPoints",
                                                    "HardwareType", "UserAudioBuffer")
                 for slot in (-1, 2**31 - 1)]),
        run_row("Cutplanes with 3 entries set those and keep the other 7",
                [step("Cutplanes"), step("Cutplanes", planes=3)]),
        run_row("Cutplanes with 12 entries set the first 10", [step("Cutplanes", planes=12), step("SkyboxID")]),
        run_row("ToolNames of one slot keep the other slots' names",
                [step("ToolNames", slot=7), step("ToolNames", slot=8), step("ToolNames", slot=7)]),
        run_row("a SupplementalImage replaces the name and the bytes",
                [step("SupplementalImage"), step("SupplementalImage", text=b"", image=b"")]),
        run_row("MultiTrackingHash takes all 65 bytes", [step("MultiTrackingHash", raw=b"h" * 65)]),
        run_row("a bool byte of 2 reads as true", [step("IsRoomOn", bool=0), step("IsMirrorModeEnabled", bool=2)]),
    ]


def cmd_register(_):
    text = names_text()
    return {"names": text, "hash": hashlib.sha256(text.encode()).hexdigest(),
            "types": [{"id": t[0], "name": t[1], "room": t[2] == "room"} for t in STATE_TYPES]}


def cmd_items(req):
    """One seeded item of every type, each on a reset state, then the edge cases."""
    rng = random.Random(req.get("seed", 1))
    rows = []
    for _, name, _, _, _ in STATE_TYPES:
        item, values = make_item(rng, name)
        rows.append(run_row(name, [(name, item, values)]))
    return {"rows": rows + edge_rows(rng)}


def cmd_stream(req):
    """`count` items of seeded random types and values in one stream, and the state after them."""
    rng = random.Random(req["seed"])
    model, stream = Model(), bytearray()
    for _ in range(req["count"]):
        name = rng.choice(STATE_TYPES)[1]
        choices = {}
        if name.endswith("ProjectTransformation") and rng.random() < 0.2:
            choices["zero"] = True
        item, values = make_item(rng, name, wild=True, **choices)
        apply_item(model, name, values)
        stream += item
    return {"stream": hexs(stream), "state": model.out()}


def cmd_hostile(req):
    """Items that lie: slots of -1 and 2^31 - 1, counts beyond the stream, rasters larger than the stream."""
    rng = random.Random(req.get("seed", 5))
    out = []
    for type_id, name, _, fields, _ in STATE_TYPES:
        if fields[0] == "slot":
            for slot in (-1, 2**31 - 1, -2**31):
                out.append(hexs(make_item(rng, name, slot=slot)[0]))
    lie = enc_i32(2**31 - 1)
    for type_id, name, _, fields, _ in STATE_TYPES:
        kinds = [p for p in fields if p.startswith("section:")] + [p for p in fields if p == "planes"]
        if not kinds:
            continue
        item = make_item(rng, name)[0]
        # The count (or a string's length) says far more than follows.
        out.append(hexs(item[:4] + lie + item[8:]))
        out.append(hexs(item[:4] + enc_i32(-1) + item[8:]))
    for type_id in (520, 521):
        for size in ((2**31 - 1, 2**31 - 1, 2**31 - 1), (4096, 4096, 1), (-1, 1, 1), (1 << 20, 1, 1)):
            out.append(hexs(struct.pack("<I4i", type_id, 0, *size) + bytes(64)))
        out.append(hexs(struct.pack("<I4i", type_id, 999, 1, 1, 1) + bytes(4)))
    for n in (2**32 - 1, 2**31, 5000):
        out.append(hexs(struct.pack("<Iid", 400, 3, 0.5) + struct.pack("<I", n) + bytes(2708)))
    # More samples than a record holds, all there: the last slots' would run
    # into the next record and past the table.
    for slot in (30, 31):
        out.append(hexs(struct.pack("<Iid", 400, slot, 0.5) + struct.pack("<I", 6000) + bytes(range(256)) * 24))
    for m in (2**64 - 1, 2**63, 1 << 40, 1000):
        out.append(hexs(struct.pack("<I", 700) + enc_str(b"x.png") + struct.pack("<Q", m) + bytes(100)))
    out.append(hexs(struct.pack("<I", 504) + enc_i32(1) + lie + b"abc"))
    out.append(hexs(struct.pack("<I", 519) + lie + bytes(64)))
    return {"items": out}


def stored_form(model):
    """The stored form of the model's state, at its block's layout version."""
    version = struct.unpack_from("<i", model.block, FIELD["layoutVersion"][1])[0]
    starts, content = layout(model.sections)
    form = stored_block(model.block, version) + serialise_buffer(starts, content)
    if version > 30:
        form += enc_str(model.image_name) + struct.pack("<Q", len(model.image)) + model.image
    return form


# What a room server does itself with these fields every tick (spinning the
# project, redirecting while a user narrates, marking silent users) or
# relays instead of applying (voices): a client's session leaves them out.
SERVER_OWNED = {"SpinData", "NarrationMenuState", "InactiveUsers", "UserAudioBuffer"}


def cmd_session(req):
    """`count` items of seeded random types that one client sends a room, and the stored form of the
    server's state after them."""
    rng = random.Random(req["seed"])
    names = [t[1] for t in STATE_TYPES if t[1] not in SERVER_OWNED]
    model, items = Model(), []
    for i in range(req["count"]):
        name, choices = rng.choice(names), {}
        if i % 100 == 50:
            # Now and then an item larger than a datagram: it travels as a group.
            name, choices = "SupplementalImage", {"image": bytes(rng.randrange(256) for _ in range(3000))}
        item, values = make_item(rng, name, **choices)
        apply_item(model, name, values)
        items.append(hexs(item))
    # The strokes and drawing points travel in the one state of the tick
    # they arrived in: the server empties them at every tick's end.
    for section in (13, 17, 27):
        model.sections[section] = SECTIONS[section][2]
    return {"items": items, "form": hexs(stored_form(model)), "state": model.out()}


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
           "stored": cmd_stored, "register": cmd_register, "items": cmd_items, "stream": cmd_stream,
           "hostile": cmd_hostile, "session": cmd_session}[command](req)
    json.dump(out, sys.stdout)


if __name__ == "__main__":
    main()
