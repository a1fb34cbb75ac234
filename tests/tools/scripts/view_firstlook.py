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
  view_firstlook.py slice TOOL HOME OUT_PREFIX
      A one-slice stack (32 x 4 x 1 voxels of one bright value, written by
      tifffile, converted by the tool; the store pads it to four slices) is
      drawn one voxel thick: the rows its slab lights in the window, where
      the view frames it at the start, are the caster's for one slice, and
      not those of the four-slice slab the padding would make. Prints the
      rows, then "ok" or what is wrong.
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
        session.key("v")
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
        # The opening's picture once the first hint on the head-up display
        # is over: the reopened project shows none, and only the looks are
        # compared.
        problem = session.show_quietly()
        if problem:
            return problem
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
        # The first hint's text lights pixels of its own above the volume:
        # the start is measured once it is over, as the reset is.
        problem = session.show_quietly()
        if problem:
            return problem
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


# The one-slice stack (z, y, x), its value, and the window the automatic
# look gives it: the padding alone fills bin 0 of the root brick's
# histogram and the value bin 255, so the window runs from halfway to the
# value up to it, and the slab is white.
SLICE_SHAPE = (1, 4, 32)
SLICE_VALUE = 40000
SLICE_WINDOW = (SLICE_VALUE * 127.0 / 255.0, SLICE_VALUE)
# The slab's rows in the window may differ from the caster's by this much
# (the edge pixels of a ray lattice); the padded slab's are many more.
ROW_TOLERANCE = 2
# The caster is cast in tiles of this size over the slab's part of the
# window only.
SLAB_TILE = 32


def converted_stack(tool, home, folder, name, volume):
    import tifffile

    stack = os.path.join(folder, name + ".tif")
    # Grey slices, whatever their count: four would be taken for samples.
    tifffile.imwrite(stack, volume, photometric="minisblack")
    projects = os.path.join(folder, name + "-projects")
    os.makedirs(projects, exist_ok=True)
    converted = subprocess.run([tool, "convert", stack, projects, "--name", name], capture_output=True, text=True,
                               env=dict(os.environ, VOXMIRA_HOME_ROOT=home), timeout=300)
    if converted.returncode != 0:
        return None, "convert of %s failed: %s" % (stack, converted.stderr)
    return os.path.join(projects, name, name + ".vxg"), None


def slab_picture(camera, vxg, box, data, model, region):
    """The caster's picture (rows top first) of the window seen by `camera`,
    of the root block of `vxg` filling the local box -box ... box (voxel
    units), drawn inside `data` and placed in the room by `model`; cast
    only over `region` (top, bottom, left, right window pixels), black
    elsewhere. The window's rays are those of a square picture as wide as
    the window whose vertical field is widened to match."""
    width, height = camera["width"], camera["height"]
    fov = 2.0 * np.degrees(np.arctan(np.tan(np.radians(vh.DESKTOP_FOV) / 2.0) * width / height))
    case = {"size": width, "fov": fov, "near": vh.DESKTOP_NEAR, "far": vh.DESKTOP_FAR,
            "view": camera["view"].T.ravel().tolist(), "model": model.T.ravel().tolist(), "box": list(box),
            "data": [list(data[0]), list(data[1])], "volume": vxg, "mode": "mip", "window": SLICE_WINDOW[1],
            "windowBottom": SLICE_WINDOW[0]}
    offset = (width - height) // 2
    top, bottom, left, right = region
    # Square rows bottom first: window row r is square row width - 1 - (r + offset).
    low_row, high_row = width - 1 - (bottom + offset), width - 1 - (top + offset)
    jobs = [(case, row, column, SLAB_TILE) for row in range(low_row - low_row % SLAB_TILE, high_row + 1, SLAB_TILE)
            for column in range(left - left % SLAB_TILE, right + 1, SLAB_TILE)]
    square = np.zeros((width + SLAB_TILE, width + SLAB_TILE, 3))
    for (_, row, column, tile), part in zip(jobs, vh._cast_pool().map(vh._cast_tile, jobs, chunksize=1)):
        square[row:row + tile, column:column + tile] = part
    return square[:width, :width][::-1][offset:offset + height]


def lit_rows(picture):
    """The rows holding a lit pixel: their count, the first and the last."""
    rows = np.flatnonzero((picture.max(axis=2) >= 128).any(axis=1))
    return (len(rows), int(rows[0]), int(rows[-1])) if len(rows) else (0, -1, -1)


