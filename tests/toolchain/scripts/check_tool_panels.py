#!/usr/bin/python3
"""Checks the counting, cut plane, coordinate, decorator, drawing,
measuring, transformation, label, mesh review, mesh selector, multiplayer, narrator, ray caster,
multivariate data, drone director, DVID slice, exercise creator and skeleton tracing tools' panel documents as the menu handlers and a person in the room meet them,
read with xml.etree alone.

  check_tool_panels.py MENUS_DIR FONTS_XML DEFAULTS_XML [--draw FOLDER]

MENUS_DIR     the folder of the panels (resources/Menus): CountingToolMenu.xml,
              CutPlaneToolMenu.xml with the item of its list of cuts
              (CutPlaneItemTemplate.xml), CoordinateToolMenu.xml,
              DecoratorToolMenu.xml, DrawingToolMenu.xml,
              MeasuringToolMenu.xml, LabelToolMenu.xml with the row of its
              list of texts (LabelItemTemplate.xml), MeshSelectorToolMenu.xml
              with the row of its list of tags (MeshSelectorItemTemplate.xml),
              MultiplayerToolMenu.xml with the row of its list of users
              (MultiplayerUserItemTemplate.xml),
              the tool menus
              they are shown in (ToolmenuRight.xml, ToolmenuLeft.xml), the
              radio buttons' option template (CheckBoxTemplate.xml) and the
              theme (_ColorVariables.xml)
FONTS_XML     the font styles (resources/fonts/fonts.xml)
DEFAULTS_XML  the default settings (resources/DefaultVarConfig.xml)
--draw        also writes a picture of each panel as laid out in each tool
              menu (and tab) into FOLDER, PNG, for a person to look at:
              cards and buttons in their theme colours, the controls
              outlined, the texts where the checker measured them

The counting and cut plane panels must hold every element their handler
finds by name, exactly once, of the class the handler takes it for, sending
the action its rule acts on, inside the tab content that is shown with its
tab (the tab buttons and titles outside every tab content, so that they
stay visible); the tab titles read their plain titles. The cut plane list's
item must hold its four elements the same way, have no top of its own (the
code moves the item by the first top it finds, and the loader's, after the
body's own, would win) and a drawn swatch. No element sends an action that
no rule acts on, and the coordinate panel sends none at all (its handler
ignores every action). A slider takes its range from "min" and "max"
(min below max) and its handle is its first child, placed by a first layout
value "left.abs"; the patch size (a fraction of the project's largest
extent, above 0 and at most 1) and the angle offset (degrees, -180 to 180)
must hold the default settings of both hands. The decorator and drawing
panels have no tabs: they must hold their radio groups the same way, and
the decorator panel one button for each of its clearing actions ("Clear
Arrows", "Clear Boxes"), labelled with a text a person can read. The
measuring panel holds its three check boxes by name and one labelled
button for each of its four deleting actions and the refresh. Colours
are theme variables and fonts named styles.

Laid out with the GUI layout model of the framework's tests on view 4 (the
tool menu as the application sizes it), inside each hand's tool menu, one
tab shown at a time, with the radio buttons filled as the handler fills
them (seven colours in four rows of two columns; four channels, the two
resolutions, the decorator's two kinds and the drawing tool's two brushes
in a row) and the list of cuts with an item in each of its ten slots, 90
points apart: every control and every text lies inside the panel, no two
controls overlap (a press over both would send two actions; the list's
items lie in the list, which takes presses to scroll), no text runs over a
control or another text, a text inside a button or card stays inside it,
and every radio group has a title (a text over its left part, at most 64
points above it) that tells what its options choose. The items' controls lie inside the list and left of its
scroll bar (its right-most 0.1 canvas units, where a press drags the list);
the list scrolls, so the items are not held to its height. Texts are
measured with FreeType's DejaVu faces through PIL at the style's height (72
dots per inch: points are pixels), the bold titles in the bold face; labels
the code writes are measured with the longest texts it writes.

Prints one line per problem, naming the file and what is wrong, and exits 1
when there is any; prints nothing and exits 0 otherwise.
"""
import os
import re
import sys
import xml.etree.ElementTree as ElementTree

from PIL import ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "vfframework", "vfgui", "scripts"))
import layout_model  # noqa: E402

FONT_DIR = "/usr/share/fonts/truetype/dejavu"
REGULAR_FACE = os.path.join(FONT_DIR, "DejaVuSans.ttf")
BOLD_FACE = os.path.join(FONT_DIR, "DejaVuSans-Bold.ttf")

COUNTING = "CountingToolMenu.xml"
CUTPLANE = "CutPlaneToolMenu.xml"
CUTPLANE_ITEM = "CutPlaneItemTemplate.xml"
COORDINATE = "CoordinateToolMenu.xml"
DECORATOR = "DecoratorToolMenu.xml"
TRANSFORMATION = "TransformationToolMenu.xml"
DRAWING = "DrawingToolMenu.xml"
MEASURING = "MeasuringToolMenu.xml"
LABEL = "LabelToolMenu.xml"
LABEL_ITEM = "LabelItemTemplate.xml"
MESH_REVIEW = "MeshReviewToolMenu.xml"
MESH_SELECTOR = "MeshSelectorToolMenu.xml"
MESH_SELECTOR_ITEM = "MeshSelectorItemTemplate.xml"
MULTIPLAYER = "MultiplayerToolMenu.xml"
MULTIPLAYER_ITEM = "MultiplayerUserItemTemplate.xml"
NARRATOR = "NarratorToolMenu.xml"
NARRATOR_ITEM = "NarratorToolButtonTemplate.xml"
RAYCASTER = "RayCasterToolMenu.xml"
MULTIVARIATE = "MultivariateDataToolMenu.xml"
MULTIVARIATE_ITEM = "MultivariateDataItemTemplate.xml"
DRONE = "DroneDirectorToolMenu.xml"
DRONE_ITEM = "ScriptToolButtonTemplate.xml"
DVID = "DvidSliceToolMenu.xml"
EXERCISE = "ExerciseCreatorToolMenu.xml"
SWC = "SWCToolMenu.xml"

# View 4 (and 5), the hands' tool menus, as the virtual display sizes them:
# sqrt(0.4 / 0.25) x 1024 pixels high and as wide as the panels' 1.175 m
# times their 0.5 angle (aspect 0.5875), at 72 dots per inch.
VIEW_HEIGHT = 1295
VIEW_WIDTH = 760
TOOL_MENUS = (("ToolmenuRight.xml", "UserContentRight"), ("ToolmenuLeft.xml", "UserContentLeft"))
# A vertical scroll window's bar: its right-most 0.1 canvas units (the
# canvas is 2 units high), in pixels.
SCROLL_BAR_PIXELS = 0.1 * VIEW_HEIGHT / 2.0

BAR = "bar"  # outside every tab content
ITEM = "item"  # in a list item, which has no tabs


def tab_content(tab):
    return tab + "TabContent"


