#!/usr/bin/python3
"""The window's input as a user works it in `voxmira view` (view_harness.py's
session), each step judged by the pictures the window shows.

  view_input.py view TOOL PROJECT HOME OUT_PREFIX
      with the room hidden (N), the first picture; then in turn:
      - one wheel notch up: the volume's drawn box is a tenth wider, one
        down gives the first picture back;
      - Shift held and the wheel turned one notch down, Shift let go: the
        picture is no longer the first (the first notch cuts);
      - the chord Shift+Space (Shift held, Space pressed, both let go at
        once): the picture changes with no further key, and it keeps what
        the first cut took (the plane turned round);
      - Shift with the wheel 200 notches down: something of the volume is
        still drawn (the plane stays within the volume);
      - W held and a right drag (the camera flown), the wheel and a middle
        drag (the project turned and zoomed), Backspace: the first picture;
      - Alt+P: one profiler window, within the screen, the keyboard's
        focus still on the view's window (xdotool getwindowfocus); Alt+P
        again: none.
  view_input.py wire TOOL PROJECT HOME OUT_PREFIX
      a project of three channels: Ctrl, the volume menu's Colours button,
      the first channel's wire end dragged with the left button in a few
      quick moves onto the light blue swatch, Ctrl again: where the first
      channel was drawn red it is drawn light blue.
Prints "ok" or what differs; the pictures go to OUT_PREFIX-<step>.png.
"""
import os
import subprocess
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import view_harness as vh  # noqa: E402
import view_layout  # noqa: E402

ZOOM_STEP = 1.1
# How far the drawn volume's height may be from that of the box scaled by
# ZOOM_STEP and projected by numpy, as a share (a pixel or two of a few
# hundred).
ZOOM_TOLERANCE = 0.015
# Levels of 255 by which two pictures of one placement may differ (the
# volume's sampling is the same; the blending of its edge may round so).
SAME_LEVELS = 3
# The share of the pixels that may differ by more than that.
SAME_SHARE = 0.001
# The least share of the pixels that must change for a step to count as
# seen: a notch of the plane takes a strip a few pixels wide off the
# volume's side.
SEEN_SHARE = 0.0005


def differing_share(a, b):
    if a.shape != b.shape:
        return 1.0
    return float((np.abs(a.astype(int) - b.astype(int)).max(axis=2) > SAME_LEVELS).mean())


def volume_mask(picture, background):
    """The pixels where the volume is drawn over the background's colour."""
    return np.abs(picture.astype(int) - background.astype(int)).max(axis=2) > 10


def background_of(picture):
    """The most common colour (the scene behind the volume)."""
    flat = picture.reshape(-1, 3)
    colours, counts = np.unique(flat, axis=0, return_counts=True)
    return colours[np.argmax(counts)]


def drawn_height(mask):
    rows = np.nonzero(mask.any(axis=1))[0]
    return 0 if rows.size == 0 else int(rows[-1] - rows[0] + 1)


def projected_height(camera, shape, scale):
    """The height in pixels of the default placement's box scaled by
    `scale` about its centre, projected by the desktop camera."""
    lo, hi, _, _, corrected = vh.placement(shape)
    corners = np.array([[x, y, z, 1.0] for x in (lo[0], hi[0]) for y in (lo[1], hi[1]) for z in (lo[2], hi[2])])
    m = corrected.copy()
    m[:3, :3] *= scale
    clip = (camera["projection"] @ camera["view"] @ m @ corners.T).T
    rows = (1 - clip[:, 1] / clip[:, 3]) / 2 * camera["height"]
    return rows.max() - rows.min()


class Steps:
    def __init__(self, session, project, prefix):
        self.session = session
        self.project = project
        self.prefix = prefix
        self.problems = []

    def settled(self, step):
        from PIL import Image

        picture = self.session.settled_shot()
        if picture is None:
            raise RuntimeError("the picture did not settle after %s" % step)
        Image.fromarray(picture).save("%s-%s.png" % (self.prefix, step))
        return picture

    def same(self, picture, reference, what):
        share = differing_share(picture, reference)
        if share > SAME_SHARE:
            self.problems.append("%s: %.4f of the pixels differ from the first picture" % (what, share))

    def changed(self, picture, reference, what):
        share = differing_share(picture, reference)
        if share < SEEN_SHARE:
            self.problems.append("%s: the picture did not change (%.4f of the pixels)" % (what, share))
        return share


