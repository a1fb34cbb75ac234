#!/usr/bin/python3
"""The multiplayer client's item methods from their written table alone:
for each method its state types, whether the item carries the user id, its
guard against a playing narration (A: only while connected or paused; B:
never; none), its local write (L: idle, paused and recording; R: recording
only), whether that write takes the client's own entry, and how it is sent
(into the datagram being filled, or as a group of its own). Items and
local writes are built with the world-state model (worldstate_model.py).

  items_model.py rows request.json   {"seed": N} -> {"rows": [...]}: every method in every client
                                      state, with and without a narration playing, with seeded arguments
  items_model.py check request.json  {"rows": [...], "seen": [...]} -> {"failures": [...]}: what the
                                      client queued and wrote, against the model
"""
import json
import os
import random
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "statesync", "scripts"))
import vx01  # noqa: E402
import worldstate_model as wm  # noqa: E402

IDLE, INITIALISED, CONNECTED, RECORDING, PAUSED = 0, 1, 2, 3, 4
# The user id the client holds in each state of a row (a joined client has slot 3).
USER_IN_STATE = {IDLE: -1, INITIALISED: -1, CONNECTED: 3, RECORDING: 0, PAUSED: 3}

# method: (state type, guard, local, send, own entry)
TABLE = {
    "UpdateAngleMeasurements": ("AngleMeasurements", "B", "L", "group", False),
    "UpdateAreLeftRadialMenusOpen": ("AreLeftRadialMenusOpen", "none", "R", "item", False),
    "UpdateAreRightRadialMenusOpen": ("AreRightRadialMenusOpen", "none", "R", "item", False),
    "UpdateArrowDecorations": ("ArrowDecorations", "B", "L", "group", False),
    "UpdateAttachedColorMatrix": ("AttachedColorMatrix", "B", "L", "item", False),
    "UpdateAttachedColorPalette": ("AttachedColorPalette", "B", "L", "item", False),
    "UpdateAttachedFrameHz": ("AttachedFrameHz", "B", "L", "item", False),
    "UpdateAttachedMeshTransform": ("AttachedMeshTransformation", "B", "L", "item", False),
    "UpdateAttachedProject": ("AttachedProject", "B", "L", "item", False),
    "UpdateAttachedProjectTransform": ("AttachedProjectTransformation", "B", "L", "item", False),
    "UpdateAttachedRasterPalette": ("AttachedPaletteRaster", "B", "L", "group", False),
    "UpdateAttachedShaderRenderID": ("AttachedShaderRenderID", "B", "L", "item", False),
    "UpdateAttachedShaderUniforms": ("AttachedShaderUniforms", "B", "L", "group", False),
    "UpdateAttachedShaderVariant": ("AttachedShaderVariant", "B", "L", "item", False),
    "UpdateAttachedTimepointID": ("AttachedTimepointID", "B", "L", "item", False),
    "UpdateAutoBrightness": ("UseAutoBrightness", "B", "L", "item", False),
    "UpdateAvatarEmotion": ("UserEmotions", "A", "L", "item", False),
    "UpdateBoxDecorations": ("BoxDecorations", "B", "L", "group", False),
    "UpdateChairCount": ("ChairCount", "B", "R", "item", False),
    "UpdateColorMatrix": ("ColorMatrix", "B", "L", "item", False),
    "UpdateColorPalette": ("ColorPalette", "B", "L", "item", False),
    "UpdateConferenceTableID": ("FurnitureSettingID", "B", "R", "item", False),
    "UpdateConfetti": ("ConfettiBuffer", "A", "L", "item", False),
    "UpdateCountingPointColorMap": ("CountingPointColorMap", "B", "L", "item", False),
    "UpdateCountingPointUniqueID": ("CountingPointUniqueID", "B", "L", "item", False),
    "UpdateCountingPoints": ("CountingPoints", "B", "L", "group", False),
    "UpdateCutMeshes": ("CutMeshes", "B", "L", "item", False),
    "UpdateCutplaneAngleOffset": ("CutplaneAngleOffset", "none", "L", "item", True),
    "UpdateDrawingPoints": ("DrawingPoints", "B", "R", "item", True),
    "UpdateDroneCameraTransform": ("DroneCameraTransform", "B", "L", "item", False),
    "UpdateFrameHz": ("FrameHz", "B", "L", "item", False),
    "UpdateHandleTransforms": ("HandleTransforms", "A", "L", "item", False),
    "UpdateHardwareType": ("HardwareType", "none", "L", "item", False),
    "UpdateHeadTransform": ("HeadTransform", "A", "L", "item", False),
    "UpdateIsAttachedMoviePlaying": ("IsAttachedMoviePlaying", "B", "L", "item", False),
    "UpdateIsMirrorModeEnabled": ("IsMirrorModeEnabled", "B", "L", "item", False),
    "UpdateIsMoviePlaying": ("IsMoviePlaying", "B", "L", "item", False),
    "UpdateIsPassthroughModeEnabled": ("IsPassthroughModeEnabled", "B", "L", "item", False),
    "UpdateIsRayCasterSaved": ("IsRayCasterSaved", "B", "L", "item", False),
    "UpdateIsRoomOn": ("IsRoomOn", "B", "R", "item", False),
    "UpdateLabels": ("Labels", "B", "L", "group", False),
    "UpdateLeftRadialSelection": ("LeftRadialMenuSelection", "none", "L", "item", True),
    "UpdateLengthMeasurements": ("LengthMeasurements", "B", "L", "group", False),
    "UpdateMVDAxisIndex": ("MVDAxisIndex", "B", "L", "item", False),
    "UpdateMVDSource": ("MVDSource", "B", "L", "item", False),
    "UpdateMVDTransform": ("MVDTransformation", "B", "L", "item", False),
    "UpdateMaskTexelByID": ("MaskIdTexelPairs", "B", "L", "item", False),
    "UpdateMenuPanelVisibility": ("MenuPanelVisibility", "B", "L", "item", False),
    "UpdateMeshCutDistance": ("MeshCutDistance", "B", "L", "item", False),
    "UpdateMeshTransform": ("MeshTransformation", "B", "L", "item", False),
    "UpdateMeshTransforms": ("IndependentMeshTransforms", "A", "L", "group", False),
    "UpdateMultiTrackingHash": ("MultiTrackingHash", "B", "L", "item", False),
    "UpdateMultiTrackingSeries": ("MultiTrackingSeries", "B", "L", "group", False),
    "UpdateNarrationMenuState": ("NarrationMenuState", "A", "R", "item", False),
    "UpdateNarrationMenuTransform": ("NarrationMenuTransform", "B", "R", "item", False),
    "UpdateNarrationState": ("NarrationState", "A", "R", "item", False),
    "UpdateNarrationViewerLookDirection": ("NarrationViewerLookDirection", "B", "R", "item", False),
    "UpdateNarrationViewerPosition": ("NarrationViewerPosition", "B", "R", "item", False),
    "UpdateNewAttachedColorPalette": ("AttachedPaletteHash", "B", "L", "group", False),
    "UpdateNewColorPalette": ("PaletteHash", "B", "L", "group", False),
    "UpdateOpenedProject": ("OpenedProject", "B", "L", "item", False),
    "UpdatePartyMode": ("PartyMode", "A", "L", "item", False),
    "UpdateProjectTransform": ("ProjectTransformation", "B", "L", "item", False),
    "UpdateRasterPalette": ("PaletteRaster", "B", "L", "group", False),
    "UpdateRayCasterTransform": ("RayCasterTransform", "B", "L", "item", False),
    "UpdateRightRadialSelection": ("RightRadialMenuSelection", "none", "L", "item", True),
    "UpdateRoiMask": ("MaskStrokes", "A", "R", "item", False),
    "UpdateRoomBrightnessValue": ("RoomBrightness", "B", "L", "item", False),
    "UpdateSelectedMesh": ("SelectedMesh", "B", "R", "item", False),
    "UpdateShaderRenderID": ("ShaderRenderID", "B", "L", "item", False),
    "UpdateShaderUniforms": ("ShaderUniforms", "B", "L", "group", False),
    "UpdateShaderVariant": ("ShaderVariant", "B", "L", "item", False),
    "UpdateShouldClearWhiteboard": ("ShouldClearWhiteboard", "A", "R", "item", False),
    "UpdateShowHideMasks": ("IsShowingMasks", "B", "L", "item", False),
    "UpdateSkyboxID": ("SkyboxID", "B", "R", "item", False),
    "UpdateSpinData": ("SpinData", "B", "L", "item", False),
    "UpdateSurfaceGlobalOpacity": ("SurfaceGlobalOpacity", "B", "L", "item", False),
    "UpdateSurfaceTagOpacities": ("SurfaceTagOpacities", "B", "L", "group", False),
    "UpdateTimepointID": ("TimepointID", "B", "L", "item", False),
    "UpdateTransferFunctionColors": ("TransferFunctionColors", "B", "L", "group", False),
    "UpdateTransferFunctionOpacity": ("TransferFunctionOpacity", "B", "L", "group", False),
    "UpdateUseHighestTagOpacity": ("UseHighestTagOpacity", "B", "L", "item", False),
    "UpdateUserAffiliation": ("UserAffiliations", "A", "R", "item", True),
    "UpdateUserColor": ("UserColors", "A", "R", "item", True),
    "UpdateUserName": ("UserNames", "A", "none", "item", False),
    "UpdateWhiteboardStrokes": ("WhiteboardStrokes", "A", "R", "item", False),
}
# The members that differ from the pattern, with their guard.
SPECIAL = {"UpdateAreMenusOpen": "A", "UpdateCutplanes": "B", "UpdateIsMuted": "A", "UpdateROI": "B",
           "UpdateToolNames": "A", "UpdateUserAvatarInfo": "A", "UpdateUserGeometry": "A",
           "UpdateRotationCount": "B", "UpdateRotationDirection": "B", "UpdateRotationPoint": "B"}
