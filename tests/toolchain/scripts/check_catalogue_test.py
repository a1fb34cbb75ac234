#!/usr/bin/python3
"""Runs check_catalogue.py on the real tool catalogue and on copies of it
with one fault each, made here by editing its text, and checks that the
real one passes and each fault is reported by name; then reads the tools'
icons back from the resource archive and checks they are icons. The
resources that components load by name are checked on the real archive's
files with one fault each (a file taken out, a panel damaged, a colour
variable or font style missing).

  check_catalogue_test.py CATALOGUE CLASSES DATA_VF KEY
"""
import os
import re
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, "check_catalogue.py")
sys.path.insert(0, HERE)
import check_catalogue  # noqa: E402


def tool_block(text, name):
    """The span of one tool element of the catalogue text."""
    start = text.index('<tool name="%s"' % name)
    return start, text.index("</tool>", start) + len("</tool>")


def in_tool(name, old, new):
    """An edit that replaces `old` by `new` once, inside tool `name` only."""
    def edit(text):
        start, end = tool_block(text, name)
        block = text[start:end]
        if old not in block:
            raise AssertionError("tool %s has no %r to edit" % (name, old))
        return text[:start] + block.replace(old, new, 1) + text[end:]
    return edit


def everywhere(old, new):
    def edit(text):
        if old not in text:
            raise AssertionError("the catalogue has no %r to edit" % old)
        return text.replace(old, new, 1)
    return edit


def component(cls, mode, priority):
    """The opening of a component element, which matches both an empty
    element and one with children (the scenes')."""
    return '<component class="%s" inputmode="%s" priority="%d"' % (cls, mode, priority)


def empty_component(cls, mode, priority):
    return component(cls, mode, priority) + "/>"


def retune(name, cls, mode, priority, new_mode, new_priority):
    """Gives component `cls` of tool `name` another input mode or priority."""
    return in_tool(name, component(cls, mode, priority), component(cls, new_mode, new_priority))


def move_before(name, moved, anchor):
    """Lists component `moved` of tool `name` just before component `anchor`."""
    def edit(text):
        start, end = tool_block(text, name)
        block = text[start:end]
        line = re.search(r'\n *<component class="%s"[^>]*/>' % moved, block).group(0)
        block = block.replace(line, "", 1)
        at = block.index('<component class="%s"' % anchor)
        at = block.rindex("\n", 0, at)
        return text[:start] + block[:at] + line + block[at:] + text[end:]
    return edit


def drop(name, cls):
    def edit(text):
        start, end = tool_block(text, name)
        block = re.sub(r'\n *<component class="%s"[^>]*/>' % cls, "", text[start:end], count=1)
        return text[:start] + block + text[end:]
    return edit


def without_handle(name):
    """Takes the controller models and moving parts out of tool `name`'s
    scene."""
    def edit(text):
        start, end = tool_block(text, name)
        block, count = re.subn(r"\n *<handlePrimary>.*?</handlePrimary>", "", text[start:end], count=1, flags=re.S)
        if count != 1:
            raise AssertionError("tool %s has no handlePrimary to remove" % name)
        return text[:start] + block + text[end:]
    return edit


