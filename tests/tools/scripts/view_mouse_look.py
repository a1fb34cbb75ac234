#!/usr/bin/python3
"""The volume menu's "Auto" and the main menu's opening of a library
project, worked with the mouse in `voxmira view` as a user works them
(view_harness.py's session). Buttons and list entries are found on the
screenshots, by the text tesseract reads or by their colour, never at fixed
places: the panels may move.

  view_mouse_look.py auto TOOL PROJECT HOME OUT_PREFIX WINDOW_BOTTOM WINDOW_TOP
      Ctrl shows the menus; the window slider's labels read the automatic
      window (WINDOW_BOTTOM ... WINDOW_TOP, in the samples' units); a drag
      of its handle moves the window away (the labels and the picture
      change); a click on "Auto" beside the slider gives the labels the
      automatic window back, and with the menus hidden the picture is the
      caster's at that window. Then a drag saved with the volume menu's
      "Save": viewed again, the project shows the saved window, and Auto
      gives the automatic one and the caster's picture again (sets
      "interpolateVoxels" off first).
  view_mouse_look.py switch TOOL PROJECT HOME OUT_PREFIX
      A second project (a flat stack with a ramp, written by tifffile,
      converted by the tool next to PROJECT) viewed once, so that the
      home's library lists it: its picture is the reference. Then PROJECT
      viewed, Ctrl, the bar's "Projects", the list's entry of the second
      project clicked, the save question answered "Exit" when it is asked,
      Ctrl: the picture is the reference's (same framing, same automatic
      window).
Prints measurements, then "ok" or what is wrong; the pictures go to
OUT_PREFIX-<step>.png.
"""
import os
import re
import subprocess
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import view_harness as vh  # noqa: E402
import view_panels  # noqa: E402

# The menus' colours (resources/Menus/_ColorVariables.xml): the automatic
# buttons' "AccentDark" and the slider handles' "AccentBrightSolid", as the
# window draws them.
AUTO_BUTTON = (24, 92, 140)
HANDLE = (93, 173, 226)
COLOUR_TOLERANCE = 14
# The least empty columns between a step button's sign and the value beside
# it; a value's digits stand at most two apart.
GLYPH_GAP = 3
# The grey of the tile of an entry in the project list.
ENTRY_TILE = (82, 84, 90)
# How far the handle is dragged, in window pixels.
DRAG = 60
# How long a project opened from the list may take to show and settle: far
# more than opening a small project takes.
OPEN_BOUND = 90.0
SECOND_NAME = "other"
SECOND_SHAPE = (40, 56, 72)  # z, y, x: flat, so that the view frames it


class Problem(Exception):
    pass


# -- reading the screenshots -----------------------------------------------------
def words(picture, box=None, scale=3, psm=11, characters=None, grey=False):
    """The words tesseract reads in the picture's light text (the menus'
    labels are light on dark panels): [(text, left, top, width, height)] in
    window pixels. `box` (left, top, right, bottom) limits the reading.
    `grey` keeps the text's edges' shades instead of a light/dark cut: the
    small digits of a slider's labels lose their strokes to the cut (a 0
    reads as a 6)."""
    from PIL import Image

    left, top = 0, 0
    if box is not None:
        left, top, right, bottom = box
        picture = picture[top:bottom, left:right]
    if grey:
        image = Image.fromarray((255 - picture.astype(int).min(axis=2)).astype(np.uint8))
        image = image.resize((image.width * scale, image.height * scale), Image.LANCZOS)
    else:
        light = (picture.astype(int).min(axis=2) >= 150)
        image = Image.fromarray(np.where(light, 0, 255).astype(np.uint8))
        image = image.resize((image.width * scale, image.height * scale), Image.BICUBIC)
    options = ["-c", "tessedit_char_whitelist=" + characters] if characters else []
    return [(text, left + x / scale, top + y / scale, w / scale, h / scale)
            for text, x, y, w, h in vh.tsv_words(vh.tesseract(image, psm, options))]


