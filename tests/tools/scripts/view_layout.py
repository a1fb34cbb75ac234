#!/usr/bin/python3
"""The open menus of `voxmira view` beside the project, as a user sees them
(view_harness.py's session).

  view_layout.py beside TOOL PROJECT HOME OUT_PREFIX
      with the room hidden (N) and the first hint over:
      - the volume alone (menus closed), then Ctrl: the panels show, no
        panel pixel on the window's outer frame (none cut by an edge, the
        bar clear of the bottom), and the volume's pixels are all still
        there, moved sideways as a whole beside the panels (the share of
        them seen is printed);
      - the volume menu's Brightness handle (found by its colour on the row
        tesseract reads "Brightness" in) held with the left button and
        moved: the picture taken while the button is still down shows the
        volume drawn, darker than before;
      - the window, resting with the menus closed, resized smaller and
        larger: at each size the lone volume's box is where the vertical
        field puts it (the same, in window heights from the centre), and
        with the menus open the same frame and the same volume beside them.

  view_layout.py labels TOOL PROJECT HOME OUT_PREFIX
      with the room hidden and the first hint over, Ctrl at the start-up
      size: every capital and digit of the words tesseract reads on each
      panel is at least MIN_CAP_PIXELS high, in the ink of the picture
      itself, and the labels a user reads there first (LABELS_READ) are
      all read. Prints each panel's smallest capital.
Prints "ok" or what is wrong; the pictures go to OUT_PREFIX-<step>.png.
"""
import os
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import view_harness as vh  # noqa: E402

# Levels by which the volume's pixels may differ once moved (the same rays
# sampled; the edge's blending may round so), and the share of them that
# must be seen so beside the open menus.
SAME_LEVELS = 3
SEEN_SHARE = 0.995
# Levels from the background that make a pixel the volume's, or a panel's.
DRAWN_LEVELS = 10
# The window's outer frame, in pixels, that no panel may reach into.
FRAME = 3
# Smaller and larger than the start-up size; the tests' own X server has a
# screen of 1280 x 1024.
SIZES = ((900, 600), (1280, 1000))
# How far the lone volume's box may be from the start's, in window heights
# (two pixels of the smallest window: the edge's rounding).
BOX_TOLERANCE = 2.0 / 600
# Pixels the Brightness handle is dragged to the left.
HANDLE_MOVE = 2
# The least height of a capital or a digit, in the window's pixels.
MIN_CAP_PIXELS = 9
# Words the open menus show at the start, on the volume menu (its settings,
# its render modes and the mask preview's line), the hands' toolbars and
# tool menus and the bar: each must be read, so that a label too small to
# read is not passed over.
LABELS_READ = ("Brightness", "Contrast", "Threshold", "Window", "Jitter", "Palette", "Surface", "Average", "Depth",
               "Improved", "Emission", "Maximum", "Channels", "Mask", "annotation", "Transform", "Projects",
               "Image", "Settings", "Tools")
# Not held to the rule: a tool without a menu of its own shows its
# description ("Moves, turns and scales ...") as one unwrapped line in the
# "Large" style, the style the head-up messages, the scale bar and the
# name boards share. Grown to nine pixels here it would show a third of the
# line and enlarge all of those; the line stays as the tool panel draws it.
NOT_HELD = ("Moves",)
# How much the words are enlarged for tesseract, and the confidence of a
# word that is measured.
READ_SCALE = 3
READ_CONFIDENCE = 60
# Capitals and digits that stand on the baseline and reach the cap height.
CAPS = set("ABCDEFGHIKLMNOPRSTUVWXYZ0123456789")
# Capitals whose only full-height stroke is the stem on their left.
STEM_LEFT = set("PF")
# Levels over the word's ground that make a pixel the text's ink.
INK_LEVELS = 40


def background_of(picture):
    flat = picture.reshape(-1, 3)
    colours, counts = np.unique(flat, axis=0, return_counts=True)
    return colours[np.argmax(counts)]


def drawn(picture, background):
    return np.abs(picture.astype(int) - background.astype(int)).max(axis=2) > DRAWN_LEVELS


