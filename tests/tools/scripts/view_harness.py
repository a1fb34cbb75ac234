#!/usr/bin/python3
"""Drives `voxmira view` as a user does, on an X server without a window
manager (Xvfb): the built tool started on a project, its window found,
keys and the mouse sent with xdotool (XTEST, the whole way through the
server), settled screenshots taken with ImageMagick's import, and the
window closed as a window manager closes it (python3-xlib) or the process
stopped by a signal.

Entry points, for tests written on top of it (import view_harness):

  session = ViewSession(tool, project, home, env=None)
      starts `tool view project` with VOXMIRA_HOME_ROOT=home (its per-user
      folders, and the project's live database, stay there); `env` adds to
      or, with a value of None, removes from the environment; the tool
      alone gets VIEW_HARNESS_TOOL_PRELOAD, when set, as its LD_PRELOAD
  session.find_window(bound)        the X window id, by
                                    `xdotool search --sync --onlyvisible --pid`
  session.wait_for_output(text, bound)  True once standard output holds text
                                    (the controls: the project shows)
  session.properties()              {"title", "motif" (the _MOTIF_WM_HINTS
                                    values or None), "width", "height"}
  session.key(*names)               xdotool key names (XTEST), one call each
  session.keydown(name), session.keyup(name)
  session.move(x, y)                the pointer to window pixels x, y
  session.drag(button, start, end, steps)   button 1 left, 2 middle, 3 right
  session.wheel(clicks, modifiers=())       clicks > 0 up, < 0 down;
                                    modifiers such as ("shift",)
  session.shot()                    the window's picture, (height, width, 3)
                                    uint8 numpy array, rows top first
  session.settled_shot(bound)       shots until two in a row are equal, with
                                    0.2 s and 3 of the window's frames (DAMAGE
                                    reports) between them
  session.shot_after_frames()       two shots with 0.5 s and 3 frames between
                                    (a window that rests after the first
                                    shot counts as having drawn them)
  session.log()                     this session's lines of the view's log
                                    file (HOME/.local/state/Voxmira/
                                    voxmira-view.log)
  session.rest_mark()               (rest and wake lines so far, resting)
  session.close_window()            WM_DELETE_WINDOW, as a window manager
                                    sends it
  session.signal(number)            os.kill of the tool
  session.wait(bound)               exit status (None: still running)
  session.stdout(), session.stderr()
  session.stop()                    kills what is still running (cleanup)

  desktop_camera(width, height)     the camera the window draws with at the
                                    start: from (0, -1.5, 1.5) along +y, up
                                    +z, 60 degrees vertically, clip planes
                                    0.07 and 100; its view and projection
  framed_desktop_camera(width, height, corners)  the same camera once the
                                    view has brought it nearer (along +y) to
                                    a small project: `corners` its data
                                    box's eight room points
  outline_mask(camera, corners, inset)  the pixels inside the projected
                                    outline of room points (a box's eight
                                    corners, turned or not), `inset` pixels
                                    in from it
  compare_with_caster(picture, project, window_bottom, window_top)
      "ok" or the mismatch inside the volume's projected box
  sample_nearest(tool, project, home)   the configuration with
                                    "interpolateVoxels" off (as the caster)
                                    and no sky box (a black background)
  caster_picture(camera, project, shape, window, window_bottom)
      the numpy caster's picture (rows top first) of the project's root
      block at the default placement (largest side one room unit, centred
      at 0 0.25 1.4), seen by the camera

Commands, each printing "ok" or what is wrong (see main):

  view_harness.py look TOOL PROJECT HOME OUT.png WINDOW_BOTTOM WINDOW_TOP
      (sets "interpolateVoxels" off in HOME's configuration first)
  view_harness.py end TOOL PROJECT HOME wm|sigint|sigterm [GIVEN_PATH]
  view_harness.py refused TOOL PATH HOME EXPECTED_TEXT [nodisplay] [lastline]
  view_harness.py second TOOL PROJECT HOME
  view_harness.py rest TOOL PROJECT HOME
  view_harness.py surface TOOL PROJECT HOME OUT.png
      (mesh_render.py's project with its sphere imported: the surface's
      silhouette against the numpy rasteriser, away from the volume)
"""
import atexit
import io
import json
import math
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import zipfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "executiondriver", "scripts"))
import screenshot_check  # noqa: E402
import ray_caster  # noqa: E402  (screenshot_check put its folder on the path)

# What a user waits at most for the window, for the first picture and for
# the process to end once asked; far more than each takes.
WINDOW_BOUND = 60.0
SETTLE_BOUND = 90.0
# The frames of the window a settled picture stays the same over: the frame
# that was being drawn at the first shot, the next one (which takes the
# keys sent before that shot), and one more.
SETTLE_FRAMES = 3
EXIT_BOUND = 60.0

# The first screenshot test's camera: fixed at the start of a run.
DESKTOP_EYE = (0.0, -1.5, 1.5)
DESKTOP_DIRECTION = (0.0, 1.0, 0.0)
DESKTOP_UP = (0.0, 0.0, 1.0)
DESKTOP_FOV = 60.0
DESKTOP_NEAR, DESKTOP_FAR = 0.07, 100.0
# The default placement of a project in the room.
PLACEMENT_CENTRE = (0.0, 0.25, 1.4)


def tesseract(image, psm=11, options=(), tsv=True):
    """tesseract's output on a PIL image (dark text on light reads best):
    its TSV table of words, or with `tsv` off its plain text."""
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "text.png")
        image.save(path)
        command = ["tesseract", path, "-", "--psm", str(psm)] + list(options) + (["tsv"] if tsv else [])
        return subprocess.run(command, capture_output=True, text=True, check=True).stdout


def tsv_words(table):
    """The words of a tesseract TSV table: [(text, left, top, width, height)]
    in the pixels of the image read."""
    words = []
    for line in table.splitlines()[1:]:
        fields = line.split("\t")
        if len(fields) >= 12 and fields[11].strip():
            words.append((fields[11].strip(),) + tuple(int(v) for v in fields[6:10]))
    return words


