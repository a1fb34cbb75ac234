#!/usr/bin/python3
"""The picture test of `voxmira render`.

  render_fixture.py write <folder>   writes spheres.tif, a 64^3 UINT16 stack
  render_fixture.py check <png>      checks the picture; prints "ok" or why not
  render_fixture.py write-marker <folder>
      writes one content as tiff/marker.tif (tifffile), png/marker00.png ...
      (PIL) and a DICOM series in dicom/ (pydicom, tool_fixtures.py's
      writer; slices named by numbers): MARKER_SLICES planes of
      MARKER_SIZE x MARKER_SIZE, bright in the first MARKER_ROWS rows of the
      first MARKER_COLUMNS columns, where image viewers show the top left
  render_fixture.py check-marker <png>
      the marker lies in the picture's top left quarter, nothing elsewhere
  render_fixture.py write-round <folder>
      writes a ball of physical radius ROUND_RADIUS in anisotropic voxels:
      nifti/ball.nii (nibabel, 1 x 1 x 2.5 mm) and tiff/ball.tif (tifffile,
      x and y resolutions 1 and 0.5 per unit: voxels 1 x 2 x 1)
  render_fixture.py check-round <folder> <kind> <vxg> <front.png> <side.png>
      the square pictures of that ball by the default camera and by SIDE_VIEW:
      each drawn round, and each equal to ray_caster.py fed the camera and the
      project's box in the units of its voxel size
  render_fixture.py write-channels <folder>
      writes rgb/slice00.png ... (PIL), 16 RGB slices of CHANNEL_SIZE: a red
      disc upper left, a green square upper right, a blue bar below, each
      in one channel alone
  render_fixture.py ct-series
      prints the first slice of pydicom's CT5N series (five 16 x 16 CT
      slices of values 136 .. 1109, most of them near the top: the main job)
  render_fixture.py check-ct <folder> <vxg> <png> [<series folder>]
      the default picture of that series (or of the files of the series
      folder) equals ray_caster.py fed the project's box in millimetres and
      the first window the series names, the rescale undone and its samples
      below 0 shifted as pydicom reads them; for a series that names none,
      pydicom's samples' automatic window, and its structure shows (no white
      square)
  render_fixture.py write-windowed <folder>
      <folder>/windowed: three slices made of CT_small.dcm with samples
      below 0, a rescale and two windows; <folder>/nowindow: CT5N without
      its window
  render_fixture.py check-channels <folder> <vxg> <png>
      the default picture of that series: each shape in its channel's colour
      where it lies, and equal to ray_caster.py's colour channels with each
      channel's window from data_window and the colours as columns

Two balls in an empty volume: A (bright) at row 44 of 64, column 16, B
(dimmer) at row 18, column 46, both at mid depth. The volume fills the box
-1..1 and the camera of `voxmira render` sits at (0, 0, -4) in front of the
first slice looking at the origin, up -y, 45 degrees vertical field of
view, 256 x 256 pixels: a plane shows as image viewers show it, row 0 at the
top and x growing to the right, so A lies in the lower left and B in the
upper right.
"""
import copy
import json
import math
import os
import sys

import numpy as np

SIZE = 64
# (x, y, z) voxel centres, radius in voxels, value.
BALLS = {"A": ((16, 44, 32), 8, 60000), "B": ((46, 18, 32), 10, 30000)}
# A faint haze fills the cube of voxels HAZE_FROM .. HAZE_TO - 1 around the
# balls at a tenth of A's value: the lowest values of the data, which the
# default look's window puts just above its low end, so B stays visible.
HAZE_FROM, HAZE_TO, HAZE = 8, 56, 0.1
IMAGE = 256
EYE_Z = 4.0
FOV = 45.0


def volume():
    z, y, x = np.mgrid[0:SIZE, 0:SIZE, 0:SIZE]
    data = np.zeros((SIZE, SIZE, SIZE), dtype=np.uint16)
    data[HAZE_FROM:HAZE_TO, HAZE_FROM:HAZE_TO, HAZE_FROM:HAZE_TO] = int(BALLS["A"][2] * HAZE)
    for (cx, cy, cz), radius, value in BALLS.values():
        inside = (x - cx) ** 2 + (y - cy) ** 2 + (z - cz) ** 2 <= radius ** 2
        data[inside] = value
    return data


