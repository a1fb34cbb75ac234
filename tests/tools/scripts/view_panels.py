#!/usr/bin/python3
"""The panels of `voxmira view` as a user meets them with the menus open
(view_harness.py's session), one view start:

  view_panels.py TOOL PROJECT HOME PREFIX

  - the first hint on the head-up display: tesseract reads "Ctrl: menus /
    Alt+P: profiler" above the volume, and the hint's near-white text lies
    inside its dark panel's box;
  - the main menu (the bar's first icon): the grid/list box's tick agrees
    with its label read back by tesseract, when the menu opens and after
    each of two clicks on the box: ticked exactly when the list shows the
    view the label names (a grid tile is over twice as tall as a list
    row's thumbnail);
  - Settings (the main menu's "Settings"): the hands' panels beside the
    menu keep every pixel they had;
  - the terminal holds no "menuItemGenerationID" line while the log file
    has one for each build of the list.

The pictures go to PREFIX-*.png. Prints measurements, then "ok" or what is
wrong.
"""
import os
import re
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import view_harness as vh  # noqa: E402
import view_menus  # noqa: E402

HINT = re.compile(r"Ctrl:\s*menus\s*/\s*Alt\+P:\s*profiler")
# The ground of a project's thumbnail in the main menu's list.
THUMBNAIL_GROUND = (82, 84, 90)
# A grid tile is about a sixth of the main menu's panel tall (72 pixels of
# its 432 on the default window), a list row's thumbnail about a
# thirteenth (32): their share of the panel, whatever the panel's scale.
GRID_TILE_SHARE = 0.12
# The ground of a check box ("$Button").
BOX_GROUND = (40, 46, 59)
GENERATION = "menuItemGenerationID"


