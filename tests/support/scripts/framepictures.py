"""What the GL picture tests share with their scripts: the pixel numpy
projects a project point to in a square frame, a square RGB8 capture read
(read_rgb), and a frame read back as RGBA bytes written as a PNG to be
looked at (Pillow).

  pixels SIZE EYE TARGET UP FOVY NEAR FAR MODEL P1 [P2 ...]
      The pixel (column, row from the bottom) of each project point P
      (x,y,z) seen by a camera at EYE looking at TARGET (right-handed,
      OpenGL clip space), after the project's MODEL (16 floats, column by
      column).
  png RAW SIZE OUT
      RGBA bytes, bottom row first, written as an RGB PNG.

COMMANDS maps the two to their functions of the remaining words, for an
oracle's command table (oraclecases.run)."""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "vfframework", "scripts"))
from scene_oracle import look_at, perspective  # noqa: E402


def matrix(values):
    # column by column, as glm keeps it
    return np.array([float(v) for v in values], dtype=np.float64).reshape(4, 4).T


def read_rgb(path, size):
    """A square RGB8 capture (bottom row first, rows padded to 4 bytes) as
    float rows."""
    data = np.frombuffer(open(path, "rb").read(), dtype=np.uint8)
    stride = (size * 3 + 3) & ~3
    rows = data.reshape(size, stride)[:, :size * 3]
    return rows.reshape(size, size, 3).astype(np.float64)


def cmd_pixels(argv):
    size = int(argv[0])
    point = lambda text: np.array([float(v) for v in text.split(",")])  # noqa: E731
    eye, target, up = point(argv[1]), point(argv[2]), point(argv[3])
    fovy, near, far = float(argv[4]), float(argv[5]), float(argv[6])
    model = matrix(argv[7].split(","))
    clip_from_project = perspective(fovy, 1.0, near, far) @ look_at(eye, target, up) @ model
    for text in argv[8:]:
        clip = clip_from_project @ np.append(point(text), 1.0)
        ndc = clip[:3] / clip[3]
        print("%d %d" % (int(np.floor((ndc[0] + 1.0) * size / 2.0)), int(np.floor((ndc[1] + 1.0) * size / 2.0))))


def cmd_png(argv):
    from PIL import Image
    size = int(argv[1])
    with open(argv[0], "rb") as f:
        rows = np.frombuffer(f.read(), dtype=np.uint8).reshape(size, size, 4)
    Image.fromarray(rows[::-1, :, :3].copy(), "RGB").save(argv[2])


COMMANDS = {"pixels": cmd_pixels, "png": cmd_png}