def seen_beside(alone, menu):
    """The sideways shift (pixels to the right) at which most of the lone
    volume's pixels are found again in the picture with the menus open,
    and the share found there."""
    background = background_of(alone)
    rows, columns = np.nonzero(drawn(alone, background))
    if rows.size == 0:
        return 0, 0.0
    width = alone.shape[1]
    values = alone[rows, columns].astype(int)
    best = (0, 0.0)
    for shift in range(-width + 1, width):
        moved = columns + shift
        inside = (moved >= 0) & (moved < width)
        if inside.sum() < best[1] * rows.size:
            continue
        same = np.zeros(rows.size, bool)
        same[inside] = np.abs(menu[rows[inside], moved[inside]].astype(int) - values[inside]).max(axis=1) <= \
            SAME_LEVELS
        share = float(same.mean())
        if share > best[1]:
            best = (shift, share)
    return best


def centred_box(picture, background):
    """The drawn volume's left, right, top and bottom, from the window's
    centre in window heights."""
    height, width = picture.shape[:2]
    rows, columns = np.nonzero(drawn(picture, background))
    return np.array([columns.min() - width / 2, columns.max() + 1 - width / 2, rows.min() - height / 2,
                     rows.max() + 1 - height / 2]) / height


def frame_problem(picture, background, what):
    """Whether any panel pixel lies on the window's outer frame."""
    mask = drawn(picture, background)
    height, width = mask.shape
    edges = {"top": mask[:FRAME].sum(), "bottom": mask[height - FRAME:].sum(), "left": mask[:, :FRAME].sum(),
             "right": mask[:, width - FRAME:].sum()}
    cut = ["%s (%d pixels)" % (side, count) for side, count in edges.items() if count]
    return "%s: panels reach the window's %s edge" % (what, ", ".join(cut)) if cut else None


