#!/usr/bin/python3
"""Checks the tool catalogue against the class registry and the resource
archive, and replays the tools' input dispatch on the events whose order
matters.

  check_catalogue.py CATALOGUE CLASSES DATA_VF [--key KEY] [--packed]

CATALOGUE  the catalogue file (resources/Toolchain.xml)
CLASSES    the registered class names, one per line
DATA_VF    the built resource archive
--key      the archive key the build packed with (the environment variable
           VOXMIRA_RESOURCE_ARCHIVE_KEY, when set, wins as in the engine)
--packed   also require the archive's own "Toolchain.xml" to hold exactly
           the bytes of CATALOGUE (a stale archive is a fault)

Every scene component must name its seven controller models (string
parameters of its "handlePrimary", each a file of the archive) and give each
of its moving parts a node, a scale, a transform type, an input that moves it
and an axis.

Components load resources by name that the catalogue does not name (a
menu handler its panel, a tool logic its icons, a scene its tablet screen's
program and font style): each such file must be in the archive where the
engine looks for it, each colour variable the code asks for in the archive's
theme (Menus/_ColorVariables.xml) and each font style in its fonts.xml. A
panel document must parse and have the "body" the GUI loader builds from,
and every colour variable and font style it names must be there too.

Prints one line per problem, naming the file and what is wrong, and exits 1
when there is any; prints nothing and exits 0 otherwise.

The dispatch replay follows the tool's rule: components in input mode
"always" first, in ascending type-id order, each seeing every event; then
the "queue" components by descending priority (ties in type-id order), one
after another until one consumes the event; once an event is consumed, no
queue component sees it. Type ids are handed out in the order in which the
catalogue first creates each type; all scene classes share one id, and so do
all menu-handler classes.
"""
import argparse
import os
import re
import struct
import sys
import xml.etree.ElementTree as ElementTree
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "misc", "scripts"))
import scrambler_ref  # noqa: E402

# The seeds from which the archive's scramble state is derived from its key.
KEY_SEED0 = 0x9E3779B97F4A7C15
KEY_SEED1 = 0xC2B2AE3D27D4EB4F

# Components every hand tool needs (besides one scene and one radial menu).
GENERIC = ("DefaultToolDevices", "DefaultToolMenuAction", "LinePointerComponent", "DefaultToolObjectMover",
           "SwipeControlComponent", "TeleportComponent", "MovementComponent", "VoiceControlComponent")
RADIAL_MENUS = ("RadialMenuComponent", "HexaRadialMenuComponent")
# Tools the toolchain itself asks for by name.
FIXED_TOOLS = ("None", "transformTool", "CutplaneTool", "ToolSelector")
# Where the engine looks for a file a catalogue attribute names, by suffix:
# textures in their folder, menu panels in theirs (other documents at the
# top), models by their path from the top.
FILE_FOLDERS = {".pvr": ("Textures/",), ".xml": ("Menus/", ""), ".bdae": ("",)}


# What a component loads by name, beyond what the catalogue names: files by
# their path in the archive, the colour variables and font styles its code
# asks for. A radio button filled with the default colour asks for
# "AccentDark" and loads its option template.
TABLET_SHADERS = ("shaders/TabletScreenShader.vs", "shaders/TabletScreenShader.fs")
COUNTING_ICONS = ("show.pvr", "hide.pvr", "Counting_SHOWOutsideROI.pvr", "Counting_HIDEOutsideROI.pvr",
                  "next_icon.pvr", "previous_icon.pvr", "checkMarkCyan.pvr", "checkMarkMagenta.pvr")
# The cut plane tool's blades and its radial sections' icons; its slice
# label is written in "ScaleBar".
CUTPLANE_TEXTURES = ("CutplaneBlades.pvr", "Cutplane_LockCut.pvr", "Cutplane_ResetCut.pvr", "Cutplane_SlabON.pvr",
                     "Cutplane_SlabOFF.pvr", "Cutplane_PatchON.pvr", "Cutplane_PatchOFF.pvr")
# The decorator's radial sections: show, hide and the two kinds; the
# drawing tool's: previous, next, clear and the two brushes.
DECORATOR_ICONS = ("show.pvr", "hide.pvr", "Decorator_Arrow.pvr", "Decorator_Box.pvr")
# The key frame tool's radial sections: show, hide, copy and the two steps.
KEYFRAME_ICONS = ("show.pvr", "hide.pvr", "next_icon.pvr", "previous_icon.pvr", "captureButton.pvr")
DRAWING_ICONS = ("previous_icon.pvr", "next_icon.pvr", "x.pvr", "stopIcon.pvr", "singleVolume.pvr")
# The measuring tool's radial sections: show, hide, the two modes and the
# finishing tick; its angle preview label is written in "ScaleBar".
NARRATOR_ICONS = ("playIcon.pvr", "pauseIcon.pvr", "captureIcon.pvr", "stopIcon.pvr", "next_icon.pvr",
                  "previous_icon.pvr")
