#!/usr/bin/python3
"""The first look of `voxmira view`, as a new user sees it (view_harness.py's
session under the test's own X server).

  view_firstlook.py sky TOOL PROJECT HOME OUT.png
      The configuration as a first start leaves it: with the room hidden
      (N), the colour around the volume's projected box, which is the sky
      box's, is one neutral grey (red, green and blue equal and above 0).
      Prints "sky: R G B", then "ok" or what is wrong.
  view_firstlook.py reopen TOOL PROJECT HOME OUT_PREFIX WINDOW_BOTTOM WINDOW_TOP
      The project closed and opened again by name through the command
      socket (commands 11 and 0, as the main menu's list opens a library
      project): the picture is the caster's at the automatic window
      (WINDOW_BOTTOM ... WINDOW_TOP), as the view's own opening drew it.
      Prints "ok" or what differs; the pictures go to OUT_PREFIX-*.png.
  view_firstlook.py framing TOOL HOME OUT_PREFIX
      A flat stack (96 x 72 x 48 voxels of random values, written by
      tifffile, converted by the tool) lights at least 60 % of the window's
      width or height at the start, less once S has flown the camera back,
      and as much as at the start again after Backspace. Prints the shares,
      then "ok" or what is wrong.
"""
import os
import subprocess
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "ipc", "scripts"))
import ipc_peer  # noqa: E402
import view_harness as vh  # noqa: E402

# How long the reopened project may take to show and settle: far more than
# opening a 64^3 project takes.
REOPEN_BOUND = 90.0
# When the hint that `view` shows for its first 8 s has gone, after the
# controls are printed (as view_menus.py waits for it).
HINT_GONE_AFTER = 12.0


def box_mask(picture, project):
    height, width = picture.shape[:2]
    camera = vh.desktop_camera(width, height)
    lo, hi, _, _, corrected = vh.placement(vh.volume_shape(project))
    corners = [(corrected @ np.array([x, y, z, 1.0]))[:3] for x in (lo[0], hi[0]) for y in (lo[1], hi[1])
               for z in (lo[2], hi[2])]
    return vh.outline_mask(camera, corners, 0)


def sky(tool, project, home, out_png):
    from PIL import Image

    session = vh.ViewSession(tool, project, home)
    try:
        if session.find_window() is None:
            return "no window; stderr: %s" % session.stderr()
        if not session.wait_for_output("controls:"):
            return "the project never showed; stderr: %s" % session.stderr()
        session.key("n")
        picture = session.settled_shot()
        if picture is None:
            return "the picture did not settle within %d s" % vh.SETTLE_BOUND
        Image.fromarray(picture).save(out_png)
    finally:
        session.close_window()
        session.wait()
        session.stop()
    outside = picture[~box_mask(picture, project)].reshape(-1, 3)
    colours, counts = np.unique(outside, axis=0, return_counts=True)
    colour = colours[np.argmax(counts)].astype(int)
    share = counts.max() / counts.sum()
    print("sky: %d %d %d (%.1f%% of the pixels around the box)" % (colour[0], colour[1], colour[2], 100 * share))
    problems = []
    if share < 0.9:
        problems.append("the sky around the box is not one colour: %s holds only %.1f%%" % (colour.tolist(),
                                                                                          100 * share))
    if not (colour[0] == colour[1] == colour[2]) or colour[0] == 0:
        problems.append("the sky's colour %s is not a neutral grey" % colour.tolist())
    return "ok" if not problems else "; ".join(problems)


def reopen(tool, project, home, prefix, window_bottom, window_top):
    from PIL import Image

    verdict = vh.sample_nearest(tool, project, home)
    if verdict != "ok":
        return verdict
    session = vh.ViewSession(tool, project, home)
    problems = []
    pictures = {}
    try:
        if session.find_window() is None:
            return "no window; stderr: %s" % session.stderr()
        if not session.wait_for_output("controls:"):
            return "the project never showed; stderr: %s" % session.stderr()
        shown = time.monotonic()
        session.key("n")
        # The opening's picture once the first hint on the head-up display
        # is over: the reopened project shows none, and only the looks are
        # compared.
        time.sleep(max(0.0, shown + HINT_GONE_AFTER - time.monotonic()))
        pictures["view"] = session.settled_shot()
        if pictures["view"] is None:
            return "the view's picture did not settle"
        # The per-user folders are HOME's: its run-time folder holds the
        # socket.
        url = "ipc://" + os.path.join(home, "run", "voxmira", "Voxmira")
        name = os.path.splitext(os.path.basename(project))[0]
        with ipc_peer.Peer(url, dial_wait=10.0) as peer:
            peer.exchange(ipc_peer.message(11, ""))
            closed = session.settled_shot()
            peer.exchange(ipc_peer.message(0, name))
        if closed is None:
            return "the picture did not settle once the project was closed"
        Image.fromarray(closed).save("%s-closed.png" % prefix)
        # The reopened project: the first settled picture with the volume in
        # it (one unlike the empty room's).
        end = time.monotonic() + REOPEN_BOUND
        reopened = None
        while time.monotonic() < end:
            picture = session.settled_shot()
            if picture is not None and not np.array_equal(picture, closed):
                reopened = session.settled_shot()
                break
        if reopened is None:
            return "the reopened project did not show within %d s; stderr: %s" % (REOPEN_BOUND, session.stderr())
        pictures["reopened"] = reopened
    finally:
        session.close_window()
        status = session.wait()
        session.stop()
    if status != 0:
        problems.append("exit status %s after the close; stderr: %s" % (status, session.stderr()))
    for step, picture in pictures.items():
        Image.fromarray(picture).save("%s-%s.png" % (prefix, step))
        verdict = vh.compare_with_caster(picture, project, window_bottom, window_top)
        if verdict != "ok":
            problems.append("%s: %s" % (step, verdict))
    difference = np.abs(pictures["view"].astype(int) - pictures["reopened"].astype(int)).max(axis=2)
    print("reopened against the view's opening: %.2f%% of the pixels more than %d levels apart" %
          (100 * (difference > vh.TOLERANCE_LEVELS).mean(), vh.TOLERANCE_LEVELS), file=sys.stderr)
    if (difference > vh.TOLERANCE_LEVELS).mean() > 1 - vh.TOLERANCE_SHARE:
        problems.append("the reopened picture differs from the view's opening in %.2f%% of the pixels" %
                        (100 * (difference > vh.TOLERANCE_LEVELS).mean()))
    return "ok" if not problems else "; ".join(problems)