# (case, the edit, the lines expected among the checker's output).
CASES = (
    ("a scene without controller models", without_handle("ToolSelector"),
     ['tool "ToolSelector": scene DefaultToolScene has no <handlePrimary>']),
    ("a controller model left out",
     in_tool("CutplaneTool", '<parameter name="reverbModelLeft" type="string" '
                             'value="models/controllers/controller_reverb_left.bdae"/>', ""),
     ['tool "CutplaneTool": scene CutPlaneToolScene lacks the model parameter "reverbModelLeft"']),
    ("a controller model the archive lacks", in_tool("CountingTool", "controller_vive.bdae", "controller_vibe.bdae"),
     ['tool "CountingTool": scene CountingToolScene parameter "viveModel" names '
      '"models/controllers/controller_vibe.bdae", which is not in the resource archive']),
    ("a controller model typed as a number",
     in_tool("DrawingTool", 'name="oculusModelLeft" type="string"', 'name="oculusModelLeft" type="int"'),
     ['tool "DrawingTool": scene DefaultToolScene parameter "oculusModelLeft" is int '
      '"models/controllers/controller_oculus_left.bdae"; it must be a non-empty string']),
    ("an empty indicator", in_tool("AutoTrackingTool", "models/controllers/controller_indicator.bdae", ""),
     ['tool "AutoTrackingTool": scene AutoTrackingToolScene parameter "indicator" is string ""']),
    ("a moving part without a scale", in_tool("CameraTool", '<parameter name="scale" type="float" value="0.35"/>', ""),
     ['tool "CameraTool": scene DefaultToolScene moving part 0 (trigger) has no "scale"; the part is left out']),
    ("a scale that is no number", in_tool("CameraTool", 'type="float" value="0.35"', 'type="float" value="wide"'),
     ['tool "CameraTool": scene DefaultToolScene moving part 0 (trigger) "scale" is float "wide"']),
    ("a part moved by an unknown button", in_tool("None", 'value="buttonGrip"', 'value="buttonFoo"'),
     ['tool "None": scene DefaultToolScene moving part 1 (grip) input "buttonFoo" is neither']),
    ("a part with an unknown transform", in_tool("DecoratorTool", 'value="rotate"', 'value="Rotate"'),
     ['tool "DecoratorTool": scene DecoratorToolScene moving part 0 (trigger) transformType "Rotate" is neither']),
    ("a part turning about a zero axis",
     in_tool("CoordinateTool", 'name="axis" type="vec3" value="-1 0 0"', 'name="axis" type="vec3" value="0 0 0"'),
     ['tool "CoordinateTool": scene CoordinateReaderScene moving part 0 (trigger) "axis" is vec3 "0 0 0"; '
      'it must be a vec3 of three numbers, not all zero']),
    ("a misspelt class", in_tool("CountingTool", 'class="CountingToolLogic"', 'class="CountingToolLogik"'),
     ['tool "CountingTool": component class "CountingToolLogik" is not registered']),
    ("two tools with one order", in_tool("CameraTool", 'order="90"', 'order="80"'),
     ['tool "CameraTool": order 80 is also tool "BlockSelectorTool"\'s']),
    ("an icon the archive lacks", in_tool("CameraTool", 'icon="tool_camera.pvr"', 'icon="tool_kamera.pvr"'),
     ['tool "CameraTool": icon "tool_kamera.pvr" of <tool> is not in the resource archive '
      '(looked for Textures/tool_kamera.pvr)']),
    ("the voice control queued last",
     retune("DrawingTool", "VoiceControlComponent", "always", 0, "queue", 0),
     ['tool "DrawingTool": VoiceControlComponent must have inputmode "always"',
      'tool "DrawingTool": a Menu press in an OpenVR head set does not reach VoiceControlComponent',
      'tool "DrawingTool": a Menu release that ends a voice recording reaches DefaultToolMenuAction too']),
    ("the voice control queued first",
     retune("DrawingTool", "VoiceControlComponent", "always", 0, "queue", 900),
     ['tool "DrawingTool": a Menu release that a component before the voice control consumes does not reach '
      'VoiceControlComponent']),
    ("an input mode in capitals", retune("CountingTool", "DefaultToolMenuAction", "queue", 400, "Queue", 400),
     ['tool "CountingTool": component DefaultToolMenuAction has inputmode "Queue"']),
    ("the menu action below the logic", retune("CountingTool", "DefaultToolMenuAction", "queue", 400, "queue", 50),
     ['tool "CountingTool": a trigger press on a menu surface reaches CountingToolLogic too']),
    ("the radial menu below the logic", retune("DecoratorTool", "RadialMenuComponent", "queue", 200, "queue", 90),
     ['tool "DecoratorTool": a trigger press while the radial menu is shown reaches DecoratorToolLogic too']),
    ("the object mover below the logic", retune("CutplaneTool", "DefaultToolObjectMover", "queue", 500, "queue", 90),
     ['tool "CutplaneTool": a trigger press on an object under the pointer reaches CutPlane too',
      'tool "CutplaneTool": a trigger release that ends a grab reaches CutPlane too']),
    ("the swipe control below the radial menu",
     retune("CameraTool", "SwipeControlComponent", "queue", 600, "queue", 150),
     ['tool "CameraTool": a touchpad release that ends an aimed teleport does not reach SwipeControlComponent']),
    ("the coordinate scene below the radial menu",
     retune("CoordinateTool", "CoordinateReaderScene", "queue", 300, "queue", 190),
     ['tool "CoordinateTool": a touchpad release with no teleport aimed does not reach CoordinateReaderScene']),
    ("the coordinate scene above the menu action",
     retune("CoordinateTool", "CoordinateReaderScene", "queue", 300, "queue", 450),
     ['tool "CoordinateTool": a trigger release on a menu surface reaches CoordinateReaderScene too']),
    ("a generic component left out", drop("CameraTool", "TeleportComponent"),
     ['tool "CameraTool": lacks the generic component TeleportComponent']),
    ("two scenes", in_tool("CountingTool", component("DefaultToolMenuAction", "queue", 400),
                           empty_component("DefaultToolScene", "queue", 300)
                           + component("DefaultToolMenuAction", "queue", 400)),
     ['tool "CountingTool": components CountingToolScene and DefaultToolScene share one type; '
      'the later replaces the earlier',
      'tool "CountingTool": has 2 scene components (CountingToolScene, DefaultToolScene); it needs exactly one']),
    ("two menu handlers", in_tool("CameraTool", empty_component("CameraToolMenuHandler", "always", 0),
                                  empty_component("CameraToolMenuHandler", "always", 0)
                                  + empty_component("CountingToolMenuHandler", "always", 0)),
     ['tool "CameraTool": has 2 menu handlers (CameraToolMenuHandler, CountingToolMenuHandler); it may have one']),
    ("no radial menu", drop("None", "RadialMenuComponent"),
     ['tool "None": has 0 radial menus; it needs exactly one of RadialMenuComponent or HexaRadialMenuComponent']),
    ("a logic configured before its radial menu", move_before("CutplaneTool", "CutPlane", "RadialMenuComponent"),
     ['tool "CutplaneTool": CutPlane is listed before the radial menu it fills while it is configured']),
    ("a priority that is no number",
     in_tool("CameraTool", 'class="MovementComponent" inputmode="queue" priority="150"',
             'class="MovementComponent" inputmode="queue" priority="high"'),
     ['tool "CameraTool": component MovementComponent has priority "high"; it must be a decimal integer']),
    ("one name for two tools", in_tool("DrawingTool", 'name="DrawingTool"', 'name="DecoratorTool"'),
     ['tool "DecoratorTool": is named twice; the later entry replaces the earlier']),
    ("no tool selector", in_tool("ToolSelector", 'name="ToolSelector"', 'name="ToolSelecter"'),
     ['has no tool "ToolSelector", which the toolchain asks for by name']),
    ("a tool ordered before None", in_tool("transformTool", 'order="10"', 'order="-5"'),
     ['tool "transformTool" has order -5, not above "None"\'s 0']),
    ("a voice command with capitals", in_tool("CameraTool", 'voiceCmd="camera tool"', 'voiceCmd="Camera tool"'),
     ['tool "CameraTool": voiceCmd "Camera tool" is not lower-case words with single spaces']),
    ("no description", in_tool("CameraTool", '<description text="', '<description note="'),
     ['tool "CameraTool": has no description text']),
    ("a misspelt tool element", everywhere("</tools>", '  <tol name="Extra"/>\n</tools>'),
     ['element <tol> under <tools> is neither <tool> nor <premium_tool> and is ignored']),
    ("broken XML", in_tool("CameraTool", "</tool>", ""),
     ["is not well-formed XML"]),
    ("files named by later attributes",
     in_tool("CameraTool", component("DefaultToolScene", "queue", 300),
             '<component class="DefaultToolScene" inputmode="queue" priority="300" '
             'model="models/OfficeChair/OfficeChair.bdae" panel="RadialMenu.xml" other="models/x/Missing.bdae" '
             'menu="NoSuchMenu.xml"'),
     ['tool "CameraTool": other "models/x/Missing.bdae" of <component> is not in the resource archive '
      '(looked for models/x/Missing.bdae)',
      'tool "CameraTool": menu "NoSuchMenu.xml" of <component> is not in the resource archive '
      '(looked for Menus/NoSuchMenu.xml, NoSuchMenu.xml)']),
)


