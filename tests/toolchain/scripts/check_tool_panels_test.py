#!/usr/bin/python3
"""Runs check_tool_panels.py on the shipped panels and on copies of the
panel folder and the default settings with one fault each, made here by
editing the text, and checks that the shipped panels pass and each fault is
reported by name.

  check_tool_panels_test.py MENUS_DIR FONTS_XML DEFAULTS_XML
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, "check_tool_panels.py")

COUNTING = "CountingToolMenu.xml"
CUTPLANE = "CutPlaneToolMenu.xml"
CUTPLANE_ITEM = "CutPlaneItemTemplate.xml"
COORDINATE = "CoordinateToolMenu.xml"
DECORATOR = "DecoratorToolMenu.xml"
DRAWING = "DrawingToolMenu.xml"
MESH_SELECTOR = "MeshSelectorToolMenu.xml"
MESH_SELECTOR_ITEM = "MeshSelectorItemTemplate.xml"
MULTIPLAYER = "MultiplayerToolMenu.xml"
MULTIPLAYER_ITEM = "MultiplayerUserItemTemplate.xml"
THEME = "_ColorVariables.xml"
# Edits are made in the copy of the panel folder; the copy of the default
# settings lies beside it.
DEFAULTS = os.path.join("..", "DefaultVarConfig.xml")


def replace(file, old, new):
    def edit(folder):
        path = os.path.join(folder, file)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        if old not in text:
            raise AssertionError("%s has no %r to edit" % (file, old))
        with open(path, "w", encoding="utf-8") as f:
            f.write(text.replace(old, new, 1))
    return edit


def replace_each(file, *pairs):
    edits = [replace(file, old, new) for old, new in pairs]

    def edit(folder):
        for each in edits:
            each(folder)
    return edit


def in_element(file, name, old, new):
    """Replaces `old` by `new` once inside the opening tag and position of
    element `name`."""
    def edit(folder):
        path = os.path.join(folder, file)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        start = text.index('<element name="%s"' % name)
        end = text.index("/>", text.index("<position", start)) + 2
        block = text[start:end]
        if old not in block:
            raise AssertionError("element %s has no %r to edit" % (name, old))
        with open(path, "w", encoding="utf-8") as f:
            f.write(text[:start] + block.replace(old, new, 1) + text[end:])
    return edit


def removed(file):
    def edit(folder):
        os.remove(os.path.join(folder, file))
    return edit


def move_into(file, name, container):
    """Takes element `name` (with its children) out of its place and puts it
    first into element `container`."""
    def edit(folder):
        path = os.path.join(folder, file)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        match = re.search(r'\n( *)<element name="%s".*?\n\1</element>' % name, text, flags=re.S)
        text = text[:match.start()] + text[match.end():]
        at = text.index("\n", text.index("<position", text.index('<element name="%s"' % container)))
        with open(path, "w", encoding="utf-8") as f:
            f.write(text[:at] + match.group(0) + text[at:])
    return edit


# (case, the edit, the lines expected among the checker's output).
CASES = (
    ("an element renamed", in_element(COUNTING, "kernel_value", 'name="kernel_value"', 'name="kernelValue"'),
     ['CountingToolMenu.xml: has no element "kernel_value"; the handler finds it by name']),
    ("a check box sending another action",
     in_element(COUNTING, "show_outsideROI_checkbox", 'action="show_outsideROI"', 'action="show_outside_roi"'),
     ['CountingToolMenu.xml: element "show_outsideROI_checkbox" sends "show_outside_roi"; its rule acts on '
      '"show_outsideROI"',
      'CountingToolMenu.xml: element "show_outsideROI_checkbox" sends "show_outside_roi", which no rule of the '
      'handler acts on']),
    ("the setup button sending its own name",
     in_element(COUNTING, "calculate_subregions", 'action="setup_proofread"', 'action="calculate_subregions"'),
     ['element "calculate_subregions" sends "calculate_subregions"; its rule acts on "setup_proofread"']),
    ("a seek bar of another class",
     in_element(COUNTING, "auto_count_kernel_slider", 'class="SeekBar"', 'class="Slider"'),
     ['element "auto_count_kernel_slider" is a "Slider"; the handler takes it for a SeekBar']),
    ("a button without its action", in_element(COUNTING, "run_tiled", ' action="run_tiled"', ""),
     ['element "run_tiled" sends nothing; its rule acts on "run_tiled"']),
    ("a proofreading button in the Manual tab", move_into(COUNTING, "start_proofread", "manualTabContent"),
     ['element "start_proofread" lies outside "proofreadTabContent": it is not shown with the Proofread tab']),
    ("a tab button inside a tab content", move_into(COUNTING, "automatedTab", "automatedTabContent"),
     ['element "automatedTab" lies in "automatedTabContent", which is hidden with its tab']),
    ("two elements of one name",
     in_element(COUNTING, "ProofreadRegionsTitle", 'name="ProofreadRegionsTitle"', 'name="region_count_Label"'),
     ['has 2 elements named "region_count_Label"; the handler finds only the first']),
    ("a tab title written bold",
     in_element(COUNTING, "ManualLabel", 'text="Manual"', 'text="&lt;b&gt;Manual&lt;/b&gt;"'),
     ['tab title "ManualLabel" reads "<b>Manual</b>"; its plain title is "Manual"']),
    ("two check boxes on each other",
     in_element(COUNTING, "show_outsideROI_checkbox", 'top.pt="432"', 'top.pt="392"'),
     ['on ToolmenuRight.xml with the Manual tab: controls "show_counting_points_checkbox" and '
      '"show_outsideROI_checkbox" overlap; a press over both sends two actions',
      'on ToolmenuLeft.xml with the Manual tab: controls "show_counting_points_checkbox" and '
      '"show_outsideROI_checkbox" overlap']),
    ("colour options too close for their rows",
     in_element(COUNTING, "count_color_radio_button", 'height.pt="208"', 'height.pt="120"'),
     ['with the Manual tab: controls "count_color_radio_button option Red" and '
      '"count_color_radio_button option Orange" overlap']),
    ("a channel row too narrow for four channels",
     in_element(COUNTING, "auto_channel_radio_button", 'right.pt="24"', 'right.pt="560"'),
     ['with the Automated tab: the text "Ch. 1" of "CheckBoxLabel" runs over control '
      '"auto_channel_radio_button option Ch. 2"']),
    ("a button too narrow for its text", in_element(COUNTING, "delete_all_points", 'width.pt="300"', 'width.pt="120"'),
     ['with the Automated tab: the text "Delete All Points" of "DeleteAllLabel" runs out of "delete_all_points"']),
    ("a tab too narrow for its bold title", in_element(COUNTING, "automatedTab", 'width.rel="30.6"', 'width.rel="19"'),
     ['the text "<b>Automated</b>" of "AutomatedLabel" runs out of "automatedTab"']),
    ("a value over its slider", in_element(COUNTING, "kernel_value", 'right.pt="24" width.pt="100"',
                                           'left.pt="300" width.pt="100"'),
     ['with the Automated tab: the text "60" of "kernel_value" runs over control "auto_count_kernel_slider"']),
    ("a value over its title", in_element(COUNTING, "proofread_stride_value", 'left.pt="240"', 'left.pt="100"'),
     ['with the Proofread tab: the texts "Coverage (%)" of "ProofreadCoverageTitle" and "100.00" of '
      '"proofread_stride_value" overlap']),
    ("a button beyond the panel's edge", in_element(COUNTING, "resume_session", 'right.pt="24"', 'right.pt="-80"'),
     ['on ToolmenuRight.xml with the Proofread tab: control "resume_session" reaches outside the panel']),
    ("a text beyond the panel's edge",
     in_element(COORDINATE, "CoordinateTrigger1", 'text="Places the project\'s crosshair at the tip."',
                'text="Places the project\'s crosshair at the tip of the pointer, always."'),
     ['CoordinateToolMenu.xml: on ToolmenuRight.xml: the text "Places the project\'s crosshair at the tip of the '
      'pointer, always." of "CoordinateTrigger1" runs out of "CoordinateCard"']),
    ("a colour the theme lacks", replace(COUNTING, 'color="$Warning"', 'color="$Warnung"'),
     ['CountingToolMenu.xml: element "delete_all_points" names the colour variable "Warnung", which the theme '
      'lacks']),
    ("the tabs' colour taken out of the theme",
     replace(THEME, '  <color name="FaintBackground" value="34, 38, 48, 200"/>\n', ""),
     ['CountingToolMenu.xml: element "manualTab" names the colour variable "FaintBackground", which the theme '
      'lacks']),
    ("a literal colour", replace(COORDINATE, 'color="$Background"', 'color="20, 22, 28, 235"'),
     ['CoordinateToolMenu.xml: element "CoordinateCard" has the literal colour color="20, 22, 28, 235"']),
    ("a font style fonts.xml lacks", replace(COUNTING, 'font="Medium"', 'font="Mediun"'),
     ['names the font style "Mediun", which fonts.xml lacks']),
    ("a control on the coordinate panel",
     replace(COORDINATE, '<element name="CoordinateCard" class="Static">',
             '<element name="CoordinateCard" class="Static" action="coordinate_help">'),
     ['CoordinateToolMenu.xml: element "CoordinateCard" sends "coordinate_help"; the coordinate tool\'s handler '
      'ignores every action']),
    ("the coordinate panel without its title", replace(COORDINATE, 'text="Coordinate Tool"', 'text="Coordinates"'),
     ['CoordinateToolMenu.xml: has no label reading "Coordinate Tool"']),
    ("a panel cut short", replace(COUNTING, "</CountingToolMenu>", ""),
     ["CountingToolMenu.xml: is not well-formed XML"]),
    ("a panel without a body",
     replace_each(COORDINATE, ('<body name="CoordinateToolMenu"', '<bodi name="CoordinateToolMenu"'),
                  ("</body>", "</bodi>")),
     ["CoordinateToolMenu.xml: has no <body>: the GUI loader builds nothing from it"]),

    # The cut plane panel and its list item.
    ("a cut plane label renamed",
     in_element(CUTPLANE, "slab_width_value", 'name="slab_width_value"', 'name="slabWidthValue"'),
     ['CutPlaneToolMenu.xml: has no element "slab_width_value"; the handler finds it by name']),
    ("the patch check box sending its own name",
     in_element(CUTPLANE, "show_patch_checkbox", 'action="data_patch"', 'action="show_patch"'),
     ['CutPlaneToolMenu.xml: element "show_patch_checkbox" sends "show_patch"; its rule acts on "data_patch"',
      'CutPlaneToolMenu.xml: element "show_patch_checkbox" sends "show_patch", which no rule of the handler acts on']),
    ("the slab width a slider, which the handler cannot give its range",
     in_element(CUTPLANE, "slab_width_slider", 'class="SeekBar"', 'class="Slider"'),
     ['element "slab_width_slider" is a "Slider"; the handler takes it for a SeekBar']),
    ("the list a plain element", in_element(CUTPLANE, "cut_list_container", 'class="ScrollWindow"', 'class="Static"'),
     ['element "cut_list_container" is a "Static"; the handler takes it for a ScrollWindow']),
    ("show-all on the Settings tab", move_into(CUTPLANE, "show_all_checkbox", "settingsTabContent"),
     ['CutPlaneToolMenu.xml: element "show_all_checkbox" lies outside "cutsTabContent": it is not shown with the '
      'Cuts tab']),
    ("a cut plane tab title written bold",
     in_element(CUTPLANE, "SettingsLabel", 'text="Settings"', 'text="&lt;b&gt;Settings&lt;/b&gt;"'),
     ['tab title "SettingsLabel" reads "<b>Settings</b>"; its plain title is "Settings"']),
    ("a slider without its upper end", in_element(CUTPLANE, "patch_size_slider", ' max="0.5"', ""),
     ['CutPlaneToolMenu.xml: slider "patch_size_slider" has the range "0.05" to ""; a slider takes its range from '
      '"min" and "max"']),
    ("a patch larger than the project", in_element(CUTPLANE, "patch_size_slider", 'max="0.5"', 'max="2"'),
     ['slider "patch_size_slider" runs from 0.05 to 2; its value is a fraction of the project\'s largest extent, '
      'above 0 and at most 1']),
    ("an angle range without the default", in_element(CUTPLANE, "cutplane_angle_offset_slider", 'min="-90"',
                                                      'min="10"'),
     ['slider "cutplane_angle_offset_slider" runs from 10 to 90, which leaves out the default 0 of '
      '"cutplaneAngleOffset"']),
    ("a default patch size outside the range",
     replace(DEFAULTS, '<float name="slicePatchSizeL" value="0.250000" />',
             '<float name="slicePatchSizeL" value="0.750000" />'),
     ['CutPlaneToolMenu.xml: slider "patch_size_slider" runs from 0.05 to 0.5, which leaves out the default 0.75 '
      'of "slicePatchSizeL"']),
    ("the angle setting taken out of the defaults",
     replace(DEFAULTS, '<float name="cutplaneAngleOffset" value="0.000000" />', ""),
     ['slider "cutplane_angle_offset_slider" stands for the setting "cutplaneAngleOffset", which the default '
      'settings lack']),
    ("a slider's handle placed by its top first",
     in_element(CUTPLANE, "PatchSizeHandle", 'left.abs="0" top.pt="-8"', 'top.pt="-8" left.abs="0"'),
     ['CutPlaneToolMenu.xml: slider "patch_size_slider" has no handle']),
    ("the slab width's value over its bar", in_element(CUTPLANE, "slab_width_value", 'top.pt="184"', 'top.pt="234"'),
     ['CutPlaneToolMenu.xml: on ToolmenuRight.xml with the Settings tab: the text "99999.99 \u00b5m" of '
      '"slab_width_value" runs over control "slab_width_slider"']),
    ("the list over the show-all check box", in_element(CUTPLANE, "cut_list_container", 'top.pt="124"', 'top.pt="40"'),
     ['on ToolmenuLeft.xml with the Cuts tab: controls "show_all_checkbox" and "cut_list_container" overlap']),
    ("a check box on another's label", in_element(CUTPLANE, "cutSWC", 'left.pt="360"', 'left.pt="200"'),
     ['with the Settings tab: the text "Surface meshes" of "CutMeshLabel" runs over control "cutSWC"']),
    ("the delete button sending another action",
     in_element(CUTPLANE_ITEM, "delete_item", 'action="delete_cut_item"', 'action="delete_cut"'),
     ['CutPlaneItemTemplate.xml: element "delete_item" sends "delete_cut"; its rule acts on "delete_cut_item"']),
    ("an item with a top of its own",
     replace(CUTPLANE_ITEM, '<body name="CutPlaneItemTemplate" class="Static">',
             '<body name="CutPlaneItemTemplate" class="Static">\n    <position top.pt="0"/>'),
     ['CutPlaneItemTemplate.xml: its body has a top of its own (top.pt)',
      'with the Cuts tab: controls "item_root of item 0" and "item_root of item 1" overlap']),
    ("the delete button inside the select button", move_into(CUTPLANE_ITEM, "delete_item", "item_root"),
     ['CutPlaneToolMenu.xml: on ToolmenuRight.xml with the Cuts tab: controls "item_root of item 3" and '
      '"delete_item of item 3" overlap; a press over both sends two actions']),
    ("an item taller than its slot", in_element(CUTPLANE_ITEM, "item_root", 'height.pt="80"', 'height.pt="120"'),
     ['with the Cuts tab: controls "item_root of item 0" and "item_root of item 1" overlap']),
    ("the delete button under the scroll bar", in_element(CUTPLANE_ITEM, "delete_item", 'right.pt="76"',
                                                          'right.pt="20"'),
     ['with the Cuts tab: control "delete_item of item 0" reaches into the scroll bar of "cut_list_container"']),
    ("a swatch without its quad",
     replace(CUTPLANE_ITEM, '<proxy shader="guiPanel" color="$White" radius="6"/>', ""),
     ['CutPlaneItemTemplate.xml: element "item_color" has no proxy']),
    ("an item colour the theme lacks", replace(CUTPLANE_ITEM, 'color="$Warning"', 'color="$Warnung"'),
     ['CutPlaneItemTemplate.xml: element "delete_item" names the colour variable "Warnung", which the theme lacks']),
    ("an item cut short", replace(CUTPLANE_ITEM, "</CutPlaneItemTemplate>", ""),
     ["CutPlaneItemTemplate.xml: is not well-formed XML"]),

    # The decorator and drawing panels.
    ("the decorator's colour group renamed",
     in_element(DECORATOR, "decorator_color_radio_button", 'name="decorator_color_radio_button"',
                'name="decorator_colour_radio_button"'),
     ['DecoratorToolMenu.xml: has no element "decorator_color_radio_button"; the handler finds it by name']),
    ("the kind group sending another action",
     in_element(DECORATOR, "decorator_mode_radio_button", 'action="select_decorator_mode"',
                'action="select_decorator_kind"'),
     ['DecoratorToolMenu.xml: element "decorator_mode_radio_button" sends "select_decorator_kind"; its rule acts on '
      '"select_decorator_mode"',
      'DecoratorToolMenu.xml: element "decorator_mode_radio_button" sends "select_decorator_kind", which no rule of '
      'the handler acts on']),
    ("the drawing colours sending the decorator's action",
     in_element(DRAWING, "count_color_radio_button", 'action="select_count_color"', 'action="select_decorator_color"'),
     ['DrawingToolMenu.xml: element "count_color_radio_button" sends "select_decorator_color"; its rule acts on '
      '"select_count_color"',
      'DrawingToolMenu.xml: element "count_color_radio_button" sends "select_decorator_color", which no rule of the '
      'handler acts on']),
    ("the brushes a check box", in_element(DRAWING, "brush_radio_button", 'class="RadioButton"', 'class="CheckBox"'),
     ['DrawingToolMenu.xml: element "brush_radio_button" is a "CheckBox"; the handler takes it for a RadioButton']),
    ("two elements named as the brushes",
     in_element(DRAWING, "DrawingBrushTitle", 'name="DrawingBrushTitle"', 'name="brush_radio_button"'),
     ['DrawingToolMenu.xml: has 2 elements named "brush_radio_button"; the handler finds only the first']),
    ("no button clearing the boxes",
     in_element(DECORATOR, "clear_boxes_button", ' action="boxes_clear"', ""),
     ['DecoratorToolMenu.xml: has no Button sending "boxes_clear": the handler acts on it, but nothing on the panel '
      'asks for it']),
    ("both buttons clearing the boxes",
     in_element(DECORATOR, "clear_arrows_button", 'action="arrows_clear"', 'action="boxes_clear"'),
     ['DecoratorToolMenu.xml: has no Button sending "arrows_clear"',
      'DecoratorToolMenu.xml: has 2 elements sending "boxes_clear" ("clear_arrows_button", "clear_boxes_button")']),
    ("the arrows' button a plain element",
     in_element(DECORATOR, "clear_arrows_button", 'class="Button"', 'class="Static"'),
     ['DecoratorToolMenu.xml: element "clear_arrows_button" sends "arrows_clear" as a "Static"; it must be a Button']),
    ("the clearing buttons' labels swapped",
     replace_each(DECORATOR, ('text="Clear Arrows"', 'text="Clear Boxes_"'),
                  ('text="Clear Boxes"', 'text="Clear Arrows"'), ('text="Clear Boxes_"', 'text="Clear Boxes"')),
     ['DecoratorToolMenu.xml: button "clear_arrows_button" (sending "arrows_clear") reads "Clear Boxes"; its label '
      'must say in words that it acts on the arrows',
      'DecoratorToolMenu.xml: button "clear_boxes_button" (sending "boxes_clear") reads "Clear Arrows"; its label '
      'must say in words that it acts on the boxes']),
    ("a button reading its action's name", replace(DECORATOR, 'text="Clear Arrows"', 'text="arrows_clear"'),
     ['button "clear_arrows_button" (sending "arrows_clear") reads "arrows_clear"; its label must say in words']),
    ("a button without a text", replace(DECORATOR, 'text="Clear Boxes"', 'text=""'),
     ['DecoratorToolMenu.xml: button "clear_boxes_button" (sending "boxes_clear") has no label with a text']),
    ("a clearing button too narrow for its text",
     in_element(DECORATOR, "clear_boxes_button", 'width.pt="300"', 'width.pt="120"'),
     ['DecoratorToolMenu.xml: on ToolmenuRight.xml: the text "Clear Boxes" of "ClearBoxesLabel" runs out of '
      '"clear_boxes_button"']),
    ("the kinds over the colours",
     in_element(DECORATOR, "decorator_mode_radio_button", 'top.pt="480"', 'top.pt="300"'),
     ['DecoratorToolMenu.xml: on ToolmenuLeft.xml: controls "decorator_color_radio_button option Yellow" and '
      '"decorator_mode_radio_button option Arrow" overlap']),
    ("the brushes too narrow for two in a row", in_element(DRAWING, "brush_radio_button", 'right.pt="24"',
                                                          'right.pt="560"'),
     ['DrawingToolMenu.xml: on ToolmenuRight.xml: the text "Plane" of "CheckBoxLabel" runs over control '
      '"brush_radio_button option Cube"']),
    ("the brushes without their title", replace(DRAWING, 'text="Brush"', 'text=""'),
     ['DrawingToolMenu.xml: on ToolmenuRight.xml: radio group "brush_radio_button" has no title above it',
      'DrawingToolMenu.xml: on ToolmenuLeft.xml: radio group "brush_radio_button" has no title above it']),
    ("the kinds' title below them",
     in_element(DECORATOR, "DecoratorModeTitle", 'top.pt="436"', 'top.pt="520"'),
     ['DecoratorToolMenu.xml: on ToolmenuLeft.xml: radio group "decorator_mode_radio_button" has no title above '
      'it']),
    ("a card too short for its hints", in_element(DRAWING, "DrawingCard", 'height.pt="776"', 'height.pt="600"'),
     ['DrawingToolMenu.xml: on ToolmenuRight.xml: the text "Hold the grip and the trigger to erase the strokes you '
      'touch." of "DrawingHint2" runs out of "DrawingCard"']),
    ("a decorator hint over the clearing buttons",
     in_element(DECORATOR, "DecoratorClearHint", 'top.pt="704"', 'top.pt="650"'),
     ['DecoratorToolMenu.xml: on ToolmenuRight.xml: the text "Each asks before it deletes anything from the '
      'project." of "DecoratorClearHint" runs over control "clear_arrows_button"']),
    ("the decorator panel cut short", replace(DECORATOR, "</DecoratorToolMenu>", ""),
     ["DecoratorToolMenu.xml: is not well-formed XML"]),
    ("the drawing panel missing", removed(DRAWING),
     ["DrawingToolMenu.xml: cannot be read (No such file or directory)"]),
    ("both opacity buttons sending the same argument",
     in_element(MESH_SELECTOR, "show_all_button", 'argument="1"', 'argument="0"'),
     ['MeshSelectorToolMenu.xml: has 2 elements sending "opacities" ("hide_all_button", "show_all_button"); one is '
      'enough']),
    ("the tag list a plain element",
     in_element(MESH_SELECTOR, "mesh_tags_scrollwindow", 'class="ScrollWindow"', 'class="Static"'),
     ['element "mesh_tags_scrollwindow" is a "Static"; the handler takes it for a ScrollWindow']),
    ("a tag's name too near its place for the thousandth of a thousand",
     in_element(MESH_SELECTOR_ITEM, "tag_name", 'left.pt="168"', 'left.pt="110"'),
     ['MeshSelectorToolMenu.xml: on ToolmenuRight.xml: the texts "(1000/1000)" of "tag_number of item 0" and '
      '"<b>All Surfaces</b>" of "tag_name of item 0" overlap']),
    ("a face named after no emotion", replace(MULTIPLAYER, 'name="sad_face"', 'name="unhappy_face"'),
     ['MultiplayerToolMenu.xml: has no element "sad_face"; the handler finds it by name']),
    ("the teleport button without its action",
     replace(MULTIPLAYER_ITEM, 'class="Button" action="teleport_to"', 'class="Button"'),
     ['MultiplayerUserItemTemplate.xml: element "multiplayer_teleport_button" sends nothing; its rule acts on '
      '"teleport_to"']),
    ("the mute button without its words",
     replace(MULTIPLAYER, 'text="My Microphone"', 'text=""'),
     ['MultiplayerToolMenu.xml: button "mute_button" (sending "mute") has no label with a text']),
    ("the user list over the room mode boxes",
     replace(MULTIPLAYER, 'top.pt="492" bottom.pt="24"', 'top.pt="300" bottom.pt="24"'),
     ['overlap; a press over both sends two actions']),
    ("the tag slider without its action",
     in_element(MESH_SELECTOR_ITEM, "mesh_tag_opacity_slider", ' action="mesh_tag_opacity"', ""),
     ['"mesh_tag_opacity_slider"']),
)


class Failures:
    def __init__(self):
        self.lines = []

    def fail(self, text):
        self.lines.append(text)
        print("FAIL " + text)


def run(menus, fonts, defaults):
    result = subprocess.run([sys.executable, CHECKER, menus, fonts, defaults], capture_output=True, text=True)
    return result.returncode, result.stdout.splitlines(), result.stderr


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__)
    menus, fonts, defaults = argv
    failures = Failures()
    code, lines, error = run(menus, fonts, defaults)
    if code != 0 or lines or error:
        failures.fail("the shipped panels: exit %d, output %r, errors %r" % (code, lines, error))
    with tempfile.TemporaryDirectory() as scratch:
        for case, edit, expected in CASES:
            folder = os.path.join(scratch, "Menus")
            shutil.rmtree(folder, ignore_errors=True)
            shutil.copytree(menus, folder)
            copied_defaults = os.path.join(scratch, "DefaultVarConfig.xml")
            shutil.copyfile(defaults, copied_defaults)
            edit(folder)
            code, lines, error = run(folder, fonts, copied_defaults)
            if code != 1 or error:
                failures.fail("%s: exit %d, expected 1 (output %r, errors %r)" % (case, code, lines, error))
            for want in expected:
                if not any(want in line for line in lines):
                    failures.fail("%s: no line holds %r; output: %r" % (case, want, lines))
            for line in lines:
                if not re.match(r"(CountingToolMenu|CutPlaneToolMenu|CutPlaneItemTemplate|CoordinateToolMenu|"
                                r"DecoratorToolMenu|DrawingToolMenu|MeshSelectorToolMenu|MeshSelectorItemTemplate|"
                                r"MultiplayerToolMenu|MultiplayerUserItemTemplate|"
                                r"_ColorVariables|CheckBoxTemplate|ToolmenuRight|ToolmenuLeft|DefaultVarConfig)"
                                r"\.xml: \S", line):
                    failures.fail("%s: line does not start with the file it is about: %r" % (case, line))
    print("%d faulty panels tried, %d problems found with the checker" % (len(CASES), len(failures.lines)))
    return 1 if failures.lines else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