MAX_BODY = vx01.MAX_DATAGRAM - vx01.HEADER_END


def has_user(type_name):
    return wm.TYPE_BY_NAME[type_name][3][0] == "slot"


def blocked(guard, state, narration):
    if not narration or guard == "none":
        return False
    return guard == "B" or state not in (CONNECTED, PAUSED)


def writes_locally(rule, state):
    return (rule == "L" and state in (IDLE, PAUSED, RECORDING)) or (rule == "R" and state == RECORDING)


def own_entry(state):
    user = USER_IN_STATE[state]
    return user if 0 <= user < 32 else 0


def sends(state):
    return state not in (IDLE, PAUSED)


def item_of(type_name, user, payload):
    out = struct.pack("<I", wm.TYPE_BY_NAME[type_name][0])
    if has_user(type_name):
        out += struct.pack("<i", user)
    return out + payload


def split_payload(type_name, item):
    """The item's payload after its type id and, when it has one, its slot."""
    return item[8:] if has_user(type_name) else item[4:]


class Expect:
    """A row's expected datagrams (each a list of items, or one group) and local writes."""

    def __init__(self):
        self.datagrams = []   # ("items", [bytes...]) or ("group", bytes)
        self.model = wm.Model()
        self.model.changed = False

    def item(self, data):
        if len(data) > MAX_BODY:
            self.group(data)
            return
        if self.datagrams and self.datagrams[-1][0] == "items" and \
                sum(map(len, self.datagrams[-1][1])) + len(data) <= MAX_BODY:
            self.datagrams[-1][1].append(data)
        else:
            self.datagrams.append(("items", [data]))

    def group(self, data):
        self.datagrams.append(("group", data))

    def local(self, type_name, item):
        _, values = None, None
        # The model applies the item by its decoded values: rebuild them from the bytes.
        values = values_of(type_name, item)
        wm.apply_item(self.model, type_name, values)
        self.model.changed = False