MEASURING_ICONS = ("show.pvr", "hide.pvr", "Measure_Ruler.pvr", "Measure_Angle.pvr", "checkMark.pvr")
# The label tool's radial sections: show, hide, the two size steps and
# the new text; its panel rows mark the current text in "Background".
LABEL_ICONS = ("show.pvr", "hide.pvr", "next_icon.pvr", "previous_icon.pvr", "new.pvr")
# The ROI tool's radial sections (the close cross is the drawing tool's)
# and its cursor icons; the cursor's "Max Res" text is written in "Large".
ROI_ICONS = ("paint.pvr", "new.pvr", "lock.pvr", "unlock.pvr", "trash.pvr", "color_picker.pvr", "merge.pvr",
             "x.pvr", "newROI.pvr", "resize.pvr", "drag.pvr", "erase.pvr")
# The mesh review tool's radial sections: good, bad, skip and undo; its
# hint outside review mode is written in "ScaleBar".
MESH_CORRECTOR_ICONS = ("splitMesh.pvr", "mergeMesh.pvr", "erase.pvr", "eraseVertices.pvr",
                        "Transformation_ResetMesh.pvr", "checkMark.pvr")
MESH_REVIEW_ICONS = ("checkMark.pvr", "x.pvr", "skip.pvr", "Transformation_ResetMesh.pvr")
SWC_ICONS = ("show.pvr", "hide.pvr", "checkMark.pvr", "next_icon.pvr", "x.pvr", "spin.pvr", "blank.pvr",
             "Decorator_Arrow.pvr", "Decorator_ArrowX.pvr")
# The point tracer's radial sections: erase and draw mode, the shown traces
# and the two steps through the time points.
# The onion tracker's radial sections: show, hide, a new series and
# selecting (and ending the selection).
ONION_TRACKER_ICONS = ("show.pvr", "hide.pvr", "new.pvr", "color_picker.pvr", "x.pvr")
POINT_TRACER_ICONS = ("erase.pvr", "new.pvr", "show.pvr", "hide.pvr", "next_icon.pvr", "previous_icon.pvr")
# The ray caster tool's radial sections: the two ray lengths, the reset
# (the cut plane tool's arrow) and the saved site.
RAYCASTER_ICONS = ("Drone_SelfieStickUP.pvr", "Drone_SelfieStickDOWN.pvr", "Cutplane_ResetCut.pvr", "roiButton.pvr")
# The drone director's radial sections: the selfie stick's two lengths, the
# two focuses and the camera's on and off.
DRONE_ICONS = ("Drone_CameraON.pvr", "Drone_CameraOFF.pvr", "Drone_FocusUSER.pvr", "Drone_FocusDATA.pvr",
               "Drone_SelfieStickUP.pvr", "Drone_SelfieStickDOWN.pvr")
