#!/usr/bin/python3
"""A numpy caster of docs/raymodel.md for maximum intensity, compositing and
the surface render, with the scene surface and cut planes, for the octree
test projects
(k = 8, box -1..1, grey palette: palette(v) = (v, v, v, 1)).

usage: ray_caster.py CASE.json PICTURE.rgba [CASE.json PICTURE.rgba ...]
       prints "ok" or the mismatch, one line per pair

CASE.json:
  size, fov (vertical, degrees), near, far, view (column-major 4x4)
  window      upper end of the window in sample units
  windowBottom  optional lower end of the window in sample units (default 0)
  mode        "mip", "composite" or "surface" (render 1: the first sample
              that holds an intensity, lit by the gradient of the samples)
  opacity, step   composite only: the opacity and the "Step Size"
  blended     optional true, composite only: the bricks are composed in a
              target finer than 8 bits (the engine's blended bricks),
              so the picture is rounded once at the end instead of after
              every brick
  depth       the value the scene depth was cleared to (1: far plane)
  planes      [[nx, ny, nz, d], ...]: a sample with n.p + d < 0 is skipped
  volume      "leaves": every leaf of a height-2 tree holds node + 1;
              or the path of a .vxg whose root block (frame 0) is read by
              the independent parser tests/projectfileio/scripts/volume_oracle.py
  tolerance   levels of 255 a pixel may differ
  report      optional true: a good verdict tells how many pixels lie beyond
              the tolerance and the largest difference ("ok, N pixels beyond
              T levels, the largest L at row R column C: rendered vs cast")
  box         optional [bx, by, bz]: half the extent of the volume's local box
              (default 1, 1, 1), with a .vxg volume: its root block fills it
  data        optional [[x, y, z], [x, y, z]]: the part of the local box that
              holds the image (the rest pads the volume to whole bricks, and
              is not drawn): rays enter and leave there; the whole box when
              missing
  model       optional: the volume's local-to-world matrix (column-major 4x4;
              the transformation's corrected transform, voxel scale
              included), with a .vxg volume; rays are cast in local units
  mask        optional: {"vxk": path, "colours": path of RGBA8 bytes, "coloursSize":
              [width, height] of that table (256 x 256 when missing; label n at
              (n mod width, n / width), a label beyond the table takes its last colour),
              "masked", "invisible", "unmasked", "layer": the four switches}.
              Labels come from the leaf's record of frame 0 in the .vxk, read
              by the independent parser vxk_oracle.py (leaves volume only).
  threshold   optional [low, high]: windowed values outside count as 0
  roi         optional: the inverse ROI transform (column-major 4x4) in the
              volume's unit cube; a sample outside the unit box is skipped
  jitter      optional {"noise": path of a PVR v3 64 x 64 RGBA8 texture,
              "vec": [nx, ny]}: the "u_noise_vec2" of the brick pass; every
              ray's lattice moves by the red noise value of its pixel. One
              pair serves the whole picture: a draw of one brick.
  distanceFade  optional true: intensities fade with the distance from the eye
              across the volume's bounding sphere
  zmap        optional true: the palette colours each sample by its view-space
              depth between the volume's nearest and farthest corners
  channels    optional {"vxg": path of a 128^3 project of 32^3 leaves with 1 to 4
              channels of 8 or 16 bits, read by volume_oracle.py; "windowLow",
              "windowHigh", "thresholdLow", "thresholdHigh", "brightness",
              "contrast": four values each, the per-channel sliders' shader
              values; "master": {"window", "threshold", "brightness",
              "contrast"}, the render's single sliders}: colour channels
              ("COLORRGB") in place of "volume"
              With "root": true, "vxg" is any project whose root block (frame
              0) holds the whole volume in the local box (see "box"), read
              nearest like "volume"
  colorMatrix optional with channels: the colour matrix, column-major 4x4, one
              column per channel (identity when missing)
  slice       optional {"view", "projection": column-major 4x4, "brightness",
              "contrast", "windowBottom", "zmap"}: the slice render (mode
              "slice"): the brightest sample on each pixel's segment from the
              near to the far plane of that projection (fov, near and far
              unused), written as (v, v, v, v), or (depth, v, v, v) with zmap
              (1 at the near plane, 0 at the far one); all four channels count.
              "model": the volume's local-to-world matrix (identity when
              missing); "patch": {"centre", "size", "index", "transform",
              "world"} in place of view and projection: orthogonal patch
              `index` (0, 1, 2) as the volume's patches place it. With
              "channels" (see above; "brightness" there the per-channel
              brightness the slice applies) the pixel holds the four
              channels' maxima
PICTURE.rgba: the rendered RGBA8 pixels, bottom row first, over black.
"""
import json
import math
import os
import struct
import sys

