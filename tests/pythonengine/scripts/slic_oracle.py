#!/usr/bin/python3
"""Checks supervoxel labels against scikit-image's own SLIC run by Debian's
python3 on the same voxels.

  slic_oracle.py REQUEST.json
      REQUEST: {"image": raw file, z-y-x-channel order without padding,
      "dtype": "uint8" | "uint16" | "uint32", "shape": [z, y, x, channels],
      "mask": raw uint8 [z, y, x] (or "threshold": [lower, upper], the mask
      then numpy's voxels strictly between them in any channel), "labels": raw uint16 file of the engine's
      result, "labels_shape": [z, y, x], "segments": n, "compactness": c}
      prints JSON: "shape_ok", "mismatches" (voxels whose label differs
      from skimage's), "outside" (labelled voxels outside the mask),
      "unlabelled" (mask voxels without a label), "padding" (non-zero
      voxels past the image), "split" (labels that are not one
      6-connected region), "count" (distinct labels) and "asked".
"""
import json
import sys

import numpy as np
from scipy import ndimage
from skimage.segmentation import slic


def main(path):
    request = json.load(open(path))
    shape = request["shape"]
    image = np.fromfile(request["image"], dtype=request["dtype"]).reshape(shape)
    if "threshold" in request:
        lower, upper = request["threshold"]
        mask = np.any((image > lower) & (image < upper), axis=-1)
    else:
        mask = np.fromfile(request["mask"], dtype=np.uint8).reshape(shape[:3]) != 0
    got_shape = request["labels_shape"]
    got = np.fromfile(request["labels"], dtype=np.uint16).reshape(got_shape)
    scale = float(np.iinfo(image.dtype).max)
    data = image.astype(np.float64) / scale
    axis = -1
    if shape[3] == 1:
        data, axis = data[..., 0], None
    want = slic(data, n_segments=request["segments"], compactness=request["compactness"], mask=mask,
                start_label=1, channel_axis=axis)
    z, y, x = shape[:3]
    inner = got[:z, :y, :x].astype(np.int64)
    padding = int(np.count_nonzero(got)) - int(np.count_nonzero(inner))
    split = []
    for label in np.unique(inner[inner != 0]):
        _, parts = ndimage.label(inner == label)
        if parts != 1:
            split.append(int(label))
    print(json.dumps({
        "shape_ok": got_shape == [-(-z // 4) * 4, -(-y // 4) * 4, -(-x // 4) * 4],
        "mismatches": int(np.count_nonzero(inner != want)),
        "outside": int(np.count_nonzero(inner[~mask])),
        "unlabelled": int(np.count_nonzero(inner[mask] == 0)),
        "padding": padding,
        "split": split,
        "count": int(len(np.unique(inner[inner != 0]))),
        "seeds": int(np.count_nonzero(mask)),
        "asked": request["segments"],
    }))


if __name__ == "__main__":
    main(sys.argv[1])