class Failures:
    def __init__(self):
        self.lines = []

    def fail(self, text):
        self.lines.append(text)
        print("FAIL " + text)


def run(catalogue, classes, archive, key, *extra):
    result = subprocess.run([sys.executable, CHECKER, catalogue, classes, archive, "--key", key, *extra],
                            capture_output=True, text=True)
    return result.returncode, result.stdout.splitlines(), result.stderr


def check_lines_name_a_file(case, lines, failures):
    for line in lines:
        if not re.match(r"(Toolchain\.xml|data\.vf): \S", line):
            failures.fail("%s: line does not start with the file it is about: %r" % (case, line))


def check_real(catalogue, classes, archive, key, failures):
    code, lines, error = run(catalogue, classes, archive, key, "--packed")
    if code != 0 or lines or error:
        failures.fail("the real catalogue: exit %d, output %r, errors %r" % (code, lines, error))


def check_cases(text, classes, archive, key, folder, failures):
    for case, edit, expected in CASES:
        path = os.path.join(folder, "Toolchain.xml")
        with open(path, "w", encoding="utf-8") as f:
            f.write(edit(text))
        code, lines, error = run(path, classes, archive, key)
        if code != 1:
            failures.fail("%s: exit %d, expected 1 (output %r, errors %r)" % (case, code, lines, error))
        for want in expected:
            if not any(want in line for line in lines):
                failures.fail("%s: no line holds %r; output: %r" % (case, want, lines))
        check_lines_name_a_file(case, lines, failures)


