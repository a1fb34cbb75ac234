#!/usr/bin/python3
"""numpy crops of a region of interest, as the project extractor reader is
described to cut them, and the project a conversion made of one read by the
independent volume parser (tests/projectfileio/scripts/volume_oracle.py).

  region_model.py crop CASE      compare the reader's block with the crop
  region_model.py project CASE   compare the converted project's volume

CASE is JSON: "volume" (volume.npy of combined_volume_model.py: frames, z,
y, x, channels), "voxel" (the project's voxel size), "min" and "max" (the
region's corners, physical units from the volume's centre), "channels" (the
included list or null), "position" and "size" of the block, "frame", and
"block" (the reader's raster, rows without padding) or "vxg" (the new
project's volume file). Prints "ok ..." or what differs and exits 1.

The size is ceil((max - min) / voxel size); the box starts at trunc(D / 2 +
min / voxel size) + position, D the padded extent in voxels (each axis of a
one-brick project rounded up to 4); voxels outside the image are 0; no
list, or every channel in its stored order, keeps the channels as stored;
any other list (every channel in another order too) takes the listed
channels in that order. Sums and quotients are float32.
"""
import json
import os
import sys

import numpy as np

SCRIPTS = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(SCRIPTS, "..", "..", "projectfileio", "scripts"))
import volume_oracle  # noqa: E402

f32 = np.float32


def padded_extent(shape_xyz):
    return np.array([(s + 3) // 4 * 4 for s in shape_xyz], dtype=np.int64)


def region_size(case):
    voxel = np.asarray(case["voxel"], dtype=f32)
    extent = np.asarray(case["max"], dtype=f32) - np.asarray(case["min"], dtype=f32)
    return [int(np.ceil(e)) for e in extent / voxel]


def crop(case, size):
    volume = np.load(case["volume"])
    frames, z, y, x, channels = volume.shape
    voxel = np.asarray(case["voxel"], dtype=f32)
    dims = padded_extent([x, y, z]).astype(f32) * voxel
    start = [int(v) for v in (dims / voxel / f32(2.0) + np.asarray(case["min"], dtype=f32) / voxel)]
    start = [s + p for s, p in zip(start, case["position"])]
    out = np.zeros((size[2], size[1], size[0], channels), dtype=volume.dtype)
    lo = [max(0, s) for s in start]
    hi = [min(n, s + e) for s, e, n in zip(start, size, (x, y, z))]
    if all(a < b for a, b in zip(lo, hi)):
        out[lo[2] - start[2]:hi[2] - start[2], lo[1] - start[1]:hi[1] - start[1], lo[0] - start[0]:hi[0] - start[0]] = \
            volume[case["frame"], lo[2]:hi[2], lo[1]:hi[1], lo[0]:hi[0]]
    listed = case.get("channels")
    if listed is not None and list(listed) != list(range(channels)):
        out = out[..., listed]
    return out


def compare(got, expected, what):
    if got.shape != expected.shape:
        print("%s: shape %s, model %s" % (what, got.shape, expected.shape))
        return 1
    wrong = np.argwhere(got != expected)
    if len(wrong):
        w = tuple(wrong[0])
        print("%s: %d of %d samples differ; first z %d y %d x %d channel %d: %d, model %d" %
              ((what, len(wrong), expected.size) + w + (int(got[w]), int(expected[w]))))
        return 1
    if np.count_nonzero(expected) == 0:
        print("%s: the crop is all zero: the case shows nothing" % what)
        return 1
    print("ok %d samples, %d nonzero" % (expected.size, np.count_nonzero(expected)))
    return 0


def check_crop(case):
    expected = crop(case, case["size"])
    data = np.fromfile(case["block"], dtype=np.dtype(expected.dtype).newbyteorder("<"))
    if data.size != expected.size:
        print("the block holds %d samples, the crop %d" % (data.size, expected.size))
        return 1
    return compare(data.reshape(expected.shape), expected, "block")


def check_project(case):
    size = region_size(case)
    expected = crop(dict(case, position=[0, 0, 0]), size)
    with open(case["vxg"], "rb") as handle:
        data = handle.read()
    parsed = volume_oracle.parse(data, packed=False)
    bx, by, bz, frames, levels, channels, data_type = parsed["main"]
    if levels != 0 or [bx, by, bz] != list(padded_extent(size)) or channels != expected.shape[-1]:
        print("project of %dx%dx%d blocks, %d levels, %d channels; the crop is %s" %
              (bx, by, bz, levels, channels, list(expected.shape)))
        return 1
    _, node, _, body = parsed["records"][parsed["offsets"][0]]
    raw, _ = volume_oracle.decode_volume_body(body)
    dtype = {0: "<u1", 1: "<u2", 2: "<u4"}[data_type]
    width = np.dtype(dtype).itemsize * channels
    row = (bx * width + 3) // 4 * 4
    rows = np.frombuffer(raw, dtype=np.uint8).reshape(bz, by, row)[:, :, :bx * width]
    block = np.ascontiguousarray(rows).view(dtype).reshape(bz, by, bx, channels)
    return compare(block[:size[2], :size[1], :size[0]].astype(expected.dtype), expected, "project")


def main():
    with open(sys.argv[2]) as f:
        case = json.load(f)
    if sys.argv[1] == "crop":
        return check_crop(case)
    if sys.argv[1] == "project":
        return check_project(case)
    sys.exit("region_model.py: no such command: %s" % sys.argv[1])


if __name__ == "__main__":
    sys.exit(main())