LOADS = {
    "DroneDirectorToolLogic": {"files": tuple("Textures/" + name for name in DRONE_ICONS)},
    "DroneDirectorToolMenuHandler": {"files": ("Menus/DroneDirectorToolMenu.xml", "Menus/ScriptToolButtonTemplate.xml"),
                                     "colours": ("Background",)},
    "DVIDSliceToolLogic": {"fonts": ("ScaleBar",)},
    "DVIDSliceToolMenuHandler": {"files": ("Menus/DvidSliceToolMenu.xml",)},
    "ExerciseCreatorToolMenuHandler": {"files": ("Menus/ExerciseCreatorToolMenu.xml", "Menus/CheckBoxTemplate.xml"),
                                       "colours": ("AccentDark",)},
    "CountingToolLogic": {"files": tuple("Textures/" + name for name in COUNTING_ICONS)},
    "MultivariateDataToolLogic": {"files": ("Textures/show.pvr", "Textures/hide.pvr")},
    "MultivariateDataToolMenuHandler": {"files": ("Menus/MultivariateDataToolMenu.xml",
                                                  "Menus/MultivariateDataItemTemplate.xml",
                                                  "Menus/CheckBoxTemplate.xml"),
                                        "colours": ("AccentDark",)},
    "RayCasterToolLogic": {"files": tuple("Textures/" + name for name in RAYCASTER_ICONS)},
    # Its two radio groups fill their options from the option template.
    "RayCasterToolMenuHandler": {"files": ("Menus/RayCasterToolMenu.xml", "Menus/CheckBoxTemplate.xml"),
                                 "colours": ("AccentSolid", "AccentDark")},
    "CutPlane": {"files": tuple("Textures/" + name for name in CUTPLANE_TEXTURES), "fonts": ("ScaleBar",)},
    "CutPlaneToolMenuHandler": {"files": ("Menus/CutPlaneToolMenu.xml", "Menus/CutPlaneItemTemplate.xml"),
                                "colours": ("Background", "Transparent", "FaintBackground")},
    "CountingToolScene": {"files": TABLET_SHADERS, "fonts": ("Regular",)},
    "CountingToolMenuHandler": {"files": ("Menus/CountingToolMenu.xml", "Menus/CheckBoxTemplate.xml"),
                                "colours": ("Background", "Transparent", "FaintBackground", "Accent",
                                            "InactiveLightGray", "AccentDark")},
    "CoordinateReaderScene": {"files": TABLET_SHADERS, "fonts": ("Small",)},
    "CoordinateToolMenuHandler": {"files": ("Menus/CoordinateToolMenu.xml",)},
    "DecoratorToolLogic": {"files": tuple("Textures/" + name for name in DECORATOR_ICONS)},
    "DecoratorToolMenuHandler": {"files": ("Menus/DecoratorToolMenu.xml", "Menus/CheckBoxTemplate.xml"),
                                 "colours": ("AccentSolid",)},
    "KeyFrameToolLogic": {"files": tuple("Textures/" + name for name in KEYFRAME_ICONS)},
    "KeyFrameToolScene": {"files": TABLET_SHADERS, "fonts": ("Regular",)},
    # The timeline panel, its turn span, the marks' and the cursor's sprites,
    # the colours the code sets and the marks' label style.
    "KeyFrameToolMenuHandler": {"files": ("Menus/KeyFrameToolMenu.xml", "Menus/RotationKeyframeTemplate.xml",
                                          "shaders/Sprite.vs", "shaders/Sprite.fs", "shaders/SpritePulsing.vs",
                                          "shaders/SpritePulsing.fs"),
                                "colours": ("AccentDark", "InactiveButton", "AccentSolid", "InactiveLightGray",
                                            "Button", "AccentBrightSolid", "AccentDarker", "ContrastAccent"),
                                "fonts": ("Minimum",)},
    "NarratorToolLogic": {"files": tuple("Textures/" + name for name in NARRATOR_ICONS), "fonts": ("Large",)},
    # The panel, its browser's row with the two folder icons, the colours of
    # the buttons and of the highlighted row.
    "NarratorToolMenuHandler": {"files": ("Menus/NarratorToolMenu.xml", "Menus/NarratorToolButtonTemplate.xml",
                                          "Textures/folderOpen.pvr", "Textures/folderClosed.pvr"),
                                "colours": ("Accent", "InactiveLightGray", "Background")},
    "MeasuringToolLogic": {"files": tuple("Textures/" + name for name in MEASURING_ICONS), "fonts": ("ScaleBar",)},
    "MeasuringToolScene": {"files": TABLET_SHADERS, "fonts": ("Regular",)},
    "MeasuringToolMenuHandler": {"files": ("Menus/MeasuringToolMenu.xml",)},
    "LabelToolLogic": {"files": tuple("Textures/" + name for name in LABEL_ICONS)},
    "LabelToolMenuHandler": {"files": ("Menus/LabelToolMenu.xml", "Menus/LabelItemTemplate.xml"),
                             "colours": ("Background",)},
    # The panel, its two list items, the mask colour picker's prompt with
    # the programs of its square and hue track, and the division prompt.
    "RoiToolMenuHandler": {"files": ("Menus/RoiToolMenu.xml", "Menus/RoiItemTemplate.xml",
                                     "Menus/MaskItemTemplate.xml", "Menus/ColorPickerPrompt.xml",
                                     "Menus/ProofreadingDivisionPrompt.xml",
                                     "shaders/guiHueSquare.vs", "shaders/guiHueSquare.fs",
                                     "shaders/TransferFunctionHueBar.vs", "shaders/TransferFunctionHueBar.fs"),
                           "colours": ("Background", "Transparent", "FaintBackground", "Accent",
                                       "InactiveLightGray", "AccentDark", "InactiveButton")},
    "RoiToolLogic": {"files": tuple("Textures/" + name for name in ROI_ICONS), "fonts": ("Large",)},
    "MeshReviewToolLogic": {"files": tuple("Textures/" + name for name in MESH_REVIEW_ICONS), "fonts": ("ScaleBar",)},
    # The radial icons and the Sholl readout's font.
    "SWCToolLogic": {"files": tuple("Textures/" + name for name in SWC_ICONS), "fonts": ("Large",)},
    "OnionTrackerToolLogic": {"files": tuple("Textures/" + name for name in ONION_TRACKER_ICONS)},
    "OnionTrackerToolScene": {"files": TABLET_SHADERS, "fonts": ("Small",)},
    "OnionTrackerToolMenuHandler": {"files": ("Menus/OnionTrackerToolMenu.xml", "Menus/CheckBoxTemplate.xml"),
                                    "colours": ("Background", "Button", "Line", "AccentBrightSolid"),
                                    "fonts": ("Large",)},
    "PointTracerLogic": {"files": tuple("Textures/" + name for name in POINT_TRACER_ICONS)},
    "PointTracerToolScene": {"files": TABLET_SHADERS, "fonts": ("Regular",)},
    "PointTracerToolMenuHandler": {"files": ("Menus/PointTracerToolMenu.xml", "Menus/CheckBoxTemplate.xml"),
                                   "colours": ("Background",)},
    "MeshReviewToolMenuHandler": {"files": ("Menus/MeshReviewToolMenu.xml", "Menus/CheckBoxTemplate.xml")},
    "MeshCorrectorToolLogic": {"files": tuple("Textures/" + name for name in MESH_CORRECTOR_ICONS)},
    "MeshCorrectorToolMenuHandler": {"files": ("Menus/MeshCorrectorToolMenu.xml",)},
    "DrawingToolLogic": {"files": tuple("Textures/" + name for name in DRAWING_ICONS)},
    "DrawingToolMenuHandler": {"files": ("Menus/DrawingToolMenu.xml", "Menus/CheckBoxTemplate.xml"),
                               "colours": ("AccentDark",)},
}
THEME = "Menus/_ColorVariables.xml"
FONTS = "fonts/fonts.xml"