def xdotool_output(*arguments):
    return subprocess.run(["xdotool"] + [str(a) for a in arguments], capture_output=True, text=True,
                          timeout=30).stdout


def profiler_windows(pid):
    found = xdotool_output("search", "--all", "--pid", pid, "--name", "^Voxmira profiler$")
    return [int(line) for line in found.split() if line.isdigit()]


def wait_for_profiler(pid, count, bound=20.0):
    end = time.monotonic() + bound
    while True:
        windows = profiler_windows(pid)
        if len(windows) == count or time.monotonic() > end:
            return windows
        time.sleep(0.1)


def geometry(window):
    values = dict(line.split("=", 1) for line in xdotool_output("getwindowgeometry", "--shell", window).split()
                  if "=" in line)
    return {k: int(v) for k, v in values.items() if k in ("X", "Y", "WIDTH", "HEIGHT")}


def screen_size():
    width, height = xdotool_output("getdisplaygeometry").split()
    return int(width), int(height)


def view_steps(session, steps):
    problems = steps.problems
    session.key("n")
    session.key("v")
    first = steps.settled("first")
    background = background_of(first)
    first_height = drawn_height(volume_mask(first, background))

    # The wheel: a notch up scales the volume by a tenth (its drawn height
    # grows as numpy's projection of the box scaled so, in perspective);
    # one down puts it back.
    height, width = first.shape[:2]
    camera = vh.desktop_camera(width, height)
    shape = vh.volume_shape(steps.project)
    session.wheel(1)
    zoomed = steps.settled("zoomed")
    ratio = drawn_height(volume_mask(zoomed, background)) / max(first_height, 1)
    want = projected_height(camera, shape, ZOOM_STEP) / projected_height(camera, shape, 1.0)
    print("a notch: the drawn volume %.3f times as high, the box scaled by %.2f %.3f" % (ratio, ZOOM_STEP, want))
    if abs(ratio / want - 1.0) > ZOOM_TOLERANCE:
        problems.append("a wheel notch made the volume %.3f times as high; scaled by %.2f it is %.3f" % (
            ratio, ZOOM_STEP, want))
    session.wheel(-1)
    steps.same(steps.settled("unzoomed"), first, "a notch up and one down")

    # The first Shift+wheel notch cuts.
    session.wheel(-1, modifiers=("shift",))
    cut = steps.settled("cut")
    print("first notch changes %.4f of the pixels" % steps.changed(cut, first, "the first Shift+wheel notch"))

    # The chord: Shift+Space at once, nothing pressed after it.
    session.key("shift+space")
    turned = steps.settled("turned")
    steps.changed(turned, cut, "Shift+Space")
    # Turned round, the plane keeps what it cut away: the two cut pictures
    # draw, between them, the first picture's volume and the turned one
    # draws less of it than the first does.
    drawn_first = volume_mask(first, background).sum()
    drawn_turned = volume_mask(turned, background).sum()
    if not drawn_turned < drawn_first:
        problems.append("after Shift+Space the volume covers %d pixels, the whole %d" % (drawn_turned, drawn_first))

    # However far the wheel goes, something is left.
    session.focus()
    session.keydown("shift")
    session._xdotool("click", "--repeat", 200, "--delay", 5, 5)
    time.sleep(0.5)
    session.keyup("shift")
    far = steps.settled("far")
    if volume_mask(far, background).sum() == 0:
        problems.append("200 Shift+wheel notches down left nothing of the volume")

    # Flown, turned, zoomed and cut: Backspace gives the first picture.
    session.focus()
    session.keydown("w")
    time.sleep(0.4)
    session.keyup("w")
    session.drag(3, (width // 2, height // 2), (width // 2 + 60, height // 2 + 30), 6)
    session.drag(2, (width // 2 - 50, height // 2), (width // 2 + 40, height // 2 - 30), 6)
    session.wheel(2)
    moved = steps.settled("moved")
    steps.changed(moved, first, "flying, turning and zooming")
    session.key("BackSpace")
    back = steps.settled("reset")
    steps.same(back, first, "after Backspace")

    # Alt+P: one profiler window within the screen, the focus left alone.
    pid = session.process.pid
    session.key("alt+p")
    windows = wait_for_profiler(pid, 1)
    if len(windows) != 1:
        problems.append("Alt+P: %d profiler windows" % len(windows))
    else:
        place = geometry(windows[0])
        screen_width, screen_height = screen_size()
        print("profiler window: %d x %d at %d, %d on a %d x %d screen" % (
            place["WIDTH"], place["HEIGHT"], place["X"], place["Y"], screen_width, screen_height))
        if place["X"] < 0 or place["Y"] < 0 or place["X"] + place["WIDTH"] > screen_width or \
                place["Y"] + place["HEIGHT"] > screen_height:
            problems.append("the profiler window %s is not within the %d x %d screen" % (
                place, screen_width, screen_height))
    time.sleep(0.5)
    focused = xdotool_output("getwindowfocus").strip()
    if focused != str(session.window):
        problems.append("Alt+P: the focus is on window %s, not the view's %s" % (focused, session.window))
    # Pressed again without the focus given back by hand.
    session._xdotool("key", "alt+p")
    left = wait_for_profiler(pid, 0)
    if left:
        problems.append("Alt+P twice: %d profiler windows left" % len(left))


def wire_steps(session, steps):
    problems = steps.problems
    session.key("n")
    session.key("v")
    first = steps.settled("first")
    red = (first[..., 0] > 200) & (first[..., 1] < 60) & (first[..., 2] < 60)
    if red.sum() < 50:
        return problems.append("the first channel is not drawn red (%d pixels)" % red.sum())
    session.key("ctrl")
    menu = steps.settled("menu")
    # The volume menu's Colours button, found by its text wherever the
    # panel is laid out.
    words = [w for w in view_layout.tesseract_words(menu) if w[0] == "Colours"]
    if not words:
        return problems.append("tesseract reads no Colours button on the open volume menu")
    _, left, top, width, height = words[0]
    session.move(left + width // 2, top + height // 2)
    session._xdotool("click", 1)
    colours = steps.settled("colours")
    # The wire ends are the light blue dots at the left of the swatches; the
    # first channel's rests on the red swatch, the topmost.
    dot = (np.abs(colours[..., 0].astype(int) - 0x5c) < 40) & (np.abs(colours[..., 1].astype(int) - 0xa8) < 40) & \
          (colours[..., 2] > 200)
    rows, cols = np.nonzero(dot)
    if rows.size == 0 or differing_share(colours, menu) < SEEN_SHARE:
        return problems.append("no colour switch menu with wire ends showed")
    top = rows.min()
    start = (int(cols[rows < top + 12].mean()), int(rows[rows < top + 12].mean()))
    # The light blue swatch: the fifth of ten, two swatch pitches above the
    # third channel's end on blue (the seventh) ... found by its colour.
    swatch = (colours[..., 0] < 40) & (np.abs(colours[..., 1].astype(int) - 150) < 30) & (colours[..., 2] > 220)
    srows, scols = np.nonzero(swatch)
    if srows.size == 0:
        return problems.append("no light blue swatch in the colour switch menu")
    end = (start[0], int(srows.mean()))
    # A hand's quick drag: a few moves of tens of pixels each.
    session.drag(1, start, end, 4)
    steps.settled("dragged")
    session.key("ctrl")
    after = steps.settled("recoloured")
    where = after[red]
    light_blue = (where[:, 2] > 200) & (where[:, 0] < 80)
    share = float(light_blue.mean())
    print("where channel 1 was red, %.3f is light blue after the drag" % share)
    if share < 0.5:
        problems.append("where the first channel was drawn red only %.3f is light blue after the drag" % share)


def run(mode, tool, project, home, prefix):
    session = vh.ViewSession(tool, project, home)
    steps = Steps(session, project, prefix)
    try:
        if session.find_window() is None:
            return "no window; stderr: %s" % session.stderr()
        if not session.wait_for_output("controls:"):
            return "the project never showed; stderr: %s" % session.stderr()
        # The pictures are judged once the first hint on the head-up display
        # is over: its text above the volume is no part of what they measure.
        time.sleep(vh.HINT_GONE_AFTER)
        (view_steps if mode == "view" else wire_steps)(session, steps)
    except RuntimeError as error:
        steps.problems.append(str(error))
    finally:
        session.close_and_check(steps.problems)
    return "ok" if not steps.problems else "; ".join(steps.problems)


if __name__ == "__main__":
    if len(sys.argv) != 6 or sys.argv[1] not in ("view", "wire"):
        raise SystemExit(__doc__)
    print(run(*sys.argv[1:]))