def one_slice(tool, home, prefix):
    from PIL import Image

    folder = os.path.dirname(prefix)
    volume = np.full(SLICE_SHAPE, SLICE_VALUE, np.uint16)
    project, problem = converted_stack(tool, home, folder, "slice", volume)
    if problem:
        return problem
    # The same slab four slices thick, as the padded volume would be drawn
    # were its padding lit: what the measure must tell apart.
    four = (4,) + SLICE_SHAPE[1:]
    thick, problem = converted_stack(tool, home, folder, "slab", np.full(four, SLICE_VALUE, np.uint16))
    if problem:
        return problem
    padded = np.array(vh.volume_shape(project), float)
    if padded[2] != 4 or tuple(vh.volume_shape(thick)) != tuple(padded.astype(int)):
        return "the one-slice project's root block is %s voxels, the slab's %s: not one padded to four slices" % (
            padded.tolist(), list(vh.volume_shape(thick)))
    verdict = vh.sample_nearest(tool, project, home)
    if verdict != "ok":
        return verdict
    session = vh.ViewSession(tool, project, home)
    try:
        # The hint's text lights rows of its own: measured once it is over.
        problem = session.show_quietly()
        if problem:
            return problem
        picture = session.settled_shot()
        if picture is None:
            return "the picture did not settle"
        Image.fromarray(picture).save("%s-view.png" % prefix)
    finally:
        session.close_window()
        session.wait()
        session.stop()
    # The default placement: the image's box (one slice from the padded
    # box's lower corner on), its largest side one room unit, centred at
    # the placement's centre; voxels of one unit.
    box = padded / 2.0
    image = np.array(SLICE_SHAPE[::-1], float)
    data = (-box, -box + image)
    scale = 1.0 / image.max()
    model = np.diag([scale, scale, scale, 1.0])
    model[:3, 3] = np.array(vh.PLACEMENT_CENTRE) - (data[0] + data[1]) / 2.0 * scale
    corners = [(model @ np.array([x, y, z, 1.0]))[:3] for x in (data[0][0], data[1][0])
               for y in (data[0][1], data[1][1]) for z in (data[0][2], data[1][2])]
    height, width = picture.shape[:2]
    camera = vh.framed_desktop_camera(width, height, corners)
    # The cast covers the four-slice slab's projection and a margin.
    thick_corners = [(model @ np.array([x, y, z, 1.0]))[:3] for x in (-box[0], box[0]) for y in (-box[1], box[1])
                     for z in (-box[2], box[2])]
    outline = np.nonzero(vh.outline_mask(camera, thick_corners, 0))
    if len(outline[0]) == 0:
        return "the slab's box is not in the window at the framed camera %s" % camera.get("eye")
    margin = 8
    region = (max(outline[0].min() - margin, 0), min(outline[0].max() + margin, height - 1),
              max(outline[1].min() - margin, 0), min(outline[1].max() + margin, width - 1))
    expected = {"one slice": slab_picture(camera, project, box, data, model, region),
                "four slices": slab_picture(camera, thick, box, (-box, box), model, region)}
    for name, cast in expected.items():
        Image.fromarray(np.round(cast).astype(np.uint8)).save("%s-%s.png" % (prefix, name.replace(" ", "-")))
    measured = {"view": lit_rows(picture)}
    measured.update((name, lit_rows(cast)) for name, cast in expected.items())
    for name, (count, first, last) in measured.items():
        print("%s: %d lit rows (%d ... %d)" % (name, count, first, last))
    problems = []
    view, one, thick_rows = measured["view"], measured["one slice"], measured["four slices"]
    if max(abs(a - b) for a, b in zip(view, one)) > ROW_TOLERANCE:
        problems.append("the view lights rows %d ... %d (%d), the caster's one slice %d ... %d (%d)" % (
            view[1], view[2], view[0], one[1], one[2], one[0]))
    # Pixel for pixel over the cast part of the window, as the first
    # screenshot test compares (the background is black: no sky box).
    top, bottom, left, right = region
    error = np.abs(picture.astype(float) - expected["one slice"])[top:bottom + 1, left:right + 1].max(axis=2)
    good = float((error <= vh.TOLERANCE_LEVELS).mean())
    print("%.2f%% of the %d cast pixels within %d levels of the caster's one slice" % (
        100 * good, error.size, vh.TOLERANCE_LEVELS))
    if good < vh.TOLERANCE_SHARE:
        problems.append("only %.2f%% of the slab's pixels are the caster's for one slice" % (100 * good))
    if thick_rows[0] - one[0] <= 2 * ROW_TOLERANCE:
        problems.append("the four-slice slab lights %d rows, one slice %d: the measure cannot tell them apart" %
                        (thick_rows[0], one[0]))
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
    elif command == "slice" and len(arguments) == 3:
        print(one_slice(*arguments))
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main()
