#!/usr/bin/python3
"""The mouse and keys of `voxmira view` as a user works them, against the
numpy caster of the volume placed as the controls place it.

  view_controls.py TOOL PROJECT HOME OUT_PREFIX WINDOW_BOTTOM WINDOW_TOP

Starts the tool on the project (view_harness.py's session), hides the room
with N and takes the settled picture, then in turn:
  - a middle drag: the picture is the caster's of the volume turned by the
    numpy arcball (arcball_model.py) fed the cursor positions the drag sent
    and the window's size, and it fits that turn better than the unturned
    volume by a margin (a check that fails when nothing turns);
  - Backspace: the first picture again;
  - the wheel up two clicks, then down one: the caster at the placement's
    scale x 1.1^2, then / 1.1 (three would take the box beyond the
    window's central square that the caster draws);
  - Shift held with the wheel down 35 clicks: the cut plane's ball lies
    where numpy projects Q (2 px), and with Shift let go the picture is the
    caster's with the moved plane cutting the volume;
  - F6: the volume turns between two shots; F9: it stops.
Prints "ok" or what differs; the pictures go to OUT_PREFIX-<step>.png. The
pictures are compared with the caster once the window is closed.
"""
import math
import os
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "projectmousecontroller", "scripts"))
import arcball_model  # noqa: E402
import view_harness as vh  # noqa: E402

# How much better the turned caster must fit the turned picture than the
# unturned one: a share of the box's pixels.
TURN_MARGIN = 0.02
ZOOM_IN, ZOOM_OUT = 1.1, 1.0 / 1.1
PLANE_STEP = 0.02
# Clicks down with Shift held: the plane's first place is on the cube's +x
# face (1 / 1.733 of its range); 35 steps bring it past the middle.
PLANE_CLICKS = 35
RANGE_PER_EXTENT = 1.733
BALL_TOLERANCE = 2.0


def corrected_of(shape, rotation=np.eye(4), scale_factor=1.0):
    """The default placement turned by `rotation` (about the placement's
    centre) and scaled by `scale_factor`: T(centre) R S(scale)."""
    _, _, _, _, corrected = vh.placement(shape)
    scale = corrected[0, 0] * scale_factor
    m = rotation.copy()
    m[:3, :3] = m[:3, :3] * scale
    m[:3, 3] = corrected[:3, 3]
    return m


def project_point(camera, point):
    clip = camera["projection"] @ camera["view"] @ np.append(point, 1.0)
    ndc = clip[:3] / clip[3]
    return np.array([(ndc[0] + 1) / 2 * camera["width"], (1 - ndc[1]) / 2 * camera["height"]])