def is_scene(cls):
    return cls in ("DefaultToolScene", "CoordinateReaderScene") or cls.endswith("ToolScene")


def is_menu_handler(cls):
    return cls.endswith("ToolMenuHandler")


def family(cls):
    """The component type whose id a class is stored under."""
    if is_scene(cls):
        return "DefaultToolScene"
    if is_menu_handler(cls):
        return "ToolMenuHandler"
    return cls


def is_own(cls):
    """A class that belongs to the tool rather than to every tool."""
    return cls not in GENERIC and cls not in RADIAL_MENUS and not is_menu_handler(cls) and cls != "DefaultToolScene"


def acts_on(cls, event):
    """Whether a tool's own component does something with the event. A scene
    draws; the coordinate tool's scene is its logic (its touchpad release
    switches the frame, its trigger release moves the crosshair). Every
    other own component is a tool logic, which acts on the trigger, but for
    the mesh mover, which takes no input: the mesh selector's logic drives
    it, and the multivariate data tool's logic, which only readies the
    radial menu's section on a touchpad press it never consumes."""
    if not is_own(cls) or cls in ("MeshMover", "MultivariateDataToolLogic"):
        return False
    if is_scene(cls):
        return cls == "CoordinateReaderScene" and event in ("trigger release", "touchpad release")
    return event in ("trigger press", "trigger release")


ROLES = {
    "menu action": ("DefaultToolMenuAction",),
    "radial menu": RADIAL_MENUS,
    "object mover": ("DefaultToolObjectMover",),
    "voice control": ("VoiceControlComponent",),
    "swipe control": ("SwipeControlComponent",),
}

# (what happens, the event, who consumes it, who must see it, who must not).
# "own" stands for the tool's own components that act on the event; "every"
# for every component of the tool.
SCENARIOS = (
    ("a trigger press on a menu surface", "trigger press",
     {"menu action", "own"}, {"menu action"}, {"own"}),
    ("a trigger release on a menu surface", "trigger release",
     {"menu action", "own"}, {"menu action"}, {"own"}),
    ("a trigger press while the radial menu is shown", "trigger press",
     {"radial menu", "own"}, {"radial menu"}, {"own"}),
    ("a trigger press on an object under the pointer", "trigger press",
     {"object mover", "own"}, {"object mover"}, {"own"}),
    ("a trigger release that ends a grab", "trigger release",
     {"object mover", "own"}, {"object mover"}, {"own"}),
    ("a Menu press in an OpenVR head set", "menu press",
     {"voice control", "menu action"}, {"voice control"}, set()),
    ("a short Menu press released", "menu release",
     {"menu action"}, {"voice control", "menu action"}, set()),
    ("a Menu release that ends a voice recording", "menu release",
     {"voice control", "menu action"}, {"voice control"}, {"menu action"}),
    ("a Menu release that a component before the voice control consumes", "menu release",
     {"every"}, {"voice control"}, set()),
    ("a touchpad release that ends an aimed teleport", "touchpad release",
     {"swipe control", "radial menu", "own"}, {"swipe control"}, {"radial menu", "own"}),
    ("a touchpad release with no teleport aimed", "touchpad release",
     {"radial menu", "own"}, {"own"}, set()),
)


class Problems:
    def __init__(self):
        self.lines = []

    def add(self, where, text):
        self.lines.append("%s: %s" % (where, text))


# The resource archive.

class ArchiveError(Exception):
    pass