def data_window(samples, saturation=0.005):
    """The window of the default look over one channel's samples (in the
    units the volume pass reads), from their histogram in 256 bins from
    min(0, smallest) to the largest, bin 0 counting as background: at most
    `saturation` of the other samples at either end is saturated. It ends at
    the held bin that the brightest `saturation`, walked down from bin 255,
    passes, and starts halfway (rounded down) between bin 0 and the held bin
    that the dimmest `saturation`, walked up from bin 1, passes. One value:
    0 .. 1."""
    samples = np.asarray(samples, float).ravel()
    samples = samples[np.isfinite(samples)]
    lowest, highest = min(0.0, samples.min()), max(0.0, samples.max())
    if not highest > lowest:
        return 0.0, 1.0
    span = highest - lowest
    bins = np.minimum(np.floor((samples - lowest) / span * 255.0), 255).astype(int)
    counts = np.bincount(bins, minlength=256).astype(float)
    above = counts[1:].sum()
    if above == 0:
        return 0.0, 1.0
    held = counts > 0
    up = np.cumsum(counts[1:]) / above
    dimmest = int(np.flatnonzero(held[1:] & (up > saturation))[0]) + 1
    down = np.cumsum(counts[:0:-1]) / above
    passed = [255 - i for i in np.flatnonzero(held[:0:-1] & (down > saturation)) if 255 - i > dimmest]
    brightest = passed[0] if passed else 255
    return lowest + span * (dimmest // 2) / 255.0, lowest + span * brightest / 255.0


def view_matrix():
    """voxmira render's default view, world to eye (row-major): eye at
    (0, 0, -EYE_Z) looking along +z, up -y, so x stays to the right."""
    return np.array([[1.0, 0.0, 0.0, 0.0], [0.0, -1.0, 0.0, 0.0], [0.0, 0.0, -1.0, -EYE_Z], [0.0, 0.0, 0.0, 1.0]])


def projected(voxel):
    """Pixel (column, row from the top) of a voxel centre."""
    local = [(c + 0.5) / SIZE * 2.0 - 1.0 for c in voxel]
    eye = view_matrix() @ np.array(local + [1.0])
    scale = 1.0 / math.tan(math.radians(FOV / 2.0))
    ndc_x = eye[0] / -eye[2] * scale
    ndc_y = eye[1] / -eye[2] * scale
    return (ndc_x + 1.0) / 2.0 * IMAGE, (1.0 - ndc_y) / 2.0 * IMAGE


def check(path):
    from PIL import Image

    image = np.asarray(Image.open(path).convert("RGB")).astype(np.float64)
    if image.shape != (IMAGE, IMAGE, 3):
        return "size %s" % (image.shape,)
    grey = image.mean(axis=2)
    if grey.max() < 100:
        return "blank picture: brightest pixel %.1f" % grey.max()
    if grey[:8, :8].max() > 0 or grey[-8:, -8:].max() > 0:
        return "the corners are not background"
    rows, columns = np.mgrid[0:IMAGE, 0:IMAGE]
    found = {}
    found_at = {}
    for name, (centre, radius, value) in BALLS.items():
        column, row = projected(centre)
        # The ball's disc on screen, with a margin.
        reach = radius / SIZE * 2.0 / (EYE_Z - 0.0) / math.tan(math.radians(FOV / 2.0)) * IMAGE / 2.0 + 6
        near = (columns - column) ** 2 + (rows - row) ** 2 <= reach ** 2
        lit = near & (grey > 10)
        if lit.sum() < 20:
            return "ball %s not found near column %.1f row %.1f" % (name, column, row)
        weights = grey * lit
        cx = (weights * columns).sum() / weights.sum() + 0.5
        cy = (weights * rows).sum() / weights.sum() + 0.5
        if abs(cx - column) > 4 or abs(cy - row) > 4:
            return "ball %s centred at %.1f %.1f, expected %.1f %.1f" % (name, cx, cy, column, row)
        found[name] = grey[lit].max()
        found_at[name] = (round(cx), round(cy))
    # As image viewers show the plane: A (row 44 of 64, column 16) in the
    # lower left quarter, B (row 18, column 46) in the upper right.
    if not (found_at["A"][0] < IMAGE / 2 < found_at["A"][1] and found_at["B"][1] < IMAGE / 2 < found_at["B"][0]):
        return "ball A at %s, B at %s (column, row): not as viewers show the plane" % (found_at["A"], found_at["B"])
    if not found["A"] > found["B"]:
        return "ball A (%.1f) is not brighter than B (%.1f)" % (found["A"], found["B"])
    return "ok"


ROUND_RADIUS = 20.0
# kind: (file, (x, y, z) voxels, voxel size); the ball sits at the centre of
# the data (not of the padded box).
ROUND = {"nifti": ("ball.nii", (64, 64, 26), (1.0, 1.0, 2.5)), "tiff": ("ball.tif", (64, 32, 48), (1.0, 2.0, 1.0))}
# --eye, --target of the side picture: from +x towards the room's project
# centre, up +y; the screen's columns run along -z, its rows along -y.
SIDE_VIEW = ((2.0, 0.25, 1.4), (0.0, 0.25, 1.4))
ROOM_CENTRE = (0.0, 0.25, 1.4)
NEAR, FAR = 0.01, 100.0


def round_volume(kind):
    """(z, y, x) UINT16 samples: brighter towards the ball's centre, 0 outside."""
    _, (nx, ny, nz), size = ROUND[kind]
    z, y, x = np.mgrid[0:nz, 0:ny, 0:nx]
    centre = [n * v / 2.0 for n, v in zip((nx, ny, nz), size)]
    r = np.sqrt(sum(((i + 0.5) * v - c) ** 2 for i, v, c in zip((x, y, z), size, centre)))
    return np.where(r <= ROUND_RADIUS, 20000 + 40000 * (1.0 - r / ROUND_RADIUS), 0).astype(np.uint16)


def write_round(folder):
    import nibabel as nib
    import tifffile

    for kind, (name, _, size) in ROUND.items():
        os.makedirs(os.path.join(folder, kind), exist_ok=True)
        path = os.path.join(folder, kind, name)
        data = round_volume(kind)
        if kind == "nifti":
            image = nib.Nifti1Image(np.transpose(data, (2, 1, 0)), np.diag(list(size) + [1.0]))
            image.header.set_zooms(size)
            image.header.set_xyzt_units("mm")
            nib.save(image, path)
        else:
            tifffile.imwrite(path, data, photometric="minisblack", resolution=(1.0 / size[0], 1.0 / size[1]),
                             resolutionunit="NONE")
    return "ok"


def look_at(eye, target, up):
    """World to eye, row-major, as a camera looking from eye at target."""
    eye, target, up = (np.array(v, float) for v in (eye, target, up))
    f = (target - eye) / np.linalg.norm(target - eye)
    side = np.cross(f, up)
    side /= np.linalg.norm(side)
    u = np.cross(side, f)
    return np.array([list(side) + [-side @ eye], list(u) + [-u @ eye], list(-f) + [f @ eye], [0.0, 0.0, 0.0, 1.0]])


def round_cases(kind, vxg, size):
    """The caster's cases of the front and the side picture, size x size."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "projectfileio", "scripts"))
    import volume_oracle

    with open(vxg, "rb") as handle:
        bx, by, bz, _, height, _, _ = volume_oracle.parse(handle.read(), packed=False)["main"]
    if height != 0:
        return None, "pyramid height %d: the ball is to fit one brick" % height
    # The room's box: the padded extent (the root block's) in the units of
    # the voxel size the source gives, the frame of the samples.
    extent = np.array([bx, by, bz], float) * np.array(ROUND[kind][2])
    # The caster reads samples in their type's units, the pass a fraction
    # of the 16-bit range.
    low, high = data_window(round_volume(kind) / 65535.0)
    common = {"size": size, "fov": FOV, "near": NEAR, "far": FAR, "depth": 1.0, "window": high * 65535.0,
              "windowBottom": low * 65535.0, "mode": "mip", "volume": vxg, "tolerance": 2}
    # Of it the data's own extent is drawn, from the box's lower corner on,
    # and placed: that extent's largest side one room unit, its centre at
    # the room's project centre.
    share = np.array(ROUND[kind][1], float) / np.array([bx, by, bz], float)
    box = extent / extent.max()
    front = dict(common, view=view_matrix().T.ravel().tolist(), box=box.tolist(),
                 data=[(-box).tolist(), (-box + 2.0 * box * share).tolist()])
    image = extent * share
    fit = 1.0 / image.max()
    data_low = -extent / 2.0
    model = np.diag([fit, fit, fit, 1.0])
    model[:3, 3] = np.array(ROOM_CENTRE) - (data_low + image / 2.0) * fit
    side = dict(common, view=look_at(SIDE_VIEW[0], SIDE_VIEW[1], (0.0, 1.0, 0.0)).T.ravel().tolist(),
                box=(extent / 2.0).tolist(), data=[data_low.tolist(), (data_low + image).tolist()],
                model=model.T.ravel().tolist())
    return (front, side), ""


def roundness(path):
    """Columns and rows the lit disc spans."""
    from PIL import Image

    grey = np.asarray(Image.open(path).convert("L")).astype(float)
    rows, columns = np.nonzero(grey > 20)
    if len(rows) < 50:
        return None
    return columns.max() - columns.min() + 1, rows.max() - rows.min() + 1


def caster_verdict(folder, name, case, image):
    """ray_caster.py's verdict on the RGB picture `image` (rows from the
    top) for `case`, both written into `folder` as `name`.*."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "foundation", "voxels",
                                    "scripts"))
    import ray_caster

    case_path = os.path.join(folder, name + ".case.json")
    rgba_path = os.path.join(folder, name + ".rgba")
    with open(case_path, "w", encoding="utf-8") as handle:
        json.dump(case, handle)
    # The caster's pictures run bottom row first, RGBA.
    rgba = np.concatenate([image[::-1], np.full(image.shape[:2] + (1,), 255, np.uint8)], axis=2)
    rgba.astype(np.uint8).tofile(rgba_path)
    return ray_caster.verdict(case_path, rgba_path)