def check_archive_faults(catalogue, text, classes, archive, key, folder, failures):
    # A catalogue edited after the archive was packed.
    path = os.path.join(folder, "Toolchain.xml")
    with open(path, "w", encoding="utf-8") as f:
        f.write(text.replace("Takes photos", "Takes snapshots", 1))
    code, lines, _ = run(path, classes, archive, key, "--packed")
    if code != 1 or not any("data.vf: its Toolchain.xml differs from" in line and "stale" in line for line in lines):
        failures.fail("a stale archive: exit %d, output %r" % (code, lines))
    # The wrong key unscrambles no name: nothing is found.
    code, lines, _ = run(catalogue, classes, archive, key + "x")
    if code != 1 or "data.vf: has no Toolchain.xml at its top level" not in lines:
        failures.fail("the wrong archive key: exit %d, output %r" % (code, lines))
    # An archive cut short loses its end record.
    cut = os.path.join(folder, "cut.vf")
    with open(archive, "rb") as f, open(cut, "wb") as out:
        out.write(f.read()[:-30])
    code, lines, _ = run(catalogue, classes, cut, key)
    if code != 1 or "cut.vf: has no end record: not a resource archive" not in lines:
        failures.fail("an archive cut short: exit %d, output %r" % (code, lines))
    # No archive at all.
    missing = os.path.join(folder, "data.vf")
    code, lines, _ = run(catalogue, classes, missing, key)
    if code != 1 or not any(line.startswith("data.vf: cannot be read") for line in lines):
        failures.fail("a missing archive: exit %d, output %r" % (code, lines))