def find_word(picture, text, box=None):
    """The words that read `text` (case and punctuation aside)."""
    def bare(word):
        return re.sub(r"[^0-9a-z&]", "", word.lower())

    return [w for w in words(picture, box) if bare(w[0]) == bare(text)]


def components(picture, colour, box=None, smallest=20):
    """Bounding boxes (left, top, right, bottom) of the connected pixels of
    `colour` with at least `smallest` pixels, left to right."""
    from scipy import ndimage

    near = (np.abs(picture.astype(int) - np.array(colour)).max(axis=2) <= COLOUR_TOLERANCE)
    if box is not None:
        keep = np.zeros_like(near)
        left, top, right, bottom = box
        keep[top:bottom, left:right] = True
        near &= keep
    labels, count = ndimage.label(near)
    found = []
    for index, region in enumerate(ndimage.find_objects(labels), start=1):
        if region is None or (labels[region] == index).sum() < smallest:
            continue
        found.append((region[1].start, region[0].start, region[1].stop, region[0].stop))
    return sorted(found)


def centre(box):
    return (round((box[0] + box[2]) / 2), round((box[1] + box[3]) / 2))


def window_row(picture):
    """The window slider's row: the "Window" title's box, the automatic
    button beside it and the handles on its track."""
    titles = find_word(picture, "Window")
    if not titles:
        raise Problem("tesseract reads no \"Window\" on the menus")
    _, left, top, width, height = titles[0]
    middle = top + height / 2
    # The row's band in the title's heights: the rows stand closer as the
    # panels' scale shrinks.
    band = (int(left), int(middle - 2 * height), picture.shape[1], int(middle + 2 * height) + 1)
    # Whole components whose middle is the title's: the threshold's button
    # stands in the row above.
    def in_row(box):
        return abs(centre(box)[1] - middle) <= height and box[0] > left + width

    buttons = [b for b in components(picture, AUTO_BUTTON) if in_row(b)]
    if not buttons:
        raise Problem("no automatic button (colour %s) right of the \"Window\" title" % (AUTO_BUTTON,))
    button = buttons[0]
    handles = [h for h in components(picture, HANDLE) if in_row(h) and h[0] >= button[2]]
    if not handles:
        raise Problem("no slider handle (colour %s) right of the window's automatic button" % (HANDLE,))
    return band, button, handles


def window_labels(picture):
    """The two values the window slider's labels show, right of its
    handles: each run of light columns (a step button's sign, a value) read
    on its own, as one line of digits; the runs that read as numbers."""
    band, _, handles = window_row(picture)
    left = handles[-1][2] + 4
    strip = picture[band[1]:band[3], left:band[2]]
    light = strip.astype(int).min(axis=2) >= 150
    columns = np.flatnonzero(light.any(axis=0))
    values = []
    if columns.size == 0:
        return values
    # Runs of columns apart by at least GLYPH_GAP empty ones: a value's
    # digits stand closer together than a value and the button before it.
    breaks = np.flatnonzero(np.diff(columns) > GLYPH_GAP)
    for start, stop in zip(np.r_[0, breaks + 1], np.r_[breaks, columns.size - 1]):
        run = (left + int(columns[start]) - 2, band[1], left + int(columns[stop]) + 3, band[3])
        text = "".join(w[0] for w in words(picture, run, scale=4, psm=7, characters="0123456789+-", grey=True))
        if re.fullmatch(r"\d{2,}", text):
            values.append(int(text))
    # The first two: the lower value and the upper one (the panel beside
    # the menu may hold more text in the row).
    return values[:2]


# -- the mouse ---------------------------------------------------------------------
def wait_frames(session, counter, mark, frames=2):
    if not session._frames_or_rest(counter, counter.count() + frames, vh.SETTLE_BOUND, mark):
        raise Problem("the view drew no frame within %d s" % vh.SETTLE_BOUND)


