#!/usr/bin/python3
"""Writes the configuration resources resources/DefaultVarConfig.xml and
resources/ConstantsConfig.xml from the tables below.

The files are written byte for byte as the engine itself saves a store
(pugixml's default output with a tab indent): variables grouped by type in
the store's type order, each group ordered by the unsigned XXH32 key of the
name. A first start copies the defaults into config.xml through the engine's
own writer, so keeping the defaults in that form makes the two files equal.

To add a setting, add a row to VARIABLES and run this script again:
    /usr/bin/python3 tools/configdefaults/generate_defaults.py
"""

import argparse
import math
import os
import struct
import sys

import xxhash

KEY_SEED = 0x01234567

# The store's type order; the writer emits the groups in this order.
TYPE_ORDER = ("bool", "int", "float", "vec2", "vec3", "vec4", "quat", "mat3", "mat4", "string")

# Number of floats in the text of each vector-like type.
COMPONENTS = {"vec2": 2, "vec3": 3, "vec4": 4, "quat": 4, "mat3": 9, "mat4": 16}


def argb(value):
    """A colour written as 0xAARRGGBB, stored as a signed 32-bit int."""
    return value - (1 << 32) if value >= (1 << 31) else value


# (name, type, default). Names are case-sensitive and must stay exactly as the
# engine spells them, including "showProofRegionOvelap" and "showSubBoundBoxs".
VARIABLES = [
    # Application, window and demo behaviour
    ("childWindow", "bool", False),
    ("demoMode", "bool", False),
    ("dvrStressTest", "bool", False),
    ("showCitation", "bool", True),
    ("enableSubtitles", "bool", True),
    ("useColorBlindMode", "bool", False),
    ("showPresentationsInMainMenu", "bool", False),
    ("useProjectGridView", "bool", True),
    ("exhibitModeKeywords", "string", ""),
    ("activeSupplementalDirectory", "string", ""),
    # The command socket's address; empty: the user's own default socket.
    ("ipcAddress", "string", ""),
    # The cloud site that serves the room's TV slides, and the client
    # secret its slide requests carry.
    ("cloudSiteAddress", "string", "https://cloud.voxmira.invalid"),
    ("cloudClientSecret", "string", "417"),
    # The class dashboard's base address (HTTPS, no trailing slash), where
    # survey answers go with the same client secret.
    ("dashboardAddress", "string", "https://dashboard.voxmira.com"),
    # The concierge service that keeps track of the cloud streaming servers
    # (HTTPS, no trailing slash); empty: their reports are not sent. How
    # long, in seconds, the engine waits for one of the dashboard's
    # commands to finish before it goes on with the next.
    ("conciergeAddress", "string", ""),
    ("dashboardCommandWaitSeconds", "int", 120),
    # The web service: the authorities that HTTPS peers are checked against
    # (a PEM file; empty: the system's store), and the bound of a reply's
    # body kept in memory, in MiB (larger downloads go to a file).
    ("httpsCaFile", "string", ""),
    ("httpMemoryBodyLimitMiB", "int", 256),
    # The structure archive's file service: the identifier and ".pdb" or
    # ".cif" follow it.
    ("structureArchiveAddress", "string", "https://files.rcsb.org/download/"),
    # The largest TCP message (the supplemental image) a multiplayer peer
    # may announce, in MiB; a longer one closes the connection unread.
    ("tcpMessageLimitMiB", "int", 256),
    # The host and port of the backend's server app, without a scheme, to
    # which a cloud room's server reports its status; empty: no report.
    ("serverStatusAddress", "string", ""),
    # The maker's backend (HTTPS, no trailing slash), where users log in;
    # the account service's user collection (HTTPS), where accounts are
    # made and passwords changed; and the server app of the cloud rooms
    # (plain HTTP, port 80). Empty: their requests are refused.
    ("backendAddress", "string", ""),
    ("accountServiceAddress", "string", ""),
    ("roomRelayAddress", "string", ""),
    # The presentation site, where published presentations are submitted,
    # read, changed and downloaded (plain HTTP). Empty: its requests are
    # refused.
    ("presentationSiteAddress", "string", ""),
    # The Data Roost, where users share datasets: its web site (the upload
    # links and the site to browse; the user's login goes only into an
    # https one) and the relay's server that hands out upload addresses,
    # both without a trailing slash. Empty: nothing is uploaded.
    ("dataRoostWebAddress", "string", ""),
    ("dataRoostApiAddress", "string", ""),
    # The avatar service (https://host[:port]), from which avatar models are
    # downloaded; another participant's model is fetched only from an https
    # address on this host. Empty: no avatar is downloaded.
    ("avatarServiceAddress", "string", ""),
    # The cloud provider's machine, command and storage services (HTTPS,
    # no trailing slash): their regional addresses, which tests point at
    # stand-ins.
    ("awsMachineServiceAddress", "string", "https://ec2.us-east-2.amazonaws.com"),
    ("awsCommandServiceAddress", "string", "https://ssm.us-east-2.amazonaws.com"),
    ("awsStorageServiceAddress", "string", "https://s3.us-east-1.amazonaws.com"),
    # The maker's server app of usage reports and version checks (plain
    # HTTP, http://host:port); empty: nothing is sent. The usage file is
    # scrambled under the key below (eight ASCII letters and digits; the
    # same key must read what it wrote).
    ("serverAppAddress", "string", ""),
    ("usageFileKey", "string", "Vm7uS4gQ"),
    # The voice command log's service (https only; empty: the log is kept
    # but not uploaded) and the key its file is scrambled under (13 ASCII
    # letters and digits; the same key must read what it wrote).
    ("voiceCommandLogAddress", "string", ""),
    ("voiceCommandLogKey", "string", "Wh7sPr4Lg2Vc9"),

    # Project signing: the publisher public key signatures are checked
    # against (Base64) and the project key of self-signed files; both
    # default to the built-in values.
    ("signingPublisherKey", "string", "CDXvDP5X7h4Oaz76pNOsLnvA1o0U47eN9v6qJzX3t+Q="),
    ("selfSigningKey", "string", "CDXvDP5X7h4Oaz76pNOsLnvA1o0U47eN"),
    # The key that captured audio is scrambled with before it is recorded
    # or sent to a room: 32 printable characters, the same for every member
    # of a room; another value is refused and the built-in key kept.
    ("audioEncryptionKey", "string", "Vx4mRa7dQ2pL9sWz6cTn3bKe8hYg5uJf"),

    # Volume streaming and rendering
    ("maxLevel", "int", 0),
    ("blockStop", "float", 1.0),
    ("showSubBoundBoxs", "bool", False),
    # Video memory assumed free, in MiB, when the driver cannot be asked.
    ("fallbackVideoMemoryMB", "int", 2048),
    ("forceIsotropicity", "bool", False),
    ("interpolateVoxels", "bool", True),
    ("distanceFade", "bool", False),
    # The plain atlas bricks drawn as one ray per pixel walking a table of
    # the bricks, instead of one instance per brick.
    ("volumeBricksWalked", "bool", True),
    ("headClippingRadius", "float", 1.0),
    ("voxel_render_target_size", "int", 720),
    ("foveatedRendering", "string", "Auto"),
    ("useHighDataQuality", "bool", False),
    ("showBoundingBox", "bool", True),
    ("FXAA", "bool", False),
    ("MSAA", "bool", True),
    ("splitEyeDisplay", "bool", False),
    ("menuBrightness", "float", 1.0),
    ("radiusMultiplier", "float", 1.0),

    # Room, sky box and green screen
    ("skyboxID", "int", 0),
    ("skyboxBrightness", "float", 1.0),
    ("greenScreenColorARGB", "int", argb(0xFF00FF00)),
    ("useAutoRoomBrightness", "bool", True),
    ("roomBrightness", "float", 1.0),

    # Scale bar
    ("scaleBar", "bool", False),
    ("renderScaleBar", "bool", False),
    ("scaleBarRightEdge", "bool", False),

    # Video, photo and camera capture
    ("videoCaptureMode", "string", "Normal"),
    ("videoCaptureResolution", "int", 1080),
    ("captureFrameRate", "int", 30),
    ("captureBitRateMbps", "float", 20.0),
    ("cameraSmoothing", "float", 1.0),
    ("useMSAA", "bool", True),
    ("stereoResolution", "int", 4096),
    ("captureResolution", "int", 1080),
    ("cameraHorizontalRes", "int", 1920),
    ("highResCameraCapture", "bool", False),
    ("cameraToolSkipConfirmation", "bool", False),
    ("cameraToolAnaglyph", "bool", False),
    ("RenderToolsForScreenshot", "bool", False),
    ("lastDronePosition", "vec3", (0.0, 1.5, 1.6)),

    # Key frames and timeline
    ("placeFramesWithControllerTransform", "bool", False),
    ("timelineZoomR", "float", 1.0),
    ("timelineZoomL", "float", 1.0),

    # Audio
    ("defaultAudioInput", "string", ""),
    ("defaultAudioOutput", "string", ""),
    ("globalAudioGain", "float", 1.0),
    ("useSpatialAudio", "bool", True),

    # Controllers
    ("controllerSmoothing", "float", 1.0),
    ("isPrimaryWristHand", "bool", True),
    ("showButtonLabels", "bool", True),
    ("primarySwipeToRotate", "bool", True),
    ("secondarySwipeToRotate", "bool", True),
    ("primaryTeleport", "bool", True),
    ("secondaryTeleport", "bool", True),
    ("primaryFreeFly", "bool", False),
    ("secondaryFreeFly", "bool", False),
    ("primaryRadialMenuTouchpadMode", "bool", False),
    ("secondaryRadialMenuTouchpadMode", "bool", False),

    # Avatar and multiplayer
    ("avatarName", "string", ""),
    ("avatarAffiliation", "string", ""),
    ("avatarColorARGB", "int", argb(0xFF3366CC)),
    ("avatarEmotion", "int", 0),
    ("avatarGlbURL", "string", ""),
    ("avatarGlbVersion", "int", 0),
    ("localUDP", "int", 0),
    ("mirrorSize", "float", 1.0),

    # Presenting: podium and teleprompter
    ("podiumOffset", "vec2", (0.6, -0.5)),
    ("toggleFixedLocation", "bool", False),
    ("teleprompterPosition", "vec3", (0.0, 1.2, 1.5)),
    ("teleprompterFontSize", "int", 2),
    ("scrollSpeed", "float", 0.2),
    ("SingleScript", "bool", False),

    # DICOM network
    ("aeTitle", "string", "VOXMIRA"),
    ("dicomServerJsonStr", "string", "[]"),
    # Seconds a DICOM query or retrieve waits for the archive's next message.
    ("dicomTimeoutSeconds", "int", 60),

    # Cut planes and slabs
    ("useSlabClippingR", "bool", False),
    ("useSlabClippingL", "bool", False),
    ("showPatchR", "bool", False),
    ("showPatchL", "bool", False),
    ("slicePatchSizeR", "float", 0.25),
    ("slicePatchSizeL", "float", 0.25),
    ("slabWidthR", "float", 5.0),
    ("slabWidthL", "float", 5.0),
    ("cutplaneAngleOffset", "float", 0.0),
    ("snapToAxis", "bool", False),
    ("showAllPlanes", "bool", False),
    ("cutMesh", "bool", False),
    ("cutSWC", "bool", False),

    # Remote slices
    ("sliceSizeR", "int", 512),
    ("sliceSizeL", "int", 512),
    ("sliceDistR", "int", 5),
    ("sliceDistL", "int", 5),

    # Masks and regions of interest
    ("ROIBrushType", "int", 0),
    ("eraseCurrentMask", "bool", False),
    ("maskBlank", "bool", False),
    ("cutplaneMaskInteraction", "bool", False),
    ("overwriteExistingMaskOnly", "bool", False),
    ("dilateCurrentMask", "bool", False),
    ("dilateDirLock", "int", 0),
    ("showThresholdedMasks", "bool", False),
    ("imagingPlaneFor2DSegmentation", "int", 2),

    # Surfaces
    ("renderMeshBackFaces", "bool", False),
    ("meshTexLuminanceOn", "bool", True),
    ("shinySurfaces", "bool", True),
    ("colorMeshesByLabel", "bool", False),
    ("useHighestMeshTagOpacity", "bool", True),
    ("surfaceCutOffset", "float", 0.0),
    ("positiveMask", "bool", False),
    ("mcConnectedComponents", "bool", False),
    ("mcSimpl", "bool", False),
    ("mcSegmentation", "bool", False),
    ("mcDepth", "float", 0.0),
    ("mcSmoothness", "float", 0.0),
    ("watertight", "bool", False),

    # Counting and proofreading
    ("autoCountChn", "int", 0),
    ("autoCountKernel", "float", 10.0),
    ("autoCountUseLowRes", "bool", False),
    ("autoCountVROff", "bool", False),
    ("showLastCountResult", "bool", True),
    ("showProofRegionOvelap", "bool", False),
    ("showAllProofPoints", "bool", False),

    # Tracking, cell search and time series
    ("AutoTrackerLambdaTTA", "float", 0.1),
    ("veZudoCellSize", "float", 30.0),
    ("showOnionSeriesNumbers", "bool", True),
    ("showOnionTrails", "bool", True),
    ("advanceFrameOnRelease", "bool", False),
    ("eraseEntireOnionSeries", "bool", False),

    # Skeleton tracing
    ("swcTypes", "string", "0:Undefined;1:Soma;2:Axon;3:Basal Dendrite;4:Apical Dendrite"),
    # The voltage series of the skeleton, under LocalAppData when relative.
    ("voltagesFolder", "string", "voltages"),
    ("loopControl", "bool", True),
    ("componentColoring", "bool", False),
    ("cylinderPreviewSWC", "bool", False),
    ("assistedTracingCh.R", "int", 0),
    ("assistedTracingCh.L", "int", 0),
    ("patchSizeR", "float", 0.1),
    ("patchSizeL", "float", 0.1),
    ("lockRadiusR", "bool", False),
    ("lockRadiusL", "bool", False),
    ("swcCutR", "bool", False),
    ("swcCutL", "bool", False),
    ("shollRadiusInterval", "int", 10),

    # Labels, measuring and ray casting
    ("showLabels", "bool", True),
    ("measureWithinCutplanes", "bool", False),
    ("measureLineSegments", "bool", False),
    ("rayCastOnLaunch", "bool", False),

    # Molecular structures
    ("enablePDBInteraction", "bool", True),
    ("pdbChainColoring", "bool", False),
]