def words(picture, dark_text=False):
    """tesseract's words of the picture, doubled in size: (text, left, top,
    width, height) in the picture's pixels."""
    from PIL import Image

    grey = picture.astype(np.float32).mean(axis=2)
    image = Image.fromarray(np.clip(255.0 - grey if not dark_text else grey, 0, 255).astype(np.uint8))
    image = image.resize((image.width * 2, image.height * 2), Image.BICUBIC)
    return [(text, left // 2, top // 2, width // 2, height // 2)
            for text, left, top, width, height in vh.tsv_words(vh.tesseract(image))]


def find_word(picture, text):
    for word in words(picture):
        if word[0] == text:
            return word
    return None


def components(mask):
    from scipy import ndimage

    labels, count = ndimage.label(mask)
    return labels, count, ndimage.find_objects(labels)


def check_hint_box(session, project, prefix, problems):
    """While the hint shows: its text inside its panel's box."""
    from PIL import Image

    shown = time.monotonic()
    top = None
    while time.monotonic() - shown < view_menus.HINT_SECONDS:
        picture = session.shot()
        if top is None:
            top, _ = view_menus.box_rows(picture, project)
        if HINT.search(view_menus.read_strip(picture, top)):
            break
        time.sleep(0.2)
    else:
        return problems.append("tesseract never read the hint above the volume")
    Image.fromarray(picture).save(prefix + "-hint.png")
    strip = picture[:top].astype(int)
    rows, cols = np.nonzero((strip >= 160).all(axis=2))
    ink = (cols.min(), rows.min(), cols.max(), rows.max())
    # The panel's ground: above the text's middle, just over its first row.
    centre = (int((ink[0] + ink[2]) / 2), max(ink[1] - 3, 0))
    ground = strip[centre[1], centre[0]]
    labels, _, boxes = components((np.abs(strip - ground).max(axis=2) <= 6))
    if labels[centre[1], centre[0]] == 0:
        return problems.append("no panel under the hint")
    box = boxes[labels[centre[1], centre[0]] - 1]
    panel = (box[1].start, box[0].start, box[1].stop - 1, box[0].stop - 1)
    print("the hint's text spans columns %d..%d, rows %d..%d; its panel %d..%d, %d..%d" %
          (ink[0], ink[2], ink[1], ink[3], panel[0], panel[2], panel[1], panel[3]))
    if not (panel[0] < ink[0] and ink[2] < panel[2] and panel[1] < ink[1] and ink[3] < panel[3]):
        problems.append("the hint's text (columns %d..%d, rows %d..%d) overruns its panel (columns %d..%d, rows "
                        "%d..%d)" % (ink[0], ink[2], ink[1], ink[3], panel[0], panel[2], panel[1], panel[3]))


def bar_icons(picture):
    """The bar's icons, in reading order: at the window's bottom (its lower
    quarter), near-white marks of like size, each from a hundredth to a
    twelfth of the window's height, in one row of six or more or in two
    rows holding six or more (the bar's buttons in two rows; the pin is
    off-white); the rows of their labels below them are of like marks too,
    but smaller, so the row of the tallest marks is the icons' and a second
    row counts only where its marks are about as tall and no wider than
    tall. Sizes are taken from the marks, not fixed: the bar's scale
    follows the window and the panels' text size."""
    height = picture.shape[0]
    from scipy import ndimage

    top = height * 3 // 4
    lower = picture[top:].astype(int)
    # An icon's strokes (the sliders' three lines) joined into one mark.
    _, _, boxes = components(ndimage.binary_dilation((lower >= 220).all(axis=2), iterations=2))
    marks = []
    for box in boxes:
        h, w = box[0].stop - box[0].start, box[1].stop - box[1].start
        if height / 100 <= h <= height / 12 and height / 100 <= w <= height / 12:
            marks.append(((box[1].start + box[1].stop) // 2, top + (box[0].start + box[0].stop) // 2, h, w))
    rows = []
    for _, y, h, _ in marks:
        row = sorted(m for m in marks if abs(m[1] - y) <= h / 2 and h / 2 <= m[2] <= h * 2)
        if len(row) >= 2 and row not in rows:
            rows.append(row)
    if not rows:
        return []
    rows.sort(key=lambda row: np.median([m[2] for m in row]), reverse=True)
    best = next((row for row in rows if len(row) >= 3), None)
    if best is None:
        return []
    tall = np.median([m[2] for m in best])
    # The other row of icons: about as tall, apart from the first by more
    # than its height, and of marks about as wide as tall (a label's word
    # is a wider mark).
    second = next((row for row in rows if not set(row) & set(best)
                   and np.median([m[2] for m in row]) >= 0.75 * tall
                   and np.median([m[3] / m[2] for m in row]) <= 1.5
                   and abs(np.median([m[1] for m in row]) - np.median([m[1] for m in best])) > tall), None)
    chosen = [best] if second is None else sorted([best, second], key=lambda row: np.median([m[1] for m in row]))
    icons = [(x, y) for row in chosen for x, y, _, _ in row]
    return icons if len(icons) >= 6 else []


def tinted(picture):
    """The pixels of the panels' grounds and frames: bluish greys, where the
    room and the volume are drawn in neutral ones."""
    picture = picture.astype(int)
    return picture[..., 2] - picture[..., 0] >= 3


def panel_boxes(picture, smallest=2000):
    """The boxes (left, top, right, bottom) of the panels: the tinted
    regions of at least `smallest` pixels, less those inside another (an
    icon's ground within its toolbar)."""
    labels, _, boxes = components(tinted(picture))
    found = [(b[1].start, b[0].start, b[1].stop, b[0].stop) for index, b in enumerate(boxes, 1)
             if (labels[b] == index).sum() >= smallest]
    return [b for b in found if not any(o != b and o[0] <= b[0] and o[1] <= b[1] and b[2] <= o[2] and b[3] <= o[3]
                                        for o in found)]


def grid_shown(picture, panel_rows):
    """Whether the list shows grid tiles: the tallest thumbnail ground, in
    the main menu's panel's `panel_rows`."""
    labels, count, boxes = components((np.abs(picture.astype(int) - THUMBNAIL_GROUND).max(axis=2) <= 3))
    tallest = max((b[0].stop - b[0].start for b in boxes if b[1].stop - b[1].start >= panel_rows / 25), default=0)
    return tallest >= GRID_TILE_SHARE * panel_rows, tallest


def view_box(picture):
    """The grid/list label read by tesseract, whether the box at its left is
    ticked (a light mark inside the box's ground) and the box's middle; None
    when no label or box is found. tesseract may take a ticked box for the
    label's first letter: the box is looked for up to the word's first
    columns. Distances are in the word's heights (the box is about two
    wide, a little apart from the word)."""
    for text, left, top, width, height in words(picture):
        if text not in ("Grid", "List"):
            continue
        middle = top + height // 2
        first = max(left - 8 * height, 0)
        row = picture[middle, first:left + 4 * height].astype(int)
        ground = np.nonzero((np.abs(row - BOX_GROUND).max(axis=1) <= 12))[0]
        runs = []
        for column in ground:
            if runs and column - runs[-1][1] <= 1.5 * height:
                runs[-1][1] = column
            else:
                runs.append([column, column])
        runs = [r for r in runs if 1.2 * height <= r[1] - r[0] <= 5 * height]
        if not runs:
            continue
        b0, b1 = runs[-1]
        mark = picture[middle - 2:middle + 3, first + b0:first + b1 + 1].astype(int)
        light = (mark >= 200).all(axis=2).all(axis=0)
        return text + " view", bool(light.sum() >= height / 2), (first + (b0 + b1) // 2, middle)
    return None


def check_view_box(steps, problems):
    picture = steps()
    found = view_box(picture)
    if found is None:
        problems.append("tesseract read no grid/list label in the main menu")
        return None
    label, ticked, spot = found
    panel = [b for b in panel_boxes(picture) if b[0] <= spot[0] < b[2] and b[1] <= spot[1] < b[3]]
    if not panel:
        problems.append("no main menu's panel around the grid/list box")
        return None
    grid, tallest = grid_shown(picture, panel[0][3] - panel[0][1])
    shown = "Grid view" if grid else "List view"
    print("the box beside %r is %s; the list shows %s (thumbnails %d rows tall)" %
          (label, "ticked" if ticked else "clear", shown, tallest))
    if ticked != (label == shown):
        problems.append("the box beside %r is %s while the list shows %s" %
                        (label, "ticked" if ticked else "clear", shown))
    return spot


def run(tool, project, home, prefix):
    from PIL import Image

    problems = []
    session = vh.ViewSession(tool, project, home)
    count = [0]

    def settled(name):
        picture = session.settled_shot()
        if picture is None:
            raise RuntimeError("the picture did not settle (%s)" % name)
        count[0] += 1
        Image.fromarray(picture).save("%s-%d-%s.png" % (prefix, count[0], name))
        return picture

    def click(x, y, away=None):
        session.focus()
        session.move(x, y)
        session._xdotool("click", 1)
        # The pointer off the control: a hovered control is drawn lighter.
        if away is not None:
            session.move(*away)

    try:
        if session.find_window() is None:
            return "no window; stderr: %s" % session.stderr()
        if not session.wait_for_output("controls:"):
            return "the project never showed; stderr: %s" % session.stderr()
        shown = time.monotonic()
        check_hint_box(session, project, prefix, problems)
        vh.wait_until_hint_gone(shown)
        # The VR panel in the lower right shares the menus' ground; hidden
        # (V), the closed picture holds the room and the volume alone.
        session.key("v")
        closed = settled("closed")
        session.key("ctrl")
        volume = settled("menus")
        icons = bar_icons(volume)
        if not icons:
            raise RuntimeError("no row of icons in the bar")
        away = (volume.shape[1] // 2, volume.shape[0] // 8)
        click(*icons[0], away=away)
        main = settled("main")
        spot = check_view_box(lambda: main, problems)
        if spot is not None:
            for k in (1, 2):
                click(*spot, away=away)
                check_view_box(lambda: settled("clicked%d" % k), problems)
        main = settled("main-again")
        word = find_word(main, "Settings")
        if word is None:
            raise RuntimeError("tesseract read no Settings in the main menu")
        click(word[1] + word[3] // 2, word[2] + word[4] // 2, away=away)
        settings = settled("settings")
        if np.array_equal(settings, main):
            raise RuntimeError("Settings did not open")
        # The hands' panels: the panels the menus opened beyond the main
        # menu's (holding "Settings") and the bar (holding its first icon).
        # The open menus shift the room's view, so they are told from it by
        # their tinted grounds, not by a difference from the closed picture.
        if tinted(closed).any():
            raise RuntimeError("the picture with the menus closed holds %d tinted pixels: the panels cannot be told "
                               "from the room by their ground" % tinted(closed).sum())
        beside = [box for box in panel_boxes(main)
                  if not any(box[0] <= x < box[2] and box[1] <= y < box[3]
                             for x, y in ((word[1] + word[3] // 2, word[2] + word[4] // 2), icons[0]))]
        print("the hands' panels (left, top, right, bottom): %s" % beside)
        if len(beside) < 2:
            raise RuntimeError("not both hands' panels beside the main menu: %s" % beside)
        panels = np.zeros(main.shape[:2], bool)
        for left, top, right, bottom in beside:
            panels[top:bottom, left:right] = True
        changed = panels & (np.abs(settings.astype(int) - main.astype(int)).max(axis=2) > 2)
        print("the hands' panels: %d pixels, %d changed when Settings opened" % (panels.sum(), changed.sum()))
        if changed.any():
            problems.append("%d of the hands' panels' %d pixels changed when Settings opened" %
                            (changed.sum(), panels.sum()))
    except RuntimeError as error:
        problems.append(str(error))
    finally:
        session.close_and_check(problems)
    terminal = [line for line in (session.stdout() + session.stderr()).splitlines() if GENERATION in line]
    if terminal:
        problems.append("the terminal shows %r" % terminal[:3])
    logged = [line for line in session.log().splitlines() if line.startswith("I: " + GENERATION + ": ")]
    print("the log file holds %d %s lines" % (len(logged), GENERATION))
    if len(logged) < 3:
        problems.append("the log file holds %d %s lines, not one for each of the list's three builds" %
                        (len(logged), GENERATION))
    return "ok" if not problems else "; ".join(problems)


def main():
    tool, project, home, prefix = sys.argv[1:5]
    print(run(tool, project, home, prefix))


if __name__ == "__main__":
    main()