# The elements a handler finds by name: (name, class, action, where).
# Containers are plain elements ("Static"); labels send nothing.
COUNTING_ELEMENTS = (
    ("manualTab", "Button", "manualTab", BAR),
    ("automatedTab", "Button", "automatedTab", BAR),
    ("proofreadTab", "Button", "proofreadTab", BAR),
    ("ManualLabel", "Label", None, BAR),
    ("AutomatedLabel", "Label", None, BAR),
    ("ProofreadLabel", "Label", None, BAR),
    ("manualTabContent", "Static", None, BAR),
    ("automatedTabContent", "Static", None, BAR),
    ("proofreadTabContent", "Static", None, BAR),
    ("count_color_radio_button", "RadioButton", "select_count_color", "manual"),
    ("show_counting_points_checkbox", "CheckBox", "show_counting_points", "manual"),
    ("show_outsideROI_checkbox", "CheckBox", "show_outsideROI", "manual"),
    ("show_outsideCutplanes_checkbox", "CheckBox", "show_outsideCutplanes", "manual"),
    ("create_roi_with_points", "Button", "create_roi_with_points", "manual"),
    ("auto_channel_radio_button", "RadioButton", "select_count_chn", "automated"),
    ("auto_res_radio_button", "RadioButton", "select_count_res", "automated"),
    ("auto_count_vr_option", "CheckBox", "auto_count_VRoff", "automated"),
    ("show_last_result_option", "CheckBox", "show_last_result", "automated"),
    ("kernel_value", "Label", None, "automated"),
    ("auto_count_kernel_slider", "SeekBar", "set_kernel_size", "automated"),
    ("run_tiled", "Button", "run_tiled", "automated"),
    ("delete_all_points", "Button", "delete_all_points", "automated"),
    ("region_overlap_option", "CheckBox", "show_region_overlap", "proofread"),
    ("all_proof_points_option", "CheckBox", "show_all_proof_points", "proofread"),
    ("show_proof_results_option", "CheckBox", "show_proof_output", "proofread"),
    ("proofread_stride_slider", "SeekBar", "set_proofread_stride", "proofread"),
    ("proofread_stride_value", "Label", None, "proofread"),
    ("region_count_Label", "Label", None, "proofread"),
    ("start_proofread", "Button", "start_proofread", "proofread"),
    ("calculate_subregions", "Button", "setup_proofread", "proofread"),
    ("save_session", "Button", "save_session", "proofread"),
    ("resume_session", "Button", "resume_session", "proofread"),
)
# The slab width is a seek bar (the handler gives it its range); the patch
# size and the angle offset are sliders, which take theirs from the
# document.
CUTPLANE_ELEMENTS = (
    ("settingsTab", "Button", "settingsTab", BAR),
    ("cutsTab", "Button", "cutsTab", BAR),
    ("SettingsLabel", "Label", None, BAR),
    ("CutsLabel", "Label", None, BAR),
    ("settingsTabContent", "Static", None, BAR),
    ("cutsTabContent", "Static", None, BAR),
    ("slab_clipping_checkbox", "CheckBox", "slab_clipping", "settings"),
    ("head_slab_checkbox", "CheckBox", "head_slab", "settings"),
    ("slab_width_slider", "SeekBar", "slab_width", "settings"),
    ("slab_width_value", "Label", None, "settings"),
    ("show_patch_checkbox", "CheckBox", "data_patch", "settings"),
    ("orthogonal_patch_checkbox", "CheckBox", "orthogonal_patches", "settings"),
    ("patch_size_slider", "Slider", "cut_patch_size", "settings"),
    ("patch_size_value", "Label", None, "settings"),
    ("cutplane_angle_offset_slider", "Slider", "cutplane_angle_offset", "settings"),
    ("cutplane_angle_offset_value", "Label", None, "settings"),
    ("snap_to_axis_checkbox", "CheckBox", "snap_to_axis", "settings"),
    ("cutSWC", "CheckBox", "cutSWC", "settings"),
    ("check_cutMesh", "CheckBox", "volaction_cutMesh", "settings"),
    ("show_all_checkbox", "CheckBox", "show_all", "cuts"),
    ("cut_list_container", "ScrollWindow", None, "cuts"),
)
# The item the cut plane handler clones per stored cut; "item_color" is the
# swatch whose proxy it colours.
CUTPLANE_ITEM_ELEMENTS = (
    ("item_root", "Button", "select_cut", ITEM),
    ("item_name", "Label", None, ITEM),
    ("delete_item", "Button", "delete_cut_item", ITEM),
    ("item_color", "Static", None, ITEM),
)

# The decorator and drawing panels have no tabs: everything lies "outside
# every tab content" (BAR) and is always shown.
DECORATOR_ELEMENTS = (
    ("decorator_color_radio_button", "RadioButton", "select_decorator_color", BAR),
    ("decorator_mode_radio_button", "RadioButton", "select_decorator_mode", BAR),
)
DRAWING_ELEMENTS = (
    ("count_color_radio_button", "RadioButton", "select_count_color", BAR),
    ("brush_radio_button", "RadioButton", "select_brush_type", BAR),
)
COLOUR_NAMES = ("Red", "Orange", "Yellow", "Green", "Cyan", "Blue", "Violet")


class Panel:
    """What a tool's panel holds and how its handler fills it: the tabs,
    the elements it finds by name, the tab titles' plain texts, the longest
    texts it writes into labels, its radio buttons' grids and option labels
    ((rows, columns), labels), its list of items (the list, the item file,
    the elements of an item, the spacing in points and the number of
    slots), the actions its rules act on that a control sends without the
    handler looking the control up ({action: (class of the control, a word
    its label must hold)}), and
    the actions its rules act on that come from elsewhere (no element of the
    panel needs to send them)."""

    def __init__(self, file, tabs, elements, titles, written, radio=None, items=None, buttons=None, elsewhere=()):
        self.file = file
        self.tabs = tabs
        self.elements = elements
        self.titles = titles
        self.written = written
        self.radio = radio or {}
        self.items = items
        self.buttons = buttons or {}
        self.elsewhere = elsewhere


COUNTING_PANEL = Panel(
    COUNTING, ("manual", "automated", "proofread"), COUNTING_ELEMENTS,
    {"ManualLabel": "Manual", "AutomatedLabel": "Automated", "ProofreadLabel": "Proofread"},
    # The current tab's title in bold, the kernel (1 to 60 voxel
    # diagonals), the coverage in percent and the region count.
    {"ManualLabel": ("<b>Manual</b>",), "AutomatedLabel": ("<b>Automated</b>",),
     "ProofreadLabel": ("<b>Proofread</b>",), "kernel_value": ("60",),
     "proofread_stride_value": ("100.00",), "region_count_Label": ("1000 of 1000 regions",)},
    radio={
        "count_color_radio_button": ((4, 2), COLOUR_NAMES),
        "auto_channel_radio_button": ((1, 4), ("Ch. 1", "Ch. 2", "Ch. 3", "Ch. 4")),
        "auto_res_radio_button": ((1, 2), ("Low", "High")),
    })
CUTPLANE_PANEL = Panel(
    CUTPLANE, ("settings", "cuts"), CUTPLANE_ELEMENTS, {"SettingsLabel": "Settings", "CutsLabel": "Cuts"},
    # The current tab's title in bold, a wide slab in micrometres (the unit
    # shown with the micro sign), the largest patch size, the most negative
    # angle offset and the last slot's number.
    {"SettingsLabel": ("<b>Settings</b>",), "CutsLabel": ("<b>Cuts</b>",),
     "slab_width_value": ("99999.99 \u00b5m",), "patch_size_value": ("1.000",),
     "cutplane_angle_offset_value": ("-180",), "item_name": ("<b>#9</b>",)},
    items={"list": "cut_list_container", "file": CUTPLANE_ITEM, "elements": CUTPLANE_ITEM_ELEMENTS,
           "spacing": 90.0, "slots": 10})
# The decorator's handler finds its two groups by name; the clearing
# buttons it knows only by the actions they send. Its rules also act on the
# wrist menu's "wrist_selection_action".
DECORATOR_PANEL = Panel(
    DECORATOR, (), DECORATOR_ELEMENTS, {}, {},
    radio={"decorator_color_radio_button": ((4, 2), COLOUR_NAMES),
           "decorator_mode_radio_button": ((1, 2), ("Arrow", "Box"))},
    buttons={"arrows_clear": ("Button", "Arrow"), "boxes_clear": ("Button", "Box")},
    elsewhere=("wrist_selection_action",))