def values_of(type_name, item):
    """What apply_item needs of an item, read back from its bytes."""
    fields = wm.TYPE_BY_NAME[type_name][3]
    at, values = 4, []
    for field in fields:
        if field == "slot":
            values.append(struct.unpack_from("<i", item, at)[0])
            at += 4
        elif field.startswith("section:") or field in ("whiteboard", "maskstroke", "node"):
            values.append(bytes(item[at:]))
            at = len(item)
        elif field == "planes":
            (n,) = struct.unpack_from("<i", item, at)
            values.append([bytes(item[at + 4 + 16 * i:at + 20 + 16 * i]) for i in range(n)])
            at += 4 + 16 * n
        elif field in ("text", "meshname"):
            (n,) = struct.unpack_from("<i", item, at)
            values.append(bytes(item[at + 4:at + 4 + n]))
            at += 4 + n
        elif field == "meshmatrix":
            values.append(bytes(item[at:at + 64]))
            at += 64
        else:
            size = struct.calcsize("<" + field)
            raw = bytes(item[at:at + size])
            values.append(bytes([1 if raw[0] else 0]) if field == "?" else raw)
            at += size
    return values


def payload_for(rng, type_name):
    item, _ = wm.make_item(rng, type_name, slot=0, bool=rng.choice([0, 1]))
    return split_payload(type_name, item)


