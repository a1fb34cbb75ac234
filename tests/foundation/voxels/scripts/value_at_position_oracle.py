"""Voxel values at positions of an octree project, from numpy.

Writes <out>/blocks.bin: every node's block (nodes 0 .. N-1, each z, y, x,
channel in C order, little endian) of a random volume, the finest level cut
into bricks and numbered by the child rule (child i of n is n*8 + i + 1, bit
0 upper x half, bit 1 upper y, bit 2 upper z); the coarser nodes get random
bytes of their own, so that a read of the wrong level shows. Prints one JSON
line per query: the position given, the channel, the value numpy reads from
the volume there (0 outside it) and the position left after the walk down
the tree (the shift to the volume's corner, then, level by level and axis by
axis, the upper half's extent subtracted).
"""
import json
import math
import sys

import numpy as np

out, dtype_name, channels, height, bx, by, bz, seed = sys.argv[1:9]
channels, height, seed = int(channels), int(height), int(seed)
k = int(sys.argv[9]) if len(sys.argv) > 9 else 8
axes = 3 if k == 8 else 2
block = np.array([int(bx), int(by), int(bz)])
dtype = {"UINT8": np.uint8, "UINT16": np.uint16, "UINT32": np.uint32, "FLOAT": np.float32,
         "HALF_FLOAT": np.float16}[dtype_name]
top = {"UINT8": 255, "UINT16": 65535, "UINT32": 2**31 - 1, "FLOAT": 0, "HALF_FLOAT": 0}[dtype_name]
floating = top == 0
rng = np.random.default_rng(seed)


def random_samples(shape):
    # Floating-point samples of both signs with fractions: the value read is
    # the sample truncated toward zero.
    if floating:
        return rng.uniform(-2000.0, 2000.0, size=shape).astype(dtype)
    return rng.integers(1, top, size=shape, dtype=np.int64).astype(dtype)


d = 2**height
dz = d if k == 8 else 1
nodes = (k ** (height + 1) - 1) // (k - 1)
shape_zyx = (dz * block[2], d * block[1], d * block[0], channels)
volume = random_samples(shape_zyx)

blocks = [random_samples((block[2], block[1], block[0], channels)) for _ in range(nodes)]


def node_of(cx, cy, cz):
    n = 0
    for level in range(height):
        shift = height - 1 - level
        i = ((cx >> shift) & 1) | (((cy >> shift) & 1) << 1)
        if k == 8:
            i |= ((cz >> shift) & 1) << 2
        n = n * k + i + 1
    return n


for cz in range(dz):
    for cy in range(d):
        for cx in range(d):
            blocks[node_of(cx, cy, cz)] = volume[cz * block[2]:(cz + 1) * block[2], cy * block[1]:(cy + 1) * block[1],
                                                 cx * block[0]:(cx + 1) * block[0], :]
with open(out + "/blocks.bin", "wb") as f:
    for b in blocks:
        f.write(np.ascontiguousarray(b).astype(np.dtype(dtype).newbyteorder("<")).tobytes())

extent = np.array([d, d, dz]) * block
half = extent * 0.5
queries = []
for _ in range(150):
    queries.append(rng.uniform(-half - 1.5, half + 1.5).astype(np.float32))
# Brick borders: the last voxel of a brick and the first of the next.
for c in range(1, d):
    for eps in (-0.25, 0.0, 0.25):
        p = np.array([c * block[0] + eps, c * block[1] + eps, min(c, dz - 1) * block[2] + eps]) - half
        queries.append(p.astype(np.float32))
# The corners and just beyond the far and near sides.
queries.append((-half).astype(np.float32))
queries.append((half - 0.5).astype(np.float32))
for axis in range(3):
    for beyond in (half[axis], half[axis] + 7.0, -half[axis] - 0.5):
        p = np.zeros(3, dtype=np.float32)
        p[axis] = beyond
        queries.append(p)

for q in queries:
    channel = int(rng.integers(0, channels))
    p = q.astype(np.float32) + extent.astype(np.float32) * np.float32(0.5)
    v = np.floor(p.astype(np.float64)).astype(np.int64)
    inside = all(0 <= v[a] < extent[a] for a in range(3))
    value = int(math.trunc(float(volume[v[2], v[1], v[0], channel]))) if inside else 0
    # The walk down the tree, on float32 as the caller's position is.
    c = [math.floor(float(p[a])) // int(block[a]) for a in range(3)]
    n = [d, d, dz]
    for level in range(height - 1, -1, -1):
        for a in range(axes):
            if c[a] >= n[a] // 2:
                c[a] -= n[a] // 2
                p[a] = np.float32(p[a] - np.float32(n[a] * int(block[a]) // 2))
            n[a] //= 2
    print(json.dumps({"position": [float(x) for x in q], "channel": channel, "value": value,
                      "after": [float(x) for x in p]}))