# The transformation tool's handler finds its mode list and two check
# boxes by name; the four buttons it knows only by the actions they send.
# Its rules also act on the wrist menu's "wrist_selection_action".
TRANSFORMATION_PANEL = Panel(
    TRANSFORMATION, (),
    (("point_set_radio_button", "RadioButton", "enable_point_set", BAR),
     ("project_checkbox", "CheckBox", "projectLock", BAR),
     ("transform_surfaces_only_checkbox", "CheckBox", "transform_surfaces_only", BAR)),
    {}, {},
    radio={"point_set_radio_button": ((2, 2), ("None", "Surfaces", "Projects"))},
    buttons={"confirm_point_set": ("Button", "Align"), "clear_point_set": ("Button", "Clear"),
             "reset_transformation": ("Button", "Reset"), "save_surface_alignment": ("Button", "Alignment")},
    elsewhere=("wrist_selection_action",))
DRAWING_PANEL = Panel(
    DRAWING, (), DRAWING_ELEMENTS, {}, {},
    radio={"count_color_radio_button": ((4, 2), COLOUR_NAMES),
           "brush_radio_button": ((1, 2), ("Plane", "Cube"))})
# The measuring tool's handler finds its three check boxes by name; the
# four deleting buttons and the wrist menu's refresh it knows only by the
# actions they send.
MEASURING_ELEMENTS = (
    ("angle_tool_checkbox", "CheckBox", "angle_tool", BAR),
    ("measure_line_segments_checkbox", "CheckBox", "measure_line_segments", BAR),
    ("measure_within_cutplanes_checkbox", "CheckBox", "measure_within_cutplanes", BAR),
)
MEASURING_PANEL = Panel(
    MEASURING, (), MEASURING_ELEMENTS, {}, {},
    buttons={"measuring_undo": ("Button", "Measurement"), "measuring_clear": ("Button", "Measurement"),
             "angle_undo": ("Button", "Angle"), "angle_clear": ("Button", "Angle"),
             "wrist_selection_action": ("Button", "Measurement")})
# The label tool's handler finds the show box, its hint, the add button
# and the list by name; the clearing button it knows by its action. Each
# row of the list is a LabelItemTemplate.xml item.
LABEL_ELEMENTS = (
    ("check_showLabels", "CheckBox", "showLabels", BAR),
    ("label_text", "Label", None, BAR),
    ("add_label_button", "Button", "add_label", BAR),
    ("labels_list_container", "ScrollWindow", None, BAR),
)
LABEL_ITEM_ELEMENTS = (
    ("item_root", "Button", "select_label", ITEM),
    ("label_text", "Label", None, ITEM),
    ("delete_item", "Button", "delete_label", ITEM),
)
LABEL_PANEL = Panel(
    LABEL, (), LABEL_ELEMENTS, {}, {},
    items={"list": "labels_list_container", "file": LABEL_ITEM, "elements": LABEL_ITEM_ELEMENTS,
           "spacing": 90.0, "slots": 10},
    buttons={"clear_labels": ("Button", "labels")})
# The narrator's handler finds its six transport buttons, their two
# labels, the state line, the volume, the filter and the back button by
# name, and fills the browser with NarratorToolButtonTemplate.xml rows 85
# points apart; "recording_deleted" comes from the other hand's panel.
NARRATOR_ELEMENTS = (
    ("pause_play_button", "Button", "recording_pause_play", BAR),
    ("pause_play_label", "Label", None, BAR),
    ("recording_capture_button", "Button", "recording_capture", BAR),
    ("capture_label", "Label", None, BAR),
    ("trim_remaining_button", "Button", "trim_remaining", BAR),
    ("delete_current_recording_button", "Button", "recording_delete_current", BAR),
    ("restore_state_button", "Button", "restore_state", BAR),
    ("record_video_button", "Button", "record_video", BAR),
    ("state_description", "Label", None, BAR),
    ("volume_slider", "SeekBar", "change_volume", BAR),
    ("volume_value", "Label", None, BAR),
    ("filter_opened_projects_checkbox", "CheckBox", "filter_opened_projects", BAR),
    ("BackButton", "Button", "previous_dir", BAR),
    ("recordings_scrollwindow", "ScrollWindow", None, BAR),
)
NARRATOR_ITEM_ELEMENTS = (
    ("Button", "Button", None, ITEM),
    ("ButtonLabel", "Label", None, ITEM),
    ("RenameButton", "Button", "rename_narration", ITEM),
    ("ButtonIconOpen", "Static", None, ITEM),
    ("ButtonIconClosed", "Static", None, ITEM),
)
NARRATOR_PANEL = Panel(
    NARRATOR, (), NARRATOR_ELEMENTS, {},
    {"state_description": ("<b>RECORDING</b>",), "volume_value": ("4.0x",), "pause_play_label": ("Pause",),
     "capture_label": ("Record",)},
    items={"list": "recordings_scrollwindow", "file": NARRATOR_ITEM, "elements": NARRATOR_ITEM_ELEMENTS,
           "spacing": 85.0, "slots": 10},
    elsewhere=("recording_deleted",))
MESH_REVIEW_ELEMENTS = (
    ("mesh_review_color_radio_button", "RadioButton", "select_review_color", BAR),
    ("color_all_supervoxels", "CheckBox", "color_all_supervoxels", BAR),
    ("laser_mode_checkbox", "CheckBox", "laser_mode", BAR),
)
MESH_REVIEW_PANEL = Panel(
    MESH_REVIEW, (), MESH_REVIEW_ELEMENTS, {}, {},
    radio={"mesh_review_color_radio_button": ((4, 2), COLOUR_NAMES + ("Eraser",))},
    buttons={"begin_mesh_review": ("Button", "Review")})
# The mesh selector's handler finds its precedence choice, the two
# backgrounds a drag fades through and the list by name; the two buttons
# that set every opacity it knows by their action. Each row of the list is
# a MeshSelectorItemTemplate.xml item, 165 points apart. Its rules also act
# on the wrist menu's "wrist_selection_action".
MESH_SELECTOR_ELEMENTS = (
    ("mesh_selector_background", "Static", None, BAR),
    ("mesh_opacity_radio_button", "RadioButton", "opacity_precedence", BAR),
    ("mesh_tags_background", "Static", None, BAR),
    ("mesh_tags_scrollwindow", "ScrollWindow", None, BAR),
)
MESH_SELECTOR_ITEM_ELEMENTS = (
    ("tag_number", "Label", None, ITEM),
    ("tag_name", "Label", None, ITEM),
    ("opacity_value", "Label", None, ITEM),
    ("mesh_tag_opacity_slider", "Slider", "mesh_tag_opacity", ITEM),
)
MESH_SELECTOR_PANEL = Panel(
    MESH_SELECTOR, (), MESH_SELECTOR_ELEMENTS, {},
    # The place of the last of 1,000 tags, the all-surfaces row's bold
    # title and the widest percentage.
    {"tag_number": ("(1000/1000)",), "tag_name": ("<b>All Surfaces</b>",), "opacity_value": ("100%",)},
    radio={"mesh_opacity_radio_button": ((2, 1), ("Use Lowest Tag Opacity", "Use Highest Tag Opacity"))},
    items={"list": "mesh_tags_scrollwindow", "file": MESH_SELECTOR_ITEM, "elements": MESH_SELECTOR_ITEM_ELEMENTS,
           "spacing": 165.0, "slots": 10},
    buttons={"opacities": ("Button", "All")},
    elsewhere=("wrist_selection_action",))