# When the hint that `view` shows on its head-up display for its first 8 s
# has gone, counted from the printing of the controls: a picture judged
# whole is taken after it.
HINT_GONE_AFTER = 12.0


def wait_until_hint_gone(shown):
    """Sleeps until HINT_GONE_AFTER has passed since `shown` (the
    time.monotonic() at which the controls were printed)."""
    time.sleep(max(0.0, shown + HINT_GONE_AFTER - time.monotonic()))


class ViewSession:
    def __init__(self, tool, project, home, env=None, arguments=None):
        self.folder = tempfile.mkdtemp(prefix="view-harness-")
        environment = dict(os.environ)
        environment["VOXMIRA_HOME_ROOT"] = home
        # Libraries to preload into the tool alone (never into this
        # interpreter): the sanitizer tests keep the GL driver loaded.
        preload = environment.pop("VIEW_HARNESS_TOOL_PRELOAD", "")
        if preload:
            environment["LD_PRELOAD"] = preload
        for name, value in (env or {}).items():
            if value is None:
                environment.pop(name, None)
            else:
                environment[name] = value
        # The log file is the home's, appended to by every session in it:
        # this session's lines are those after its size now.
        self.log_path = os.path.join(home, ".local", "state", "Voxmira", "voxmira-view.log")
        self._log_start = os.path.getsize(self.log_path) if os.path.exists(self.log_path) else 0
        self._out = open(os.path.join(self.folder, "stdout"), "wb")
        self._err = open(os.path.join(self.folder, "stderr"), "wb")
        command = [tool, "view"] + (arguments if arguments is not None else [project])
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=self._out, stderr=self._err,
                                        env=environment)
        self.window = None

    # -- the process ---------------------------------------------------------
    def stdout(self):
        self._out.flush()
        with open(os.path.join(self.folder, "stdout"), encoding="utf-8", errors="replace") as handle:
            return handle.read()

    def stderr(self):
        self._err.flush()
        with open(os.path.join(self.folder, "stderr"), encoding="utf-8", errors="replace") as handle:
            return handle.read()

    def log(self):
        if not os.path.exists(self.log_path):
            return ""
        with open(self.log_path, "rb") as handle:
            handle.seek(self._log_start)
            return handle.read().decode("utf-8", errors="replace")

    def rest_mark(self):
        """How many times the window has rested or woken so far, and whether
        it rests now. A window that rests draws nothing until it wakes: its
        picture is the one of its last frame."""
        changes = [line for line in self.log().splitlines()
                   if line.startswith("I: The window rests at frame ") or
                   line.startswith("I: The window wakes at frame ")]
        return len(changes), bool(changes) and " rests " in changes[-1]

    def _frames_or_rest(self, counter, after, bound, mark):
        """True once the window has presented `after` frames, or rests with
        its last frame drawn after the shot that `mark` was taken with (or
        has rested since that shot, drawing nothing); False at the bound."""
        end = time.monotonic() + max(bound, 0.0)
        while True:
            if counter.wait_for(after, min(0.2, max(end - time.monotonic(), 0.0))):
                return True
            changes, resting = self.rest_mark()
            if resting and (changes != mark[0] or mark[1]):
                return True
            if time.monotonic() >= end:
                return False

    def wait(self, bound=EXIT_BOUND):
        try:
            return self.process.wait(timeout=bound)
        except subprocess.TimeoutExpired:
            return None

    def signal(self, number):
        self.process.send_signal(number)

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def show_quietly(self):
        """Waits for the window and for the controls printed once the project
        shows, hides the room (N) and the VR panel over the lower right (V)
        and waits for the first hint's end; None,
        or what went wrong."""
        if self.find_window() is None:
            return "no window; stderr: %s" % self.stderr()
        if not self.wait_for_output("controls:"):
            return "the project never showed; stderr: %s" % self.stderr()
        shown = time.monotonic()
        self.key("n")
        self.key("v")
        wait_until_hint_gone(shown)
        return None

    def close_and_check(self, problems):
        """Closes the window, waits for the process and stops it; a status
        other than 0 is added to `problems`."""
        self.close_window()
        status = self.wait()
        if status != 0:
            problems.append("exit status %s after the close; stderr: %s" % (status, self.stderr()))
        self.stop()

    def wait_for_output(self, text, bound=WINDOW_BOUND):
        end = time.monotonic() + bound
        while time.monotonic() < end:
            if text in self.stdout():
                return True
            if self.process.poll() is not None:
                return text in self.stdout()
            time.sleep(0.1)
        return False

    # -- the window ----------------------------------------------------------
    def find_window(self, bound=WINDOW_BOUND):
        """The visible window of the process; None when none shows within
        the bound (xdotool's --sync alone would wait for ever)."""
        # A search can end early and empty when another client's window
        # vanishes while it is being looked at (tests share one X server):
        # it is asked again until the bound, or until the process ends.
        deadline = time.monotonic() + bound
        while True:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                return None
            try:
                found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid",
                                        str(self.process.pid)], capture_output=True, text=True, timeout=remaining)
            except subprocess.TimeoutExpired:
                return None
            # The start-up's splash picture is a window of the process too,
            # for a moment: it is not the view's.
            ids = [int(line) for line in found.stdout.split() if not is_splash(int(line))]
            if ids:
                self.window = ids[0]
                return self.window
            self.window = None
            if self.process.poll() is not None:
                return None
            time.sleep(0.1)

    def properties(self):
        def xprop(name):
            result = subprocess.run(["xprop", "-id", str(self.window), name], capture_output=True, text=True,
                                    timeout=30)
            return result.stdout.strip()

        title = xprop("WM_NAME")
        title = title.split("=", 1)[1].strip().strip('"') if "=" in title else None
        motif = xprop("_MOTIF_WM_HINTS")
        motif = [int(v, 0) for v in motif.split("=", 1)[1].split(",")] if "=" in motif else None
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(self.window)],
                                  capture_output=True, text=True, timeout=30).stdout
        values = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
        return {"title": title, "motif": motif, "width": int(values.get("WIDTH", 0)),
                "height": int(values.get("HEIGHT", 0))}

    def _xdotool(self, *arguments):
        subprocess.run(["xdotool"] + [str(a) for a in arguments], check=True, timeout=30)

    def focus(self):
        # No window manager gives the focus: the server is asked directly.
        self._xdotool("windowfocus", "--sync", self.window)

    def key(self, *names):
        self.focus()
        for name in names:
            self._xdotool("key", name)

    def keydown(self, name):
        self.focus()
        self._xdotool("keydown", name)

    def keyup(self, name):
        self._xdotool("keyup", name)

    def move(self, x, y):
        self._xdotool("mousemove", "--window", self.window, x, y)

    def drag(self, button, start, end, steps=10):
        self.focus()
        self.move(*start)
        self._xdotool("mousedown", button)
        for i in range(1, steps + 1):
            t = i / steps
            self.move(round(start[0] + (end[0] - start[0]) * t), round(start[1] + (end[1] - start[1]) * t))
            time.sleep(0.02)
        self._xdotool("mouseup", button)

    def wheel(self, clicks, modifiers=()):
        """The wheel's clicks, one a frame, as a person turns it: a frame
        takes at most one zoom step, however many notches came since the one
        before, and under load one frame of the view outlasts several
        clicks sent at once. After each click two frames are presented, the
        second of which began after the click arrived."""
        self.focus()
        for modifier in modifiers:
            self._xdotool("keydown", modifier)
        with FrameCounter(self.window) as counter:
            for _ in range(abs(clicks)):
                self._xdotool("click", 4 if clicks > 0 else 5)
                if not counter.wait_for(counter.count() + 2, SETTLE_BOUND):
                    raise RuntimeError("the view presented no frame within %d s of a wheel click" % SETTLE_BOUND)
        for modifier in reversed(modifiers):
            self._xdotool("keyup", modifier)

    def shot(self):
        from PIL import Image

        png = subprocess.run(["import", "-window", str(self.window), "png:-"], capture_output=True, check=True,
                             timeout=60).stdout
        return np.asarray(Image.open(io.BytesIO(png)).convert("RGB"))

    def settled_shot(self, bound=SETTLE_BOUND, pause=0.2, frames=SETTLE_FRAMES):
        """The picture once two shots in a row are equal with at least
        `pause` seconds and `frames` frames of the window between them; None
        when it is still changing (or no frames come) at the bound. A pause
        alone cannot tell a still picture from a slow frame: under load one
        frame of the window outlasts it, and two shots of that one frame
        would pass for a settled picture before the frames after it (the
        room hidden by a key, the box's outline fading) are drawn."""
        end = time.monotonic() + bound
        with FrameCounter(self.window) as counter:
            # Taken before the shot: a rest that began before it and still
            # holds means that nothing was drawn since.
            mark = self.rest_mark()
            last = self.shot()
            while True:
                # Frames counted once the shot is taken: every one after
                # this count was presented after the shot.
                after = counter.count() + frames
                time.sleep(pause)
                if not self._frames_or_rest(counter, after, end - time.monotonic(), mark):
                    return None
                mark = self.rest_mark()
                picture = self.shot()
                if picture.shape == last.shape and np.array_equal(picture, last):
                    return picture
                last = picture
                if time.monotonic() >= end:
                    return None

    def shot_after_frames(self, frames=SETTLE_FRAMES, pause=0.5, bound=SETTLE_BOUND):
        """A shot, and another one once `pause` seconds and `frames` frames
        of the window have passed after it (None: no frames within the
        bound): a change between them is the picture's own, not a frame
        that happened to end in between."""
        with FrameCounter(self.window) as counter:
            mark = self.rest_mark()
            first = self.shot()
            after = counter.count() + frames
            time.sleep(pause)
            if not self._frames_or_rest(counter, after, bound, mark):
                return first, None
            return first, self.shot()

    def close_window(self):
        """Asks the window manager's way for the view's window to close. The
        window is looked up again first: under load the first search can
        catch the splash picture before it names its class, and that window
        is gone by now; a window that vanishes under the request is looked
        up once more."""
        from Xlib import X, display, protocol

        for _ in range(3):
            if self.process.poll() is None:
                self.find_window()
            if self.window is None:
                return
            errors = []
            connection = display.Display()
            connection.set_error_handler(lambda error, request: errors.append(error))
            try:
                window = connection.create_resource_object("window", self.window)
                protocols = connection.intern_atom("WM_PROTOCOLS")
                delete = connection.intern_atom("WM_DELETE_WINDOW")
                event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                                     data=(32, [delete, X.CurrentTime, 0, 0, 0]))
                window.send_event(event, event_mask=X.NoEventMask)
                connection.flush()
                connection.sync()
            finally:
                connection.close()
            if not errors:
                return