def check_round(folder, kind, vxg, pictures):
    from PIL import Image

    cases, problem = round_cases(kind, vxg, Image.open(pictures[0]).size[0])
    if cases is None:
        return problem
    for name, case, picture in zip(("front", "side"), cases, pictures):
        spans = roundness(picture)
        if spans is None:
            return "%s: no ball drawn" % name
        # A ball squashed by its voxels' proportions spans unequal sides; a
        # round one differs by no more than its coarsest voxel side drawn (its
        # outline runs in voxel steps).
        step = max(spans) / (2.0 * ROUND_RADIUS) * max(ROUND[kind][2])
        if abs(spans[0] - spans[1]) > max(2.0, step):
            return "%s: the ball spans %d columns and %d rows" % (name, spans[0], spans[1])
        image = np.asarray(Image.open(picture).convert("RGB"))
        verdict = caster_verdict(folder, "%s-%s" % (kind, name), case, image)
        if verdict != "ok":
            return "%s against the caster: %s" % (name, verdict)
    return "ok"


CHANNEL_SIZE, CHANNEL_SLICES = 48, 16
# A probe (column, row) in each shape, and the shape's channel; the bar's
# gradient is probed near its bright end.
SHAPES = {"disc": ((14, 14), 0), "square": ((34, 14), 1), "bar": ((40, 35), 2)}


