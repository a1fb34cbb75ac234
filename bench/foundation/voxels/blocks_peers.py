#!/usr/bin/python3
"""The Python side of blocks_bench: writes the bench's mask file, and times
the peers the engine is compared with on the same data.

  blocks_peers.py vxk LABELS.raw N BLOCK OUT.vxk     mask file, no timing
  blocks_peers.py stats IMAGE.raw LABELS.raw N       per-label counts, sums,
      means and variances with scipy.ndimage; prints the seconds
  blocks_peers.py tiff IMAGE.raw N FOLDER            one tifffile.imwrite per
      z plane; prints the seconds
"""
import os
import struct
import sys
import time

import numpy as np


def write_vxk(labels_path, n, block, out):
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests",
                                    "foundation", "voxels", "scripts"))
    import vxk_oracle
    vol = np.fromfile(labels_path, dtype="<u2").reshape(n, n, n)
    levels = 0
    while block << levels < n:
        levels += 1
    g = vxk_oracle.geometry([block, block, block, 1, levels, 8])
    data = bytearray(struct.pack("<9i", vxk_oracle.MAGIC, vxk_oracle.VERSION, *g["mask"], 1, levels, 1, 1))
    entries = [0] * g["capacity"]
    first = (8 ** levels - 1) // 7
    for code in range(8 ** levels):
        o = [0, 0, 0]
        for d in range(levels):
            digit = (code >> (3 * (levels - 1 - d))) & 7
            for a in range(3):
                if digit & (1 << a):
                    o[a] += block << (levels - 1 - d)
        body = np.ascontiguousarray(vol[o[2]:o[2] + block, o[1]:o[1] + block, o[0]:o[0] + block]).tobytes()
        for node in ([0] if code == 0 else []) + [first + code]:
            if node == 0 and levels > 0:
                body0 = np.ascontiguousarray(vol[::1 << levels, ::1 << levels, ::1 << levels]).tobytes()
            else:
                body0 = body
            at = len(data)
            data += struct.pack("<Iiiii", vxk_oracle.START, len(body0), 0, node, 2) + body0 + struct.pack("<I", vxk_oracle.END)
            entries[node] = at
    offset = len(data)
    data += vxk_oracle.table_bytes(g["capacity"], g["perFrame"], entries, offset)
    with open(out, "wb") as f:
        f.write(data)


def stats(image_path, labels_path, n):
    image = np.fromfile(image_path, dtype="<u2").reshape(n, n, n)
    labels = np.fromfile(labels_path, dtype="<u2").reshape(n, n, n)
    from scipy import ndimage
    start = time.perf_counter()
    index = np.unique(labels)
    counts = ndimage.sum_labels(np.ones_like(labels, dtype=np.float64), labels, index)
    sums = ndimage.sum_labels(image, labels, index)
    means = ndimage.mean(image, labels, index)
    variances = ndimage.variance(image, labels, index) * counts / np.maximum(counts - 1, 1)
    elapsed = time.perf_counter() - start
    assert len(means) == len(variances) == len(sums)
    print("%.6f" % elapsed)


def tiff(image_path, n, folder):
    import tifffile
    image = np.fromfile(image_path, dtype="<u2").reshape(n, n, n)
    os.makedirs(folder, exist_ok=True)
    start = time.perf_counter()
    for z in range(n):
        tifffile.imwrite(os.path.join(folder, "plane_%05d.tiff" % z), image[z])
    print("%.6f" % (time.perf_counter() - start))


if __name__ == "__main__":
    mode = sys.argv[1]
    if mode == "vxk":
        write_vxk(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5])
    elif mode == "stats":
        stats(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    else:
        tiff(sys.argv[2], int(sys.argv[3]), sys.argv[4])