class FrameCounter:
    """The frames that a window presents, counted by the X server's DAMAGE
    extension: each buffer swap of the view puts its whole picture into the
    window, one damage report. Counted on a connection of its own, which a
    round trip brings up to date with every request the server handled
    before it (a screenshot's among them)."""

    def __init__(self, window):
        from Xlib import display
        from Xlib.ext import damage

        self._connection = display.Display()
        if not self._connection.has_extension("DAMAGE"):
            self._connection.close()
            raise RuntimeError("the X server has no DAMAGE extension: frames cannot be counted")
        self._connection.damage_query_version()
        self._event = self._connection.extension_event.DamageNotify
        self._damage = self._connection.create_resource_object("window", window).damage_create(
            damage.DamageReportRawRectangles)
        self._connection.sync()
        self._count = 0

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        # The damage object goes with the connection.
        self._connection.close()

    def _drain(self):
        while self._connection.pending_events():
            event = self._connection.next_event()
            if event.type & 0x7F == self._event and event.damage == self._damage:
                self._count += 1

    def count(self):
        """The frames presented so far, up to the server's present moment."""
        self._connection.sync()
        self._drain()
        return self._count

    def wait_for(self, count, bound):
        """True once `count` frames have been presented; False at the bound."""
        import select

        end = time.monotonic() + max(bound, 0.0)
        while True:
            self._drain()
            if self._count >= count:
                return True
            remaining = end - time.monotonic()
            if remaining <= 0:
                return False
            select.select([self._connection.fileno()], [], [], min(remaining, 0.5))