def read_archive(path, key):
    """({name: (flags, method, compressed size, size, offset)}, the bytes,
    the scramble state) of the archive."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as error:
        raise ArchiveError("cannot be read (%s)" % error.strerror)
    if len(data) < 22 or struct.unpack_from("<I", data, len(data) - 22)[0] != 0x06054B50:
        raise ArchiveError("has no end record: not a resource archive")
    (_, _, _, _, count, cd_size, cd_offset, _) = struct.unpack_from("<IHHHHIIH", data, len(data) - 22)
    if cd_offset == 0xFFFFFFFF or cd_size == 0xFFFFFFFF or count == 0xFFFF:
        (sig, _, end64, _) = struct.unpack_from("<IIQI", data, len(data) - 42)
        if sig != 0x07064B50 or end64 + 56 > len(data):
            raise ArchiveError("has a broken ZIP64 locator")
        (sig, _, _, _, _, _, _, count, cd_size, cd_offset) = struct.unpack_from("<IQHHIIQQQQ", data, end64)
        if sig != 0x06064B50:
            raise ArchiveError("has a broken ZIP64 end record")
    state = scrambler_ref.state_from_key(key.encode("latin-1"), KEY_SEED0, KEY_SEED1)
    entries = {}
    pos = cd_offset
    for index in range(count):
        if pos + 46 > len(data) or struct.unpack_from("<I", data, pos)[0] != 0x02014B50:
            raise ArchiveError("central record %d is broken" % index)
        (_, _, _, flags, method, _, _, _, csize, usize, name_length, extra_length, comment_length, _, _, _,
         offset) = struct.unpack_from("<IHHHHHHIIIHHHHHII", data, pos)
        name = data[pos + 46:pos + 46 + name_length]
        extra = data[pos + 46 + name_length:pos + 46 + name_length + extra_length]
        pos += 46 + name_length + extra_length + comment_length
        # The ZIP64 block holds, in this order, whichever of the uncompressed
        # size, compressed size and offset are all ones in the record.
        if len(extra) >= 4 and struct.unpack_from("<H", extra, 0)[0] == 1:
            values = list(struct.unpack_from("<%dQ" % ((len(extra) - 4) // 8), extra, 4))
            if usize == 0xFFFFFFFF and values:
                usize = values.pop(0)
            if csize == 0xFFFFFFFF and values:
                csize = values.pop(0)
            if offset == 0xFFFFFFFF and values:
                offset = values.pop(0)
        if flags & 1:
            name = scrambler_ref.scramble(name, *state)
        entries[name.decode("latin-1")] = (flags, method, csize, usize, offset)
    return entries, data, state


class ArchiveFiles:
    """The archive's files by name, with the theme's colour variables and
    the font styles parsed once. `read` gives a file's bytes or raises
    ArchiveError."""

    def __init__(self, names, read):
        self.names = names
        self.read = read
        self.parsed = {}

    def __contains__(self, name):
        return name in self.names

    def _once(self, name, parse):
        if name not in self.parsed:
            try:
                self.parsed[name] = (parse(self.read(name)), None)
            except (ArchiveError, zlib.error, struct.error, ElementTree.ParseError, ValueError) as error:
                self.parsed[name] = (None, str(error))
        return self.parsed[name]

    def colours(self):
        """({variable names}, None) or (None, why they cannot be read)."""
        def parse(data):
            return {c.get("name", "") for c in ElementTree.fromstring(data).iter("color")}
        return self._once(THEME, parse)

    def fonts(self):
        """({style names}, None) or (None, why)."""
        def parse(data):
            # Two top-level elements side by side: not one XML document.
            text = data.decode("utf-8")
            start = text.find("<typefaces")
            root = ElementTree.fromstring("<fonts>" + text[start if start >= 0 else 0:] + "</fonts>")
            return {style.get("name", "") for style in root.iter("style")}
        return self._once(FONTS, parse)


def entry_bytes(data, state, entry):
    flags, method, csize, usize, offset = entry
    if offset + 30 > len(data) or struct.unpack_from("<I", data, offset)[0] != 0x04034B50:
        raise ArchiveError("a local header is broken")
    (name_length, extra_length) = struct.unpack_from("<HH", data, offset + 26)
    start = offset + 30 + name_length + extra_length
    stored = data[start:start + csize]
    if flags & 1:
        stored = scrambler_ref.scramble(stored, *state)
    if method == 0:
        return stored
    if method == 8:
        return zlib.decompress(stored, -15)
    if method == 30:
        import lz4.block
        return lz4.block.decompress(stored, uncompressed_size=usize) if usize else b""
    raise ArchiveError("an entry uses the unknown method %d" % method)


# The catalogue.

def decimal(text):
    return text is not None and re.fullmatch(r"[+-]?[0-9]+", text) is not None


def dispatch(components, consumes):
    """The classes that receive one event, in the order they receive it."""
    received = []
    result = False
    for component in components:
        if component["always"]:
            received.append(component["class"])
            result = consumes(component["class"]) or result
        else:
            if result:
                break
            received.append(component["class"])
            result = consumes(component["class"])
    return received


def dispatch_order(components):
    return sorted(components, key=lambda c: (0, 0, c["id"]) if c["always"] else (1, -c["priority"], c["id"]))


def role_classes(role, components, event):
    if role == "own":
        return {c["class"] for c in components if acts_on(c["class"], event)}
    if role == "every":
        return {c["class"] for c in components}
    return {c["class"] for c in components if c["class"] in ROLES[role]}


def check_dispatch(where, components, problems):
    ordered = dispatch_order(components)
    for text, event, consumers, must, must_not in SCENARIOS:
        consuming = set()
        for role in consumers:
            consuming |= role_classes(role, components, event)
        received = dispatch(ordered, lambda cls: cls in consuming)
        for role in sorted(must):
            for cls in sorted(role_classes(role, components, event)):
                if cls not in received:
                    problems.add(where, "%s does not reach %s" % (text, cls))
        for role in sorted(must_not):
            for cls in sorted(role_classes(role, components, event)):
                if cls in received:
                    problems.add(where, "%s reaches %s too" % (text, cls))


def referenced_files(tool):
    for element in tool.iter():
        for attribute, value in sorted(element.attrib.items()):
            suffix = os.path.splitext(value)[1].lower()
            if suffix in FILE_FOLDERS:
                yield element.tag, attribute, value, suffix


# The texts a scene component names its controller models by, one per
# controller family and hand.
MODEL_PARAMETERS = ("viveModel", "oculusModelLeft", "oculusModelRight", "windowsModelLeft", "windowsModelRight",
                    "reverbModelLeft", "reverbModelRight")
PART_TYPES = (("node", "string"), ("scale", "float"), ("transformType", "string"), ("input", "string"))
BUTTONS = ("Menu", "Grip", "Touchpad", "Trigger")


def parameters_of(element):
    """{name: (type, value)} of the "parameter" children; a later one of a
    name replaces an earlier, as the engine reads them."""
    return {p.get("name", ""): (p.get("type", ""), p.get("value", "")) for p in element.findall("parameter")}


def is_float(text):
    try:
        float(text)
        return True
    except ValueError:
        return False


def check_scene_parameters(where, element, archive, problems):
    """The scene component's controller models and moving parts: every
    model text present as a string naming a file of the archive, every part
    complete and meaning something."""
    cls = element.get("class", "")
    handle = element.find("handlePrimary")
    if handle is None:
        problems.add(where, "scene %s has no <handlePrimary>: its controllers show no model" % cls)
        return
    parameters = parameters_of(handle)
    for name in MODEL_PARAMETERS + (("indicator",) if "indicator" in parameters else ()):
        kind, value = parameters.get(name, (None, ""))
        if kind is None:
            problems.add(where, "scene %s lacks the model parameter \"%s\"" % (cls, name))
        elif kind != "string" or not value:
            problems.add(where, "scene %s parameter \"%s\" is %s \"%s\"; it must be a non-empty string"
                         % (cls, name, kind or "untyped", value))
        elif archive is not None and value not in archive:
            problems.add(where, "scene %s parameter \"%s\" names \"%s\", which is not in the resource archive"
                         % (cls, name, value))
    moving = handle.find("MovingParts")
    for index, part in enumerate(moving.findall("part") if moving is not None else []):
        part_parameters = parameters_of(part)
        label = "scene %s moving part %d (%s)" % (cls, index, part_parameters.get("node", ("", "?"))[1] or "?")
        for name, kind in PART_TYPES:
            given = part_parameters.get(name)
            if given is None:
                problems.add(where, "%s has no \"%s\"; the part is left out" % (label, name))
            elif given[0] != kind or (kind == "float" and not is_float(given[1])):
                problems.add(where, "%s \"%s\" is %s \"%s\"; it must be a %s" % (label, name, given[0], given[1],
                                                                                 kind))
        transform = part_parameters.get("transformType", ("", ""))[1]
        if transform not in ("rotate", "translate"):
            problems.add(where, "%s transformType \"%s\" is neither \"rotate\" nor \"translate\"" % (label, transform))
        text = part_parameters.get("input", ("", ""))[1]
        if not (re.fullmatch(r"axis[0-9]*", text) or (text.startswith("button") and text[6:] in BUTTONS)):
            problems.add(where, "%s input \"%s\" is neither \"axis\" and an index nor \"button\" and one of %s: "
                                "the part never moves" % (label, text, ", ".join(BUTTONS)))
        axes = [a for a in ("axis", "axis_x") if a in part_parameters]
        if not axes:
            problems.add(where, "%s has neither \"axis\" nor \"axis_x\": it moves along or about nothing" % label)
        for a in ("axis", "axis_x", "axis_y"):
            if a in part_parameters:
                kind, value = part_parameters[a]
                words = value.split()
                if kind != "vec3" or len(words) != 3 or not all(is_float(w) for w in words) \
                        or not any(float(w) != 0.0 for w in words):
                    problems.add(where, "%s \"%s\" is %s \"%s\"; it must be a vec3 of three numbers, not all zero"
                                 % (label, a, kind, value))


def check_named_set(where, cls, wanted, have, why, kind, source, problems):
    if have is None:
        problems.add(where, "%s asks for %s %s, but %s cannot be read (%s)"
                     % (cls, kind, ", ".join('"%s"' % w for w in wanted), source, why))
        return
    for name in wanted:
        if name not in have:
            problems.add(where, "%s asks for the %s \"%s\", which %s lacks" % (cls, kind, name, source))


def check_panel(where, cls, path, files, problems):
    """A panel document as the GUI loader takes it: it parses, has a body,
    and every "$" colour and font style it names exists."""
    try:
        root = ElementTree.fromstring(files.read(path))
    except (ArchiveError, zlib.error, struct.error) as error:
        problems.add(where, "%s loads \"%s\", which cannot be read from the archive (%s)" % (cls, path, error))
        return
    except ElementTree.ParseError as error:
        problems.add(where, "%s loads \"%s\", which is not well-formed XML: %s" % (cls, path, error))
        return
    if root.find("body") is None:
        problems.add(where, "%s loads \"%s\", which has no <body>: the GUI loader builds nothing from it"
                     % (cls, path))
        return
    colours, fonts = set(), set()
    for element in root.iter():
        value = element.get("color", "")
        if value.startswith("$"):
            colours.add(value[1:])
        if element.get("font"):
            fonts.add(element.get("font"))
    colour_names, why = files.colours()
    check_named_set(where, "%s's panel %s" % (cls, path), sorted(colours), colour_names, why, "colour variable",
                    THEME, problems)
    style_names, why = files.fonts()
    check_named_set(where, "%s's panel %s" % (cls, path), sorted(fonts), style_names, why, "font style", FONTS,
                    problems)


def check_loads(where, cls, files, problems):
    """What component `cls` loads by name is in the archive (see LOADS)."""
    loads = LOADS.get(cls)
    if loads is None:
        return
    for path in loads.get("files", ()):
        if path not in files:
            problems.add(where, "%s loads \"%s\", which is not in the resource archive" % (cls, path))
        elif path.startswith("Menus/") and path != "Menus/CheckBoxTemplate.xml":
            check_panel(where, cls, path, files, problems)
    if loads.get("colours"):
        names, why = files.colours()
        check_named_set(where, cls, loads["colours"], names, why, "colour variable", THEME, problems)
    if loads.get("fonts"):
        names, why = files.fonts()
        check_named_set(where, cls, loads["fonts"], names, why, "font style", FONTS, problems)


def check_tool(tool, where, registered, type_ids, archive, problems, files=None):
    name = tool.get("name", "")
    components = []
    seen_types = {}
    radial_index = None
    own_indices = []
    for index, element in enumerate(tool.findall("component")):
        cls = element.get("class", "")
        mode = element.get("inputmode")
        priority = element.get("priority")
        if cls not in registered:
            problems.add(where, "component class \"%s\" is not registered" % cls)
            continue
        if mode not in ("always", "queue"):
            problems.add(where, "component %s has inputmode \"%s\"; it must be \"always\" or \"queue\""
                         % (cls, mode if mode is not None else ""))
        if priority is None or not decimal(priority):
            problems.add(where, "component %s has priority \"%s\"; it must be a decimal integer"
                         % (cls, priority if priority is not None else ""))
        kind = family(cls)
        if kind in seen_types:
            problems.add(where, "components %s and %s share one type; the later replaces the earlier"
                         % (seen_types[kind], cls))
        seen_types[kind] = cls
        type_ids.setdefault(kind, len(type_ids))
        if cls in RADIAL_MENUS and radial_index is None:
            radial_index = index
        if is_own(cls) and not is_scene(cls):
            own_indices.append((index, cls))
        if is_scene(cls):
            check_scene_parameters(where, element, archive, problems)
        if files is not None:
            check_loads(where, cls, files, problems)
        components.append({"class": cls, "always": mode != "queue",
                           "priority": int(priority) if decimal(priority) else 0, "id": type_ids[kind]})

    classes = [c["class"] for c in components]
    for cls in GENERIC:
        if cls not in classes:
            problems.add(where, "lacks the generic component %s" % cls)
    scenes = [cls for cls in classes if is_scene(cls)]
    if len(scenes) != 1:
        problems.add(where, "has %d scene components (%s); it needs exactly one"
                     % (len(scenes), ", ".join(scenes) or "none"))
    handlers = [cls for cls in classes if is_menu_handler(cls)]
    if len(handlers) > 1:
        problems.add(where, "has %d menu handlers (%s); it may have one" % (len(handlers), ", ".join(handlers)))
    radials = [cls for cls in classes if cls in RADIAL_MENUS]
    if len(radials) != 1:
        problems.add(where, "has %d radial menus; it needs exactly one of %s"
                     % (len(radials), " or ".join(RADIAL_MENUS)))
    if radial_index is not None:
        for index, cls in own_indices:
            if index < radial_index:
                problems.add(where, "%s is listed before the radial menu it fills while it is configured" % cls)
    for component in components:
        if component["class"] == "VoiceControlComponent" and not component["always"]:
            problems.add(where, "VoiceControlComponent must have inputmode \"always\": a queue component "
                                "never sees a Menu release that one before it consumed")
    check_dispatch(where, components, problems)

    if archive is not None:
        for tag, attribute, value, suffix in referenced_files(tool):
            looked = [folder + value for folder in FILE_FOLDERS[suffix]]
            if not any(path in archive for path in looked):
                problems.add(where, "%s \"%s\" of <%s> is not in the resource archive (looked for %s)"
                             % (attribute, value, tag, ", ".join(looked)))
    return name


def check_catalogue(path, registered, archive, problems, files=None):
    label = os.path.basename(path)
    try:
        root = ElementTree.parse(path).getroot()
    except ElementTree.ParseError as error:
        problems.add(label, "is not well-formed XML: %s" % error)
        return
    except OSError as error:
        problems.add(label, "cannot be read (%s)" % error.strerror)
        return
    if root.tag != "tools":
        problems.add(label, "its root element is <%s>; the catalogue's is <tools>" % root.tag)
        return
    names = {}
    orders = {}
    type_ids = {}
    for element in root:
        if element.tag not in ("tool", "premium_tool"):
            problems.add(label, "element <%s> under <tools> is neither <tool> nor <premium_tool> and is ignored"
                         % element.tag)
            continue
        name = element.get("name", "")
        where = "%s: tool \"%s\"" % (label, name)
        if not name:
            problems.add(where, "has no name")
        elif name in names:
            problems.add(where, "is named twice; the later entry replaces the earlier")
        names[name] = element
        for attribute in ("icon", "displayName", "voiceCmd"):
            if not element.get(attribute, "").strip():
                problems.add(where, "has no %s" % attribute)
        voice = element.get("voiceCmd", "")
        if voice and re.fullmatch(r"[a-z0-9]+( [a-z0-9]+)*", voice) is None:
            problems.add(where, "voiceCmd \"%s\" is not lower-case words with single spaces, as the spoken "
                                "text is cleaned to" % voice)
        description = element.find("description")
        if description is None or not description.get("text", "").strip():
            problems.add(where, "has no description text")
        order = element.get("order")
        if not decimal(order):
            problems.add(where, "order \"%s\" is not a decimal integer" % (order if order is not None else ""))
        else:
            value = int(order)
            if value in orders:
                problems.add(where, "order %d is also tool \"%s\"'s" % (value, orders[value]))
            else:
                orders[value] = name
        check_tool(element, where, registered, type_ids, archive, problems, files)
    for name in FIXED_TOOLS:
        if name not in names:
            problems.add(label, "has no tool \"%s\", which the toolchain asks for by name" % name)
    if "None" in names and decimal(names["None"].get("order")):
        lowest = int(names["None"].get("order"))
        for value, name in sorted(orders.items()):
            if value <= lowest and name != "None":
                problems.add(label, "tool \"%s\" has order %d, not above \"None\"'s %d" % (name, value, lowest))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("catalogue")
    parser.add_argument("classes")
    parser.add_argument("archive")
    parser.add_argument("--key", default="")
    parser.add_argument("--packed", action="store_true")
    args = parser.parse_args(argv)
    problems = Problems()

    try:
        with open(args.classes, encoding="utf-8") as f:
            registered = {line.strip() for line in f if line.strip()}
    except OSError as error:
        print("%s: cannot be read (%s)" % (args.classes, error.strerror))
        return 1

    key = os.environ.get("VOXMIRA_RESOURCE_ARCHIVE_KEY") or args.key
    archive = None
    archive_label = os.path.basename(args.archive)
    try:
        archive, data, state = read_archive(args.archive, key)
    except ArchiveError as error:
        problems.add(archive_label, str(error))
    except struct.error:
        problems.add(archive_label, "is cut short or damaged: a record runs past its end")

    files = None
    if archive is not None:
        def read(name):
            if name not in archive:
                raise ArchiveError("it is not in the archive")
            return entry_bytes(data, state, archive[name])
        files = ArchiveFiles(archive, read)
    check_catalogue(args.catalogue, registered, archive, problems, files)

    if archive is not None:
        if "Toolchain.xml" not in archive:
            problems.add(archive_label, "has no Toolchain.xml at its top level")
        elif args.packed:
            try:
                packed = entry_bytes(data, state, archive["Toolchain.xml"])
                with open(args.catalogue, "rb") as f:
                    if packed != f.read():
                        problems.add(archive_label, "its Toolchain.xml differs from %s: the archive is stale"
                                     % args.catalogue)
            except (ArchiveError, zlib.error, struct.error, OSError) as error:
                problems.add(archive_label, "its Toolchain.xml cannot be read back (%s)" % error)

    for line in problems.lines:
        print(line)
    return 1 if problems.lines else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