def run(tool, project, home, prefix, window_bottom, window_top):
    from PIL import Image

    # The caster reads the nearest voxel: the window samples so too.
    nearest = vh.sample_nearest(tool, project, home)
    if nearest != "ok":
        return nearest
    session = vh.ViewSession(tool, project, home)
    problems = []

    def settled(step):
        picture = session.settled_shot()
        if picture is None:
            raise RuntimeError("the picture did not settle after %s" % step)
        Image.fromarray(picture).save("%s-%s.png" % (prefix, step))
        return picture

    # The comparisons with the caster, run once the window is closed: they
    # need the pictures alone, and all the cases are cast side by side then.
    # Not while the window is worked: the casts would slow its frames, and
    # wheel notches that reach it within one frame zoom it by one notch.
    deferred = []
    cases = []

    def check(picture, corrected, what, planes=()):
        height, width = picture.shape[:2]
        cases.append((width, height, corrected, planes))
        result = {}

        def compare():
            share, verdict = vh.caster_fit(picture, project, window_bottom, window, corrected, planes)
            if verdict != "ok":
                problems.append("%s: %s" % (what, verdict))
            result["share"] = share

        deferred.append(compare)
        return result

    shape = vh.volume_shape(project)
    window = window_top
    start = corrected_of(shape)
    try:
        problem = session.show_quietly()
        if problem:
            return problem
        base = settled("first")
        height, width = base.shape[:2]
        camera = vh.desktop_camera(width, height)

        check(base, start, "the first picture")

        # A middle drag across the volume.
        cx, cy = width // 2, height // 2
        drag_from, drag_to, steps = (cx - 80, cy + 30), (cx + 70, cy - 50), 8
        session.drag(2, drag_from, drag_to, steps)
        sent = [(round(drag_from[0] + (drag_to[0] - drag_from[0]) * i / steps),
                 round(drag_from[1] + (drag_to[1] - drag_from[1]) * i / steps)) for i in range(1, steps + 1)]
        turned_picture = settled("turned")
        rotation = np.eye(4)
        previous = None
        for x, y in sent:
            point = arcball_model.sphere_point(x, y, width, height)
            if previous is not None:
                q = arcball_model.turn(previous, point, camera["projection"], camera["view"],
                                       corrected_of(shape, rotation))
                rotation = rotation @ q
            previous = point
        turned = check(turned_picture, corrected_of(shape, rotation), "after the middle drag")

        def margin():
            unturned, _ = vh.caster_fit(turned_picture, project, window_bottom, window, start)
            if turned["share"] - unturned < TURN_MARGIN:
                problems.append("the turned caster fits the dragged picture by %.3f, the unturned by %.3f: less "
                                "than %.2f apart" % (turned["share"], unturned, TURN_MARGIN))

        deferred.append(margin)

        # Backspace puts it back.
        session.key("BackSpace")
        back = settled("reset")
        check(back, start, "after Backspace")

        # The wheel: two clicks in, one out.
        session.wheel(2)
        check(settled("zoomed"), corrected_of(shape, scale_factor=ZOOM_IN ** 2), "after two clicks up")
        session.wheel(-1)
        check(settled("zoomed-out"), corrected_of(shape, scale_factor=ZOOM_IN ** 2 * ZOOM_OUT),
              "after one click down")
        session.key("BackSpace")
        settled("reset-again")

        # Shift held: the plane's first place, then the clicks, its ball.
        session.focus()
        session.keydown("shift")
        time.sleep(0.5)
        session._xdotool("click", "--repeat", PLANE_CLICKS, 5)
        time.sleep(0.5)
        held = settled("plane")
        session.keyup("shift")
        half = np.array(shape, float) / 2.0
        plane_range = RANGE_PER_EXTENT * half.max()
        # The fixture is a cube: its +x face is at its largest half extent.
        offset = half.max() / plane_range - PLANE_CLICKS * PLANE_STEP
        normal = np.array([-1.0, 0.0, 0.0])
        p = (start @ np.append(normal * (-offset * plane_range), 1.0))[:3]
        q = p - 0.15 * normal  # the default placement has no rotation
        # The stick and ball are what Shift adds to the cut picture; the
        # ball is their thickest part (the stick narrows from the ball's
        # radius at Q to a hair at P), so its centre is where the drawn
        # pixels lie deepest inside their outline.
        cut = settled("cut")
        check(cut, start, "with the moved plane", [list(normal) + [offset * plane_range]])
        from scipy.ndimage import distance_transform_edt

        drawn = np.abs(held.astype(int) - cut.astype(int)).max(axis=2) > 10
        if drawn.sum() < 20:
            problems.append("nothing drawn for the plane while Shift is held")
        else:
            depth = distance_transform_edt(drawn)
            row, column = np.unravel_index(np.argmax(depth), depth.shape)
            deepest = np.nonzero(depth >= depth.max() - 0.5)
            centre = np.array([deepest[1].mean() + 0.5, deepest[0].mean() + 0.5])
            want = project_point(camera, q)
            if np.abs(centre - want).max() > BALL_TOLERANCE:
                problems.append("the plane's ball is centred at %s, numpy projects Q at %s" % (
                    centre.round(1).tolist(), want.round(1).tolist()))
            stick = project_point(camera, p)
            if not drawn[min(max(int(stick[1]), 0), height - 1), min(max(int(stick[0]), 0), width - 1)] and \
                    not drawn[max(int(stick[1]) - 2, 0):int(stick[1]) + 3, max(int(stick[0]) - 2, 0):int(stick[0]) + 3].any():
                problems.append("no stick drawn within 2 px of the plane's centre P at %s" % stick.round(1).tolist())

        # F6 spins, F9 stops.
        session.key("F6")
        time.sleep(0.5)
        first, second = session.shot_after_frames(pause=0.5)
        if second is None:
            problems.append("F6: the window drew no frames after the first shot")
        elif np.array_equal(first, second):
            problems.append("F6: the picture did not change between two shots half a second apart")
        session.key("F9")
        settled("stopped")
    except RuntimeError as error:
        problems.append(str(error))
    finally:
        session.close_and_check(problems)
    for width, height, corrected, planes in cases:
        vh.start_cast(width, height, project, window_bottom, window, corrected, planes)
    for compare in deferred:
        compare()
    return "ok" if not problems else "; ".join(problems)


if __name__ == "__main__":
    if len(sys.argv) != 7:
        raise SystemExit(__doc__)
    tool, project, home, prefix, bottom, top = sys.argv[1:]
    print(run(tool, project, home, prefix, float(bottom), float(top)))