# -- the oracle ----------------------------------------------------------------
def desktop_camera(width, height):
    eye = np.array(DESKTOP_EYE, float)
    target = eye + np.array(DESKTOP_DIRECTION, float)
    view = screenshot_check.look_at(eye, target, np.array(DESKTOP_UP, float))
    projection = screenshot_check.perspective(DESKTOP_FOV, width / height, DESKTOP_NEAR, DESKTOP_FAR)
    return {"width": width, "height": height, "view": view, "projection": projection}


# What the view asks of a project's box at the start (FrameDesktopCamera):
# a box spanning less than this share of the window's width or height
# brings the camera nearer along +y until it spans the framed share.
FRAMING_SMALLEST_SHARE = 0.6
FRAMING_SHARE = 0.7


def spanned_share(corners, projection, eye):
    """The larger of the shares of the window's width and height that the
    room points `corners` span from `eye` (looking along +y, up +z); -1 when
    one is not in front of the near plane."""
    view = screenshot_check.look_at(np.asarray(eye, float), np.asarray(eye, float) + DESKTOP_DIRECTION,
                                    np.array(DESKTOP_UP, float))
    clip = np.c_[np.asarray(corners, float), np.ones(len(corners))] @ (projection @ view).T
    if not (clip[:, 3] > 0).all() or (clip[:, 2] < -clip[:, 3]).any():
        return -1.0
    ndc = clip[:, :2] / clip[:, 3:4]
    return float(((ndc.max(axis=0) - ndc.min(axis=0)) / 2.0).max())


def framed_desktop_camera(width, height, corners):
    """desktop_camera with the eye where the view puts it for a project whose
    data box has the room corners `corners`: the start eye, or nearer along
    +y by halving (as the view does, its 40 steps) for a box that spans too
    little of the window from there, never within two near planes of its
    front."""
    camera = desktop_camera(width, height)
    eye = np.array(DESKTOP_EYE, float)
    front = float(np.asarray(corners, float)[:, 1].min())
    if not front > eye[1] or spanned_share(corners, camera["projection"], eye) >= FRAMING_SMALLEST_SHARE:
        return camera
    far, near = eye[1], front - 2.0 * DESKTOP_NEAR
    if not near > far:
        return camera
    for _ in range(40):
        middle = 0.5 * (far + near)
        share = spanned_share(corners, camera["projection"], (eye[0], middle, eye[2]))
        if share < 0.0 or share > FRAMING_SHARE:
            near = middle
        else:
            far = middle
    eye[1] = far
    camera["view"] = screenshot_check.look_at(eye, eye + DESKTOP_DIRECTION, np.array(DESKTOP_UP, float))
    camera["eye"] = eye
    return camera


def outline_mask(camera, corners, inset=2):
    """Window pixels (rows top first) inside the convex outline of the
    projected room points `corners` (a turned box's eight, say), `inset`
    pixels in from it."""
    from scipy.spatial import ConvexHull, Delaunay

    homogeneous = np.c_[np.asarray(corners, float), np.ones(len(corners))]
    clip = homogeneous @ (camera["projection"] @ camera["view"]).T
    ndc = clip[:, :2] / clip[:, 3:4]
    width, height = camera["width"], camera["height"]
    pixels = np.c_[(ndc[:, 0] + 1) / 2 * width, (1 - ndc[:, 1]) / 2 * height]
    hull = ConvexHull(pixels)
    rows, columns = np.mgrid[0:height, 0:width]
    centres = np.c_[columns.ravel() + 0.5, rows.ravel() + 0.5]
    inside = Delaunay(pixels[hull.vertices]).find_simplex(centres) >= 0
    # Away from the outline by `inset`: the distance to each hull edge
    # (a x + b y + c <= 0 inside, (a, b) of unit length).
    distance = -(centres @ hull.equations[:, :2].T + hull.equations[:, 2])
    inside &= distance.min(axis=1) >= inset
    return inside.reshape(height, width)


def placement(project_shape):
    """The room box and the corrected transform (column-major list) of a
    project of `project_shape` voxels (x, y, z) at its default place, voxels
    of one unit: the box centred on the placement's centre, largest side
    one room unit."""
    shape = np.array(project_shape, float)
    scale = 1.0 / shape.max()
    centre = np.array(PLACEMENT_CENTRE)
    corrected = np.eye(4)
    corrected[:3, :3] *= scale
    corrected[:3, 3] = centre
    lo, hi = -shape / 2.0, shape / 2.0
    return lo, hi, centre + lo * scale, centre + hi * scale, corrected


_CASTS = {}

# The caster's picture is cast in CAST_TILES x CAST_TILES square tiles side
# by side, each by the caster itself on a picture of the tile's size whose
# view turns the tile's rays into the very rays of those pixels of the whole
# picture: the caster's sample points, and so its picture, are the same (the
# default placement's, a turned, a zoomed and a cut one compare equal to
# the whole pictures, pixel for pixel), in a fraction of the time where
# cores are free.
CAST_TILES = 4
CAST_WORKERS = 8
_POOL = []


def _cast_pool():
    if not _POOL:
        import multiprocessing

        workers = max(1, min(CAST_WORKERS, len(os.sched_getaffinity(0))))
        # Forked: the workers have the caster's modules loaded already.
        pool = multiprocessing.get_context("fork").Pool(workers)
        # Ended before the interpreter's own clean-up, which would warn
        # about a pool left running after the verdict was printed.
        atexit.register(pool.terminate)
        _POOL.append(pool)
    return _POOL[0]