# The multiplayer tool's handler finds the list of users, its own mute
# icon, the five faces, the teacher and leaving buttons and the two room
# mode boxes by name; the mute button it knows by its action. Each row of
# the list is a MultiplayerUserItemTemplate.xml item, 165 points apart.
MULTIPLAYER_ELEMENTS = (
    ("user_volumes_scrollwindow", "ScrollWindow", None, BAR),
    ("mute_icon", "Static", None, BAR),
    ("neutral_face", "Button", "emotion", BAR),
    ("happy_face", "Button", "emotion", BAR),
    ("sad_face", "Button", "emotion", BAR),
    ("angry_face", "Button", "emotion", BAR),
    ("party_face", "Button", "emotion", BAR),
    ("set_teacher_button", "Button", "set_teacher", BAR),
    ("reset_teacher_button", "Button", "reset_teacher", BAR),
    ("disconnect_server_button", "Button", "disconnect_multiplayer", BAR),
    ("enable_mirror_mode_checkbox", "CheckBox", "enable_mirror_mode", BAR),
    ("enable_passthrough_mode_checkbox", "CheckBox", "enable_passthrough_mode", BAR),
)
MULTIPLAYER_ITEM_ELEMENTS = (
    ("user_color", "Static", None, ITEM),
    ("username", "Label", None, ITEM),
    ("leader_icon", "Static", None, ITEM),
    ("mute_icon", "Static", None, ITEM),
    ("user_volume_value", "Label", None, ITEM),
    ("multiplayer_teleport_button", "Button", "teleport_to", ITEM),
    ("user_volume_slider", "Slider", "user_volume", ITEM),
)
MULTIPLAYER_PANEL = Panel(
    MULTIPLAYER, (), MULTIPLAYER_ELEMENTS, {},
    # The widest gain the slider reaches (names are clipped by their label).
    {"user_volume_value": ("2.0x",)},
    items={"list": "user_volumes_scrollwindow", "file": MULTIPLAYER_ITEM, "elements": MULTIPLAYER_ITEM_ELEMENTS,
           "spacing": 165.0, "slots": 10},
    buttons={"mute": ("Button", "Microphone")})
# The ray caster's handler finds its histogram, threshold slider, two
# texts, two radio groups, three check boxes, the side slider and its value
# by name; the export and the deletion it knows by their actions.
RAYCASTER_ELEMENTS = (
    ("IntensityVsDisHistogram", "Histogram", None, BAR),
    ("RayThresholdsSlider", "DoubleScrubbingSlider", "ray_distance_thresholds", BAR),
    ("ThicknessText", "Label", None, BAR),
    ("VolumeText", "Label", None, BAR),
    ("ray_lock_radio_button", "RadioButton", "select_ray_lock_mode", BAR),
    ("ray_map_radio_button", "RadioButton", "select_ray_map_mode", BAR),
    ("show_ray_checkbox", "CheckBox", "show_rays", BAR),
    ("skip_preview_checkbox", "CheckBox", "skip_preview", BAR),
    ("auto_ray_cast_checkbox", "CheckBox", "cast_ray_on_launching", BAR),
    ("boxScaleValue", "Label", None, BAR),
    ("boxScaleSlider", "Slider", "boxScale", BAR),
)
RAYCASTER_PANEL = Panel(
    RAYCASTER, (), RAYCASTER_ELEMENTS, {},
    # A thick sheet in a long unit, and the largest box face.
    {"ThicknessText": ("Thickness: 99999.99 units",), "VolumeText": ("Volume: 9999999.99 cubic units",),
     "boxScaleValue": ("99999.99 units2",)},
    radio={"ray_lock_radio_button": ((2, 2), ("Unlocked", "Axial", "Sagittal", "Coronal")),
           "ray_map_radio_button": ((1, 4), ("Map 1", "Map 2", "Map 3", "Off"))},
    buttons={"export": ("Button", "Export"), "deleteSavedSites": ("Button", "Delete")})
# The multivariate data tool's handler finds the source label and the list
# by name; the two steps it knows by their actions. Each row of the list is
# a MultivariateDataItemTemplate.xml item, 175 points apart, whose radio
# group of five unlabelled options sends "var_" and the variable's name.
MULTIVARIATE_ELEMENTS = (
    ("label_source", "Label", None, BAR),
    ("variables_scrollwindow", "ScrollWindow", None, BAR),
)
MULTIVARIATE_ITEM_ELEMENTS = (
    ("item_root", "Static", None, ITEM),
    ("var_name", "Label", None, ITEM),
    ("var_number", "Label", None, ITEM),
    ("radio_button", "RadioButton", "var_", ITEM),
)
MULTIVARIATE_PANEL = Panel(
    MULTIVARIATE, (), MULTIVARIATE_ELEMENTS, {},
    {"label_source": ("Masks Annotations",), "var_number": ("1000/1000",), "var_name": ("area_um2",)},
    radio={"radio_button": ((1, 5), ("", "", "", "", ""))},
    items={"list": "variables_scrollwindow", "file": MULTIVARIATE_ITEM, "elements": MULTIVARIATE_ITEM_ELEMENTS,
           "spacing": 175.0, "slots": 10},
    buttons={"next_source": ("Button", ">"), "previous_source": ("Button", "<")})
# The drone director's handler finds its labels, sliders, check boxes and
# script list by name; the focus swap and the two font steps it knows by
# their actions. Each script is a ScriptToolButtonTemplate.xml item, 85
# points apart.
DRONE_ELEMENTS = (
    ("label_focus_name", "Label", None, BAR),
    ("scrollSpeedValue", "Label", None, BAR),
    ("scrollSpeedSlider", "Slider", "scrollSpeed", BAR),
    ("mirrorSizeValue", "Label", None, BAR),
    ("mirrorSizeSlider", "Slider", "mirrorsize", BAR),
    ("check_enable_teleprompter", "CheckBox", "toggleTeleprompter", BAR),
    ("label_font_name", "Label", None, BAR),
    ("toggle_single_script", "CheckBox", "singleScript", BAR),
    ("toggle_drone_camera", "CheckBox", "droneToggle", BAR),
    ("default_text", "Label", None, BAR),
    ("scripts_scrollwindow", "ScrollWindow", None, BAR),
)
DRONE_ITEM_ELEMENTS = (
    ("Button", "Button", "selected_script", ITEM),
    ("ButtonLabel", "Label", None, ITEM),
)
DRONE_PANEL = Panel(
    DRONE, (), DRONE_ELEMENTS, {},
    # The longest font name, the fastest speed, the largest mirror, the
    # longer focus.
    {"label_font_name": ("Smallest",), "scrollSpeedValue": ("100%",), "mirrorSizeValue": ("2.00",),
     "label_focus_name": ("Data",)},
    items={"list": "scripts_scrollwindow", "file": DRONE_ITEM, "elements": DRONE_ITEM_ELEMENTS,
           "spacing": 85.0, "slots": 10},
    buttons={"swap_focus_mode": ("Button", "Swap"), "font_bigger": ("Button", "Bigger"),
             "font_smaller": ("Button", "Smaller")})
# The DVID slice tool's handler finds its two sliders and their values by
# name.
DVID_ELEMENTS = (
    ("slice_size_slider", "Slider", "slice_size", BAR),
    ("slice_size_value", "Label", None, BAR),
    ("slice_cutplane_dist", "Slider", "slice_dist", BAR),
    ("slice_dist_value", "Label", None, BAR),
)
DVID_PANEL = Panel(DVID, (), DVID_ELEMENTS, {}, {"slice_size_value": (" 2048 ",), "slice_dist_value": (" 50 ",)})
# The exercise creator's handler finds the list, its radio group and the
# two labels by name; the record button it knows by its action.
EXERCISE_ELEMENTS = (
    ("exercise_types_scrollwindow", "ScrollWindow", None, BAR),
    ("exercise_type_radio_button", "RadioButton", "select_exercise_type", BAR),
    ("record_exercise_label", "Label", None, BAR),
    ("question_type_description", "Label", None, BAR),
)
EXERCISE_PANEL = Panel(
    EXERCISE, (), EXERCISE_ELEMENTS, {}, {"record_exercise_label": ("Cancel Recording",)},
    radio={"exercise_type_radio_button": ((3, 1), ("Surface Selection", "Label Dragging", "Controller"))},
    buttons={"record_exercise": ("Button", "Record")})
