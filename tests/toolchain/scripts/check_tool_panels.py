#!/usr/bin/python3
"""Checks the counting and coordinate tools' panel documents as the menu
handlers and a person in the room meet them, read with xml.etree alone.

  check_tool_panels.py MENUS_DIR FONTS_XML

MENUS_DIR  the folder of the panels (resources/Menus): CountingToolMenu.xml,
           CoordinateToolMenu.xml, the tool menus they are shown in
           (ToolmenuRight.xml, ToolmenuLeft.xml), the radio buttons' option
           template (CheckBoxTemplate.xml) and the theme
           (_ColorVariables.xml)
FONTS_XML  the font styles (resources/fonts/fonts.xml)

The counting panel must hold every element the handler finds by name,
exactly once, of the class the handler takes it for, sending the action its
rule acts on, inside the tab content that is shown with its tab (the tab
buttons and titles outside every tab content, so that they stay visible);
the tab titles read their plain titles. No element sends an action that no
rule acts on, and the coordinate panel sends none at all (its handler
ignores every action). Colours are theme variables and fonts named styles.

Laid out with the GUI layout model of the framework's tests on view 4 (the
tool menu as the application sizes it), inside each hand's tool menu, one
tab shown at a time, with the radio buttons filled as the handler fills
them (seven colours in four rows of two columns; four channels and the two
resolutions in a row): every control and every text lies inside the panel,
no two controls overlap (a press over both would send two actions), no text
runs over a control or another text, and a text inside a button or card
stays inside it. Texts are measured with FreeType's DejaVu faces through
PIL at the style's height (72 dots per inch: points are pixels), the bold
titles in the bold face; labels the code writes are measured with the
longest texts it writes.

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
COORDINATE = "CoordinateToolMenu.xml"

# View 4 (and 5), the hands' tool menus, as the virtual display sizes them:
# sqrt(0.4 / 0.25) x 1024 pixels high and as wide as the panels' 1.175 m
# times their 0.5 angle (aspect 0.5875), at 72 dots per inch.
VIEW_HEIGHT = 1295
VIEW_WIDTH = 760
TOOL_MENUS = (("ToolmenuRight.xml", "UserContentRight"), ("ToolmenuLeft.xml", "UserContentLeft"))

TABS = ("manual", "automated", "proofread")
BAR = "bar"  # outside every tab content
TAB_CONTENTS = {tab: tab + "TabContent" for tab in TABS}

# The elements the counting handler finds by name: (name, class, action,
# where). Containers are plain elements ("Static"); labels send nothing.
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
TAB_TITLES = {"ManualLabel": "Manual", "AutomatedLabel": "Automated", "ProofreadLabel": "Proofread"}
# The longest texts the code writes into labels: the current tab's title
# in bold, the kernel (1 to 60 voxel diagonals), the coverage in percent and
# the region count.
WRITTEN_TEXTS = {"ManualLabel": ("<b>Manual</b>",), "AutomatedLabel": ("<b>Automated</b>",),
                 "ProofreadLabel": ("<b>Proofread</b>",), "kernel_value": ("60",),
                 "proofread_stride_value": ("100.00",), "region_count_Label": ("1000 of 1000 regions",)}
# How the handler fills its radio buttons: (rows, columns) of the grid and
# the option labels, as many as the panel can show.
RADIO_FILLS = {
    "count_color_radio_button": ((4, 2), ("Red", "Orange", "Yellow", "Green", "Cyan", "Blue", "Violet")),
    "auto_channel_radio_button": ((1, 4), ("Ch. 1", "Ch. 2", "Ch. 3", "Ch. 4")),
    "auto_res_radio_button": ((1, 2), ("Low", "High")),
}
OPTION_TEMPLATE = "CheckBoxTemplate.xml"
CONTROL_CLASSES = ("Button", "CheckBox", "SeekBar", "Slider", "ScrubbingSlider", "RadioButton")
# Controls that take presses themselves; a radio button's options do.
PRESSED_CLASSES = ("Button", "CheckBox", "SeekBar", "Slider", "ScrubbingSlider")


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


def check_counting_elements(label, body, problems):
    listed = elements_with_path(body)
    by_name = {}
    for node, ancestors in listed:
        by_name.setdefault(node.get("name", ""), []).append((node, ancestors))
    known_actions = set()
    for name, cls, action, where in COUNTING_ELEMENTS:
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
        inside = [tab for tab in TABS if TAB_CONTENTS[tab] in ancestors]
        if where == BAR and inside:
            problems.add(label, "element \"%s\" lies in \"%s\", which is hidden with its tab"
                         % (name, TAB_CONTENTS[inside[0]]))
        elif where != BAR and where not in inside:
            problems.add(label, "element \"%s\" lies outside \"%s\": it is not shown with the %s tab"
                         % (name, TAB_CONTENTS[where], where.capitalize()))
        if name in TAB_TITLES and node.get("text", "") != TAB_TITLES[name]:
            problems.add(label, "tab title \"%s\" reads \"%s\"; its plain title is \"%s\""
                         % (name, node.get("text", ""), TAB_TITLES[name]))
    for node, _ in listed:
        sent = node.get("action")
        if sent and sent not in known_actions:
            problems.add(label, "element \"%s\" sends \"%s\", which no rule of the handler acts on"
                         % (node.get("name", ""), sent))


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
    (None outside the tab contents) and its rectangle in pixels, y up."""

    def __init__(self, xml, tab, parent):
        self.xml = xml
        self.name = xml.get("name", "")
        self.cls = xml.get("class", "")
        self.tab = tab
        self.parent = parent
        self.rect = None
        self.text = None  # an option label's text


