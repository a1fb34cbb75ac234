#!/usr/bin/python3
"""One 3-D content in every sample type, through convert and render.

  sample_types.py write <folder>
      writes the two balls of render_fixture.py as u8/balls_u8.tif,
      u16/balls_u16.tif, f32/balls_f32.tif, f32n/balls_f32n.tif (tifffile) and i32/balls_i32.nii
      (nibabel, NIfTI-1 int32), each alone in its folder (files side by side
      would be taken as one series); prints "ok"
  sample_types.py check <folder> <kind> <project.vxg> <picture.png> [...]
      for each kind (u8, u16, f32, i32) its converted project and its
      picture; prints "ok" or what is wrong

f32n is the float content over a background below 0 (air in Hounsfield
units): the histogram of voxmira render's window then starts at the smallest
sample. Every kind holds render_fixture.py's haze at a tenth of the bright
value, the lowest values above the background, which the window puts just
above its low end.

The balls keep the same 2 : 1 brightness in every type; the float values lie
well above 1 and the int32 ones above 2^24, so a window that assumes 0..1 or
a sampler that loses the integers' low bits shows. What check looks at:
  - the project (read by volume_oracle.py, independent of the engine): its
    sample type (a NIfTI int32 source, none of whose samples is negative,
    arrives unshifted as unsigned 32-bit samples) and its root block, which
    equals the source;
  - each picture: both balls lit, the brighter one brighter, centroids within
    1 px of the 16-bit picture's, the dim-to-bright ratio that of the 16-bit
    picture;
  - each picture against ray_caster.py fed voxmira render's camera and
    window and the project's own root block.
"""
import math
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "foundation", "voxels", "scripts"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "projectfileio", "scripts"))
import render_fixture  # noqa: E402
import ray_caster  # noqa: E402
import volume_oracle  # noqa: E402

# Kind: (file name, numpy type, bright value, project sample type).
# Project sample types: 0 UINT8, 1 UINT16, 2 UINT32, 3 HALF_FLOAT, 4 FLOAT.
KINDS = {
    "u8": ("balls_u8.tif", np.uint8, 240, 0),
    "u16": ("balls_u16.tif", np.uint16, 60000, 1),
    "f32": ("balls_f32.tif", np.float32, 1500.0, 4),
    "f32n": ("balls_f32n.tif", np.float32, 1500.0, 4),
    "i32": ("balls_i32.nii", np.int32, 2000000000, 2),
}
# The value around the balls, where it is not 0.
BACKGROUND = {"f32n": -1500.0}
REFERENCE = "u16"
NEAR, FAR = 0.01, 100.0


def content(kind):
    """(z, y, x) samples: ball A at the bright value, B at half of it."""
    _, dtype, bright, _ = KINDS[kind]
    size = render_fixture.SIZE
    z, y, x = np.mgrid[0:size, 0:size, 0:size]
    data = np.full((size, size, size), BACKGROUND.get(kind, 0), dtype=dtype)
    haze = slice(render_fixture.HAZE_FROM, render_fixture.HAZE_TO)
    data[haze, haze, haze] = bright * render_fixture.HAZE
    for name, ((cx, cy, cz), radius, _) in render_fixture.BALLS.items():
        inside = (x - cx) ** 2 + (y - cy) ** 2 + (z - cz) ** 2 <= radius ** 2
        data[inside] = bright if name == "A" else bright / 2
    return data


def write(folder):
    import nibabel as nib
    import tifffile

    for kind, (name, dtype, _, _) in KINDS.items():
        os.makedirs(os.path.join(folder, kind), exist_ok=True)
        path = os.path.join(folder, kind, name)
        if name.endswith(".nii"):
            # x fastest, as the TIFF pages' rows are.
            image = nib.Nifti1Image(np.transpose(content(kind), (2, 1, 0)), np.eye(4))
            image.header.set_data_dtype(dtype)
            image.header.set_slope_inter(1.0, 0.0)
            nib.save(image, path)
        else:
            tifffile.imwrite(path, content(kind), photometric="minisblack")
    return "ok"


def project_samples(vxg):
    """Sample type from the main header and every voxel of the root block
    (z, y, x) in its type's units, through the caster's own reader."""
    with open(vxg, "rb") as handle:
        main = volume_oracle.parse(handle.read(), packed=False)["main"]
    size = render_fixture.SIZE
    z, y, x = np.mgrid[0:size, 0:size, 0:size]
    centres = np.stack([x, y, z], axis=-1).reshape(-1, 3)
    values = ray_caster.root_sampler(vxg)((centres + 0.5) / size * 2.0 - 1.0)
    return main[6], values.reshape(size, size, size)