# The skeleton tracing handler finds everything by name; the node types
# fill a radio group inside a list, the channels one row of "None" and the
# image channels.
SWC_ELEMENTS = (
    ("manualTab", "Button", "manualTab", BAR),
    ("assistedTab", "Button", "assistedTab", BAR),
    ("ManualLabel", "Label", None, BAR),
    ("AssistedLabel", "Label", None, BAR),
    ("manualTabContent", "Static", None, BAR),
    ("assistedTabContent", "Static", None, BAR),
    ("swc_types_scrollwindow", "ScrollWindow", None, "manual"),
    ("swc_color_radio_button", "RadioButton", "select_swc_color", "manual"),
    ("edit_node_type_checkbox", "CheckBox", "edit_node_type", "manual"),
    ("sholl_analysis_checkbox", "CheckBox", "sholl_analysis", "manual"),
    ("trace_cut_checkbox", "CheckBox", "swctool_cut", "manual"),
    ("swctool_lockRadius", "CheckBox", "swctool_lockRadius", "manual"),
    ("swc_channel_radio_button", "RadioButton", "swctool_snapping", "manual"),
    ("patch_size_slider", "Slider", "swc_patch_size", "manual"),
    ("patch_size_value", "Label", None, "manual"),
    ("linker_type_checkbox", "CheckBox", "linker_type", "assisted"),
    ("show_counting_points_checkbox", "CheckBox", "show_counting_points", "assisted"),
    ("knn_slider", "Slider", "set_knn_radius", "assisted"),
    ("knn_value", "Label", None, "assisted"),
    ("calculate_nodes", "Button", "calculate_nodes", "assisted"),
    ("clear_nodes", "Button", "clear_nodes", "assisted"),
)
SWC_PANEL = Panel(
    SWC, ("manual", "assisted"), SWC_ELEMENTS, {"ManualLabel": "Manual", "AssistedLabel": "Assisted"},
    # The current tab's title in bold, the largest patch size and a wide
    # helper radius.
    {"ManualLabel": ("<b>Manual</b>",), "AssistedLabel": ("<b>Assisted</b>",), "patch_size_value": ("1.00",),
     "knn_value": ("100",)},
    radio={
        "swc_color_radio_button": ((5, 1), ("Undefined", "Soma", "Axon", "Basal Dendrite", "Apical Dendrite")),
        "swc_channel_radio_button": ((1, 5), ("None", "Ch. 1", "Ch. 2", "Ch. 3", "Ch. 4")),
    },
    elsewhere=("wrist_selection_action",))
# The sliders whose range the settings they stand for bound: the default
# settings they must hold, and the lowest and highest ends a range may have
# (the first end excluded when the flag is set).
SLIDER_SETTINGS = {
    (CUTPLANE, "patch_size_slider"): (("slicePatchSizeR", "slicePatchSizeL"), (0.0, True), (1.0, False),
                                      "a fraction of the project's largest extent"),
    (CUTPLANE, "cutplane_angle_offset_slider"): (("cutplaneAngleOffset",), (-180.0, False), (180.0, False),
                                                 "degrees about the controller's x axis"),
    (SWC, "patch_size_slider"): (("patchSizeR", "patchSizeL"), (0.0, True), (1.0, False),
                                 "the side of the traced patch in data units"),
}
OPTION_TEMPLATE = "CheckBoxTemplate.xml"
SLIDER_CLASSES = ("Slider", "ScrubbingSlider")
SCROLL_CLASSES = ("ScrollWindow", "ScrollWindowNoDrag")
# Controls that take presses themselves; a radio button's options do.
PRESSED_CLASSES = ("Button", "CheckBox", "SeekBar", "Slider", "ScrubbingSlider") + SCROLL_CLASSES


class Problems:
    def __init__(self):
        self.lines = []

    def add(self, where, text):
        self.lines.append("%s: %s" % (where, text))


def read_theme(path, problems):
    try:
        return {c.get("name", "") for c in ElementTree.parse(path).getroot().iter("color")}
    except (ElementTree.ParseError, OSError) as error:
        problems.add(os.path.basename(path), "cannot be read as XML (%s)" % error)
        return None


def read_styles(path, problems):
    """{style name: height} in file order; the file holds two top-level
    elements side by side, not one XML document."""
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
        start = text.find("<typefaces")
        root = ElementTree.fromstring("<fonts>" + text[max(start, 0):] + "</fonts>")
    except (ElementTree.ParseError, OSError, UnicodeDecodeError) as error:
        problems.add(os.path.basename(path), "cannot be read as XML (%s)" % error)
        return None
    styles = {}
    for style in root.iter("style"):
        height = style.find("height")
        try:
            styles[style.get("name", "")] = int(height.get("value")) if height is not None else 0
        except ValueError:
            styles[style.get("name", "")] = 0
    return styles


def read_body(path, problems):
    label = os.path.basename(path)
    try:
        root = ElementTree.parse(path).getroot()
    except ElementTree.ParseError as error:
        problems.add(label, "is not well-formed XML: %s" % error)
        return None
    except OSError as error:
        problems.add(label, "cannot be read (%s)" % error.strerror)
        return None
    body = root.find("body")
    if body is None:
        problems.add(label, "has no <body>: the GUI loader builds nothing from it")
    return body


def elements_with_path(body):
    """(element, names of its ancestors from the body down) in document
    order, the body first."""
    out = []

    def walk(node, ancestors):
        out.append((node, ancestors))
        for child in node.findall("element"):
            walk(child, ancestors + (node.get("name", ""),))
    walk(body, ())
    return out


def check_theme_and_fonts(label, body, theme, styles, problems):
    parents = {child: parent for parent in body.iter() for child in parent}
    for node in body.iter():
        # A proxy's colour is its element's.
        owner = (node if node.tag in ("element", "body") else parents.get(node, node)).get("name") or node.tag
        for attribute, value in sorted(node.attrib.items()):
            if "color" not in attribute.lower():
                continue
            if not value.startswith("$"):
                problems.add(label, "element \"%s\" has the literal colour %s=\"%s\"; the theme's variables keep "
                                    "the screens alike" % (owner, attribute, value))
            elif theme is not None and value[1:] not in theme:
                problems.add(label, "element \"%s\" names the colour variable \"%s\", which the theme lacks"
                             % (owner, value[1:]))
        font = node.get("font")
        if font is not None and styles is not None and font not in styles:
            problems.add(label, "element \"%s\" names the font style \"%s\", which fonts.xml lacks" % (owner, font))