import numpy as np

SCRIPTS = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(SCRIPTS, "..", "..", "..", "projectfileio", "scripts"))
import volume_oracle  # noqa: E402
import vxk_oracle  # noqa: E402


def leaf_value(points):
    cells = np.clip(np.floor((points + 1.0) / 2.0 * 4.0).astype(int), 0, 3)
    upper = cells >> 1
    lower = cells & 1
    i1 = upper[:, 0] | upper[:, 1] << 1 | upper[:, 2] << 2
    i2 = lower[:, 0] | lower[:, 1] << 1 | lower[:, 2] << 2
    return (1 + i1) * 8 + 1 + i2 + 1


def leaf_brick(points):
    """The leaf brick (one of 4 x 4 x 4) that draws each point."""
    cells = np.clip(np.floor((points + 1.0) / 2.0 * 4.0).astype(int), 0, 3)
    return cells[:, 0] + 4 * cells[:, 1] + 16 * cells[:, 2]


def root_sampler(path):
    """Nearest samples of the root block of frame 0 in the sample type's own
    units, read from the file's bytes alone."""
    with open(path, "rb") as handle:
        data = handle.read()
    parsed = volume_oracle.parse(data, packed=False)
    offset = parsed["offsets"][0]
    _, node, _, body = parsed["records"][offset]
    if node != 0:
        raise SystemExit("entry 0 is node %d" % node)
    raw, _ = volume_oracle.decode_volume_body(body)
    bx, by, bz, _, _, channels, data_type = parsed["main"]
    # The header's sample type: 8-, 16- and 32-bit unsigned integers, half
    # and single floats. Integers give their value (the window is in the same
    # units); rows are padded to 4 bytes.
    types = {0: "<u1", 1: "<u2", 2: "<u4", 3: "<f2", 4: "<f4"}
    if channels != 1 or data_type not in types:
        raise SystemExit("root block of %d channels of type %d" % (channels, data_type))
    width = np.dtype(types[data_type]).itemsize
    row = (bx * width + 3) // 4 * 4
    if len(raw) != row * by * bz:
        raise SystemExit("root body of %d bytes for %dx%dx%d" % (len(raw), bx, by, bz))
    rows = np.frombuffer(raw, dtype=np.uint8).reshape(bz, by, row)[:, :, :bx * width]
    block = np.ascontiguousarray(rows).view(types[data_type]).reshape(bz, by, bx).astype(float)
    shape = np.array([bx, by, bz])

    def sample(points):
        cells = np.clip(np.floor((points + 1.0) / 2.0 * shape).astype(int), 0, shape - 1)
        return block[cells[:, 2], cells[:, 1], cells[:, 0]]

    # The block's voxels per axis: the surface's gradient steps one of them.
    sample.shape = shape
    return sample


MASKS = {}


def mask_reader(spec):
    key = (spec["vxk"], spec["colours"])
    if key not in MASKS:
        MASKS[key] = read_mask(spec)
    return MASKS[key]


def read_mask(spec):
    """Labels at points of a 128^3 volume of 32^3 leaves, from each leaf's
    frame-0 record, and the label colours."""
    labels = read_labels(spec["vxk"])
    width, height = spec.get("coloursSize", [256, 256])
    colours = np.fromfile(spec["colours"], dtype=np.uint8)
    if width < 1 or height < 1 or colours.size != width * height * 4:
        raise SystemExit("label colours: %d bytes for a %d x %d table" % (colours.size, width, height))
    # Rows of the table one after the other: label n is entry n.
    colours = colours.reshape(width * height, 4).astype(float) / 255.0
    return labels, colours