def tesseract_words(picture):
    """(text, left, top, width, height) of the words tesseract reads in a
    picture (light text on dark panels, so inverted), doubled in size."""
    from PIL import Image

    grey = 255 - picture.max(axis=2)
    image = Image.fromarray(grey.astype(np.uint8))
    image = image.resize((image.width * 2, image.height * 2), Image.BICUBIC)
    return [(text, left // 2, top // 2, width // 2, height // 2)
            for text, left, top, width, height in vh.tsv_words(vh.tesseract(image))]


def brightness_handle(picture):
    """The Brightness slider's handle: the light blue pixels on the row of
    the word, right of it; None when either is not found."""
    rows = [w for w in tesseract_words(picture) if w[0] == "Brightness"]
    if not rows:
        return None
    _, left, top, width, height = rows[0]
    band = picture[max(top - 4, 0):top + height + 4, left + width:]
    handle = (np.abs(band[..., 0].astype(int) - 0x5c) < 40) & (np.abs(band[..., 1].astype(int) - 0xa8) < 40) & \
        (band[..., 2] > 200)
    ys, xs = np.nonzero(handle)
    if xs.size == 0:
        return None
    # The first handle to the right of the word.
    first = xs < xs.min() + 20
    return int(xs[first].mean()) + left + width, int(ys[first].mean()) + max(top - 4, 0)


def read_enlarged(picture, *config):
    """tesseract's output on the picture turned to dark text on light (the
    panels' text is light), enlarged READ_SCALE times."""
    from PIL import Image

    grey = 255 - picture.max(axis=2)
    image = Image.fromarray(grey.astype(np.uint8))
    image = image.resize((image.width * READ_SCALE, image.height * READ_SCALE), Image.BICUBIC)
    return vh.tesseract(image, 11, config, tsv=False)


def capitals(picture):
    """The words read with confidence and, for each, the ink heights of its
    capitals and digits: [(word, left, top, [(character, height)])], in the
    picture's pixels. tesseract's boxes only say where a character is; its
    height is the extent of the rows of ink in the character's columns."""
    height = picture.shape[0]
    words = []
    for line in read_enlarged(picture, "tsv").splitlines()[1:]:
        fields = line.split("\t")
        if len(fields) == 12 and fields[11].strip() and float(fields[10]) >= READ_CONFIDENCE and \
                sum(c.isalnum() for c in fields[11]) >= 2:
            box = [int(v) for v in fields[6:10]]
            words.append([fields[11].strip(), box, []])
    level = picture.max(axis=2).astype(int)
    for line in read_enlarged(picture, "makebox").splitlines():
        fields = line.split()
        if len(fields) != 6 or fields[0] not in CAPS:
            continue
        # makebox counts rows from the bottom.
        left, bottom, right, top = (int(v) for v in fields[1:5])
        top, bottom = height * READ_SCALE - top, height * READ_SCALE - bottom
        middle = ((left + right) / 2, (top + bottom) / 2)
        for word in words:
            x, y, w, h = word[1]
            if fields[0] in word[0] and x <= middle[0] <= x + w and y <= middle[1] <= y + h:
                # The character's inner columns over the word's rows and a
                # margin: the ink there is the character's. P and F reach
                # the cap height only in their stem, on the box's left edge:
                # their columns start there.
                first = int(left // READ_SCALE) if fields[0] in STEM_LEFT else int(np.ceil(left / READ_SCALE)) + 1
                columns = slice(first, int(right // READ_SCALE) - 1 + 1)
                rows = slice(max(y // READ_SCALE - 3, 0), (y + h) // READ_SCALE + 4)
                patch = level[rows, columns]
                if patch.size == 0:
                    break
                ground = np.median(level[rows, x // READ_SCALE:(x + w) // READ_SCALE + 1])
                inked = np.nonzero((np.abs(patch - ground) > INK_LEVELS).any(axis=1))[0]
                if inked.size:
                    word[2].append((fields[0], int(inked.max() - inked.min() + 1)))
                break
    return [(text, box[0] // READ_SCALE, box[1] // READ_SCALE, caps) for text, box, caps in words]


def panels_of(menu, alone, shift):
    """The open panels: connected parts of what the menus drew (the
    volume, moved by `shift`, left out), as labels and boxes."""
    from scipy import ndimage

    background = background_of(alone)
    panels = drawn(menu, background)
    rows, columns = np.nonzero(drawn(alone, background))
    moved = columns + shift
    inside = (moved >= 0) & (moved < alone.shape[1])
    panels[rows[inside], moved[inside]] = False
    labels, _ = ndimage.label(ndimage.binary_closing(panels, iterations=2))
    return labels, ndimage.find_objects(labels)


def label_heights(session, steps):
    """Every read capital's height on each open panel at the start-up size."""
    session.key("n")
    session.key("v")
    shift, alone, menu = steps.menus_beside("labels")
    labels, boxes = panels_of(menu, alone, shift)
    read = set()
    smallest = {}
    small = []
    for text, left, top, caps in capitals(menu):
        words = [w.strip(".,:;()") for w in text.split()]
        read.update(words)
        if not caps or (words and words[0] in NOT_HELD):
            continue
        panel = labels[min(top + 2, menu.shape[0] - 1), left]
        height, character = min((h, c) for c, h in caps)
        if panel not in smallest or height < smallest[panel][0]:
            smallest[panel] = (height, character, text)
        if height < MIN_CAP_PIXELS:
            small.append("%r at (%d, %d) %d" % (text, left, top, height))
    if small:
        steps.problems.append("capitals under %d pixels high: %s" % (MIN_CAP_PIXELS, ", ".join(small)))
    for panel, (height, character, text) in sorted(smallest.items()):
        box = boxes[panel - 1] if panel > 0 else None
        where = "%d x %d at (%d, %d)" % (box[1].stop - box[1].start, box[0].stop - box[0].start, box[1].start,
                                         box[0].start) if box else "outside the panels"
        print("panel %s: smallest capital %d pixels (the %r of %r)" % (where, height, character, text))
    unread = [word for word in LABELS_READ if word not in read]
    if unread:
        steps.problems.append("tesseract did not read %s on the open menus" % ", ".join(unread))


class Steps:
    def __init__(self, session, prefix):
        self.session = session
        self.prefix = prefix
        self.problems = []
        self.start_box = None

    def settled(self, step):
        from PIL import Image

        picture = self.session.settled_shot()
        if picture is None:
            raise RuntimeError("the picture did not settle at %s" % step)
        Image.fromarray(picture).save("%s-%s.png" % (self.prefix, step))
        return picture

    def session_size(self):
        props = self.session.properties()
        return props["width"], props["height"]

    def menus_beside(self, step):
        """Menus closed, then open: the frame and the volume beside them.
        The shift the volume was found at and the two pictures."""
        alone = self.settled(step + "-alone")
        if alone.shape[:2] != tuple(reversed(self.session_size())):
            raise RuntimeError("%s: the picture is %d x %d, not the window's size" % (step, alone.shape[1],
                                                                                     alone.shape[0]))
        background = background_of(alone)
        if drawn(alone, background).sum() < 100:
            raise RuntimeError("%s: the volume alone is not drawn" % step)
        # The view's vertical field is the window's height whatever its
        # width: the volume's box, measured from the window's centre in
        # heights, is the same at every size (a window that kept its old
        # picture after the resize would show it cut or moved).
        box = centred_box(alone, background)
        if self.start_box is None:
            self.start_box = box
        elif np.abs(box - self.start_box).max() > BOX_TOLERANCE:
            self.problems.append("%s: the lone volume's box is %s window heights from the centre, at the start %s" %
                                 (step, np.round(box, 3).tolist(), np.round(self.start_box, 3).tolist()))
        self.session.key("ctrl")
        menu = self.settled(step + "-menu")
        if drawn(menu, background).mean() < 0.2:
            self.problems.append("%s: Ctrl showed no menus (%.3f of the window drawn)" % (
                step, drawn(menu, background).mean()))
        problem = frame_problem(menu, background, step)
        if problem:
            self.problems.append(problem)
        shift, share = seen_beside(alone, menu)
        print("%s: %.4f of the volume's pixels seen beside the menus, moved %d pixels" % (step, share, shift))
        if share < SEEN_SHARE:
            self.problems.append("%s: only %.4f of the volume's pixels are seen with the menus open" % (step, share))
        return shift, alone, menu


def held_slider(session, steps, shift, alone, menu):
    """The Brightness handle held and moved: the change is drawn while the
    button is still down."""
    handle = brightness_handle(menu)
    if handle is None:
        return steps.problems.append("no Brightness slider handle found on the open volume menu")
    background = background_of(alone)
    rows, columns = np.nonzero(drawn(alone, background))
    moved = columns + shift
    inside = (moved >= 0) & (moved < alone.shape[1])
    rows, moved = rows[inside], moved[inside]
    before = menu[rows, moved].astype(int)
    session.focus()
    session.move(*handle)
    session._xdotool("mousedown", 1)
    try:
        # A few pixels: the brightness falls steeply below its default.
        for step in range(1, HANDLE_MOVE + 1):
            session.move(handle[0] - step, handle[1])
            time.sleep(0.05)
        held = steps.settled("held")
    finally:
        session._xdotool("mouseup", 1)
    during = held[rows, moved].astype(int)
    still = (np.abs(during - background.astype(int)).max(axis=1) > DRAWN_LEVELS).mean()
    darker = float((during.max(axis=1) < before.max(axis=1) - SAME_LEVELS).mean())
    print("with the handle held: %.3f of the volume's pixels drawn, %.3f of them darker" % (still, darker))
    if still < 0.5:
        steps.problems.append("with the Brightness handle held only %.3f of the volume's pixels are drawn" % still)
    if darker < 0.5:
        steps.problems.append("with the Brightness handle held and moved down only %.3f of the volume's pixels "
                              "are darker" % darker)


def beside(session, steps):
    session.key("n")
    session.key("v")
    shift, alone, menu = steps.menus_beside("start")
    held_slider(session, steps, shift, alone, menu)
    for width, height in SIZES:
        # Resized with the menus closed: the lone volume at that size first.
        session.key("ctrl")
        # As a user resizes a window that shows a still picture: one that
        # rests, drawing nothing until something wakes it.
        if not vh.wait_until(lambda: session.rest_mark()[1], vh.SETTLE_BOUND):
            raise RuntimeError("the window never rested before the resize to %dx%d" % (width, height))
        session._xdotool("windowsize", session.window, width, height)
        step = "%dx%d" % (width, height)
        if not vh.wait_until(lambda: session.properties()["width"] == width, vh.SETTLE_BOUND):
            raise RuntimeError("the window was not resized to %s" % step)
        steps.menus_beside(step)


def run(mode, tool, project, home, prefix):
    session = vh.ViewSession(tool, project, home)
    steps = Steps(session, prefix)
    try:
        if session.find_window() is None:
            return "no window; stderr: %s" % session.stderr()
        if not session.wait_for_output("controls:"):
            return "the project never showed; stderr: %s" % session.stderr()
        time.sleep(vh.HINT_GONE_AFTER)
        {"beside": beside, "labels": label_heights}[mode](session, steps)
    except RuntimeError as error:
        steps.problems.append(str(error))
    finally:
        session.close_and_check(steps.problems)
    return "ok" if not steps.problems else "; ".join(steps.problems)


if __name__ == "__main__":
    if len(sys.argv) != 6 or sys.argv[1] not in ("beside", "labels"):
        raise SystemExit(__doc__)
    print(run(*sys.argv[1:]))