def tile_case(case, row, column, tile):
    """The caster's case for the tile of `tile` x `tile` pixels whose lower
    left pixel is (column, row) of the whole picture (rows bottom first). A
    pixel's ray runs along camera . P^-1 (ndc, 1, 1): the tile's normalised
    device coordinates map onto the whole picture's by a scale and a shift,
    a linear map M of the eye-space ray directions (for the depth 1 of the
    caster's rays, P^-1 leaves w the same for every pixel), folded into the
    camera's rotation; its position stays."""
    size = case["size"]
    f = 1.0 / math.tan(math.radians(case["fov"]) / 2.0)
    scale = tile / size
    shift_x = (2.0 * column + tile) / size - 1.0
    shift_y = (2.0 * row + tile) / size - 1.0
    m = np.array([[scale, 0.0, -shift_x / f], [0.0, scale, -shift_y / f], [0.0, 0.0, 1.0]])
    camera = np.linalg.inv(np.array(case["view"], float).reshape(4, 4).T)
    camera[:3, :3] = camera[:3, :3] @ m
    sub = dict(case)
    sub["size"] = tile
    sub["view"] = np.linalg.inv(camera).T.ravel().tolist()
    return sub


def _cast_tile(job):
    case, row, column, tile = job
    return ray_caster.cast(tile_case(case, row, column, tile))