def special_args(rng, method):
    if method == "UpdateAreMenusOpen":
        return struct.pack("<I?", rng.randrange(2**32), rng.choice([False, True]))
    if method == "UpdateCutplanes":
        n = rng.choice([0, 3, 10, 12])
        return wm.enc_list([wm.enc_f(*[wm.rf(rng) for _ in range(4)]) for _ in range(n)], lambda b: b)
    if method == "UpdateIsMuted":
        return bytes([rng.choice([0, 1])])
    if method == "UpdateROI":
        return wm.enc_f(*[wm.rf(rng) for _ in range(6)]) + bytes([rng.choice([0, 1]), rng.choice([0, 1])])
    if method == "UpdateToolNames":
        return wm.enc_str(wm.rtext(rng)) + wm.enc_str(wm.rtext(rng))
    if method == "UpdateUserAvatarInfo":
        return wm.enc_str(b"https://avatars.example/" + wm.rtext(rng)) + bytes([rng.randrange(256),
                                                                                 rng.choice([0, 1])])
    if method == "UpdateUserGeometry":
        return wm.enc_str(wm.rtext(rng, 3000 if rng.random() < 0.3 else 40))
    if method == "UpdateRotationCount":
        return wm.enc_i32(rng.randrange(-99, 99))
    return wm.enc_f(*[wm.rf(rng) for _ in range(3)])


def expected(row):
    method, state, narration = row["method"], row["state"], row["narration"]
    args = bytes.fromhex(row["args"])
    user = USER_IN_STATE[state]
    e = Expect()
    if method in TABLE:
        type_name, guard, rule, send, own = TABLE[method]
        if blocked(guard, state, narration):
            return e
        if method == "UpdateMultiTrackingHash":
            text = args[:64].split(b"\0")[0]
            args = (text + bytes(65))[:65]
        if writes_locally(rule, state):
            e.local(type_name, item_of(type_name, own_entry(state) if own else 0, args))
        if sends(state):
            data = item_of(type_name, user, args)
            e.group(data) if send == "group" else e.item(data)
        return e
    if blocked(SPECIAL[method], state, narration):
        return e
    if method == "UpdateAreMenusOpen":
        mask, open_ = struct.unpack("<I?", args)
        bit = 1 << ((user & 0xFFFFFFFF) % 32)
        mask = (mask | bit) if open_ else (mask & ~bit & 0xFFFFFFFF)
        data = item_of("AreMenusOpen", 0, struct.pack("<I", mask))
        if writes_locally("R", state):
            e.local("AreMenusOpen", data)
        if sends(state):
            e.item(data)
    elif method == "UpdateCutplanes":
        (n,) = struct.unpack_from("<i", args)
        planes = [args[4 + 16 * i:20 + 16 * i] for i in range(n)]
        if writes_locally("L", state) and planes:
            e.local("Cutplanes", item_of("Cutplanes", 0, wm.enc_list(planes[:10], lambda b: b)))
        if sends(state):
            ten = (planes + [bytes(16)] * 10)[:10]
            e.item(item_of("Cutplanes", 0, wm.enc_list(ten, lambda b: b)))
    elif method == "UpdateIsMuted":
        if user >= 0 and sends(state):
            e.item(item_of("MutedUsers", user, args))
    elif method == "UpdateROI":
        for type_name, part in (("ROI", args[:24]), ("RoiLocked", args[24:25]), ("OverlapMasks", args[25:26])):
            if writes_locally("L", state):
                e.local(type_name, item_of(type_name, 0, part))
            if sends(state):
                e.item(item_of(type_name, 0, part))
    elif method in ("UpdateToolNames", "UpdateUserGeometry"):
        type_name = "ToolNames" if method == "UpdateToolNames" else "UserGeometry"
        if writes_locally("L", state):
            # The per-user lists become 32 empty texts, entry 0 holding the value.
            texts, at = [], 0
            while at < len(args):
                (n,) = struct.unpack_from("<i", args, at)
                texts.append(args[at + 4:at + 4 + n])
                at += 4 + n
            sections = (4, 5) if type_name == "ToolNames" else (6,)
            for section, text in zip(sections, texts):
                e.model.sections[section] = wm.enc_list([text] + [b""] * 31, wm.enc_str)
        if sends(state):
            data = item_of(type_name, user, args)
            e.group(data) if type_name == "UserGeometry" else e.item(data)
    elif method == "UpdateUserAvatarInfo":
        url, version, zero = args[:-2], args[-2:-1], args[-1]
        sent_user = 0 if zero else user
        for type_name, part in (("UserAvatarURLs", url), ("UserAvatarVersions", version)):
            if writes_locally("R", state):
                e.local(type_name, item_of(type_name, own_entry(state), part))
            if sends(state):
                e.item(item_of(type_name, sent_user, part))
    elif method.startswith("UpdateRotation"):
        if writes_locally("L", state):
            name = {"UpdateRotationCount": "rotationCount", "UpdateRotationDirection": "rotationDirection",
                    "UpdateRotationPoint": "rotationPoint"}[method]
            wm.store_field(e.model.block, name, args)
    return e