def click(session, point):
    """A left click as a person gives it: the pointer brought over the
    control, where the next frames see it, then pressed and let go."""
    session.focus()
    with vh.FrameCounter(session.window) as counter:
        mark = session.rest_mark()
        session.move(*point)
        wait_frames(session, counter, mark)
        mark = session.rest_mark()
        session._xdotool("mousedown", 1)
        wait_frames(session, counter, mark)
        mark = session.rest_mark()
        session._xdotool("mouseup", 1)
        wait_frames(session, counter, mark)


def drag(session, start, end, steps=6):
    session.focus()
    with vh.FrameCounter(session.window) as counter:
        mark = session.rest_mark()
        session.move(*start)
        wait_frames(session, counter, mark)
        mark = session.rest_mark()
        session._xdotool("mousedown", 1)
        wait_frames(session, counter, mark)
        for i in range(1, steps + 1):
            mark = session.rest_mark()
            session.move(round(start[0] + (end[0] - start[0]) * i / steps),
                         round(start[1] + (end[1] - start[1]) * i / steps))
            wait_frames(session, counter, mark)
        mark = session.rest_mark()
        session._xdotool("mouseup", 1)
        wait_frames(session, counter, mark)


def settled(session, prefix, step):
    from PIL import Image

    picture = session.settled_shot()
    if picture is None:
        raise Problem("the picture did not settle at %s" % step)
    Image.fromarray(picture).save("%s-%s.png" % (prefix, step))
    return picture


def started(session):
    if session.find_window() is None:
        raise Problem("no window; stderr: %s" % session.stderr())
    if not session.wait_for_output("controls:"):
        raise Problem("the project never showed; stderr: %s" % session.stderr())
    return time.monotonic()


def after_hint(shown):
    vh.wait_until_hint_gone(shown)


def closed(session, problems):
    session.close_and_check(problems)


# -- Auto --------------------------------------------------------------------------
def drag_window_away(session, prefix, step, expected):
    """The menus shown: the window slider's handle dragged right; its
    labels must leave the automatic window. The labels after the drag."""
    menus = settled(session, prefix, step + "-menus")
    _, _, handles = window_row(menus)
    handle = centre(handles[-1])
    drag(session, handle, (handle[0] + DRAG, handle[1]))
    moved = window_labels(settled(session, prefix, step + "-dragged"))
    print("the window slider after the drag (%s): %s" % (step, moved), file=sys.stderr)
    if moved == expected:
        raise Problem("the drag of the window's handle left the window at %s" % moved)
    return moved


def click_auto(session, prefix, step, expected, problems):
    """The menus shown: "Auto" beside the window slider clicked; its labels
    must read the automatic window. The picture once Ctrl has hidden the
    menus."""
    _, button, _ = window_row(settled(session, prefix, step + "-menus"))
    click(session, centre(button))
    back = window_labels(settled(session, prefix, step + "-clicked"))
    print("the window slider after Auto (%s): %s (automatic %s)" % (step, back, expected), file=sys.stderr)
    if back != expected:
        problems.append("%s: after Auto the window slider reads %s, the automatic window is %s" % (step, back,
                                                                                                  expected))
    session.key("Control_L")
    return settled(session, prefix, step)


