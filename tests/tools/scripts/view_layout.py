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
Prints "ok" or what is wrong; the pictures go to OUT_PREFIX-<step>.png.
"""
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import view_harness as vh  # noqa: E402

# As view_input.py: the pictures are judged once the first hint is over.
HINT_GONE_AFTER = 12.0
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
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "words.png")
        image.save(path)
        run = subprocess.run(["tesseract", path, "-", "--psm", "11", "tsv"], capture_output=True, text=True,
                             check=True)
    words = []
    for line in run.stdout.splitlines()[1:]:
        fields = line.split("\t")
        if len(fields) == 12 and fields[11].strip():
            left, top, width, height = (int(v) // 2 for v in fields[6:10])
            words.append((fields[11].strip(), left, top, width, height))
    return words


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


def run(tool, project, home, prefix):
    session = vh.ViewSession(tool, project, home)
    steps = Steps(session, prefix)
    try:
        if session.find_window() is None:
            return "no window; stderr: %s" % session.stderr()
        if not session.wait_for_output("controls:"):
            return "the project never showed; stderr: %s" % session.stderr()
        time.sleep(HINT_GONE_AFTER)
        beside(session, steps)
    except RuntimeError as error:
        steps.problems.append(str(error))
    finally:
        session.close_window()
        status = session.wait()
        if status != 0:
            steps.problems.append("exit status %s after the close; stderr: %s" % (status, session.stderr()))
        session.stop()
    return "ok" if not steps.problems else "; ".join(steps.problems)


if __name__ == "__main__":
    if len(sys.argv) != 6 or sys.argv[1] != "beside":
        raise SystemExit(__doc__)
    print(run(*sys.argv[2:]))