def check_class_list(classes, failures):
    with open(classes, encoding="utf-8") as f:
        names = [line.strip() for line in f if line.strip()]
    if len(set(names)) != len(names):
        failures.fail("the class list names a class twice")
    if names[:1] != ["DefaultToolScene"] or names[-1:] != ["AutoTrackingToolScene"] or len(names) != 85:
        failures.fail("the class list is not the registry's 85 classes from DefaultToolScene to "
                      "AutoTrackingToolScene: %d names, %r ... %r" % (len(names), names[:1], names[-1:]))


def check_icons(catalogue, archive, key, failures):
    """Each tool's icon, read back from the archive, is a 128 x 128 RGBA8
    texture: white, transparent at its corners, with a shape that covers a
    fair part of it but not all."""
    entries, data, state = check_catalogue.read_archive(archive, key)
    for tool in ElementTree.parse(catalogue).getroot():
        icon = tool.get("icon")
        entry = entries.get("Textures/" + icon)
        if entry is None:
            failures.fail("icon %s is not in the archive" % icon)
            continue
        pvr = check_catalogue.entry_bytes(data, state, entry)
        fields = struct.unpack_from("<13I", pvr, 0)
        if fields[0] != 0x03525650 or fields[2:4] != (0x61626772, 0x08080808):
            failures.fail("icon %s is not an RGBA8 PVR texture" % icon)
            continue
        height, width, faces, meta = fields[6], fields[7], fields[10], fields[12]
        texels = pvr[52 + meta:]
        if (width, height, faces) != (128, 128, 1) or len(texels) != 128 * 128 * 4:
            failures.fail("icon %s is %d x %d with %d faces and %d texel bytes" % (icon, width, height, faces,
                                                                                 len(texels)))
            continue
        alpha = texels[3::4]
        if any(texels[i] != 255 for i in range(len(texels)) if i % 4 != 3):
            failures.fail("icon %s is not white" % icon)
        corners = [alpha[0], alpha[127], alpha[127 * 128], alpha[128 * 128 - 1]]
        if any(corners):
            failures.fail("icon %s is not transparent at its corners: %r" % (icon, corners))
        cover = sum(alpha) / (255.0 * len(alpha))
        if not 0.08 <= cover <= 0.6:
            failures.fail("icon %s covers %.2f of its square" % (icon, cover))


def without_colour(name):
    def edit(files):
        theme = files[check_catalogue.THEME].decode("utf-8")
        line = re.search(r'\n *<color name="%s" [^>]*/>' % name, theme).group(0)
        files[check_catalogue.THEME] = theme.replace(line, "", 1).encode("utf-8")
    return edit


def without_style(name):
    def edit(files):
        fonts = files[check_catalogue.FONTS].decode("utf-8")
        block = re.search(r'\n *<style name="%s">.*?</style>' % name, fonts, flags=re.S).group(0)
        files[check_catalogue.FONTS] = fonts.replace(block, "", 1).encode("utf-8")
    return edit


def removed(name):
    def edit(files):
        del files[name]
    return edit


def panel_edit(name, *pairs):
    """Replaces each (old, new) of `pairs` once in file `name`."""
    def edit(files):
        text = files[name].decode("utf-8")
        for old, new in pairs:
            if old not in text:
                raise AssertionError("%s has no %r to edit" % (name, old))
            text = text.replace(old, new, 1)
        files[name] = text.encode("utf-8")
    return edit


COUNTING_PANEL = "Menus/CountingToolMenu.xml"
COORDINATE_PANEL = "Menus/CoordinateToolMenu.xml"
CUTPLANE_PANEL = "Menus/CutPlaneToolMenu.xml"
CUTPLANE_ITEM = "Menus/CutPlaneItemTemplate.xml"