def auto(tool, project, home, prefix, window_bottom, window_top):
    """Auto after a drag, then after a drag saved with the volume menu's
    "Save" and the project viewed again (it opens with the stored window)."""
    verdict = vh.sample_nearest(tool, project, home)
    if verdict != "ok":
        return verdict
    expected = [round(window_bottom), round(window_top)]
    problems = []
    pictures = {}
    session = vh.ViewSession(tool, project, home)
    try:
        shown = started(session)
        props = session.properties()
        vh.start_cast(props["width"], props["height"], project, window_bottom, window_top)
        session.key("n")
        session.key("v")
        session.key("Control_L")
        first = window_labels(settled(session, prefix, "start-menus"))
        print("the window slider at the start: %s" % first, file=sys.stderr)
        if first != expected:
            problems.append("at the start the window slider reads %s, the automatic window is %s" % (first, expected))
        drag_window_away(session, prefix, "drag", expected)
        session.key("Control_L")
        after_hint(shown)
        pictures["away"] = settled(session, prefix, "away")
        session.key("Control_L")
        pictures["dragged, Auto"] = click_auto(session, prefix, "auto", expected, problems)
        session.key("Control_L")
        stored = drag_window_away(session, prefix, "store", expected)
        saves = find_word(settled(session, prefix, "store-save"), "Save")
        if not saves:
            raise Problem("tesseract reads no \"Save\" on the volume menu")
        _, left, top, width, height = saves[0]
        click(session, (round(left + width / 2), round(top + height / 2)))
        # The question asked before the settings are written: its own
        # "Save", below the menu's.
        asked = settled(session, prefix, "store-asked")
        answers = [w for w in find_word(asked, "Save") if w[2] > top + height]
        if not find_word(asked, "visualization") or not answers:
            raise Problem("the volume menu's \"Save\" asked nothing to be answered with \"Save\"")
        _, left, top, width, height = answers[-1]
        click(session, (round(left + width / 2), round(top + height / 2)))
        settled(session, prefix, "store-saved")
    except Problem as problem:
        problems.append(str(problem))
        closed(session, problems)
        return "; ".join(problems)
    closed(session, problems)

    session = vh.ViewSession(tool, project, home)
    try:
        started(session)
        session.key("n")
        session.key("v")
        session.key("Control_L")
        opened = window_labels(settled(session, prefix, "stored-menus"))
        print("the window slider of the stored look: %s" % opened, file=sys.stderr)
        if opened != stored:
            problems.append("viewed again the window slider reads %s, not the saved window %s" % (opened, stored))
        pictures["stored, Auto"] = click_auto(session, prefix, "stored-auto", expected, problems)
    except Problem as problem:
        problems.append(str(problem))
    closed(session, problems)
    if len(pictures) < 3:
        return "; ".join(problems)
    for step in ("dragged, Auto", "stored, Auto"):
        verdict = vh.compare_with_caster(pictures[step], project, window_bottom, window_top)
        if verdict != "ok":
            problems.append("%s: %s" % (step, verdict))
    share, _ = vh.caster_fit(pictures["away"], project, window_bottom, window_top)
    if share >= vh.TOLERANCE_SHARE:
        problems.append("with the window dragged away the picture still fits the automatic window's caster "
                        "(%.2f%%): Auto is not seen" % (100 * share))
    return "ok" if not problems else "; ".join(problems)


# -- the main menu's opening ---------------------------------------------------------
def second_project(tool, home, folder):
    import tifffile

    volume = np.zeros(SECOND_SHAPE, np.uint16)
    volume[4:16, 4:16, 4:16] = 40000
    # A ramp: the window shows in its levels.
    volume[28:36, 40:50, 8:64] = np.linspace(8000, 40000, 56).astype(np.uint16)
    stack = os.path.join(os.path.dirname(folder), SECOND_NAME + ".tif")
    tifffile.imwrite(stack, volume, photometric="minisblack")
    converted = subprocess.run([tool, "convert", stack, folder, "--name", SECOND_NAME], capture_output=True,
                               text=True, env=dict(os.environ, VOXMIRA_HOME_ROOT=home), timeout=300)
    if converted.returncode != 0:
        raise Problem("convert failed: %s" % converted.stderr)
    return os.path.join(folder, SECOND_NAME, SECOND_NAME + ".vxg")


def projects_button(picture):
    """The bar's "Projects": the icon of the bar's row (view_panels.py's
    finder) above its label where tesseract reads it, else the row's first
    icon."""
    icons = view_panels.bar_icons(picture)
    if not icons:
        raise Problem("the bar's row of icons is not on the screenshot")
    labels = find_word(picture, "Projects")
    if labels:
        _, left, top, width, height = labels[0]
        above = [icon for icon in icons if icon[1] < top]
        if above:
            return min(above, key=lambda icon: abs(icon[0] - (left + width / 2)))
    return icons[0]


