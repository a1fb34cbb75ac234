#!/usr/bin/python3
"""numpy model of the surface classification of the mask program
(docs/analysispasses.md, "Surface classification"): what one raster holds
after the classification, from the raster's bytes, the mask ids and the
uniforms.

  mesh_classification_model.py CASE.json RASTER MASK OUT
      CASE: {"size": [X, Y, Z], "type": "R8" ..., "channels": C,
      "bytes": bytes per channel of the samples (1, 2, 2 for half
      floats, 4 for floats and 32-bit integers), "half": bool, "integer": bool
      (4-byte samples are unsigned integers, read on the 0-to-1 scale of
      their range), "channel", "bpChn", "label": bool, "cullOnly":
      bool, "native": [lo, hi], "rangeMin", "rangeMax", "regionMin",
      "regionMax", "boxMin", "boxMax"}. RASTER: the raster's bytes with
      its rows padded to 4 bytes; MASK: uint16 ids, x fastest, packed, of
      the raster's size. OUT gets the expected bytes of the raster.
"""
import json
import sys

import numpy as np


def main(argv):
    case = json.load(open(argv[1]))
    x_size, y_size, z_size = case["size"]
    channels, sample_bytes = case["channels"], case["bytes"]
    row = x_size * channels * sample_bytes
    row_padded = (row + 3) // 4 * 4
    raw = np.fromfile(argv[2], dtype=np.uint8)
    assert raw.size == row_padded * y_size * z_size, (raw.size, row_padded, y_size, z_size)
    rows = raw.reshape(z_size, y_size, row_padded)
    packed = np.ascontiguousarray(rows[:, :, :row])
    if case["half"]:
        samples = packed.view("<f2").astype(np.float64)
    elif case.get("integer", False):
        samples = packed.view("<u4").astype(np.float64) / 4294967295.0
    elif sample_bytes == 4:
        samples = packed.view("<f4").astype(np.float64)
    elif sample_bytes == 2:
        samples = packed.view("<u2").astype(np.float64) / 65535.0
    else:
        samples = packed.astype(np.float64) / 255.0
    samples = samples.reshape(z_size, y_size, x_size, channels)
    mask = np.fromfile(argv[3], dtype="<u2").reshape(z_size, y_size, x_size).astype(np.int64)

    z, y, x = np.meshgrid(np.arange(z_size), np.arange(y_size), np.arange(x_size), indexing="ij")
    voxel = np.stack([x, y, z], axis=-1)
    extent = np.array([x_size, y_size, z_size], dtype=np.float64)
    box_min, box_max = np.array(case["boxMin"]), np.array(case["boxMax"])
    region_min, region_max = np.array(case["regionMin"]), np.array(case["regionMax"])
    normalised = box_min + (voxel + 0.5) / extent * (box_max - box_min)
    in_region = (normalised - region_min) / (region_max - region_min)
    inside = np.all((in_region >= -1e-6) & (in_region <= 1 + 1e-6), axis=-1)
    for axis in range(3):
        lo, hi = case["rangeMin"][axis], case["rangeMax"][axis]
        if lo != -1:
            inside &= voxel[..., axis] >= lo
        if hi != -1:
            inside &= voxel[..., axis] < hi
    channel = min(max(case["channel"], 0), 3)
    # A texture of fewer channels reads 0 for the missing ones.
    value = samples[..., channel] if channel < channels else np.zeros((z_size, y_size, x_size))
    low, high = case["native"]
    inside &= (value >= low) & (value <= high)
    if case["cullOnly"]:
        if case["bpChn"] == 1:
            label = np.round(value * 255.0).astype(np.int64) << 8
        else:
            label = np.round(value * 65535.0).astype(np.int64)
    else:
        label = mask
    label = np.where(inside, label, 0) & 0xFFFF

    if case["label"]:
        out = np.zeros((z_size, y_size, row_padded), dtype=np.uint8)
        out[:, :, :2 * x_size] = label.astype("<u2").view(np.uint8).reshape(z_size, y_size, 2 * x_size)
    else:
        out = rows.copy()
        bytes_per_voxel = channels * sample_bytes
        at = np.arange(x_size) * bytes_per_voxel + max(case["bpChn"], 1) * channel
        out[:, :, at] = np.where(label != 0, 255, 0).astype(np.uint8)
    out.tofile(argv[4])


if __name__ == "__main__":
    main(sys.argv)