class TiledCast:
    """ray_caster.cast(case) (rows bottom first), its tiles on their way in
    the pool from the moment it is made."""

    def __init__(self, case):
        size = case["size"]
        tile = -(-size // CAST_TILES)
        self._size = size
        self._jobs = [(case, row, column, tile) for row in range(0, size, tile) for column in range(0, size, tile)]
        self._result = _cast_pool().map_async(_cast_tile, self._jobs, chunksize=1)
        self._picture = None

    def picture(self):
        if self._picture is None:
            picture = np.zeros((self._size, self._size, 3))
            for (_, row, column, tile), part in zip(self._jobs, self._result.get()):
                picture[row:row + tile, column:column + tile] = part[:self._size - row, :self._size - column]
            self._picture = picture
        return self._picture


def caster_picture(camera, project, shape, window, window_bottom, corrected=None, voxel_planes=(), wait=True):
    """The caster's picture of the window's central square (the window is
    wider than high: its middle height x height pixels see the camera's
    vertical field both ways), rows top first, float levels. `corrected`
    places the volume (default: the default placement); `voxel_planes` cut
    it (voxel coordinates, n.p + d < 0 cut away). Kept per case: a run
    compares one placement more than once. With `wait` false the cast is
    only started (None is returned): a later call with the same case
    takes it up."""
    lo, hi, _, _, default = placement(shape)
    corrected = default if corrected is None else np.asarray(corrected, float)
    key = (project, camera["width"], camera["height"], window, window_bottom, corrected.tobytes(),
           tuple(tuple(p) for p in voxel_planes))
    if key not in _CASTS:
        case = {"size": camera["height"], "fov": DESKTOP_FOV, "near": DESKTOP_NEAR, "far": DESKTOP_FAR,
                "view": camera["view"].T.ravel().tolist(), "corrected": corrected.T.ravel().tolist(),
                "boxMin": lo.tolist(), "boxMax": hi.tolist(), "volume": project, "window": window,
                "windowBottom": window_bottom, "voxelPlanes": [list(p) for p in voxel_planes]}
        _CASTS[key] = TiledCast(screenshot_check.caster_case(case))
    return _CASTS[key].picture()[::-1] if wait else None


def start_cast(width, height, project, window_bottom, window_top, corrected=None, voxel_planes=()):
    """Starts the caster on what caster_fit will compare a width x height
    picture with, so that it is cast while the window is still being
    worked."""
    caster_picture(desktop_camera(width, height), project, volume_shape(project), window_top, window_bottom,
                   corrected, voxel_planes, wait=False)


# -- the commands --------------------------------------------------------------
def volume_shape(project):
    parsed = ray_caster.volume_oracle.parse(open(project, "rb").read(), packed=False)
    bx, by, bz = parsed["main"][:3]
    return bx, by, bz


def check_look(session, project, out_png, window_bottom, window_top):
    """Window, its frame and title, N, and the settled picture against the
    caster inside the volume's projected box; the window closed once the
    picture is taken, its exit status checked."""
    from PIL import Image

    problems = []
    if session.find_window() is None:
        return "no visible window of the process within %d s; stderr: %s" % (WINDOW_BOUND, session.stderr())
    props = session.properties()
    if props["title"] != "Voxmira":
        problems.append("the title is %r" % props["title"])
    # MWM_HINTS_DECORATIONS (flag 2) with decorations 0 asks for no frame.
    motif = props["motif"]
    if motif is not None and len(motif) >= 3 and motif[0] & 2 and motif[2] == 0:
        problems.append("_MOTIF_WM_HINTS %s turns the frame off" % motif)
    # The caster's picture for a shot of the window's size, cast while the
    # window settles (a shot of another size is cast afresh).
    start_cast(props["width"], props["height"], project, window_bottom, window_top)
    if not session.wait_for_output("controls:"):
        return "the controls were never printed; stderr: %s" % session.stderr()
    session.key("n")
    session.key("v")
    picture = session.settled_shot()
    if picture is None:
        return "the picture did not settle within %d s" % SETTLE_BOUND
    Image.fromarray(picture).save(out_png)
    # Closed before the comparison, which needs the picture alone: the
    # window's frames would take a core from the caster meanwhile.
    session.close_window()
    status = session.wait()
    if status != 0:
        problems.append("exit status %s after the close; stderr: %s" % (status, session.stderr()))
    height, width = picture.shape[:2]
    if (width, height) != (props["width"], props["height"]):
        problems.append("the shot is %d x %d, the window %d x %d" % (width, height, props["width"],
                                                                     props["height"]))
    verdict = compare_with_caster(picture, project, window_bottom, window_top)
    if verdict != "ok":
        problems.append(verdict)
    return "ok" if not problems else "; ".join(problems)


def compare_with_caster(picture, project, window_bottom, window_top, corrected=None, voxel_planes=()):
    """The window's picture (rows top first) inside the volume's projected
    box against the caster at the desktop camera and the volume placed by
    `corrected` (default: the default placement), cut by `voxel_planes`.
    The volume is drawn over the scene behind it, which shows through where
    the volume is dark: only the colour components in which that background
    (the most common colour around the box) is 0 are compared, the
    volume's own light there. "ok" or what differs."""
    share, verdict = caster_fit(picture, project, window_bottom, window_top, corrected, voxel_planes)
    return verdict


def caster_fit(picture, project, window_bottom, window_top, corrected=None, voxel_planes=()):
    """compare_with_caster's measure: the share of the box's pixels within
    the tolerance, and the verdict."""
    height, width = picture.shape[:2]
    camera = desktop_camera(width, height)
    shape = volume_shape(project)
    lo, hi, _, _, default = placement(shape)
    corrected = default if corrected is None else np.asarray(corrected, float)
    corners = [(corrected @ np.array([x, y, z, 1.0]))[:3] for x in (lo[0], hi[0]) for y in (lo[1], hi[1])
               for z in (lo[2], hi[2])]
    mask = outline_mask(camera, corners)
    left = (width - height) // 2
    if mask[:, :left].any() or mask[:, left + height:].any():
        return 0.0, "the volume's box reaches beyond the window's central square"
    colours, counts = np.unique(picture[~mask].reshape(-1, 3), axis=0, return_counts=True)
    background = colours[np.argmax(counts)]
    components = [c for c in range(3) if background[c] == 0]
    print("around the box: %s in %.1f%% of the pixels" % (background.tolist(), 100.0 * counts.max() / counts.sum()),
          file=sys.stderr)
    if not components:
        return 0.0, "the background around the box, %s, leaves no component to compare" % background.tolist()
    expected = caster_picture(camera, project, shape, window_top, window_bottom, corrected, voxel_planes)
    square = picture[:, left:left + height].astype(float)
    inside = mask[:, left:left + height]
    error = np.abs(square - expected)[..., components].max(axis=2)[inside]
    lit = (expected.max(axis=2) >= 128)[inside].mean()
    if lit < 0.01:
        return 0.0, "the caster sees almost nothing lit in the box (%.3f)" % lit
    good = float((error <= TOLERANCE_LEVELS).mean())
    if good < TOLERANCE_SHARE:
        rows, columns = np.nonzero(inside)
        worst = np.argmax(error)
        return good, ("only %.2f%% of the box's %d pixels within %d levels in components %s; worst at row %d "
                      "column %d: %s vs %s" % (100 * good, inside.sum(), TOLERANCE_LEVELS, components, rows[worst],
                                               columns[worst] + left, square[rows[worst], columns[worst]].tolist(),
                                               expected[rows[worst], columns[worst]].tolist()))
    print("%.2f%% of the box's %d pixels within %d levels" % (100 * good, inside.sum(), TOLERANCE_LEVELS),
          file=sys.stderr)
    return good, "ok"


# The first screenshot test's tolerance (2 levels at 99.5 % of the pixels):
# what the window adds to an off-screen capture, the multisampled resolve of
# its default "MSAA", changes no pixel of the box measurably, so it is not
# widened (docs/raymodel.md).
TOLERANCE_LEVELS = 2
TOLERANCE_SHARE = 0.995


def archive_problem(project):
    folder = os.path.dirname(os.path.abspath(project))
    name = os.path.splitext(os.path.basename(project))[0]
    archive = os.path.join(folder, name + ".vxm")
    if not zipfile.is_zipfile(archive):
        return "%s is not a ZIP archive" % archive
    with zipfile.ZipFile(archive) as handle:
        if not handle.namelist():
            return "%s is empty" % archive
        bad = handle.testzip()
        if bad is not None:
            return "%s: %s is damaged" % (archive, bad)
    return None


def sample_nearest(tool, project, home):
    """The user's configuration in `home` with "interpolateVoxels" off, as
    the first screenshot test draws (the caster reads the nearest voxel),
    and no sky box: a first view writes the configuration, which is then
    changed."""
    config = os.path.join(home, ".local", "share", "Voxmira", "config.xml")
    if not os.path.exists(config):
        verdict = end_view(tool, project, home, "wm")
        if verdict != "ok":
            return "the first view: " + verdict
    with open(config, encoding="utf-8") as handle:
        text = handle.read()
    on, off = '<bool name="interpolateVoxels" value="True" />', '<bool name="interpolateVoxels" value="False" />'
    if on not in text and off not in text:
        return "%s holds no interpolateVoxels setting" % config
    text = text.replace(on, off)
    # No sky box: the background is the room's clear colour, black, and
    # every colour component of the box is compared with the caster (the
    # built-in sky's grey would leave none).
    sky = re.search(r'<int name="skyboxID" value="-?[0-9]+" />', text)
    if sky is None:
        return "%s holds no skyboxID setting" % config
    text = text.replace(sky.group(0), '<int name="skyboxID" value="-1" />')
    with open(config, "w", encoding="utf-8") as handle:
        handle.write(text)
    return "ok"


def end_view(tool, project, home, how, given=None):
    """`given` (the project's path as the user typed it, default `project`)
    opened and ended `how`; the project's archive checked afterwards."""
    session = ViewSession(tool, project, home, arguments=[given or project])
    try:
        if session.find_window() is None:
            return "no window; stderr: %s" % session.stderr()
        if not session.wait_for_output("controls:"):
            return "the project never showed; stderr: %s" % session.stderr()
        if how == "wm":
            session.close_window()
        else:
            session.signal(signal.SIGINT if how == "sigint" else signal.SIGTERM)
        status = session.wait()
        if status is None:
            return "still running %d s after the %s" % (EXIT_BOUND, how)
        if status != 0:
            return "exit status %d after the %s; stderr: %s" % (status, how, session.stderr())
        return archive_problem(project) or "ok"
    finally:
        session.stop()


def is_splash(window):
    """True for the splash picture, and for a window that is gone by the time
    it is asked (the splash closes while a search lists it)."""
    found = subprocess.run(["xprop", "-id", str(window), "WM_CLASS"], capture_output=True, text=True, timeout=30)
    return found.returncode != 0 or '"SplashWindow"' in found.stdout


def windows_of(pid):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], capture_output=True, text=True,
                           timeout=30)
    return found.stdout.split()