def entry_tile(picture, name):
    """The middle of the list entry's tile (its picture, which the click
    opens) over the entry's name: the tile's grey box right above it."""
    _, left, top, width, height = name
    middle = left + width / 2
    tiles = [b for b in components(picture, ENTRY_TILE, smallest=200)
             if b[0] <= middle <= b[2] and 0 <= top - b[3] <= 30]
    if not tiles:
        raise Problem("no tile (colour %s) above the list's entry %r" % (ENTRY_TILE, name[0]))
    return centre(tiles[0])


def switch(tool, project, home, prefix):
    problems = []
    try:
        other = second_project(tool, home, os.path.dirname(os.path.dirname(project)))
    except Problem as problem:
        return str(problem)
    # `voxmira view OTHER`: its picture, once the first hint is over.
    session = vh.ViewSession(tool, other, home)
    try:
        shown = started(session)
        session.key("n")
        session.key("v")
        after_hint(shown)
        reference = settled(session, prefix, "reference")
    except Problem as problem:
        problems.append("the view of %s: %s" % (other, problem))
    closed(session, problems)
    if problems:
        return "; ".join(problems)

    session = vh.ViewSession(tool, project, home)
    try:
        started(session)
        session.key("n")
        session.key("v")
        session.key("Control_L")
        menus = settled(session, prefix, "menus")
        click(session, projects_button(menus))
        listed = settled(session, prefix, "list")
        entries = find_word(listed, SECOND_NAME)
        if not entries:
            raise Problem("tesseract reads no entry %r in the project list" % SECOND_NAME)
        click(session, entry_tile(listed, entries[0]))
        asked = settled(session, prefix, "asked")
        if find_word(asked, "visualization"):
            lone = [w for w in find_word(asked, "Exit")
                    if not any(abs(a[2] - w[2]) < 6 and 0 < w[1] - a[1] < 40 for a in find_word(asked, "&"))]
            if not lone:
                raise Problem("the save question shows no \"Exit\"")
            _, left, top, width, height = lone[0]
            click(session, (round(left + width / 2), round(top + height / 2)))
        # The opened project: the first settled picture unlike the one
        # before, settled once more.
        end = time.monotonic() + OPEN_BOUND
        while True:
            picture = session.settled_shot()
            if picture is not None and not np.array_equal(picture, asked):
                break
            if time.monotonic() >= end:
                raise Problem("nothing changed within %d s of the click on %r" % (OPEN_BOUND, SECOND_NAME))
        settled(session, prefix, "opened")
        session.key("Control_L")
        switched = settled(session, prefix, "switched")
    except Problem as problem:
        problems.append(str(problem))
    closed(session, problems)
    if problems:
        return "; ".join(problems)
    if switched.shape != reference.shape:
        return "the picture is %s, the reference %s" % (switched.shape, reference.shape)
    difference = np.abs(switched.astype(int) - reference.astype(int)).max(axis=2)
    apart = (difference > vh.TOLERANCE_LEVELS).mean()
    print("opened from the list against `view %s`: %.2f%% of the pixels more than %d levels apart" %
          (SECOND_NAME, 100 * apart, vh.TOLERANCE_LEVELS), file=sys.stderr)
    if apart > 1 - vh.TOLERANCE_SHARE:
        return "opened from the list, %s differs from `voxmira view %s` in %.2f%% of the pixels" % (
            SECOND_NAME, other, 100 * apart)
    return "ok"


def main():
    command, arguments = sys.argv[1], sys.argv[2:]
    if command == "auto" and len(arguments) == 6:
        tool, project, home, prefix, bottom, top = arguments
        print(auto(tool, project, home, prefix, float(bottom), float(top)))
    elif command == "switch" and len(arguments) == 4:
        print(switch(*arguments))
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main()
