"""Writes MouseLight block trees from their layout, independent of the
engine, and what their blocks hold.

usage: mouselight_tree.py <folder>

A tree is a folder D with a JSON description and one block file per octree
node: the root at D/<block_filename>, path p > 0 in the folder of its
digits (repeat d = (p - 1) % 8 + 1, p = (p - 1) // 8; digits from the last
found to the first, each followed by "/"). Block files are the raster file
format: int32 type, x, y, z, uint32 byte length L (rows padded to four
bytes), int32 stored size S, then L raw bytes (S <= 0) or S bytes of one LZ4
block (python3-lz4) that decompresses to L bytes.
manifest.json: per tree its description path and every block's expected
bytes (rows unpadded, as numpy holds them).
"""
import json
import pathlib
import struct
import sys

import lz4.block
import numpy as np

RNG = np.random.default_rng(119)
TYPES = {np.dtype(np.uint8): 0, np.dtype(np.uint16): 1}


def folder_of(path):
    digits = []
    while path > 0:
        digits.append((path - 1) % 8 + 1)
        path = (path - 1) // 8
    return "".join(f"{d}/" for d in reversed(digits))


def raster_file(data, compress):
    z, y, x = data.shape
    row = (x * data.itemsize + 3) // 4 * 4
    padded = np.zeros((z, y, row), np.uint8)
    padded[:, :, :x * data.itemsize] = data.view(np.uint8).reshape(z, y, x * data.itemsize)
    raw = padded.tobytes()
    head = struct.pack("<iiiiI", TYPES[data.dtype], x, y, z, len(raw))
    if compress:
        body = lz4.block.compress(raw, store_size=False)
        return head + struct.pack("<i", len(body)) + body
    return head + struct.pack("<i", 0) + raw


def tree(root, name, levels, block, dtype, description, missing=(), compress=False, odd=None, only_root=False):
    folder = root / name
    folder.mkdir(parents=True, exist_ok=True)
    per_level = (8 ** (levels + 1) - 1) // 7
    blocks = []
    for p in range(1 if only_root else per_level):
        if p in missing:
            continue
        data = RNG.integers(0, np.iinfo(dtype).max, size=(block[2], block[1], block[0]), endpoint=True, dtype=dtype)
        if odd and p in odd:
            data = odd[p]
        target = folder / folder_of(p) / description.get("block_filename", "block.raw")
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(raster_file(data, compress and p % 2 == 1))
        expected = folder / f"expected.{p}.bin"
        expected.write_bytes(data.tobytes())
        blocks.append({"path": p, "expected": str(expected), "file": str(target)})
    desc = folder / f"{name}.json"
    desc.write_text(json.dumps(description))
    MANIFEST["trees"][name] = {"description": str(desc), "folder": str(folder), "blocks": blocks,
                               "missing": list(missing), "odd": sorted(odd or {})}


MANIFEST = {"trees": {}}


if __name__ == "__main__":
    ROOT = pathlib.Path(sys.argv[1])
    MANIFEST.update({"folders": {str(p): folder_of(p) for p in (0, 1, 8, 9, 17, 72, 73, 585)}})

    tree(ROOT, "brain", 2, (12, 10, 6), np.uint16,
         {"voxelsize_used_um": [0.5, 0.25, 2.0], "origin_um": [100, 200, 300], "swc_offset_um": [10, 20, 30],
          "levels": 2, "block_filename": "block.raw"},
         missing=(5, 40), compress=True,
         odd={7: np.zeros((6, 10, 11), np.uint16), 9: np.zeros((6, 10, 12), np.uint8)})
    # The translation example: levels 3, block (256, 256, 64), root only.
    tree(ROOT, "example", 3, (256, 256, 64), np.uint8,
         {"voxelsize_used_um": [0.5, 0.5, 1], "origin_um": [100, 200, 300], "swc_offset_um": [10, 20, 30],
          "levels": 3, "block_filename": "b.raw"}, compress=True, only_root=True,
         odd={0: np.zeros((64, 256, 256), np.uint8)})
    tree(ROOT, "small", 1, (8, 4, 4), np.uint8, {"levels": 1, "block_filename": "default.0.tif"})

    (ROOT / "manifest.json").write_text(json.dumps(MANIFEST, indent=1))