# The share of the window's width or height the volume must light.
SMALLEST_SHARE = 0.6
FLAT_SHAPE = (48, 72, 96)  # z, y, x


def lit_share(picture):
    """The larger of the shares of the width and the height that the pixels
    unlike the most common colour (the sky) span."""
    colours, counts = np.unique(picture.reshape(-1, 3), axis=0, return_counts=True)
    sky = colours[np.argmax(counts)]
    lit = np.abs(picture.astype(int) - sky.astype(int)).max(axis=2) > 8
    if not lit.any():
        return 0.0, 0.0
    rows, columns = np.nonzero(lit)
    height, width = lit.shape
    return (columns.max() - columns.min() + 1) / width, (rows.max() - rows.min() + 1) / height


def framing(tool, home, prefix):
    import tifffile
    from PIL import Image

    folder = os.path.dirname(prefix)
    stack = os.path.join(folder, "flat.tif")
    volume = np.random.default_rng(5).integers(1000, 30000, FLAT_SHAPE, dtype=np.uint16)
    tifffile.imwrite(stack, volume)
    projects = os.path.join(folder, "flat-projects")
    os.makedirs(projects, exist_ok=True)
    converted = subprocess.run([tool, "convert", stack, projects, "--name", "flat"], capture_output=True, text=True,
                               env=dict(os.environ, VOXMIRA_HOME_ROOT=home), timeout=300)
    if converted.returncode != 0:
        return "convert failed: %s" % converted.stderr
    project = os.path.join(projects, "flat", "flat.vxg")
    session = vh.ViewSession(tool, project, home)
    shares = {}
    try:
        if session.find_window() is None:
            return "no window; stderr: %s" % session.stderr()
        if not session.wait_for_output("controls:"):
            return "the project never showed; stderr: %s" % session.stderr()
        shown = time.monotonic()
        session.key("n")
        # The first hint's text lights pixels of its own above the volume:
        # the start is measured once it is over, as the reset is.
        time.sleep(max(0.0, shown + HINT_GONE_AFTER - time.monotonic()))
        for step in ("start", "flown", "reset"):
            if step == "flown":
                # S held for a moment flies the camera back.
                session.keydown("s")
                time.sleep(0.5)
                session.keyup("s")
            elif step == "reset":
                session.key("BackSpace")
            picture = session.settled_shot()
            if picture is None:
                return "the picture did not settle at %s" % step
            Image.fromarray(picture).save("%s-%s.png" % (prefix, step))
            shares[step] = lit_share(picture)
            print("%s: %.1f%% of the width, %.1f%% of the height" % (step, 100 * shares[step][0],
                                                                     100 * shares[step][1]))
    finally:
        session.close_window()
        session.wait()
        session.stop()
    problems = []
    for step in ("start", "reset"):
        if max(shares[step]) < SMALLEST_SHARE:
            problems.append("at %s the volume lights %.1f%% of the width and %.1f%% of the height" % (
                step, 100 * shares[step][0], 100 * shares[step][1]))
    if not max(shares["flown"]) < max(shares["start"]):
        problems.append("flying back with S did not make the volume smaller: the reset is not seen")
    if np.abs(np.array(shares["reset"]) - np.array(shares["start"])).max() > 0.01:
        problems.append("after Backspace the volume spans %s, at the start %s" % (shares["reset"], shares["start"]))
    return "ok" if not problems else "; ".join(problems)


def main():
    command, arguments = sys.argv[1], sys.argv[2:]
    if command == "sky" and len(arguments) == 4:
        print(sky(*arguments))
    elif command == "reopen" and len(arguments) == 6:
        tool, project, home, prefix, bottom, top = arguments
        print(reopen(tool, project, home, prefix, float(bottom), float(top)))
    elif command == "framing" and len(arguments) == 3:
        print(framing(*arguments))
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main()