def cmd_rows(request):
    rng = random.Random(request.get("seed", 1))
    rows = []
    for method in sorted(list(TABLE) + list(SPECIAL)):
        for state in (IDLE, INITIALISED, CONNECTED, RECORDING, PAUSED):
            for narration in (False, True):
                if method in TABLE:
                    args = payload_for(rng, TABLE[method][0])
                    if method == "UpdateMultiTrackingHash":
                        text = "".join(rng.choice("0123456789abcdef") for _ in range(rng.choice([0, 64, 70])))
                        args = text.encode()
                    elif method == "UpdateMeshTransforms" and rng.random() < 0.5:
                        args = args[:-64] + wm.IDENTITY_BYTES
                else:
                    args = special_args(rng, method)
                rows.append({"method": method, "state": state, "narration": narration, "args": args.hex(),
                             "userId": USER_IN_STATE[state]})
    return {"rows": rows}


def seen_datagrams(seen):
    """The client's datagrams and recording entries as ("items", body) or ("group", item)."""
    out = []
    recording = bytes.fromhex(seen.get("recording", ""))
    at = 0
    while at + 12 <= len(recording):
        (n,) = struct.unpack_from("<I", recording, at + 8)
        out.append(("entry", recording[at + 12:at + 12 + n]))
        at += 12 + n
    pending_group = []
    for text in seen["datagrams"]:
        header, body = vx01.decode(bytes.fromhex(text))
        if header["groupSize"] > 1 or pending_group:
            pending_group.append(bytes.fromhex(text))
            if len(pending_group) == header["groupSize"]:
                out.append(("group", vx01.join_group(pending_group)))
                pending_group = []
            continue
        out.append(("items", body))
    return out


def cmd_check(request):
    failures = []
    for row, seen in zip(request["rows"], request["seen"]):
        e = expected(row)
        name = "%s in state %d%s" % (row["method"], row["state"], " with a narration playing" if row["narration"]
                                     else "")
        want = []
        for kind, data in e.datagrams:
            want.append(b"".join(data) if kind == "items" else data)
        got = []
        for kind, data in seen_datagrams(seen):
            got.append(data)
        # A group of one datagram reads as a plain datagram holding the item alone.
        if [w.hex() for w in want] != [g.hex() for g in got]:
            failures.append("%s: sent %s, the model %s" % (name, [g.hex() for g in got], [w.hex() for w in want]))
        state = e.model.out()
        if seen["block"] != state["block"]:
            a, b = bytes.fromhex(seen["block"]), bytes.fromhex(state["block"])
            first = next(i for i in range(min(len(a), len(b))) if a[i] != b[i]) if len(a) == len(b) else -1
            failures.append("%s: global block differs from byte %d" % (name, first))
        for s, (mine, theirs) in enumerate(zip(seen["sections"], state["sections"])):
            if mine != theirs:
                failures.append("%s: section %d is %s, the model's %s" % (name, s, mine[:80], theirs[:80]))
    return {"failures": failures}


def main(argv):
    with open(argv[2]) as f:
        request = json.load(f)
    print(json.dumps({"rows": cmd_rows, "check": cmd_check}[argv[1]](request)))


if __name__ == "__main__":
    main(sys.argv)