def channel_slice():
    """(row, column, channel) UINT8: graded shapes, one channel each."""
    y, x = np.mgrid[0:CHANNEL_SIZE, 0:CHANNEL_SIZE]
    image = np.zeros((CHANNEL_SIZE, CHANNEL_SIZE, 3), np.uint8)
    r = np.hypot(x - 14, y - 14)
    image[..., 0] = np.where(r < 10, 250 - 15 * r, 0)
    image[..., 1] = np.where((abs(x - 34) < 7) & (abs(y - 14) < 7), 150, 0)
    image[..., 2] = np.where((y > 30) & (y < 40), 100 + 3 * x, 0)
    return image


def write_channels(folder):
    from PIL import Image

    os.makedirs(os.path.join(folder, "rgb"), exist_ok=True)
    for k in range(CHANNEL_SLICES):
        Image.fromarray(channel_slice(), "RGB").save(os.path.join(folder, "rgb", "slice%02d.png" % k))
    return "ok"


def check_channels(folder, vxg, picture_path):
    from PIL import Image

    image = np.asarray(Image.open(picture_path).convert("RGB"))
    size = image.shape[0]
    # Each shape at its centre, in its channel's colour alone.
    for name, ((column, row), channel) in SHAPES.items():
        local = [(column + 0.5) / CHANNEL_SIZE * 2.0 - 1.0, (row + 0.5) / CHANNEL_SIZE * 2.0 - 1.0, 0.0, 1.0]
        eye = view_matrix() @ np.array(local)
        scale = 1.0 / math.tan(math.radians(FOV / 2.0))
        x = int((eye[0] / -eye[2] * scale + 1.0) / 2.0 * size)
        y = int((1.0 - eye[1] / -eye[2] * scale) / 2.0 * size)
        pixel = image[y, x].astype(int)
        others = [pixel[c] for c in range(3) if c != channel]
        if not (pixel[channel] > 100 and max(others) < 10):
            return "%s at column %d row %d is %s, not channel %d's colour" % (name, x, y, pixel.tolist(), channel + 1)
    stack = np.stack([channel_slice()] * CHANNEL_SLICES).astype(float) / 255.0
    windows = [data_window(stack[..., c]) for c in range(3)] + [(0.0, 1.0)]
    # The box: the volume's proportions, longest side 2 (slices of 1 voxel).
    extent = np.array([CHANNEL_SIZE, CHANNEL_SIZE, CHANNEL_SLICES], float)
    case = {"size": size, "fov": FOV, "near": NEAR, "far": FAR, "depth": 1.0, "mode": "mip",
            "view": view_matrix().T.ravel().tolist(), "box": (extent / extent.max()).tolist(), "tolerance": 2,
            "channels": {"vxg": vxg, "root": True, "windowLow": [w[0] for w in windows],
                         "windowHigh": [w[1] for w in windows], "brightness": [1.0, 1.0, 1.0, 0.0],
                         "master": {"window": [0.0, 1.0]}},
            # Red, green, blue, each with its coverage share; no fourth
            # channel.
            "colorMatrix": np.array([[1.0, 0.0, 0.0, 1.0], [0.0, 1.0, 0.0, 1.0], [0.0, 0.0, 1.0, 1.0],
                                     [0.0, 0.0, 0.0, 0.0]]).ravel().tolist()}
    verdict = caster_verdict(folder, "channels", case, image)
    return verdict if verdict == "ok" else "against the caster: " + verdict


