#!/usr/bin/python3
"""What tells a new user of `voxmira view` where the menus are
(view_harness.py's session).

  view_menus.py controls TOOL PROJECT HOME
      the controls printed once the project shows name Ctrl for the menus
      and Alt+P for the profiler, as the README's controls table does

  view_menus.py hint TOOL PROJECT HOME OUT.png WINDOW_BOTTOM WINDOW_TOP
      the window names them too, for its first seconds: tesseract reads
      "Ctrl: menus / Alt+P: profiler" above the volume's projected box
      while the volume inside that box is the numpy caster's picture (the
      head-up display hides none of it), and once the hint's time is over
      the strip above the box holds no text and the box's picture is the
      same (sets "interpolateVoxels" off in HOME's configuration first)

Prints "ok" or what is wrong.
"""
import os
import re
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import view_harness as vh  # noqa: E402


def check_controls(session):
    if session.find_window() is None:
        return "no visible window; stderr: %s" % session.stderr()
    if not session.wait_for_output("controls:"):
        return "the controls were never printed; stderr: %s" % session.stderr()
    problems = []
    controls = session.stdout().split("controls:", 1)[1].splitlines()
    if not any(re.match(r"\s+Ctrl\s+.*menus", line) for line in controls):
        problems.append("the controls name no Ctrl for the menus: %r" % controls)
    if not any(re.match(r"\s+Alt\+P\s", line) for line in controls):
        problems.append("the controls name no Alt+P: %r" % controls)
    return "ok" if not problems else "; ".join(problems)


# How long the hint shows, and how long after the controls are printed it
# must be gone (a frame or two on a loaded machine is far less).
HINT_SECONDS = 8.0
HINT_GONE_BY = HINT_SECONDS + 4.0


def box_rows(picture, project):
    """The first and last rows of the volume's projected box."""
    height, width = picture.shape[:2]
    lo, hi, _, _, default = vh.placement(vh.volume_shape(project))
    corners = [(default @ np.array([x, y, z, 1.0]))[:3] for x in (lo[0], hi[0]) for y in (lo[1], hi[1])
               for z in (lo[2], hi[2])]
    rows = np.nonzero(vh.outline_mask(vh.desktop_camera(width, height), corners, inset=0).any(axis=1))[0]
    return int(rows[0]), int(rows[-1])


def read_strip(picture, bottom):
    """What tesseract reads in the window's rows above `bottom`: the hint's
    near-white text alone, dark on white (the panel and the room's colour
    around it are left out) and doubled in size, as one block of text."""
    from PIL import Image

    light = (picture[:bottom] >= 160).all(axis=2)
    strip = Image.fromarray(np.where(light, 0, 255).astype(np.uint8))
    strip = strip.resize((strip.width * 2, strip.height * 2), Image.BICUBIC)
    return " ".join(vh.tesseract(strip, 6, tsv=False).split())


def check_hint(session, project, out_png, window_bottom, window_top):
    """Shots from the controls on while the hint may show: the last one
    holding the hint above the box must hold the caster's picture inside it
    (the volume has long loaded by then); then, once the hint's time is
    over, a settled shot without the hint."""
    from PIL import Image

    if session.find_window() is None:
        return "no visible window; stderr: %s" % session.stderr()
    props = session.properties()
    vh.start_cast(props["width"], props["height"], project, window_bottom, window_top)
    if not session.wait_for_output("controls:"):
        return "the controls were never printed; stderr: %s" % session.stderr()
    shown = time.monotonic()
    session.key("n")
    session.key("v")
    top = None
    last = None
    while time.monotonic() - shown < HINT_SECONDS:
        picture = session.shot()
        taken = time.monotonic() - shown
        if top is None:
            top, _ = box_rows(picture, project)
        read = read_strip(picture, top)
        if re.search(r"Ctrl:\s*menus\s*/\s*Alt\+P:\s*profiler", read):
            last = (taken, picture)
        elif last is not None:
            break
        time.sleep(0.2)
    if last is None:
        return "in %.0f s after the controls tesseract never read the hint above the volume's box" % HINT_SECONDS
    taken, picture = last
    Image.fromarray(picture).save(out_png)
    print("the hint read at %.1f s after the controls" % taken, file=sys.stderr)
    problems = []
    verdict = vh.compare_with_caster(picture, project, window_bottom, window_top)
    if verdict != "ok":
        problems.append("with the hint shown: " + verdict)
    # Once the hint's time is over.
    time.sleep(max(0.0, shown + HINT_GONE_BY - time.monotonic()))
    later = session.settled_shot()
    if later is None:
        return "; ".join(problems + ["the picture after the hint did not settle"])
    Image.fromarray(later).save(out_png.replace(".png", "-later.png"))
    read = read_strip(later, top)
    if read:
        problems.append("%.0f s after the controls tesseract still reads %r above the box" % (HINT_GONE_BY, read))
    verdict = vh.compare_with_caster(later, project, window_bottom, window_top)
    if verdict != "ok":
        problems.append("after the hint: " + verdict)
    return "ok" if not problems else "; ".join(problems)


def main():
    command, arguments = sys.argv[1], sys.argv[2:]
    if command == "controls":
        tool, project, home = arguments
        session = vh.ViewSession(tool, project, home)
        try:
            print(check_controls(session))
            session.close_window()
            status = session.wait()
            if status != 0:
                print("exit status %s after the close; stderr: %s" % (status, session.stderr()))
        finally:
            session.stop()
    elif command == "hint":
        tool, project, home, out_png, bottom, top = arguments
        verdict = vh.sample_nearest(tool, project, home)
        if verdict != "ok":
            print(verdict)
            return
        session = vh.ViewSession(tool, project, home)
        try:
            print(check_hint(session, project, out_png, float(bottom), float(top)))
            session.close_window()
            status = session.wait()
            if status != 0:
                print("exit status %s after the close; stderr: %s" % (status, session.stderr()))
        finally:
            session.stop()
    else:
        raise SystemExit("unknown command %s" % command)


if __name__ == "__main__":
    main()