def read_labels(vxk):
    """The labels at points (n, 3) of the -1 ... 1 box, nearest voxel, as a
    function over the .vxk file's leaf records."""
    g = vxk_oracle.geometry([32, 32, 32, 1, 2, 8])
    parsed = vxk_oracle.check(vxk, g)
    if not parsed["ok"]:
        raise SystemExit("mask file: %s" % parsed["error"])
    with open(vxk, "rb") as handle:
        data = handle.read()
    mx, my, mz = g["mask"]
    # The leaves' records assembled into one 128^3 label volume (z, y, x);
    # a leaf without a record reads as unmasked.
    volume = np.zeros((128, 128, 128), dtype=int)
    for record in parsed["records"]:
        if record["frame"] != 0 or not 9 <= record["node"] < 73:
            continue
        at = record["offset"] + 20
        rows = np.frombuffer(data[at:at + g["body"]], dtype="<u2").reshape(mz, my, g["row"] // 2)
        i1, i2 = divmod(record["node"] - 9, 8)
        corner = [32 * (2 * (i1 >> a & 1) + (i2 >> a & 1)) for a in range(3)]
        volume[corner[2]:corner[2] + 32, corner[1]:corner[1] + 32, corner[0]:corner[0] + 32] = rows[:32, :32, :32]

    def labels(points):
        cells = np.clip(np.floor((points + 1.0) / 2.0 * 128.0).astype(int), 0, 127)
        return volume[cells[:, 2], cells[:, 1], cells[:, 0]]

    return labels


CHANNELS = {}


def channels_reader(spec):
    if spec["vxg"] not in CHANNELS:
        CHANNELS[spec["vxg"]] = read_root_channels(spec["vxg"]) if spec.get("root") else read_channels(spec)
    return CHANNELS[spec["vxg"]]


def read_root_channels(path):
    """Every channel of the root block of frame 0, nearest, as raw samples in
    0 ... 1 of the sample type's range, (n, 4) for points of the -1 ... 1
    box; channels the project lacks read 0, one channel reads as grey."""
    with open(path, "rb") as handle:
        data = handle.read()
    parsed = volume_oracle.parse(data, packed=False)
    _, node, _, body = parsed["records"][parsed["offsets"][0]]
    if node != 0:
        raise SystemExit("entry 0 is node %d" % node)
    raw, _ = volume_oracle.decode_volume_body(body)
    bx, by, bz, _, _, channels, data_type = parsed["main"]
    types = {0: ("<u1", 255.0), 1: ("<u2", 65535.0)}
    if not 1 <= channels <= 4 or data_type not in types:
        raise SystemExit("root block of %d channels of type %d" % (channels, data_type))
    dtype, top = types[data_type]
    width = np.dtype(dtype).itemsize * channels
    row = (bx * width + 3) // 4 * 4
    if len(raw) != row * by * bz:
        raise SystemExit("root body of %d bytes for %dx%dx%d" % (len(raw), bx, by, bz))
    rows = np.frombuffer(raw, dtype=np.uint8).reshape(bz, by, row)[:, :, :bx * width]
    block = np.zeros((bz, by, bx, 4))
    block[..., :channels] = np.ascontiguousarray(rows).view(dtype).reshape(bz, by, bx, channels) / top
    if channels == 1:
        block[..., 1:3] = block[..., 0:1]
    shape = np.array([bx, by, bz])

    def sample(points):
        cells = np.clip(np.floor((points + 1.0) / 2.0 * shape).astype(int), 0, shape - 1)
        return block[cells[:, 2], cells[:, 1], cells[:, 0]]

    sample.shape = shape
    return sample


def read_channels(spec):
    """Every channel of the 128^3 leaves project at spec["vxg"] (32^3 leaves,
    frame 0), read from the file's bytes alone, as raw samples in 0 ... 1 of
    the sample type's range, (z, y, x, 4); channels the project lacks read 0."""
    with open(spec["vxg"], "rb") as handle:
        data = handle.read()
    parsed = volume_oracle.parse(data, packed=False)
    bx, by, bz, _, _, channels, data_type = parsed["main"]
    types = {0: ("<u1", 255.0), 1: ("<u2", 65535.0)}
    if (bx, by, bz) != (32, 32, 32) or not 1 <= channels <= 4 or data_type not in types:
        raise SystemExit("channels project: %dx%dx%d blocks of %d channels of type %d" %
                         (bx, by, bz, channels, data_type))
    dtype, top = types[data_type]
    width = np.dtype(dtype).itemsize * channels
    row = (bx * width + 3) // 4 * 4
    volume = np.zeros((128, 128, 128, 4))
    seen = set()
    for timepoint, node, _, body in parsed["records"].values():
        if timepoint != 0 or not 9 <= node < 73:
            continue
        raw, _ = volume_oracle.decode_volume_body(body)
        if len(raw) != row * by * bz:
            raise SystemExit("leaf %d: body of %d bytes" % (node, len(raw)))
        rows = np.frombuffer(raw, dtype=np.uint8).reshape(bz, by, row)[:, :, :bx * width]
        block = np.ascontiguousarray(rows).view(dtype).reshape(bz, by, bx, channels) / top
        i1, i2 = divmod(node - 9, 8)
        corner = [32 * (2 * (i1 >> a & 1) + (i2 >> a & 1)) for a in range(3)]
        volume[corner[2]:corner[2] + 32, corner[1]:corner[1] + 32, corner[0]:corner[0] + 32, :channels] = block
        seen.add(node)
    if len(seen) != 64:
        raise SystemExit("channels project: %d of 64 leaves stored" % len(seen))
    if channels == 1:
        # A one-channel brick reads as grey: its sample in the first three.
        volume[..., 1:3] = volume[..., 0:1]

    def sample(points):
        cells = np.clip(np.floor((points + 1.0) / 2.0 * 128.0).astype(int), 0, 127)
        return volume[cells[:, 2], cells[:, 1], cells[:, 0]]

    return sample


def channel_intensities(spec, raw):
    """Each channel windowed, thresholded and scaled by its own sliders (shader
    values) combined with the render's single ones."""
    master = spec.get("master", {})
    window = master.get("window", [0.0, 1.0])
    threshold = master.get("threshold", [0.0, 1.0])
    high = np.minimum(window[1], np.array(spec.get("windowHigh", [1.0] * 4)))
    low = np.minimum(np.maximum(window[0], np.array(spec.get("windowLow", [0.0] * 4))), high)
    t_high = np.minimum(threshold[1], np.array(spec.get("thresholdHigh", [1.0] * 4)))
    t_low = np.minimum(np.maximum(threshold[0], np.array(spec.get("thresholdLow", [0.0] * 4))), t_high)
    gain = (master.get("brightness", 1.0) * np.array(spec.get("brightness", [1.0] * 4)) *
            master.get("contrast", 1.0) * np.array(spec.get("contrast", [1.0] * 4)))
    w = np.clip((raw - low) / np.maximum(high - low, 1e-6), 0.0, 1.0)
    return np.where((w >= t_low) & (w <= t_high), w, 0.0) * gain


def mix_channels(matrix, w):
    """The colour matrix (one column per channel) over intensities (n, 4): the
    colour m.rgb and the coverage max(m) of each row (the fourth row adds
    coverage, no colour)."""
    m = np.maximum(w @ matrix.T, 0.0)
    return m[:, :3], m.max(axis=1)


def channel_pixel(case, w, bricks, composite):
    """One pixel of colour channels from the intensities (n, 4) of its kept
    samples, front to back, each brick pass continuing from the 8-bit target."""
    matrix = np.array(case.get("colorMatrix", np.eye(4).T.ravel().tolist()), float).reshape(4, 4).T
    colour, coverage = np.zeros(3), 0.0
    starts = np.flatnonzero(np.r_[True, bricks[1:] != bricks[:-1]])
    for first, end in zip(starts, np.r_[starts[1:], len(bricks)]):
        if not composite:
            # The brick mixes the per-channel maxima of its own samples; the
            # target keeps the larger of what it holds, component by component.
            mine, cover = mix_channels(matrix, w[first:end].max(axis=0, keepdims=True))
            colour = np.maximum(colour, np.clip(mine[0], 0.0, 1.0))
            coverage = max(coverage, min(cover[0], 1.0))
        else:
            mixed, cover = mix_channels(matrix, w[first:end])
            a = np.clip(cover * case["opacity"], 0.0, 1.0)
            through = np.cumprod(np.r_[1.0, 1.0 - a])
            colour = colour + (1.0 - coverage) * ((through[:-1] * a) @ mixed)
            coverage = 1.0 - (1.0 - coverage) * through[-1]
        if not (composite and case.get("blended", False)):
            colour = np.round(np.clip(colour, 0.0, 1.0) * 255.0) / 255.0
            coverage = round(min(max(coverage, 0.0), 1.0) * 255.0) / 255.0
    return 255.0 * np.clip(colour, 0.0, 1.0)


def read_noise(path):
    """The red channel (0 ... 1) of an uncompressed 8-bit RGBA PVR v3 texture,
    rows in file order: row 0 is the first stored row."""
    with open(path, "rb") as handle:
        data = handle.read()
    if len(data) < 52:
        raise SystemExit("noise texture: header cut short")
    (version, _flags, format_low, format_high, _space, _channel, height, width, depth,
     surfaces, faces, levels, metadata) = struct.unpack("<IIIIIIIIIIIII", data[:52])
    if version != 0x03525650:
        raise SystemExit("noise texture: not PVR v3")
    # A format whose high word is not zero names its channels in the low
    # word's bytes and their bit widths in the high word's.
    if struct.pack("<I", format_low) != b"rgba" or struct.pack("<I", format_high) != bytes([8, 8, 8, 8]):
        raise SystemExit("noise texture: not 8-bit RGBA")
    if depth != 1 or surfaces != 1 or faces != 1 or levels < 1:
        raise SystemExit("noise texture: not one 2-D picture")
    start = 52 + metadata
    if len(data) < start + width * height * 4:
        raise SystemExit("noise texture: pixels cut short")
    pixels = np.frombuffer(data[start:start + width * height * 4], dtype=np.uint8).reshape(height, width, 4)
    return pixels[:, :, 0].astype(float) / 255.0


def jitter_of(case):
    """The fraction of a step by which each pixel's lattice moves, per (y, x)
    of the picture, bottom row first; zero without jitter."""
    size = case["size"]
    spec = case.get("jitter")
    if spec is None:
        return np.zeros((size, size))
    noise = read_noise(spec["noise"])
    rows, columns = noise.shape
    shift_x = int(math.floor(spec["vec"][0] * columns))
    shift_y = int(math.floor(spec["vec"][1] * rows))
    ys = (np.arange(size) + shift_y) % rows
    xs = (np.arange(size) + shift_x) % columns
    return noise[ys[:, None], xs[None, :]]


def depth_range(view, near, far):
    """(zMax, zMin): the view-space z of the nearest and farthest of the box's
    eight corners, each kept within -far ... -near."""
    corners = np.array([[x, y, z, 1.0] for x in (-1.0, 1.0) for y in (-1.0, 1.0) for z in (-1.0, 1.0)])
    z = (corners @ view.T)[:, 2]
    clamp = lambda value: min(max(value, -far), -near)  # noqa: E731
    return clamp(z.max()), clamp(z.min())


# The surface's share of light whatever its orientation.
AMBIENT = 0.2


def brick_of_point(point, box, one_brick, shape):
    """The box (lo, hi) of the brick that draws `point` and its voxel size
    per axis: the whole box of a one-brick volume, else the 32^3 leaf (one
    of 4 x 4 x 4) of a 128^3 volume."""
    if one_brick:
        return -box, box, 2.0 * box / shape
    cell = np.clip(np.floor((point + 1.0) / 2.0 * 4.0), 0, 3)
    lo = -1.0 + 0.5 * cell
    return lo, lo + 0.5, np.full(3, 2.0 / 128.0)


def lambert(field, point, direction, brick):
    """|g . d| / |g| of the central-difference gradient g of `field` at
    `point`, one voxel of the brick to either side along each axis; the
    points are kept within the brick, as its texture reads are (its last
    voxel at its upper face). A flat field gives 1."""
    lo, hi, h = brick
    top = hi - 1e-9 * np.maximum(np.abs(hi), 1.0)
    offsets = np.diag(h)
    probes = np.clip(np.concatenate([point + offsets, point - offsets]), lo, top)
    values = field(probes)
    g = (values[:3] - values[3:]) / (2.0 * h)
    length = np.linalg.norm(g)
    if not length > 0.0:
        return 1.0
    return min(abs(float(g @ direction)) / length, 1.0)


def projection(fov, near, far):
    f = 1.0 / math.tan(math.radians(fov) / 2.0)
    return np.array([[f, 0, 0, 0], [0, f, 0, 0],
                     [0, 0, (far + near) / (near - far), 2 * far * near / (near - far)],
                     [0, 0, -1, 0]])


def cast(case):
    """Keys beyond size, view, fov and window are optional: mode ("mip",
    "composite" or "surface"), volume ("leaves" or a .vxg path), depth (scene depth
    cleared to one value; with near and far), step, opacity, planes."""
    size = case["size"]
    view = np.array(case["view"], float).reshape(4, 4).T
    camera = np.linalg.inv(view)
    # The volume's own frame: rays run in its local units through its box.
    model = np.array(case.get("model", np.eye(4).ravel().tolist()), float).reshape(4, 4).T
    local_of = np.linalg.inv(model)
    box = np.array(case.get("box", [1.0, 1.0, 1.0]), float)
    data = np.array(case.get("data", [(-box).tolist(), box.tolist()]), float)
    data_lo, data_hi = np.maximum(data[0], -box), np.minimum(data[1], box)
    eye_world = camera[:3, 3]
    eye = (local_of @ np.r_[eye_world, 1.0])[:3]
    near, far = case.get("near", 0.1), case.get("far", 100.0)
    inverse_projection = np.linalg.inv(projection(case["fov"], near, far))
    # Scene depth cleared to one value, as the 24-bit buffer holds it; none
    # given, rays run to the end of the volume.
    capped = "depth" in case
    depth = round(case["depth"] * (2 ** 24 - 1)) / (2 ** 24 - 1) if capped else 1.0
    composite = case.get("mode", "mip") == "composite"
    first_hit = case.get("mode") == "surface"
    dt = 2.0 * box.min() / 256.0 * (case.get("step", 1.0) if composite else 1.0)
    planes = [np.array(p, float) for p in case.get("planes", [])]
    volume = case.get("volume", "leaves")
    shape = np.array([128, 128, 128])
    if volume == "leaves":
        value_of = leaf_value
    else:
        root = root_sampler(volume)
        shape = root.shape

        def value_of(points):
            return root(points / box)
    one_brick = volume != "leaves" or case.get("channels", {}).get("root", False)
    brick_of = (lambda points: np.zeros(len(points), dtype=int)) if one_brick else leaf_brick
    mask = case.get("mask")
    if mask is not None:
        labels_of, label_colours = mask_reader(mask)
    roi = np.array(case["roi"], float).reshape(4, 4).T if "roi" in case else None
    channel_values = channels_reader(case["channels"]) if "channels" in case else None
    if channel_values is not None and case["channels"].get("root", False):
        shape = channel_values.shape
    matrix = np.array(case.get("colorMatrix", np.eye(4).T.ravel().tolist()), float).reshape(4, 4).T

    def coverage_of(points):
        # The surface's shading field with colour channels: the coverage of
        # the mixed intensities.
        return mix_channels(matrix, channel_intensities(case["channels"], channel_values(points / box)))[1]

    def surface_light(point, d):
        field = coverage_of if channel_values is not None else value_of
        return AMBIENT + (1.0 - AMBIENT) * lambert(field, point, d, brick_of_point(point, box, one_brick, shape))
    jitter = jitter_of(case)
    # Distance fade spans the box's bounding sphere: centre at the origin,
    # radius half the diagonal of -1 ... 1.
    fade_on = bool(case.get("distanceFade", False))
    centre, radius = np.linalg.norm(eye), math.sqrt(3.0)
    z_max, z_min = depth_range(view, near, far)

    def fade_of(points):
        if not fade_on:
            return np.ones(len(points))
        t = np.linalg.norm(points - eye, axis=1)
        return np.clip((centre + radius - t) / (2.0 * radius), 0.0, 1.0)

    def colours_of(v, points):
        # The grey palette: palette(f) = f.
        if not case.get("zmap", False):
            return np.repeat(v[:, None], 3, axis=1)
        z = points @ view[2, :3] + view[2, 3]
        f = np.clip((z - z_min) / (z_max - z_min), 0.0, 1.0) if z_max - z_min > 0 else np.ones(len(points))
        return np.repeat(f[:, None], 3, axis=1)

    picture = np.zeros((size, size, 3))
    for y in range(size):
        for x in range(size):
            ndc = np.array([(x + 0.5) / size * 2 - 1, (y + 0.5) / size * 2 - 1, depth * 2 - 1, 1.0])
            surface = inverse_projection @ ndc
            surface = surface[:3] / surface[3]
            d = local_of[:3, :3] @ (camera[:3, :3] @ surface)
            scene = np.linalg.norm(d)
            d /= scene
            with np.errstate(divide="ignore"):
                inv = 1.0 / d
            a = (data_lo - eye) * inv
            b = (data_hi - eye) * inv
            enter = max(np.minimum(a, b).max(), 0.0)
            leave = min(np.maximum(a, b).min(), scene) if capped else np.maximum(a, b).min()
            if not leave > enter:
                continue
            j = jitter[y, x]
            t = (np.arange(math.ceil(enter / dt - j), math.ceil(leave / dt - j)) + j) * dt
            t = t[(t >= enter) & (t < leave)]
            points = eye + t[:, None] * d
            for plane in planes:
                points = points[points @ plane[:3] + plane[3] >= 0.0]
            if roi is not None and len(points):
                unit = (points + 1.0) / 2.0
                region = unit @ roi[:3, :3].T + roi[:3, 3]
                points = points[np.all((region >= 0.0) & (region <= 1.0), axis=1)]
            if len(points) == 0:
                continue
            bricks = brick_of(points)
            if channel_values is not None:
                w = channel_intensities(case["channels"], channel_values(points / box)) * fade_of(points)[:, None]
                if first_hit:
                    mixed, cover = mix_channels(matrix, w)
                    hits = np.flatnonzero(cover > 0.0)
                    if len(hits):
                        k = hits[0]
                        colour = np.clip(mixed[k], 0.0, 1.0) * surface_light(points[k], d)
                        picture[y, x] = 255.0 * np.clip(colour, 0.0, 1.0)
                    continue
                picture[y, x] = channel_pixel(case, w, bricks, composite)
                continue
            bottom = case.get("windowBottom", 0.0)
            v = np.clip((value_of(points) - bottom) / (case["window"] - bottom), 0.0, 1.0)
            low, high = case.get("threshold", [0.0, 1.0])
            v = np.where((v >= low) & (v <= high), v, 0.0)
            fade = fade_of(points)
            v = v * fade
            colours = colours_of(v, points)
            if mask is not None:
                labels = labels_of(points)
                kept = np.where(labels != 0, bool(mask["masked"]), bool(mask["unmasked"]))
                layer = np.zeros((len(points), 4))
                if mask["layer"]:
                    layer[labels != 0] = label_colours[np.minimum(labels[labels != 0], len(label_colours) - 1)]
                    if mask["invisible"]:
                        v = np.where((labels != 0) & (v <= 0.0), layer[:, 3] * fade, v)
                        colours = colours_of(v, points)
                colours = colours * (1.0 - layer[:, 3:4]) + layer[:, :3] * layer[:, 3:4]
                v, colours, bricks, points = v[kept], colours[kept], bricks[kept], points[kept]
                if len(v) == 0:
                    continue
            if first_hit:
                # The first sample that holds an intensity, opaque.
                hits = np.flatnonzero(v > 0.0)
                if len(hits):
                    k = hits[0]
                    picture[y, x] = 255.0 * np.clip(colours[k] * surface_light(points[k], d), 0.0, 1.0)
                continue
            if not composite:
                best = int(np.argmax(v))
                if v[best] > 0.0:
                    picture[y, x] = 255.0 * colours[best] * v[best]
                continue
            alphas = np.clip(v * case["opacity"], 0.0, 1.0)
            colour, coverage = np.zeros(3), 0.0
            starts = np.flatnonzero(np.r_[True, bricks[1:] != bricks[:-1]])
            for first, end in zip(starts, np.r_[starts[1:], len(bricks)]):
                # One brick's samples, front to back: each is seen through
                # the ones before it. The next brick continues from what the
                # 8-bit target kept.
                a = alphas[first:end]
                through = np.cumprod(np.r_[1.0, 1.0 - a])
                colour = colour + (1.0 - coverage) * ((through[:-1] * a) @ colours[first:end])
                coverage = 1.0 - (1.0 - coverage) * through[-1]
                if not case.get("blended", False):
                    colour, coverage = np.round(colour * 255.0) / 255.0, round(coverage * 255.0) / 255.0
            picture[y, x] = 255.0 * np.clip(colour, 0.0, 1.0)
    return picture


def patch_view(patch):
    """The view and projection of orthogonal patch `index`: the square of
    edge `size` about `centre` in the plane of columns 0 and 2 of
    transform x R (R: none, a quarter turn about z taking x to y and y to -x,
    a quarter turn about x taking y to z and z to -y), seen along column 1,
    a slab 0.02 size thick; `world` places the project's local coordinates."""
    rotations = [np.eye(3),
                 np.array([[0.0, -1.0, 0.0], [1.0, 0.0, 0.0], [0.0, 0.0, 1.0]]),
                 np.array([[1.0, 0.0, 0.0], [0.0, 0.0, -1.0], [0.0, 1.0, 0.0]])]
    transform = np.array(patch["transform"], float).reshape(4, 4).T[:3, :3]
    world = np.array(patch["world"], float).reshape(4, 4).T
    m = transform @ rotations[patch["index"]]
    o, s = np.array(patch["centre"], float), float(patch["size"])

    def placed(p):
        return (world @ np.r_[p, 1.0])[:3]

    frame = np.eye(4)
    frame[:3, 0] = placed(o + 0.5 * s * m[:, 0]) - placed(o)
    frame[:3, 1] = placed(o - 0.5 * s * m[:, 2]) - placed(o)
    frame[:3, 2] = placed(o + 0.01 * s * m[:, 1]) - placed(o)
    frame[:3, 3] = placed(o)
    return np.linalg.inv(frame), np.eye(4)


def cast_slice(case):
    """The slice render of docs/raymodel.md ("Slices"), every pixel at once:
    (size, size, 4) in levels of 255."""
    size = case["size"]
    spec = case["slice"]
    # The volume's local-to-world matrix: segments are found in world
    # coordinates and sampled in the volume's.
    model = np.array(spec.get("model", np.eye(4).ravel().tolist()), float).reshape(4, 4).T
    if "patch" in spec:
        view, projection_matrix = patch_view(spec["patch"])
    else:
        view = np.array(spec.get("view", case["view"]), float).reshape(4, 4).T
        projection_matrix = np.array(spec["projection"], float).reshape(4, 4).T
    inverse = np.linalg.inv(model) @ np.linalg.inv(projection_matrix @ view)
    ys, xs = np.meshgrid(np.arange(size), np.arange(size), indexing="ij")
    sx = ((xs + 0.5) / size * 2 - 1).ravel()
    sy = ((ys + 0.5) / size * 2 - 1).ravel()

    def unproject(z):
        h = np.stack([sx, sy, np.full_like(sx, z), np.ones_like(sx)], axis=1) @ inverse.T
        return h[:, :3] / h[:, 3:4]

    origin = unproject(-1.0)
    span = unproject(1.0) - origin
    length = np.linalg.norm(span, axis=1)
    dt = 2.0 / 256.0
    count = np.maximum(np.ceil(length / dt), 1).astype(int)
    step = length / count
    planes = [np.array(p, float) for p in case.get("planes", [])]
    volume = case.get("volume", "leaves")
    value_of = leaf_value if volume == "leaves" else root_sampler(volume)
    bottom = spec.get("windowBottom", 0.0)
    low, high = case.get("threshold", [0.0, 1.0])
    gain = spec.get("brightness", 1.0) * spec.get("contrast", 1.0)
    best = np.zeros(size * size)
    depth = np.zeros(size * size)
    channels = case.get("channels")
    highest = np.zeros((size * size, 4))
    for k in range(int(count.max())):
        live = k < count
        t = (k + 0.5) * step
        points = origin + t[:, None] * (span / np.maximum(length, 1e-20)[:, None])
        inside = live & np.all((points >= -1.0) & (points < 1.0), axis=1)
        for plane in planes:
            inside &= points @ plane[:3] + plane[3] >= 0.0
        if channels is not None:
            # Colour channels: each keeps its own maximum.
            if inside.any():
                w = channel_intensities(channels, channels_reader(channels)(points[inside]))
                highest[inside] = np.maximum(highest[inside], np.clip(w, 0.0, 1.0))
            continue
        v = np.zeros(size * size)
        if inside.any():
            w = np.clip((value_of(points[inside]) - bottom) / (case["window"] - bottom), 0.0, 1.0)
            w = np.where((w >= low) & (w <= high), w, 0.0)
            v[inside] = np.clip(w * gain, 0.0, 1.0)
        brighter = v > best
        best = np.where(brighter, v, best)
        depth = np.where(brighter, 1.0 - t / np.maximum(length, 1e-20), depth)
    if channels is not None:
        return 255.0 * highest.reshape(size, size, 4)
    red = depth if spec.get("zmap", False) else best
    picture = np.stack([red, best, best, best], axis=1).reshape(size, size, 4)
    return 255.0 * picture


def verdict(case_path, picture_path):
    with open(case_path, encoding="utf-8") as handle:
        case = json.load(handle)
    size = case["size"]
    rendered = np.fromfile(picture_path, dtype=np.uint8).reshape(size, size, 4).astype(float)
    if case.get("mode") == "slice":
        expected = cast_slice(case)
    else:
        rendered = rendered[:, :, :3]
        expected = cast(case)
    # A blank picture is right only where the caster sees nothing either.
    if rendered.max() < 30 and expected.max() >= 30:
        return "blank picture"
    error = np.abs(rendered - expected).max(axis=2)
    tolerance = case.get("tolerance", 2)
    good = (error <= tolerance).mean()
    if good < 0.995:
        worst = np.unravel_index(np.argmax(error), error.shape)
        return "only %.2f%% of pixels within %d levels; worst at row %d column %d: %s vs %s" % (
            100 * good, tolerance, worst[0], worst[1], rendered[worst].tolist(), expected[worst].tolist())
    if case.get("report", False):
        worst = np.unravel_index(np.argmax(error), error.shape)
        return "ok, %d pixels beyond %d levels, the largest %d at row %d column %d: %s vs %s" % (
            int((error > tolerance).sum()), tolerance, int(error[worst]), worst[0], worst[1],
            rendered[worst].tolist(), expected[worst].tolist())
    return "ok"


def main():
    # Several pairs in one run share the parsed mask file.
    for case_path, picture_path in zip(sys.argv[1::2], sys.argv[2::2]):
        print(verdict(case_path, picture_path), flush=True)


if __name__ == "__main__":
    main()