# (case, the edit of the archive's files, the lines expected).
LOAD_CASES = (
    ("a counting icon left out", removed("Textures/checkMarkCyan.pvr"),
     ['tool "CountingTool": CountingToolLogic loads "Textures/checkMarkCyan.pvr", which is not in the resource '
      'archive']),
    ("the counting panel left out", removed(COUNTING_PANEL),
     ['tool "CountingTool": CountingToolMenuHandler loads "Menus/CountingToolMenu.xml", which is not in the '
      'resource archive']),
    ("the coordinate panel left out", removed(COORDINATE_PANEL),
     ['tool "CoordinateTool": CoordinateToolMenuHandler loads "Menus/CoordinateToolMenu.xml", which is not in '
      'the resource archive']),
    ("the radio buttons' option template left out", removed("Menus/CheckBoxTemplate.xml"),
     ['CountingToolMenuHandler loads "Menus/CheckBoxTemplate.xml", which is not in the resource archive']),
    ("the tablet screen's program left out", removed("shaders/TabletScreenShader.fs"),
     ['tool "CountingTool": CountingToolScene loads "shaders/TabletScreenShader.fs"',
      'tool "CoordinateTool": CoordinateReaderScene loads "shaders/TabletScreenShader.fs"']),
    ("a panel cut short", panel_edit(COUNTING_PANEL, ("</CountingToolMenu>", "")),
     ['CountingToolMenuHandler loads "Menus/CountingToolMenu.xml", which is not well-formed XML']),
    ("a panel without a body",
     panel_edit(COORDINATE_PANEL, ('<body name="CoordinateToolMenu"', '<bodi name="CoordinateToolMenu"'),
                ("</body>", "</bodi>")),
     ['CoordinateToolMenuHandler loads "Menus/CoordinateToolMenu.xml", which has no <body>']),
    ("a panel colour the theme lacks", panel_edit(COUNTING_PANEL, ('color="$Warning"', 'color="$Warnung"')),
     ['tool "CountingTool": CountingToolMenuHandler\'s panel Menus/CountingToolMenu.xml asks for the colour '
      'variable "Warnung", which Menus/_ColorVariables.xml lacks']),
    ("a panel font style fonts.xml lacks", panel_edit(COORDINATE_PANEL, ('font="Heading2"', 'font="Heading9"')),
     ['CoordinateToolMenuHandler\'s panel Menus/CoordinateToolMenu.xml asks for the font style "Heading9", '
      'which fonts/fonts.xml lacks']),
    ("the tab colour the theme lacks", without_colour("FaintBackground"),
     ['tool "CountingTool": CountingToolMenuHandler asks for the colour variable "FaintBackground", which '
      'Menus/_ColorVariables.xml lacks']),
    ("the radio buttons' default colour the theme lacks", without_colour("AccentDark"),
     ['CountingToolMenuHandler asks for the colour variable "AccentDark"']),
    ("the tablet style fonts.xml lacks", without_style("Regular"),
     ['tool "CountingTool": CountingToolScene asks for the font style "Regular", which fonts/fonts.xml lacks']),
    ("the cut plane's blades left out", removed("Textures/CutplaneBlades.pvr"),
     ['tool "CutplaneTool": CutPlane loads "Textures/CutplaneBlades.pvr", which is not in the resource archive']),
    ("a cut plane radial icon left out", removed("Textures/Cutplane_SlabOFF.pvr"),
     ['tool "CutplaneTool": CutPlane loads "Textures/Cutplane_SlabOFF.pvr", which is not in the resource archive']),
    ("the cut plane panel left out", removed(CUTPLANE_PANEL),
     ['tool "CutplaneTool": CutPlaneToolMenuHandler loads "Menus/CutPlaneToolMenu.xml", which is not in the '
      'resource archive']),
    ("the list item of cuts left out", removed(CUTPLANE_ITEM),
     ['tool "CutplaneTool": CutPlaneToolMenuHandler loads "Menus/CutPlaneItemTemplate.xml", which is not in the '
      'resource archive']),
    ("the list item of cuts without a body",
     panel_edit(CUTPLANE_ITEM, ('<body name="CutPlaneItemTemplate"', '<bodi name="CutPlaneItemTemplate"'),
                ("</body>", "</bodi>")),
     ['tool "CutplaneTool": CutPlaneToolMenuHandler loads "Menus/CutPlaneItemTemplate.xml", which has no <body>']),
    ("a cut plane panel colour the theme lacks",
     panel_edit(CUTPLANE_PANEL, ('color="$AccentBrightSolid"', 'color="$AccentBright"')),
     ['tool "CutplaneTool": CutPlaneToolMenuHandler\'s panel Menus/CutPlaneToolMenu.xml asks for the colour '
      'variable "AccentBright", which Menus/_ColorVariables.xml lacks']),
    ("the inactive tab's colour the theme lacks", without_colour("Transparent"),
     ['tool "CutplaneTool": CutPlaneToolMenuHandler asks for the colour variable "Transparent", which '
      'Menus/_ColorVariables.xml lacks']),
    ("the slice label's style fonts.xml lacks", without_style("ScaleBar"),
     ['tool "CutplaneTool": CutPlane asks for the font style "ScaleBar", which fonts/fonts.xml lacks']),
    ("a damaged theme", panel_edit(check_catalogue.THEME, ("</colors>", "")),
     ['CountingToolMenuHandler asks for colour variable "Background", "Transparent", "FaintBackground", '
      '"Accent", "InactiveLightGray", "AccentDark", but Menus/_ColorVariables.xml cannot be read']),
)


