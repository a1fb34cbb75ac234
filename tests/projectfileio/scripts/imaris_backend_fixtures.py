"""Imaris files for the Imaris back end, written with h5py by the reader
tests' writer, and what the back end must give for them.

usage: imaris_backend_fixtures.py <folder>

The octree geometry comes from a model of the back end's choice written
from its rules (Python integers: no overflow):
  coarse = size halved (truncating) levels - 1 times, at least 1 per axis;
  block = coarse, k = 8; k = 4 and block z = size z when
  b * coarse x * coarse y * size z < quadtree bytes and coarse x * coarse y >
  size z squared; then while more than one level is left and
  b * block voxels * k < block bytes: double x and y (and z when k = 8) and
  give up one level. height = levels left - 1.
Path p's children are k*p + 1 .. k*p + k; child i adds (i & 1, i >> 1 & 1,
i >> 2 & 1) to the doubled coordinates; a block of depth d is read at level
height - d at coordinates * block size.
manifest.json: "geometry" (a table of cases and answers) and "files" with
their limits, geometry and, per frame and path, the expected block bytes.
"""
import json
import pathlib
import sys

import numpy as np

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "foundation" / "voxels" / "scripts"))
import ims_writer  # noqa: E402
from imaris_backend_fixtures_model import MIB, geometry, paths  # noqa: E402

ROOT = pathlib.Path(sys.argv[1])
RNG = np.random.default_rng(118)


MANIFEST = {"geometry": [], "files": {}}

GEOMETRY_CASES = [
    # The three worked examples.
    ((1000, 1000, 40), 1, 1, None, None),
    ((2048, 2048, 2048), 5, 2, None, None),
    ((1000, 1000, 1000), 5, 1, None, None),
    # 4,096 x 4,096 x 256 x 2 bytes passes 2^31 in its products.
    ((4096, 4096, 256), 1, 2, None, None),
    ((4096, 4096, 256), 6, 2, None, None),
    ((30000, 30000, 4000), 8, 2, None, None),
    # Small images run out of levels: height 0, never below.
    ((256, 256, 64), 1, 1, None, None),
    ((64, 64, 64), 3, 4, None, None),
    # Shallow wide stacks: quadtrees.
    ((8192, 8192, 30), 6, 1, None, None),
    ((2000, 1500, 12), 4, 2, None, None),
    ((512, 512, 256), 3, 1, None, None),
    # More halvings than an axis has voxels.
    ((4000, 4000, 3), 8, 1, None, None),
    # Small limits, as the file tests use.
    ((40, 36, 20), 3, 2, 4096, 256),
    ((64, 60, 6), 2, 1, 4096, 1 << 20),
]
for size, levels, b, block_bytes, quad_bytes in GEOMETRY_CASES:
    kw = {}
    if block_bytes is not None:
        kw = {"block_bytes": block_bytes, "quad_bytes": quad_bytes}
    block, k, height = geometry(size, levels, b, **kw)
    MANIFEST["geometry"].append({"size": list(size), "levels": levels, "bytes": b,
                                 "blockBytes": block_bytes or 64 * MIB, "quadtreeBytes": quad_bytes or 256 * MIB,
                                 "block": block, "k": k, "height": height})


def write_file(name, dtype, shape, levels, frames, block_bytes, quad_bytes, channels=1):
    z, y, x = shape
    volumes = [[(RNG.integers(0, np.iinfo(dtype).max, size=shape, endpoint=True, dtype=dtype))
                for _ in range(frames)] for _ in range(channels)]
    path = ROOT / f"{name}.ims"
    ims_writer.write(path, volumes, levels=levels, frames=frames, ext_min=(0.0, 0.0, 0.0),
                     ext_max=(0.5 * x, 0.5 * y, 2.0 * z), unit="um")
    b = np.dtype(dtype).itemsize * channels
    block, k, height = geometry((x, y, z), levels, b, block_bytes, quad_bytes)
    table = paths(k, height)
    expected = []
    for t in range(frames):
        pyramids = [ims_writer.pyramid(volumes[c][t], levels) for c in range(channels)]
        for p, (bx, by, bz, depth) in enumerate(table):
            level = height - depth
            pos = (bx * block[0], by * block[1], bz * block[2])
            parts = [ims_writer.block(pyramids[c][level], pos, block, level) for c in range(channels)]
            data = parts[0] if channels == 1 else np.stack(parts, axis=-1)
            out = ROOT / f"{name}.t{t}.p{p}.bin"
            out.write_bytes(np.ascontiguousarray(data).tobytes())
            expected.append({"frame": t, "path": p, "expected": str(out), "level": level, "pos": list(pos)})
    MANIFEST["files"][name] = {"path": str(path), "folder": str(ROOT), "name": name, "blockBytes": block_bytes,
                               "quadtreeBytes": quad_bytes, "block": block, "k": k, "height": height,
                               "frames": frames, "size": [x, y, z], "voxel": [0.5, 0.5, 2.0], "blocks": expected}


# Height 1 and 2 octrees and a quadtree, from small files.
write_file("oct1", np.uint16, (20, 36, 40), 3, 2, 4096, 256)
write_file("oct2", np.uint8, (33, 40, 48), 4, 1, 2048, 64)
write_file("quad", np.uint8, (6, 60, 64), 2, 1, 4096, 1 << 20)
write_file("twochannels", np.uint8, (10, 20, 24), 2, 1, 4096, 64, channels=2)

# Spot sets and a filament set, for the imports of opening.
SPOTS = {0: [[1.5, 2.0, 3.0, 0.5], [4.0, 5.0, 6.0, 1.0]], 1: [[7.0, 8.0, 9.0, 2.0]]}
VERTICES = [[1.0, 1.0, 1.0, 0.5, 0.0], [2.0, 3.0, 4.0, 0.25, 0.0]]
ims_writer.write(ROOT / "scene.ims", [RNG.integers(0, 255, size=(6, 60, 64), dtype=np.uint8)], levels=2,
                 ext_max=(32.0, 30.0, 12.0), points=SPOTS, filaments={0: (VERTICES, [[0, 1]])})
MANIFEST["files"]["scene"] = {"path": str(ROOT / "scene.ims"), "counts": [[r[:3] for r in SPOTS[n]] for n in (0, 1)],
                              "vertices": VERTICES, "segments": [[0, 1]]}

# A block of (250, 250, 40) voxels, whose mask blocks are (252, 252, 40).
ims_writer.write(ROOT / "mask250.ims", [np.zeros((40, 250, 250), np.uint8)], compression="gzip")
MANIFEST["files"]["mask250"] = {"path": str(ROOT / "mask250.ims"), "folder": str(ROOT), "name": "mask250",
                                "blockBytes": 4096, "quadtreeBytes": 0}

(ROOT / "manifest.json").write_text(json.dumps(MANIFEST, indent=1))
