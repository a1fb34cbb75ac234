#!/usr/bin/python3
"""The viewer podium's numbers and pictures, worked out apart from the engine.

Usage:
    podium_model.py times               (lines on stdin: "cut|round SECONDS")
    podium_model.py ticks HB HS D T0 [T1 ...]
    podium_model.py corners FRACTION DISPLAY_WIDTH M00 M01 ... M33
    podium_model.py ocr PICTURE x0 y0 x1 y1 [x0 y0 x1 y1 ...]
    podium_model.py columns PICTURE ROW X0 X1
    podium_model.py selftest

times: each line's time as the podium writes it, M:SS: whole minutes without
leading zeros, a colon, the remaining whole seconds as two digits; the
seconds cut to whole ones or rounded to the nearest. A time that is not a
number, or negative, is 0.

ticks: the left edge, in points, of the mark of each scene after the first
of a presentation of length D whose scenes last T0, T1, ...: with S the sum
of the scenes before the mark, HB - HS + 2 HS S / D, HB and HS half the
widths of the bar's holder and of the bar. None when D <= 0 or a scene
length is negative or not a number, none past the end of the bar.

corners: the seek preview's corners in the room (top-left, top-right,
bottom-left, bottom-right), numpy's product of the podium's matrix (column-major, as glm
stores it) with the corners in the podium's plane: the bar covers the middle
80 % of a podium 0.8 x the display wide, the picture is a quarter of that
wide at the 320:225 shape, its bottom 0.09 above the podium's origin, 0.01
in front.

ocr: what tesseract reads in each rectangle (pixels from the top-left), one
line "TEXT ..." each: cut out, grey, stretched to the full range, made dark
on light whichever way the text was drawn, enlarged three times.

columns: the x of each run of light pixels (every channel above 120) in row
ROW between X0 and X1: "RUN first last" per run.
"""
import math
import os
import subprocess
import sys
import tempfile


def minutes_and_seconds(seconds, rounded):
    if not isinstance(seconds, float) or math.isnan(seconds) or seconds < 0:
        seconds = 0.0
    if math.isinf(seconds):
        seconds = 1.0e15
    whole = int(math.floor(seconds + 0.5)) if rounded else int(math.floor(seconds))
    whole = min(whole, 10 ** 15)
    minutes, rest = divmod(whole, 60)
    return "%d:%02d" % (minutes, rest)


def ticks(hb, hs, duration, scenes):
    if not (duration > 0) or math.isinf(duration):
        return []
    if any(math.isnan(t) or t < 0 or math.isinf(t) for t in scenes):
        return []
    lefts = []
    start = 0.0
    for t in scenes[:-1]:
        start += t
        fraction = start / duration
        if fraction > 1.0:
            break
        lefts.append(hb - hs + 2.0 * hs * fraction)
    return lefts


def corners(fraction, display_width, matrix):
    import numpy as np
    # glm keeps columns: the sixteen numbers are column after column.
    p = np.array(matrix, dtype=np.float64).reshape(4, 4).T
    w = 0.8 * display_width
    x = fraction * w * 0.8 + w * 0.1 - w * 0.5
    half = w * 0.25 * 0.5
    top = w * 0.25 * (225.0 / 320.0) + 0.09
    bottom = 0.09
    points = np.array([[x - half, top, 0.01, 1.0], [x + half, top, 0.01, 1.0], [x - half, bottom, 0.01, 1.0],
                       [x + half, bottom, 0.01, 1.0]]).T
    return (p @ points).T[:, :3]


def ocr(picture_path, boxes):
    from PIL import Image, ImageOps
    import numpy as np
    picture = Image.open(picture_path).convert("L")
    out = []
    with tempfile.TemporaryDirectory() as work:
        for i, box in enumerate(boxes):
            piece = ImageOps.autocontrast(picture.crop(tuple(box)))
            values = np.asarray(piece)
            # The background is what most pixels are: light text on it is
            # turned dark.
            if np.median(values) < 128:
                piece = ImageOps.invert(piece)
            piece = piece.resize((piece.width * 3, piece.height * 3), Image.BICUBIC)
            piece = ImageOps.expand(piece, border=20, fill=255)
            path = os.path.join(work, "box%d.png" % i)
            piece.save(path)
            run = subprocess.run(["tesseract", path, "-", "--psm", "7"], capture_output=True, text=True)
            if run.returncode != 0:
                raise SystemExit("tesseract: " + run.stderr.strip())
            out.append(" ".join(run.stdout.split()))
    return out


def columns(picture_path, row, x0, x1):
    from PIL import Image
    import numpy as np
    picture = np.asarray(Image.open(picture_path).convert("RGB")).astype(int)
    line = picture[row, x0:x1]
    near = np.all(line > 120, axis=1)
    runs = []
    start = None
    for i, hit in enumerate(near):
        if hit and start is None:
            start = i
        if not hit and start is not None:
            runs.append((x0 + start, x0 + i - 1))
            start = None
    if start is not None:
        runs.append((x0 + start, x0 + len(near) - 1))
    return runs


def selftest():
    cases = [(75.0, False, "1:15"), (5.0, False, "0:05"), (600.0, False, "10:00"), (59.6, True, "1:00"),
             (59.6, False, "0:59"), (59.5, False, "0:59"), (75.9, False, "1:15"), (-5.0, False, "0:00"),
             (float("nan"), True, "0:00"), (3599.4, True, "59:59"), (3599.5, True, "60:00")]
    for seconds, rounded, want in cases:
        got = minutes_and_seconds(seconds, rounded)
        assert got == want, (seconds, rounded, got, want)
    assert ticks(100.0, 90.0, 30.0, [10.0]) == []
    assert ticks(100.0, 90.0, 0.0, [10.0, 10.0, 10.0]) == []
    assert ticks(100.0, 90.0, 30.0, [10.0, float("nan"), 10.0]) == []
    got = ticks(100.0, 90.0, 30.0, [10.0, 10.0, 10.0])
    assert len(got) == 2 and abs(got[0] - 70.0) < 1e-9 and abs(got[1] - 130.0) < 1e-9, got
    identity = [1.0 if i % 5 == 0 else 0.0 for i in range(16)]
    c = corners(0.0, 1.0, identity)
    assert abs(c[0][0] - (-0.4 + 0.08 - 0.1)) < 1e-9 and abs(c[2][1] - 0.09) < 1e-9, c
    print("OK")


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    mode = argv[1]
    if mode == "times":
        for line in sys.stdin:
            fields = line.split()
            if len(fields) != 2:
                continue
            print(minutes_and_seconds(float(fields[1]), fields[0] == "round"))
        return 0
    if mode == "ticks":
        values = [float(v) for v in argv[2:]]
        for left in ticks(values[0], values[1], values[2], values[3:]):
            print("%.6f" % left)
        return 0
    if mode == "corners":
        values = [float(v) for v in argv[2:]]
        for point in corners(values[0], values[1], values[2:18]):
            print("%.7f %.7f %.7f" % tuple(point))
        return 0
    if mode == "ocr":
        numbers = [int(v) for v in argv[3:]]
        boxes = [numbers[i:i + 4] for i in range(0, len(numbers), 4)]
        for text in ocr(argv[2], boxes):
            print("TEXT " + text)
        return 0
    if mode == "columns":
        numbers = [int(v) for v in argv[3:]]
        for first, last in columns(argv[2], numbers[0], numbers[1], numbers[2]):
            print("RUN %d %d" % (first, last))
        return 0
    if mode == "selftest":
        selftest()
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
