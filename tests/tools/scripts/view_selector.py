#!/usr/bin/python3
"""The VR panel in the lower right of `voxmira view`, as a user meets it
(view_harness.py's session), one view start:

  view_selector.py TOOL PROJECT HOME PREFIX

  - the panel's ground is found in the settled picture (the bluish grey of
    the theme's "Background" over the lower right, nowhere else);
  - its buttons are placed from the screen's own numbers
    (resources/Menus/VRSelector.xml, read with xml.etree: the panel's width
    in points gives the points-to-pixels scale of the found box);
  - xdotool clicks the VR button: tesseract reads "Select VR device" on the
    prompt line; a right click on the OpenVR button changes nothing; a left
    click on it, with no head-set runtime, reads "No HMD detected";
  - V hides the panel and shows it again.

The pictures go to PREFIX-*.png. Prints measurements, then "ok" or what is
wrong.
"""
import os
import re
import subprocess
import sys
import time
import xml.etree.ElementTree as ET

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import view_harness as vh  # noqa: E402

SCREEN = os.path.join(HERE, "..", "..", "..", "resources", "Menus", "VRSelector.xml")
# The theme's "Background" (20, 22, 28) over whatever the panel covers: a
# ground whose blue exceeds its red by a few levels and is dark.
GROUND_DARK = 60


def layout():
    """The panel's size and each element's centre in points from the
    panel's top-left corner, from the XML's left/top/width/height."""
    root = ET.parse(SCREEN).getroot()
    panel = root.find(".//element[@name='VRSelectorPanel']")
    size = [float(panel.find("position").get(k)) for k in ("width.pt", "height.pt")]
    centres = {}
    for element in panel.findall("element"):
        p = element.find("position")
        if p is None or p.get("left.pt") is None or p.get("width.pt") is None:
            continue
        left, top = float(p.get("left.pt")), float(p.get("top.pt"))
        width, height = float(p.get("width.pt")), float(p.get("height.pt"))
        centres[element.get("name")] = (left + width / 2, top + height / 2)
    prompt = panel.find("element[@name='Promt']/position")
    prompt_box = (float(prompt.get("left.pt")), float(prompt.get("top.pt")) - 4,
                  size[0] - float(prompt.get("right.pt")), float(prompt.get("top.pt")) + 22)
    return size, centres, prompt_box


def ground_box(picture):
    """(left, top, right, bottom) of the panel's ground in the lower right,
    or None."""
    p = picture.astype(int)
    ground = (p[..., 2] - p[..., 0] >= 3) & (p.max(axis=2) <= GROUND_DARK)
    h, w = ground.shape
    lower_right = np.zeros_like(ground)
    lower_right[h // 2:, w // 2:] = True
    rows = np.nonzero((ground & lower_right).sum(axis=1) > 40)[0]
    columns = np.nonzero((ground & lower_right).sum(axis=0) > 20)[0]
    if len(rows) == 0 or len(columns) == 0:
        return None
    return int(columns.min()), int(rows.min()), int(columns.max()) + 1, int(rows.max()) + 1


def read(path, box):
    run = subprocess.run(["/usr/bin/python3", os.path.join(HERE, "..", "..", "menustates", "scripts", "read_boxes.py"),
                          path] + [str(int(v)) for v in box], capture_output=True, text=True)
    for line in run.stdout.splitlines():
        if line.startswith("TEXT "):
            return line[5:]
    return ""


def run(tool, project, home, prefix):
    session = vh.ViewSession(tool, project, home)
    problems = []
    count = [0]

    def settled(name):
        picture = session.settled_shot()
        if picture is None:
            raise RuntimeError("the picture did not settle (%s)" % name)
        count[0] += 1
        path = "%s-%d-%s.png" % (prefix, count[0], name)
        Image.fromarray(picture).save(path)
        return picture, path

    def click(x, y, button=1):
        session.focus()
        session.move(int(round(x)), int(round(y)))
        session._xdotool("click", button)
        # Off the panel: a hovered button grows.
        session.move(int(round(x)), 10)

    try:
        if session.find_window() is None:
            return "no window; stderr: %s" % session.stderr()
        if not session.wait_for_output("controls:"):
            return "the project never showed; stderr: %s" % session.stderr()
        shown = time.monotonic()
        session.key("n")
        vh.wait_until_hint_gone(shown)
        picture, path = settled("start")
        box = ground_box(picture)
        if box is None:
            return "no panel ground in the lower right of %s" % path
        size, centres, prompt_box = layout()
        scale = (box[2] - box[0]) / size[0]
        print("panel at %s, %.3f pixels a point" % (box, scale), file=sys.stderr)
        if abs((box[3] - box[1]) / size[1] - scale) > 0.05 * scale:
            problems.append("the panel's box %s is not %s points at one scale" % (box, size))
        h, w = picture.shape[:2]
        if box[2] < w - 40 or box[3] < h - 40:
            problems.append("the panel %s is not in the window's lower right (%d x %d)" % (box, w, h))

        def at(name):
            cx, cy = centres[name]
            return box[0] + cx * scale, box[1] + cy * scale

        prompt = (box[0] + prompt_box[0] * scale, box[1] + prompt_box[1] * scale,
                  box[0] + prompt_box[2] * scale, box[1] + prompt_box[3] * scale)
        click(*at("vr_enable"))
        picture, path = settled("enabled")
        text = read(path, prompt)
        print("after the VR button: %r" % text, file=sys.stderr)
        if not re.search(r"Select\s*VR\s*device", text):
            problems.append("the prompt reads %r after the VR button, not 'Select VR device:'" % text)
        click(*at("vr_vive"), button=3)
        after_right, path = settled("right")
        if not re.search(r"Select\s*VR\s*device", read(path, prompt)):
            problems.append("a right click on the OpenVR button changed the prompt")
        click(*at("vr_vive"))
        picture, path = settled("openvr")
        text = read(path, prompt)
        print("after the OpenVR button: %r" % text, file=sys.stderr)
        if not re.search(r"No\s*HMD\s*detected", text):
            problems.append("the prompt reads %r after the OpenVR button, not 'No HMD detected'" % text)
        session.key("v")
        hidden, path = settled("hidden")
        if ground_box(hidden) is not None:
            problems.append("V left the panel drawn (%s)" % path)
        session.key("v")
        shown_again, path = settled("shown")
        if ground_box(shown_again) is None:
            problems.append("a second V did not bring the panel back (%s)" % path)
        session.close_and_check(problems)
    except Exception as error:  # noqa: BLE001 - reported as the verdict
        problems.append("%s: %s" % (type(error).__name__, error))
    finally:
        session.stop()
    return "ok" if not problems else "; ".join(problems)


def main():
    tool, project, home, prefix = sys.argv[1:5]
    print(run(tool, project, home, prefix))


if __name__ == "__main__":
    main()