# The read-only constants store. Nothing in the engine looks a constant up by
# name yet, so the document holds an empty store.
CONSTANTS = []


def key_of(name):
    return xxhash.xxh32(name.encode("utf-8"), seed=KEY_SEED).intdigest()


def float_text(value):
    # The engine holds 32-bit floats and prints them with "%f".
    as_float32 = struct.unpack("<f", struct.pack("<f", float(value)))[0]
    if not math.isfinite(as_float32):
        raise ValueError("not a finite 32-bit float: %r" % (value,))
    return "%f" % as_float32


def value_text(var_type, value):
    if var_type == "bool":
        if not isinstance(value, bool):
            raise ValueError("bool default must be True or False: %r" % (value,))
        return "True" if value else "False"
    if var_type == "int":
        if isinstance(value, bool) or not isinstance(value, int) or not -(1 << 31) <= value < (1 << 31):
            raise ValueError("int default must be a 32-bit signed integer: %r" % (value,))
        return str(value)
    if var_type == "float":
        return float_text(value)
    if var_type in COMPONENTS:
        if len(value) != COMPONENTS[var_type]:
            raise ValueError("%s default needs %d numbers: %r" % (var_type, COMPONENTS[var_type], value))
        return " ".join(float_text(v) for v in value)
    if var_type == "string":
        if not isinstance(value, str):
            raise ValueError("string default must be text: %r" % (value,))
        return value
    raise ValueError("unknown type %r" % (var_type,))