def check_elements(label, body, elements, tabs, titles, problems, buttons=None, elsewhere=()):
    """The elements a handler finds by name (see COUNTING_ELEMENTS), in the
    tab contents of `tabs`; `titles` gives the tab titles' plain texts;
    `buttons` and `elsewhere` the other actions its rules act on (see
    Panel)."""
    listed = elements_with_path(body)
    by_name = {}
    for node, ancestors in listed:
        by_name.setdefault(node.get("name", ""), []).append((node, ancestors))
    known_actions = set(elsewhere) | set(buttons or {})
    for action, (cls, word) in sorted((buttons or {}).items()):
        senders = [node for node, _ in listed if node.get("action") == action]
        if not senders:
            problems.add(label, "has no %s sending \"%s\": the handler acts on it, but nothing on the panel asks "
                                "for it" % (cls, action))
            continue
        # Buttons may share an action when each sends its own argument.
        arguments = [n.get("argument") for n in senders]
        if len(senders) > 1 and len(set(arguments)) < len(senders):
            problems.add(label, "has %d elements sending \"%s\" (%s); one is enough"
                         % (len(senders), action, ", ".join('"%s"' % n.get("name", "") for n in senders)))
        for node in senders:
            name = node.get("name", "")
            if node.get("class", "") != cls:
                problems.add(label, "element \"%s\" sends \"%s\" as a \"%s\"; it must be a %s for a press to "
                                    "send it" % (name, action, node.get("class", ""), cls))
            texts = [child.get("text", "").strip() for child in node.iter("element")
                     if child.get("class") == "Label" and child.get("text", "").strip()]
            if not texts:
                problems.add(label, "button \"%s\" (sending \"%s\") has no label with a text: a person cannot tell "
                                    "what it does" % (name, action))
            elif not any("_" not in text and word.lower() in text.lower() for text in texts):
                problems.add(label, "button \"%s\" (sending \"%s\") reads %s; its label must say in words that it "
                                    "acts on the %s" % (name, action, " / ".join('"%s"' % t for t in texts),
                                                        word.lower() + ("es" if word.endswith("x") else "s")))
    for name, cls, action, where in elements:
        if action:
            known_actions.add(action)
        found = by_name.get(name, [])
        if not found:
            problems.add(label, "has no element \"%s\"; the handler finds it by name" % name)
            continue
        if len(found) > 1:
            problems.add(label, "has %d elements named \"%s\"; the handler finds only the first" % (len(found), name))
        node, ancestors = found[0]
        if node.get("class", "") != cls:
            problems.add(label, "element \"%s\" is a \"%s\"; the handler takes it for a %s"
                         % (name, node.get("class", ""), cls))
        sent = node.get("action")
        if action is not None and sent != action:
            problems.add(label, "element \"%s\" sends %s; its rule acts on \"%s\""
                         % (name, '"%s"' % sent if sent else "nothing", action))
        if action is None and sent:
            problems.add(label, "element \"%s\" sends \"%s\"; the handler expects no action from it" % (name, sent))
        inside = [tab for tab in tabs if tab_content(tab) in ancestors]
        if where == BAR and inside:
            problems.add(label, "element \"%s\" lies in \"%s\", which is hidden with its tab"
                         % (name, tab_content(inside[0])))
        elif where not in (BAR, ITEM) and where not in inside:
            problems.add(label, "element \"%s\" lies outside \"%s\": it is not shown with the %s tab"
                         % (name, tab_content(where), where.capitalize()))
        if name in titles and node.get("text", "") != titles[name]:
            problems.add(label, "tab title \"%s\" reads \"%s\"; its plain title is \"%s\""
                         % (name, node.get("text", ""), titles[name]))
    for node, _ in listed:
        sent = node.get("action")
        if sent and sent not in known_actions:
            problems.add(label, "element \"%s\" sends \"%s\", which no rule of the handler acts on"
                         % (node.get("name", ""), sent))


def check_item(label, body, problems):
    """The list item as the cut plane handler clones and places it."""
    position = body.find("position")
    tops = [key for key in (position.attrib if position is not None else {}) if key.startswith("top.")]
    if tops:
        problems.add(label, "its body has a top of its own (%s): the code moves an item by the first top it finds, "
                            "and the loader's top after it wins, so every item would sit at the list's top"
                     % ", ".join(tops))
    swatch = next((node for node in body.iter("element") if node.get("name") == "item_color"), None)
    if swatch is not None and swatch.find("proxy") is None:
        problems.add(label, "element \"item_color\" has no proxy: the code colours the proxy, so nothing would show "
                            "the cut's colour")


def number(text):
    try:
        value = float(text)
    except (TypeError, ValueError):
        return None
    return value if value == value and abs(value) != float("inf") else None


def check_sliders(label, body, defaults, problems):
    """Every slider's range and handle; the ranges of the sliders of
    SLIDER_SETTINGS against their settings' bounds and defaults."""
    for node in body.iter("element"):
        if node.get("class") not in SLIDER_CLASSES:
            continue
        name = node.get("name", "")
        low, high = number(node.get("min")), number(node.get("max"))
        if low is None or high is None or not low < high:
            problems.add(label, "slider \"%s\" has the range \"%s\" to \"%s\"; a slider takes its range from \"min\" "
                                "and \"max\", the first below the second" % (name, node.get("min", ""),
                                                                           node.get("max", "")))
            low = high = None
        children = node.findall("element")
        position = children[0].find("position") if children else None
        keys = list(position.attrib) if position is not None else []
        if not children or keys[:1] != ["left.abs"]:
            problems.add(label, "slider \"%s\" has no handle: its first child is the handle, and the slider moves it "
                                "by the handle's first layout value, which must be \"left.abs\"" % name)
        if (label, name) not in SLIDER_SETTINGS or low is None:
            continue
        settings, (lowest, open_low), (highest, _), meaning = SLIDER_SETTINGS[(label, name)]
        if low < lowest or (open_low and low == lowest) or high > highest:
            problems.add(label, "slider \"%s\" runs from %g to %g; its value is %s, %s %g and at most %g"
                         % (name, low, high, meaning, "above" if open_low else "from", lowest, highest))
        for setting in settings:
            value = defaults.get(setting) if defaults is not None else None
            if defaults is not None and value is None:
                problems.add(label, "slider \"%s\" stands for the setting \"%s\", which the default settings lack"
                             % (name, setting))
            elif value is not None and not low <= value <= high:
                problems.add(label, "slider \"%s\" runs from %g to %g, which leaves out the default %g of \"%s\""
                             % (name, low, high, value, setting))


def read_defaults(path, problems):
    """{name: value} of the default settings' numbers."""
    label = os.path.basename(path)
    try:
        root = ElementTree.parse(path).getroot()
    except (ElementTree.ParseError, OSError) as error:
        problems.add(label, "cannot be read as XML (%s)" % error)
        return None
    values = {}
    for node in root:
        value = number(node.get("value"))
        if node.tag in ("float", "int") and value is not None:
            values[node.get("name", "")] = value
    return values


def check_coordinate_elements(label, body, problems):
    titles = [node for node in body.iter("element") if node.get("class") == "Label"
              and node.get("text", "") == "Coordinate Tool"]
    if not titles:
        problems.add(label, "has no label reading \"Coordinate Tool\"")
    for node in body.iter():
        if node.get("action"):
            problems.add(label, "element \"%s\" sends \"%s\"; the coordinate tool's handler ignores every action"
                         % (node.get("name", ""), node.get("action")))


# The layout.

class Placed:
    """An element of the laid-out tree: its XML, the tab it is shown with
    (None outside the tab contents), its rectangle in pixels, y up, and the
    slot of the list item it belongs to (None outside the items)."""

    def __init__(self, xml, tab, parent, slot=None):
        self.xml = xml
        self.name = xml.get("name", "")
        self.cls = xml.get("class", "")
        self.tab = tab
        self.parent = parent
        self.slot = slot if slot is not None else (parent.slot if parent is not None else None)
        self.rect = None
        self.text = None  # an option label's text


def model_node(xml, extra=()):
    position = xml.find("position")
    layout = [[key, float(value)] for key, value in (position.attrib.items() if position is not None else [])]
    return {"name": xml.get("name", ""), "layout": layout + list(extra), "children": []}


# The loader makes a document's root fill its parent, after the root's own
# layout values.
ROOT_FILL = [["top.abs", 0.0], ["left.abs", 0.0], ["right.abs", 0.0], ["bottom.abs", 0.0]]


def item_layout(item_body, top):
    """A cloned item's layout values: its body's own, the loader's after
    them, and the first top among them changed to `top` points, as the
    code's single layout change does."""
    layout = model_node(item_body)["layout"] + [list(entry) for entry in ROOT_FILL]
    for entry in layout:
        if entry[0].startswith("top."):
            entry[0], entry[1] = "top.pt", top
            break
    return layout


