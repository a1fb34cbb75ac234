"""A model of the Imaris back end's octree geometry, written from its rules
(Python integers: no overflow); see imaris_backend_fixtures.py."""

MIB = 1 << 20


def geometry(size, levels, b, block_bytes=64 * MIB, quad_bytes=256 * MIB):
    coarse = list(size)
    for _ in range(1, levels):
        coarse = [c // 2 for c in coarse]
    coarse = [max(1, c) for c in coarse]
    block = list(coarse)
    k = 8
    if b * coarse[0] * coarse[1] * size[2] < quad_bytes and coarse[0] * coarse[1] > size[2] * size[2]:
        k = 4
        block[2] = size[2]
    left = levels
    while left > 1 and b * block[0] * block[1] * block[2] * k < block_bytes:
        block[0] *= 2
        block[1] *= 2
        if k == 8:
            block[2] *= 2
        left -= 1
    return block, k, left - 1


def paths(k, height):
    per_frame = (k ** (height + 1) - 1) // (k - 1)
    table = {0: (0, 0, 0, 0)}
    for p in range(per_frame):
        if k * p + 1 >= per_frame:
            break
        x, y, z, d = table[p]
        for i in range(k):
            table[k * p + i + 1] = (2 * x + (i & 1), 2 * y + (i >> 1 & 1), 2 * z + (i >> 2 & 1), d + 1)
    return [table[p] for p in range(per_frame)]