def escape_attribute(text):
    # Escapes as pugixml does for attribute values (">" stays as it is), so
    # that the engine's own writer would produce the same bytes.
    out = []
    for ch in text:
        if ch == "&":
            out.append("&amp;")
        elif ch == "<":
            out.append("&lt;")
        elif ch == '"':
            out.append("&quot;")
        elif ord(ch) < 32:
            # Two digits, as pugixml writes control characters.
            out.append("&#%02d;" % ord(ch))
        else:
            out.append(ch)
    return "".join(out)


def check_table(table):
    seen = set()
    names_by_key = {}
    for name, var_type, _ in table:
        if var_type not in TYPE_ORDER:
            raise ValueError("%s: unknown type %r" % (name, var_type))
        if not name:
            raise ValueError("empty variable name")
        if (name, var_type) in seen:
            raise ValueError("%s is listed twice as %s" % (name, var_type))
        seen.add((name, var_type))
        # The store keeps one name per key for all types, so two different
        # names must never share a key.
        other = names_by_key.setdefault(key_of(name), name)
        if other != name:
            raise ValueError("%s and %s have the same key" % (name, other))


def document(table):
    check_table(table)
    rows = sorted(table, key=lambda row: (TYPE_ORDER.index(row[1]), key_of(row[0])))
    lines = ['<?xml version="1.0"?>']
    if not rows:
        lines.append("<config />")
    else:
        lines.append("<config>")
        for name, var_type, value in rows:
            lines.append('\t<%s name="%s" value="%s" />'
                         % (var_type, escape_attribute(name), escape_attribute(value_text(var_type, value))))
        lines.append("</config>")
    return ("\n".join(lines) + "\n").encode("utf-8")


def main(argv):
    repo = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out-dir", default=os.path.join(repo, "resources"),
                        help="folder to write the two files into (default: the resources folder)")
    args = parser.parse_args(argv)
    os.makedirs(args.out_dir, exist_ok=True)
    for file_name, table in (("DefaultVarConfig.xml", VARIABLES), ("ConstantsConfig.xml", CONSTANTS)):
        with open(os.path.join(args.out_dir, file_name), "wb") as out:
            out.write(document(table))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
