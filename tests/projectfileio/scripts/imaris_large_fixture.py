"""A 512 x 512 x 256 UINT8 Imaris file with three levels (gzip data sets,
smooth values so that they compress), for the back end at its real
geometry limits (64 MiB, 256 MiB), and the XXH64 (python3-xxhash) of every
block of its octree as the model of the geometry choice gives it.

usage: imaris_large_fixture.py <folder>
"""
import json
import pathlib
import sys

import numpy as np
import xxhash

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "foundation" / "voxels" / "scripts"))
sys.path.insert(0, str(HERE))
import ims_writer  # noqa: E402
from imaris_backend_fixtures_model import geometry, paths  # noqa: E402

ROOT = pathlib.Path(sys.argv[1])
z, y, x = np.meshgrid(np.arange(256), np.arange(512), np.arange(512), indexing="ij")
volume = ((x // 3 + y // 5 + z // 2) % 251).astype(np.uint8)
path = ROOT / "large.ims"
ims_writer.write(path, [volume], levels=3, compression="gzip", chunks=(32, 128, 128))
block, k, height = geometry((512, 512, 256), 3, 1)
pyramid = ims_writer.pyramid(volume, 3)
blocks = []
for p, (bx, by, bz, depth) in enumerate(paths(k, height)):
    level = height - depth
    data = ims_writer.block(pyramid[level], (bx * block[0], by * block[1], bz * block[2]), block, level)
    blocks.append({"path": p, "xxh64": str(xxhash.xxh64(np.ascontiguousarray(data).tobytes()).intdigest())})
(ROOT / "manifest.json").write_text(json.dumps({"path": str(path), "folder": str(ROOT), "name": "large",
                                                "block": block, "k": k, "height": height, "blocks": blocks}))