def refused(tool, path, home, expected, no_display, last_line_only=False):
    """A view that ends with status 1 and no window; its standard error one
    line, "voxmira: ..." holding `expected` (with `last_line_only`, the
    store's own reports may stand above that line, as for every command)."""
    env = {"DISPLAY": None} if no_display else None
    session = ViewSession(tool, path, home, env=env)
    try:
        # No window at any time of its short life.
        end = time.monotonic() + EXIT_BOUND
        shown = False
        while session.process.poll() is None and time.monotonic() < end:
            shown = shown or (not no_display and bool(windows_of(session.process.pid)))
            time.sleep(0.05)
        status = session.wait(0)
        if status is None:
            return "still running after %d s" % EXIT_BOUND
        lines = [line for line in session.stderr().splitlines() if line.strip()]
        problems = ["a window showed"] if shown else []
        if status != 1:
            problems.append("exit status %s" % status)
        if last_line_only:
            lines = lines[-1:]
        if len(lines) != 1 or not lines[0].startswith("voxmira: ") or expected not in lines[0]:
            problems.append("standard error %r, wanted one line with %r" % (lines, expected))
        if session.stdout():
            problems.append("standard output %r" % session.stdout())
        return "ok" if not problems else "; ".join(problems)
    finally:
        session.stop()


def second_view(tool, project, home):
    """A second view of a project that a first one holds open: one line,
    status 1, no window; the first goes on and ends as usual."""
    first = ViewSession(tool, project, home)
    try:
        if first.find_window() is None or not first.wait_for_output("controls:"):
            return "the first view did not show; stderr: %s" % first.stderr()
        second = ViewSession(tool, project, home)
        try:
            status = second.wait()
            problems = []
            lines = [line for line in second.stderr().splitlines() if line.strip()]
            if status != 1:
                problems.append("the second view's exit status is %s" % status)
            if len(lines) != 1 or not lines[0].startswith("voxmira: ") or os.path.basename(project) not in lines[0]:
                problems.append("the second view's standard error: %r" % lines)
            if windows_of(second.process.pid):
                problems.append("the second view showed a window")
        finally:
            second.stop()
        if first.process.poll() is not None:
            problems.append("the first view ended (status %s)" % first.process.returncode)
        else:
            first.close_window()
            status = first.wait()
            if status != 0:
                problems.append("the first view's exit status is %s; stderr: %s" % (status, first.stderr()))
        archive = archive_problem(project)
        if archive:
            problems.append(archive)
        return "ok" if not problems else "; ".join(problems)
    finally:
        first.stop()


# Lines for a developer, which the view keeps in its log file only.
DEBUG_MARKERS = ("PushState: ", "PopState: ", "Unknown event: ", "I: ")
# How long the idle window is watched, and the most of one core it may use
# meanwhile (the per-frame updates it still runs take a few per cent).
IDLE_SECONDS = 6.0
IDLE_CPU_SHARE = 0.2


def cpu_seconds(pid):
    """User and system CPU time of a process so far (/proc/PID/stat)."""
    with open("/proc/%d/stat" % pid) as handle:
        fields = handle.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def send_command(home, command, text):
    """One message to the view's command socket (docs/ipc.md) through
    libnng; waits for the answer's end marker."""
    import ctypes
    import struct

    nng = ctypes.CDLL("libnng.so.1")
    socket = ctypes.c_uint32()
    if nng.nng_pair0_open(ctypes.byref(socket)) != 0:
        raise RuntimeError("nng_pair0_open failed")
    try:
        address = ("ipc://" + os.path.join(home, "run", "voxmira", "Voxmira")).encode()
        if nng.nng_dial(socket, address, None, 0) != 0:
            raise RuntimeError("the view's command socket %s does not answer" % address.decode())
        nng.nng_socket_set_ms(socket, b"recv-timeout", ctypes.c_int32(int(SETTLE_BOUND * 1000)))
        message = struct.pack("<I", command) + text.encode() + b"\0"
        if nng.nng_send(socket, message, len(message), 0) != 0:
            raise RuntimeError("the command could not be sent")
        buffer = ctypes.create_string_buffer(1 << 16)
        while True:
            size = ctypes.c_size_t(len(buffer))
            if nng.nng_recv(socket, buffer, ctypes.byref(size), 0) != 0:
                raise RuntimeError("the view sent no answer to command %d" % command)
            if buffer.raw[:size.value] == b"\t\0":
                return
    finally:
        nng.nng_close(socket)


def wait_until(condition, bound):
    end = time.monotonic() + bound
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.1)
    return condition()