def check_loads(catalogue, classes, archive, key, failures):
    """The checker's load checks on the real archive's files, then on
    copies of them with one fault each."""
    entries, data, state = check_catalogue.read_archive(archive, key)
    names = {check_catalogue.THEME, check_catalogue.FONTS}
    for loads in check_catalogue.LOADS.values():
        names.update(loads.get("files", ()))
    real = {name: check_catalogue.entry_bytes(data, state, entries[name]) for name in names if name in entries}
    with open(classes, encoding="utf-8") as f:
        registered = {line.strip() for line in f if line.strip()}

    def problems_with(files):
        def read(name):
            if name not in files:
                raise check_catalogue.ArchiveError("it is not in the archive")
            return files[name]
        # Names of the archive's other entries stay, so only the edit differs.
        listing = {name: None for name in entries if name not in real}
        listing.update({name: None for name in files})
        problems = check_catalogue.Problems()
        check_catalogue.check_catalogue(catalogue, registered, listing, problems,
                                        check_catalogue.ArchiveFiles(listing, read))
        return problems.lines

    lines = problems_with(dict(real))
    if lines:
        failures.fail("the real archive's loaded resources: %r" % lines)
    for case, edit, expected in LOAD_CASES:
        files = dict(real)
        edit(files)
        lines = problems_with(files)
        if not lines:
            failures.fail("%s: no problem reported" % case)
        for want in expected:
            if not any(want in line for line in lines):
                failures.fail("%s: no line holds %r; output: %r" % (case, want, lines))
        check_lines_name_a_file(case, lines, failures)


def main(argv):
    if len(argv) != 4:
        sys.exit(__doc__)
    catalogue, classes, archive, key = argv
    with open(catalogue, encoding="utf-8") as f:
        text = f.read()
    failures = Failures()
    check_real(catalogue, classes, archive, key, failures)
    check_class_list(classes, failures)
    with tempfile.TemporaryDirectory() as folder:
        check_cases(text, classes, archive, key, folder, failures)
        check_archive_faults(catalogue, text, classes, archive, key, folder, failures)
    check_icons(catalogue, archive, key, failures)
    check_loads(catalogue, classes, archive, key, failures)
    print("%d faulty inputs tried, %d problems found with the checker or the icons"
          % (len(CASES) + 4 + len(LOAD_CASES), len(failures.lines)))
    return 1 if failures.lines else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