def look_at_origin():
    """voxmira render's view matrix, column-major."""
    return render_fixture.view_matrix().T.reshape(-1).tolist()


def balls(grey, floor):
    """Per ball: centroid (column, row) of its pixels brighter than the
    background level `floor`, and peak level."""
    size = grey.shape[0]
    rows, columns = np.mgrid[0:size, 0:size]
    found = {}
    for name, (centre, radius, _) in render_fixture.BALLS.items():
        column, row = render_fixture.projected(centre)
        reach = (radius / render_fixture.SIZE * 2.0 / render_fixture.EYE_Z /
                 math.tan(math.radians(render_fixture.FOV / 2.0)) * size / 2.0 + 6)
        lit = ((columns - column) ** 2 + (rows - row) ** 2 <= reach ** 2) & (grey > floor + 4)
        if lit.sum() < 20:
            return None, "ball %s not found near column %.1f row %.1f" % (name, column, row)
        weights = (grey - floor) * lit
        found[name] = ((weights * columns).sum() / weights.sum(), (weights * rows).sum() / weights.sum(),
                       grey[lit].max())
    return found, ""


def check_project(kind, vxg):
    """The conversion's sample type and the root block against the source
    (one 64^3 block holds the whole volume)."""
    sample_type, block = project_samples(vxg)
    if sample_type != KINDS[kind][3]:
        return "sample type %d, expected %d" % (sample_type, KINDS[kind][3])
    source = content(kind)
    if kind == "i32" and source.min() < 0:
        return "the int32 source has negative samples, which arrive shifted"
    expected = source.view(np.uint32) if kind == "i32" else source
    if not np.array_equal(block, expected.astype(float)):
        return "root block differs from the source"
    return ""


def window_of(block):
    """voxmira render's window in the samples' own units (the rule scales
    with them: its histogram spans min(0, smallest) .. largest)."""
    return tuple(float(v) for v in render_fixture.data_window(block))


def check_against_caster(folder, kind, vxg, picture):
    """The picture against ray_caster.py, which reads the project itself."""
    size = picture.shape[0]
    _, block = project_samples(vxg)
    case = {
        "size": size, "fov": render_fixture.FOV, "near": NEAR, "far": FAR, "depth": 1.0,
        "view": look_at_origin(), "window": window_of(block)[1], "windowBottom": window_of(block)[0],
        "mode": "mip", "volume": vxg,
        "tolerance": 2,
    }
    return render_fixture.caster_verdict(folder, kind, case, picture)


def check(folder, triples):
    from PIL import Image

    results = {}
    for kind, vxg, png in triples:
        problem = check_project(kind, vxg)
        if problem:
            return "%s: %s" % (kind, problem)
        picture = np.asarray(Image.open(png).convert("RGB"))
        grey = picture.astype(float).mean(axis=2)
        # The background's level: black where it is the smallest sample.
        floor = float(np.median(grey)) if kind in BACKGROUND else 0.0
        found, problem = balls(grey, floor)
        if found is None:
            return "%s: %s" % (kind, problem)
        if not found["A"][2] > found["B"][2]:
            return "%s: ball A (%.0f) is not brighter than B (%.0f)" % (kind, found["A"][2], found["B"][2])
        verdict = check_against_caster(folder, kind, vxg, picture)
        if verdict != "ok":
            return "%s against the caster: %s" % (kind, verdict)
        results[kind] = found
    if REFERENCE not in results:
        return "no %s picture to compare with" % REFERENCE
    reference = results[REFERENCE]
    for kind, found in results.items():
        for name in ("A", "B"):
            dx = found[name][0] - reference[name][0]
            dy = found[name][1] - reference[name][1]
            if math.hypot(dx, dy) > 1.0:
                return "%s: ball %s centred %.2f px from the %s picture's" % (kind, name, math.hypot(dx, dy),
                                                                             REFERENCE)
        ratio = found["B"][2] / found["A"][2]
        expected = reference["B"][2] / reference["A"][2]
        if kind in BACKGROUND:
            # The window runs from just below the haze up to the bright ball;
            # maximum intensity writes palette(v) * v, grey levels go as v^2.
            low, high = window_of(content(kind))
            expected = ((KINDS[kind][2] / 2 - low) / (high - low)) ** 2
        if abs(ratio - expected) > 0.02:
            return "%s: dim-to-bright ratio %.3f, the %s picture's %.3f" % (kind, ratio, REFERENCE, expected)
    return "ok"


def main():
    if sys.argv[1] == "write":
        print(write(sys.argv[2]))
    elif sys.argv[1] == "check":
        rest = sys.argv[3:]
        print(check(sys.argv[2], [tuple(rest[i:i + 3]) for i in range(0, len(rest), 3)]))


if __name__ == "__main__":
    main()