def model_node(xml, extra=()):
    position = xml.find("position")
    layout = [[key, float(value)] for key, value in (position.attrib.items() if position is not None else [])]
    return {"name": xml.get("name", ""), "layout": layout + list(extra), "children": []}


def build_tree(menu_body, content_name, panel_body, template, shown_tab):
    """The tool menu with the panel in its user content, one tab content
    shown: the layout model's tree and the Placed records in pre-order."""
    placed = []

    def add(xml, parent, tab, extra=(), is_root=False, text=None):
        node = model_node(xml, extra)
        if is_root:
            # The loader makes a document's root fill its parent.
            node["layout"] += [["top.abs", 0], ["left.abs", 0], ["right.abs", 0], ["bottom.abs", 0]]
        record = Placed(xml, tab, parent)
        record.text = text
        placed.append(record)
        for child in xml.findall("element"):
            child_tab = next((t for t in TABS if child.get("name", "") == TAB_CONTENTS[t]), tab)
            if child_tab is not None and child_tab != shown_tab:
                continue
            node["children"].append(add(child, record, child_tab))
        if xml.get("class") == "RadioButton" and xml.get("name") in RADIO_FILLS and template is not None:
            (rows, columns), labels = RADIO_FILLS[xml.get("name")]
            for index, option in enumerate(labels):
                left = (index // rows) * 100.0 / columns
                top = (index % rows) * 100.0 / rows
                node["children"].append(add(template, record, tab, [["left.rel", left], ["top.rel", top]],
                                            text=option))
        if xml.get("name") == content_name and panel_body is not None:
            node["children"].append(add(panel_body, record, None, is_root=True))
        return node

    return add(menu_body, None, None, is_root=True), placed


def lay_out(menu_body, content_name, panel_body, template, shown_tab):
    root, placed = build_tree(menu_body, content_name, panel_body, template, shown_tab)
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
    quad whose colour is not clear."""
    node = record.parent
    while node is not None:
        proxy = node.xml.find("proxy")
        if proxy is not None and proxy.get("color", "") not in ("$Transparent", "") \
                and node.cls in ("Static", "Button"):
            return node
        node = node.parent
    return None


def check_layout(label, menu_file, content_name, menu_body, panel_body, template, styles, tabs, problems):
    for tab in tabs:
        placed = lay_out(menu_body, content_name, panel_body, template, tab)
        shown = "on %s%s" % (menu_file, " with the %s tab" % tab.capitalize() if tab else "")
        panel = next((r for r in placed if r.xml is panel_body), None)
        if panel is None:
            problems.add(label, "%s has no element \"%s\" to show the panel in" % (menu_file, content_name))
            return
        records = [r for r in placed if is_within(r, panel)]
        controls = [r for r in records if r.cls in PRESSED_CLASSES]
        texts = []
        for record in records:
            if record.cls != "Label":
                continue
            option = record.parent.text if record.parent is not None else None
            written = WRITTEN_TEXTS.get(record.name, ())
            for text in ((option,) if option else ()) + (written or (record.xml.get("text", ""),)):
                box = text_box(record, text, styles)
                if box is not None:
                    texts.append((record, text, box))
        for record in controls:
            if not inside(record.rect, panel.rect):
                problems.add(label, "%s: control \"%s\" reaches outside the panel" % (shown, display(record)))
        for i, a in enumerate(controls):
            for b in controls[i + 1:]:
                if overlap(a.rect, b.rect):
                    problems.add(label, "%s: controls \"%s\" and \"%s\" overlap; a press over both sends two "
                                        "actions" % (shown, display(a), display(b)))
        for record, text, box in texts:
            if not inside(box, panel.rect):
                problems.add(label, "%s: the text \"%s\" of \"%s\" runs outside the panel"
                             % (shown, text, record.name))
            card = boxed_ancestor(record)
            if card is not None and card is not panel and not inside(box, card.rect):
                problems.add(label, "%s: the text \"%s\" of \"%s\" runs out of \"%s\""
                             % (shown, text, record.name, card.name))
            for control in controls:
                if overlap(box, control.rect) and not is_within(record, control):
                    problems.add(label, "%s: the text \"%s\" of \"%s\" runs over control \"%s\""
                                 % (shown, text, record.name, display(control)))
        for i, (a, text_a, box_a) in enumerate(texts):
            for b, text_b, box_b in texts[i + 1:]:
                if a is not b and overlap(box_a, box_b):
                    problems.add(label, "%s: the texts \"%s\" of \"%s\" and \"%s\" of \"%s\" overlap"
                                 % (shown, text_a, a.name, text_b, b.name))


def is_within(record, ancestor):
    node = record.parent
    while node is not None:
        if node is ancestor:
            return True
        node = node.parent
    return False


def display(record):
    """A control's name; an option's check box by its radio button and
    label."""
    owner = record.parent
    if owner is not None and owner.text:
        radio = owner.parent.name if owner.parent is not None else "?"
        return "%s option %s" % (radio, owner.text)
    return record.name


def check(menus, fonts_xml):
    problems = Problems()
    theme = read_theme(os.path.join(menus, "_ColorVariables.xml"), problems)
    styles = read_styles(fonts_xml, problems)
    template_body = read_body(os.path.join(menus, OPTION_TEMPLATE), problems)
    template = template_body.find("element") if template_body is not None else None
    if template_body is not None and template is None:
        problems.add(OPTION_TEMPLATE, "has no option element in its body")
    menus_read = [(name, content, read_body(os.path.join(menus, name), problems)) for name, content in TOOL_MENUS]
    for panel_file, check_elements, tabs in ((COUNTING, check_counting_elements, TABS),
                                             (COORDINATE, check_coordinate_elements, (None,))):
        body = read_body(os.path.join(menus, panel_file), problems)
        if body is None:
            continue
        check_elements(panel_file, body, problems)
        check_theme_and_fonts(panel_file, body, theme, styles, problems)
        for menu_file, content, menu_body in menus_read:
            if menu_body is not None:
                check_layout(panel_file, menu_file, content, menu_body, body, template, styles, tabs, problems)
    return problems


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    problems = check(argv[0], argv[1])
    for line in problems.lines:
        print(line)
    return 1 if problems.lines else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