def build_tree(menu_body, content_name, panel, panel_body, template, item_body, shown_tab):
    """The tool menu with the panel in its user content, one tab content
    shown: the layout model's tree and the Placed records in pre-order."""
    placed = []
    tabs = panel.tabs if panel is not None else ()

    def add(xml, parent, tab, extra=(), is_root=False, text=None, layout=None, slot=None):
        node = model_node(xml, extra)
        if layout is not None:
            node["layout"] = layout
        if is_root:
            node["layout"] += [list(entry) for entry in ROOT_FILL]
        record = Placed(xml, tab, parent, slot)
        record.text = text
        placed.append(record)
        for child in xml.findall("element"):
            child_tab = next((t for t in tabs if child.get("name", "") == tab_content(t)), tab)
            if child_tab is not None and child_tab != shown_tab:
                continue
            node["children"].append(add(child, record, child_tab))
        if panel is not None and xml.get("class") == "RadioButton" and xml.get("name") in panel.radio \
                and template is not None:
            (rows, columns), labels = panel.radio[xml.get("name")]
            for index, option in enumerate(labels):
                left = (index // rows) * 100.0 / columns
                top = (index % rows) * 100.0 / rows
                node["children"].append(add(template, record, tab, [["left.rel", left], ["top.rel", top]],
                                            text=option))
        if panel is not None and panel.items and xml.get("name") == panel.items["list"] and item_body is not None:
            # The list's children lie on its content strip, as long as the
            # scroll length the code sets (ten slots), scrolled to the top.
            spacing, slots = panel.items["spacing"], panel.items["slots"]
            strip_xml = ElementTree.Element("element", {"name": xml.get("name", "") + " content", "class": "Static"})
            strip = add(strip_xml, record, tab, layout=[["top.abs", 0.0], ["left.abs", 0.0], ["right.abs", 0.0],
                                                        ["height.pt", spacing * slots]])
            strip_record = placed[-1]
            for slot in range(slots):
                item_values = item_layout(item_body, spacing * slot)
                strip["children"].append(add(item_body, strip_record, tab, layout=item_values, slot=slot))
            node["children"].append(strip)
        if xml.get("name") == content_name and panel_body is not None:
            node["children"].append(add(panel_body, record, None, is_root=True))
        return node

    return add(menu_body, None, None, is_root=True), placed


def lay_out(menu_body, content_name, panel, panel_body, template, item_body, shown_tab):
    root, placed = build_tree(menu_body, content_name, panel, panel_body, template, item_body, shown_tab)
    screen = {"halfHeight": 1.0, "aspect": VIEW_WIDTH / VIEW_HEIGHT, "widthPixels": VIEW_WIDTH,
              "heightPixels": VIEW_HEIGHT, "pointsPerPixelX": 1.0, "pointsPerPixelY": 1.0, "root": root}
    elements = layout_model.model(screen)["elements"]
    for record, element in zip(placed, elements):
        record.rect = tuple(element["pixelRectExact"])
    return placed


def overlap(a, b):
    return min(a[2], b[2]) - max(a[0], b[0]) > 0.5 and min(a[3], b[3]) - max(a[1], b[1]) > 0.5


def inside(inner, outer, slack=0.5):
    return (inner[0] >= outer[0] - slack and inner[1] >= outer[1] - slack and inner[2] <= outer[2] + slack
            and inner[3] <= outer[3] + slack)


ALIGN = {"TOP": 1, "BOTTOM": 2, "VCENTER": 4, "LEFT": 8, "RIGHT": 16, "HCENTER": 32}
FACES = {}


def text_width(text, height):
    """The width of a text in the markup the labels take (bold runs in the
    bold face), at a style height in pixels."""
    width = 0.0
    for match in re.finditer(r"<b>(.*?)</b>|([^<]+)", text):
        bold = match.group(1) is not None
        face = BOLD_FACE if bold else REGULAR_FACE
        if (face, height) not in FACES:
            FACES[(face, height)] = ImageFont.truetype(face, height)
        width += FACES[(face, height)].getlength(match.group(1) if bold else match.group(2))
    return width


def text_box(record, text, styles):
    """Where a label's text lands: it stands on the label's bottom-left
    corner, moved by its alignment; None when it draws nothing."""
    if not text or styles is None:
        return None
    height = styles.get(record.xml.get("font"), None) if record.xml.get("font") else next(iter(styles.values()))
    if not height:
        return None
    width = text_width(text, height)
    x, y = record.rect[0], record.rect[1]  # left, bottom; y runs up
    flags = ALIGN.get(record.xml.get("align0", ""), 0) or (2 | 16)
    flags |= ALIGN.get(record.xml.get("align1", ""), 0)
    if flags & ALIGN["HCENTER"]:
        x0 = x - width / 2
    elif flags & ALIGN["RIGHT"]:
        x0 = x - width
    else:
        x0 = x
    if flags & ALIGN["VCENTER"]:
        y0 = y - height / 2
    elif flags & ALIGN["TOP"]:
        y0 = y - height  # hangs below the corner
    else:
        y0 = y
    return (x0, y0, x0 + width, y0 + height)


def boxed_ancestor(record):
    """The nearest enclosing button or card: an element drawn with a panel
    quad whose colour is not clear. None inside a list short of one: its
    items scroll past whatever card holds the list, which clips them."""
    node = record.parent
    while node is not None:
        if node.cls in SCROLL_CLASSES:
            return None
        proxy = node.xml.find("proxy")
        if proxy is not None and proxy.get("color", "") not in ("$Transparent", "") \
                and node.cls in ("Static", "Button"):
            return node
        node = node.parent
    return None


def check_layout(label, menu_file, content_name, menu_body, spec, panel_body, template, item_body, styles, problems,
                 pictures=None, colours=None):
    """The panel of `spec` (None for a panel without tabs, lists or written
    texts) laid out in one tool menu, each tab in turn; with `pictures`, a
    folder, each layout is also drawn there in the theme's `colours`."""
    written_texts = spec.written if spec is not None else {}
    for tab in (spec.tabs if spec is not None else ()) or (None,):
        placed = lay_out(menu_body, content_name, spec, panel_body, template, item_body, tab)
        shown = "on %s%s" % (menu_file, " with the %s tab" % tab.capitalize() if tab else "")
        panel = next((r for r in placed if r.xml is panel_body), None)
        if panel is None:
            problems.add(label, "%s has no element \"%s\" to show the panel in" % (menu_file, content_name))
            return
        records = [r for r in placed if is_within(r, panel)]
        controls = [r for r in records if r.cls in PRESSED_CLASSES]
        lists = [r for r in records if r.cls in SCROLL_CLASSES]
        texts = []
        for record in records:
            if record.cls != "Label":
                continue
            option = record.parent.text if record.parent is not None else None
            written = written_texts.get(record.name, ())
            for text in ((option,) if option else ()) + (written or (record.xml.get("text", ""),)):
                box = text_box(record, text, styles)
                if box is not None:
                    texts.append((record, text, box))
        for record in controls:
            window = next((w for w in lists if is_within(record, w)), None)
            if window is None:
                if not inside(record.rect, panel.rect):
                    problems.add(label, "%s: control \"%s\" reaches outside the panel" % (shown, display(record)))
            elif record.rect[0] < window.rect[0] - 0.5 or record.rect[2] > window.rect[2] + 0.5:
                problems.add(label, "%s: control \"%s\" reaches outside the list \"%s\""
                             % (shown, display(record), window.name))
            elif record.rect[2] > window.rect[2] - SCROLL_BAR_PIXELS + 0.5:
                problems.add(label, "%s: control \"%s\" reaches into the scroll bar of \"%s\" (its right-most 0.1 "
                                    "canvas units), where a press drags the list" % (shown, display(record),
                                                                                  window.name))
        for i, a in enumerate(controls):
            for b in controls[i + 1:]:
                # A list takes presses to scroll; its items lie in it.
                if (a.cls in SCROLL_CLASSES and is_within(b, a)) or (b.cls in SCROLL_CLASSES and is_within(a, b)):
                    continue
                if overlap(a.rect, b.rect):
                    problems.add(label, "%s: controls \"%s\" and \"%s\" overlap; a press over both sends two "
                                        "actions" % (shown, display(a), display(b)))
        for record, text, box in texts:
            window = next((w for w in lists if is_within(record, w)), None)
            if window is None:
                if not inside(box, panel.rect):
                    problems.add(label, "%s: the text \"%s\" of \"%s\" runs outside the panel"
                                 % (shown, text, record.name))
            elif box[0] < window.rect[0] - 0.5 or box[2] > window.rect[2] + 0.5:
                problems.add(label, "%s: the text \"%s\" of \"%s\" runs outside the list \"%s\""
                             % (shown, text, labelled(record), window.name))
            card = boxed_ancestor(record)
            if card is not None and card is not panel and not inside(box, card.rect):
                problems.add(label, "%s: the text \"%s\" of \"%s\" runs out of \"%s\""
                             % (shown, text, labelled(record), card.name))
            for control in controls:
                if overlap(box, control.rect) and not is_within(record, control):
                    problems.add(label, "%s: the text \"%s\" of \"%s\" runs over control \"%s\""
                                 % (shown, text, labelled(record), display(control)))
        for i, (a, text_a, box_a) in enumerate(texts):
            for b, text_b, box_b in texts[i + 1:]:
                if a is not b and overlap(box_a, box_b):
                    problems.add(label, "%s: the texts \"%s\" of \"%s\" and \"%s\" of \"%s\" overlap"
                                 % (shown, text_a, labelled(a), text_b, labelled(b)))
        for radio in (r for r in records if r.cls == "RadioButton"):
            left, top, right = radio.rect[0], radio.rect[3], radio.rect[2]
            if not any(not is_within(record, radio) and top - 0.5 <= box[1] <= top + TITLE_GAP
                       and box[0] < (left + right) / 2 and box[2] > left for record, _, box in texts):
                problems.add(label, "%s: radio group \"%s\" has no title above it (a text over its left part, at "
                                    "most %g points above it): a person cannot tell what its options choose"
                             % (shown, radio.name, TITLE_GAP))
        if pictures is not None:
            name = "%s-%s%s.png" % (label[:-4], menu_file[:-4], "-" + tab if tab else "")
            draw_layout(os.path.join(pictures, name), placed, texts, colours or {})


# The most a group's title may stand above it, in points.
TITLE_GAP = 64.0


def draw_layout(path, placed, texts, colours):
    """A picture of a laid-out tool menu: every element drawn with a proxy in
    its theme colour (later ones over earlier ones, as the renderer draws),
    every control outlined, every text in its measured box."""
    from PIL import Image, ImageDraw

    image = Image.new("RGBA", (VIEW_WIDTH, VIEW_HEIGHT), (90, 90, 96, 255))
    draw = ImageDraw.Draw(image, "RGBA")

    def on_image(rect):
        return (rect[0], VIEW_HEIGHT - rect[3], rect[2], VIEW_HEIGHT - rect[1])

    for record in placed:
        proxy = record.xml.find("proxy")
        colour = colours.get(proxy.get("color", "")[1:]) if proxy is not None else None
        x0, y0, x1, y1 = on_image(record.rect)
        if colour and colour[3] and x1 > x0 and y1 > y0:
            radius = min(float(proxy.get("radius", "0") or 0), (x1 - x0) / 2, (y1 - y0) / 2)
            draw.rounded_rectangle((x0, y0, x1, y1), radius=radius, fill=colour)
    for record in placed:
        if record.cls in PRESSED_CLASSES:
            draw.rectangle(on_image(record.rect), outline=(255, 196, 0, 255))
    drawn = set()
    text_colour = colours.get("Text", (255, 255, 255, 255))
    for record, text, box in texts:
        if id(record) in drawn:
            continue
        drawn.add(id(record))
        height = max(1, round(box[3] - box[1]))
        bold = "<b>" in text
        font = ImageFont.truetype(BOLD_FACE if bold else REGULAR_FACE, height)
        x0, y0, _, _ = on_image(box)
        draw.text((x0, y0), re.sub(r"</?b>", "", text), font=font, fill=text_colour)
    image.save(path)


def is_within(record, ancestor):
    node = record.parent
    while node is not None:
        if node is ancestor:
            return True
        node = node.parent
    return False


def labelled(record):
    """A label's name, with the slot of the list item it belongs to."""
    return record.name if record.slot is None else "%s of item %d" % (record.name, record.slot)


def display(record):
    """An element's name; an option's check box by its radio button and
    label, an element of a list item with the item's slot."""
    owner = record.parent
    if owner is not None and owner.text:
        radio = owner.parent.name if owner.parent is not None else "?"
        return "%s option %s" % (radio, owner.text)
    if record.slot is not None:
        return "%s of item %d" % (record.name, record.slot)
    return record.name


def read_theme_colours(path):
    """{variable: (r, g, b, a)} of the theme, for the pictures; a value that
    is not four numbers is left out."""
    try:
        root = ElementTree.parse(path).getroot()
    except (ElementTree.ParseError, OSError):
        return {}
    colours = {}
    for node in root.iter("color"):
        try:
            values = tuple(int(float(v)) for v in node.get("value", "").split(","))
        except ValueError:
            continue
        if len(values) == 4:
            colours[node.get("name", "")] = values
    return colours


def check(menus, fonts_xml, defaults_xml, pictures=None):
    problems = Problems()
    theme = read_theme(os.path.join(menus, "_ColorVariables.xml"), problems)
    colours = read_theme_colours(os.path.join(menus, "_ColorVariables.xml")) if pictures is not None else None
    styles = read_styles(fonts_xml, problems)
    defaults = read_defaults(defaults_xml, problems)
    template_body = read_body(os.path.join(menus, OPTION_TEMPLATE), problems)
    template = template_body.find("element") if template_body is not None else None
    if template_body is not None and template is None:
        problems.add(OPTION_TEMPLATE, "has no option element in its body")
    menus_read = [(name, content, read_body(os.path.join(menus, name), problems)) for name, content in TOOL_MENUS]
    for spec in (COUNTING_PANEL, CUTPLANE_PANEL, DECORATOR_PANEL, TRANSFORMATION_PANEL, DRAWING_PANEL, MEASURING_PANEL, LABEL_PANEL, MESH_REVIEW_PANEL,
                 MESH_SELECTOR_PANEL, MULTIPLAYER_PANEL, NARRATOR_PANEL, RAYCASTER_PANEL, MULTIVARIATE_PANEL,
                 DRONE_PANEL, DVID_PANEL, EXERCISE_PANEL, SWC_PANEL, None):
        panel_file = spec.file if spec is not None else COORDINATE
        body = read_body(os.path.join(menus, panel_file), problems)
        if body is None:
            continue
        item_body = None
        if spec is not None and spec.items:
            item_file = spec.items["file"]
            item_body = read_body(os.path.join(menus, item_file), problems)
            if item_body is not None:
                check_elements(item_file, item_body, spec.items["elements"], (), {}, problems)
                check_item(item_file, item_body, problems)
                check_theme_and_fonts(item_file, item_body, theme, styles, problems)
        if spec is not None:
            check_elements(panel_file, body, spec.elements, spec.tabs, spec.titles, problems, spec.buttons,
                           spec.elsewhere)
        else:
            check_coordinate_elements(panel_file, body, problems)
        check_sliders(panel_file, body, defaults, problems)
        check_theme_and_fonts(panel_file, body, theme, styles, problems)
        for menu_file, content, menu_body in menus_read:
            if menu_body is not None:
                check_layout(panel_file, menu_file, content, menu_body, spec, body, template, item_body, styles,
                             problems, pictures, colours)
    return problems


def main(argv):
    pictures = None
    if len(argv) == 5 and argv[3] == "--draw":
        pictures = argv[4]
        os.makedirs(pictures, exist_ok=True)
        argv = argv[:3]
    if len(argv) != 3:
        sys.exit(__doc__)
    problems = check(argv[0], argv[1], argv[2], pictures)
    for line in problems.lines:
        print(line)
    return 1 if problems.lines else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
