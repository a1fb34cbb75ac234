#!/usr/bin/python3
"""Runs check_tool_panels.py on the shipped panels and on copies of the
panel folder with one fault each, made here by editing the text, and checks
that the shipped panels pass and each fault is reported by name.

  check_tool_panels_test.py MENUS_DIR FONTS_XML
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
COORDINATE = "CoordinateToolMenu.xml"
THEME = "_ColorVariables.xml"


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
)


class Failures:
    def __init__(self):
        self.lines = []

    def fail(self, text):
        self.lines.append(text)
        print("FAIL " + text)


def run(menus, fonts):
    result = subprocess.run([sys.executable, CHECKER, menus, fonts], capture_output=True, text=True)
    return result.returncode, result.stdout.splitlines(), result.stderr


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    menus, fonts = argv
    failures = Failures()
    code, lines, error = run(menus, fonts)
    if code != 0 or lines or error:
        failures.fail("the shipped panels: exit %d, output %r, errors %r" % (code, lines, error))
    with tempfile.TemporaryDirectory() as scratch:
        for case, edit, expected in CASES:
            folder = os.path.join(scratch, "Menus")
            shutil.rmtree(folder, ignore_errors=True)
            shutil.copytree(menus, folder)
            edit(folder)
            code, lines, error = run(folder, fonts)
            if code != 1 or error:
                failures.fail("%s: exit %d, expected 1 (output %r, errors %r)" % (case, code, lines, error))
            for want in expected:
                if not any(want in line for line in lines):
                    failures.fail("%s: no line holds %r; output: %r" % (case, want, lines))
            for line in lines:
                if not re.match(r"(CountingToolMenu|CoordinateToolMenu|_ColorVariables|CheckBoxTemplate|"
                                r"ToolmenuRight|ToolmenuLeft)\.xml: \S", line):
                    failures.fail("%s: line does not start with the file it is about: %r" % (case, line))
    print("%d faulty panels tried, %d problems found with the checker" % (len(CASES), len(failures.lines)))
    return 1 if failures.lines else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