MARKER_SIZE, MARKER_SLICES, MARKER_ROWS, MARKER_COLUMNS = 32, 4, 6, 10


def marker_plane():
    """(row, column) UINT16: the marker at the first rows and columns."""
    plane = np.zeros((MARKER_SIZE, MARKER_SIZE), np.uint16)
    plane[:MARKER_ROWS, :MARKER_COLUMNS] = 4000
    return plane


def write_marker(folder):
    import tifffile
    from PIL import Image

    for kind in ("tiff", "png", "dicom"):
        os.makedirs(os.path.join(folder, kind), exist_ok=True)
    plane = marker_plane()
    tifffile.imwrite(os.path.join(folder, "tiff", "marker.tif"), np.stack([plane] * MARKER_SLICES),
                     photometric="minisblack")
    volume = np.stack([plane] * MARKER_SLICES)
    for k in range(MARKER_SLICES):
        Image.fromarray((plane // 16).astype(np.uint8), "L").save(os.path.join(folder, "png", "marker%02d.png" % k))
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import tool_fixtures

    # Its slices carry numbers for names; source.npy lies beside them.
    tool_fixtures.write_dicom(os.path.join(folder, "dicom"),
                              {"shape": [MARKER_SLICES, MARKER_SIZE, MARKER_SIZE], "spacing": [1.0, 1.0],
                               "data": volume[None]})
    return "ok"


def check_marker(path):
    from PIL import Image

    grey = np.asarray(Image.open(path).convert("L")).astype(float)
    half = grey.shape[0] // 2
    lit = grey > 30
    if lit[:half, :half].sum() < 50:
        return "the marker is not in the top left quarter (lit pixels per quarter: %s)" % [
            int(lit[:half, :half].sum()), int(lit[:half, half:].sum()), int(lit[half:, :half].sum()),
            int(lit[half:, half:].sum())]
    if lit[half:, :].any() or lit[:, half:].any():
        return "lit pixels outside the top left quarter"
    return "ok"


def ct_series():
    import pydicom.data

    folder = os.path.join(os.path.dirname(pydicom.data.__file__), "test_files", "dicomdirtests", "98892001", "CT5N")
    return sorted(os.path.join(folder, name) for name in os.listdir(folder))


def write_windowed(folder):
    """OUT/windowed: three slices, 2 mm apart, each CT_small.dcm (which
    names no window) rolled along its rows, its samples moved 1000 below and
    its Rescale Intercept 1000 above, so that the same Hounsfield units come
    of samples below 0, with two windows, of which viewers take the first.
    OUT/nowindow: CT5N without the window it names. Prints "ok"."""
    import pydicom
    from pydicom.data import get_testdata_file
    from pydicom.uid import generate_uid

    source = pydicom.dcmread(get_testdata_file("CT_small.dcm"))
    os.makedirs(os.path.join(folder, "windowed"), exist_ok=True)
    series = generate_uid()
    for k in range(3):
        ds = copy.deepcopy(source)
        pixels = np.roll(ds.pixel_array.astype(np.int32), 20 * k, axis=1) - 1000
        ds.RescaleIntercept = float(ds.RescaleIntercept) + 1000
        ds.WindowCenter = [40, 300]
        ds.WindowWidth = [400, 1500]
        ds.PixelData = pixels.astype("<i2").tobytes()
        ds.SeriesInstanceUID = series
        ds.SOPInstanceUID = generate_uid()
        ds.file_meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
        ds.InstanceNumber = k + 1
        position = [float(v) for v in ds.ImagePositionPatient]
        ds.ImagePositionPatient = position[:2] + [position[2] + 2.0 * k]
        path = os.path.join(folder, "windowed", "%d.dcm" % (k + 1))
        ds.save_as(path)
        if not np.array_equal(pydicom.dcmread(path).pixel_array, pixels):
            return "pydicom does not read back " + path
    os.makedirs(os.path.join(folder, "nowindow"), exist_ok=True)
    for path in ct_series():
        ds = pydicom.dcmread(path)
        del ds.WindowCenter
        del ds.WindowWidth
        ds.save_as(os.path.join(folder, "nowindow", os.path.basename(path)))
    return "ok"


def first_value(value):
    from pydicom.multival import MultiValue

    return float(value[0]) if isinstance(value, MultiValue) else float(value)


def header_window(slices):
    """The first window of the first slice in the units the conversion stores:
    the rescale undone, less the series' lowest sample where it is below 0;
    None where the slice names none."""
    first = slices[0]
    if "WindowCenter" not in first:
        return None
    if int(first.BitsStored) == 12:
        raise SystemExit("12 bits stored are widened by the conversion: not modelled here")
    slope = float(getattr(first, "RescaleSlope", 1.0))
    intercept = float(getattr(first, "RescaleIntercept", 0.0))
    lowest = min(0, min(int(s.pixel_array.min()) for s in slices))
    centre = (first_value(first.WindowCenter) - intercept) / slope - lowest
    width = first_value(first.WindowWidth) / slope
    return centre - width / 2, centre + width / 2


def check_ct(folder, vxg, picture, series=None):
    """The picture of a converted CT against the caster: in the first window
    its series names, or in the automatic window of its samples where it
    names none, whose tissue is then drawn in greys, not near white. The
    series is the files of the folder `series`, or CT5N of pydicom's."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "projectfileio", "scripts"))
    import pydicom
    import volume_oracle
    from PIL import Image

    files = sorted(os.path.join(series, n) for n in os.listdir(series)) if series else ct_series()
    slices = [pydicom.dcmread(path) for path in files]
    raw = np.stack([s.pixel_array for s in slices]).astype(float)
    samples = raw - min(0.0, raw.min())
    image = np.asarray(Image.open(picture).convert("RGB"))
    grey = image[..., 0].astype(float)
    drawn = grey[grey > 0]
    window = header_window(slices)
    if window is None:
        # What the eye sees: tissue in greys, not a square near white. The
        # window saturates at most 0.5 % of the samples at either end, so
        # CT5N's tissue, in the top fifth of its range, stands in light greys
        # (median about 225) that still span some 75 levels.
        if len(drawn) < 1000 or np.median(drawn) > 235 or np.percentile(drawn, 95) - np.percentile(drawn, 5) < 60:
            return "the CT is drawn flat: median %.0f, 5th to 95th percentile %.0f .. %.0f" % (
                np.median(drawn), np.percentile(drawn, 5), np.percentile(drawn, 95))
        low, high = data_window(samples / 65535.0)
        low, high = low * 65535.0, high * 65535.0
    else:
        low, high = window
        # The window must decide the picture: samples below it and in it.
        if not samples.min() < low < samples.max():
            return "the fixture's samples (%.0f .. %.0f) do not reach into and below the window %.0f .. %.0f" % (
                samples.min(), samples.max(), low, high)
    with open(vxg, "rb") as handle:
        bx, by, bz, _, height, _, _ = volume_oracle.parse(handle.read(), packed=False)["main"]
    if height != 0:
        return "pyramid height %d: the CT is to fit one brick" % height
    positions = sorted(float(s.ImagePositionPatient[2]) for s in slices)
    spacing = [float(v) for v in slices[0].PixelSpacing] + [abs(positions[1] - positions[0])]
    extent = np.array([bx, by, bz], float) * np.array([spacing[1], spacing[0], spacing[2]])
    case = {"size": image.shape[0], "fov": FOV, "near": NEAR, "far": FAR, "depth": 1.0, "window": high,
            "windowBottom": low, "mode": "mip", "volume": vxg, "tolerance": 2,
            "view": view_matrix().T.ravel().tolist(), "box": (extent / extent.max()).tolist()}
    verdict = caster_verdict(folder, "ct", case, image)
    return verdict if verdict == "ok" else "against the caster: " + verdict


def main():
    if sys.argv[1] == "write":
        import tifffile

        tifffile.imwrite(sys.argv[2] + "/spheres.tif", volume(), photometric="minisblack")
        print("ok")
    elif sys.argv[1] == "check":
        print(check(sys.argv[2]))
    elif sys.argv[1] == "write-marker":
        print(write_marker(sys.argv[2]))
    elif sys.argv[1] == "check-marker":
        print(check_marker(sys.argv[2]))
    elif sys.argv[1] == "write-channels":
        print(write_channels(sys.argv[2]))
    elif sys.argv[1] == "check-channels":
        print(check_channels(sys.argv[2], sys.argv[3], sys.argv[4]))
    elif sys.argv[1] == "write-round":
        print(write_round(sys.argv[2]))
    elif sys.argv[1] == "ct-series":
        print(ct_series()[0])
    elif sys.argv[1] == "check-ct":
        print(check_ct(sys.argv[2], sys.argv[3], sys.argv[4], *sys.argv[5:6]))
    elif sys.argv[1] == "write-windowed":
        print(write_windowed(sys.argv[2]))
    elif sys.argv[1] == "check-round":
        print(check_round(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:7]))


if __name__ == "__main__":
    main()