def rest_view(tool, project, home):
    """The terminal of a view session holds the controls and the log file's
    path only, the log file the debugging lines; once the picture is still
    the window rests: no frame drawn and under a fifth of one core used
    while nothing happens; a key (F6 spins) and a command on the socket (a
    HUD message) each wake it, and it draws the change."""
    problems = []
    session = ViewSession(tool, project, home)
    try:
        if session.find_window() is None:
            return "no visible window of the process within %d s; stderr: %s" % (WINDOW_BOUND, session.stderr())
        if not session.wait_for_output("controls:"):
            return "the controls were never printed; stderr: %s" % session.stderr()
        said = [line for line in session.stdout().splitlines() if line.startswith("log file: ")]
        if said != ["log file: " + session.log_path]:
            problems.append("the log file's lines on standard output are %r, not its path %s once" %
                            (said, session.log_path))
        if not wait_until(lambda: session.rest_mark()[1], SETTLE_BOUND):
            return "the window never rested; the log's rest lines: %r" % (session.rest_mark(),)
        with FrameCounter(session.window) as counter:
            frames, cpu, start = counter.count(), cpu_seconds(session.process.pid), time.monotonic()
            time.sleep(IDLE_SECONDS)
            frames = counter.count() - frames
            cpu, wall = cpu_seconds(session.process.pid) - cpu, time.monotonic() - start
        if frames != 0:
            problems.append("the resting window drew %d frames in %.1f s" % (frames, wall))
        if cpu > IDLE_CPU_SHARE * wall:
            problems.append("the resting view used %.2f s of CPU in %.1f s" % (cpu, wall))
        rested = session.shot()

        mark = session.rest_mark()
        session.key("F6")
        first, second = session.shot_after_frames()
        if session.rest_mark()[0] == mark[0]:
            problems.append("F6 did not wake the window")
        if second is None or np.array_equal(first, second):
            problems.append("the window woken by F6 did not draw the spin")
        session.key("F9")
        if not wait_until(lambda: session.rest_mark()[1] and session.rest_mark()[0] > mark[0] + 1, SETTLE_BOUND):
            problems.append("the window did not rest again after F9")

        mark = session.rest_mark()
        rested = session.settled_shot()
        send_command(home, 8, "Hello from the socket")
        if not wait_until(lambda: session.rest_mark()[0] > mark[0], SETTLE_BOUND):
            problems.append("a command on the socket did not wake the window")
        shown = session.settled_shot()
        if shown is None or rested is None or np.array_equal(shown, rested):
            problems.append("the window woken by a command did not draw its message")
    except RuntimeError as error:
        problems.append(str(error))
    finally:
        session.close_and_check(problems)
    terminal = session.stdout() + session.stderr()
    for marker in DEBUG_MARKERS:
        lines = [line for line in terminal.splitlines() if marker in line]
        if lines:
            problems.append("the terminal shows %r" % lines[:5])
    log = session.log()
    for marker in ("PushState: ", "The window rests at frame "):
        if marker not in log:
            problems.append("the log file holds no %r line" % marker)
    return "ok" if not problems else "; ".join(problems)


def check_surface(session, out_png):
    """The settled window picture (room hidden) of mesh_render.py's project:
    away from the volume's ball, the surface it imported covers the numpy
    rasterisation of the same sphere through the framed desktop camera at
    the default placement (voxel v at the room point corrected . (v - shape
    / 2))."""
    from PIL import Image

    sys.path.insert(0, HERE)
    sys.path.insert(0, os.path.join(HERE, "..", "..", "foundation", "meshset", "scripts"))
    import mesh_render
    import surface_pictures

    # The room hidden and the first hint gone.
    problem = session.show_quietly()
    if problem is not None:
        return problem
    picture = session.settled_shot()
    if picture is None:
        return "the picture did not settle within %d s" % SETTLE_BOUND
    Image.fromarray(picture).save(out_png)
    session.close_window()
    status = session.wait()
    if status != 0:
        return "exit status %s after the close; stderr: %s" % (status, session.stderr())
    height, width = picture.shape[:2]
    shape = (mesh_render.N,) * 3
    lo, hi, room_lo, room_hi, corrected = placement(shape)
    corners = np.array([[x, y, z] for x in (room_lo[0], room_hi[0]) for y in (room_lo[1], room_hi[1])
                        for z in (room_lo[2], room_hi[2])])
    camera = framed_desktop_camera(width, height, corners)
    vp = camera["projection"] @ camera["view"]
    world = corrected @ np.array([[1, 0, 0, -shape[0] / 2], [0, 1, 0, -shape[1] / 2], [0, 0, 1, -shape[2] / 2],
                                  [0, 0, 0, 1.0]])
    verts, faces = mesh_render.sphere()
    tri, _ = surface_pictures.rasterise(verts, faces, vp @ world, width, True, height=height)
    model = (tri >= 0)[::-1]
    # The volume's ball, one voxel larger, is left out of the comparison.
    ball, _, ball_faces = surface_pictures.icosphere(2)
    ball = ball * (2 * 6.0) + np.array([24.0, 24.0, 16.0])
    ball_tri, _ = surface_pictures.rasterise(ball, ball_faces, vp @ world, width, False, height=height)
    away = ~(ball_tri >= 0)[::-1]
    colours, counts = np.unique(picture[:, :, :3].reshape(-1, 3), axis=0, return_counts=True)
    background = colours[counts.argmax()].astype(int)
    drawn = np.abs(picture[:, :, :3].astype(int) - background).max(axis=2) > 8
    seen, model = drawn & away, model & away
    union = (seen | model).sum()
    iou = (seen & model).sum() / union if union else 0.0
    far = int(((seen != model) & ~surface_pictures.near_edge(model)).sum())
    print("surface: model %d pixels, drawn %d, IoU %.4f, %d pixels off an edge" % (model.sum(), seen.sum(), iou, far))
    if model.sum() < 300 or iou < 0.99 or far != 0:
        return "the surface's silhouette differs from the model's (the picture: %s)" % out_png
    return "ok"


def main():
    command, arguments = sys.argv[1], sys.argv[2:]
    if command == "look":
        tool, project, home, out_png, bottom, top = arguments
        verdict = sample_nearest(tool, project, home)
        if verdict != "ok":
            print(verdict)
            return
        session = ViewSession(tool, project, home)
        try:
            print(check_look(session, project, out_png, float(bottom), float(top)))
        finally:
            session.stop()
    elif command == "surface":
        tool, project, home, out_png = arguments
        session = ViewSession(tool, project, home)
        try:
            print(check_surface(session, out_png))
        finally:
            session.stop()
    elif command == "end":
        print(end_view(*arguments))
    elif command == "refused":
        tool, path, home, expected = arguments[:4]
        print(refused(tool, path, home, expected, "nodisplay" in arguments[4:], "lastline" in arguments[4:]))
    elif command == "rest":
        print(rest_view(*arguments[:3]))
    elif command == "second":
        print(second_view(*arguments))
    else:
        raise SystemExit("unknown command %s" % command)


if __name__ == "__main__":
    main()
