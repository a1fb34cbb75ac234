#!/usr/bin/python3
"""Writes the mask scene of the volume picture tests: a .vxk mask file for
a 128^3 project of 32^3 bricks (height 2, one frame) in which every node's
record labels its voxels by where their centres lie: a ball of label 3 and
a box of label 7, 0 elsewhere; and a 256 x 256 RGBA8 label colour table.
The file layout comes from vxk_oracle.py, which also parses it back.

usage: mask_scene.py VXK COLOURS
"""
import struct
import sys

import numpy as np

import vxk_oracle

BALL_CENTRE = np.array([-0.35, 0.1, 0.0])
BALL_RADIUS = 0.45
BOX = (np.array([0.15, -0.6, -0.45]), np.array([0.7, 0.25, 0.45]))


def node_box(node):
    """The box of an octree node of a height-2 tree over -1..1."""
    path = []
    while node != 0:
        path.append((node - 1) % 8)
        node = (node - 1) // 8
    low, size = np.array([-1.0, -1.0, -1.0]), 2.0
    for octant in reversed(path):
        size /= 2.0
        low = low + size * np.array([octant & 1, (octant >> 1) & 1, (octant >> 2) & 1])
    return low, size


def labels(node):
    low, size = node_box(node)
    i = (np.arange(32) + 0.5) / 32.0 * size
    z, y, x = np.meshgrid(low[2] + i, low[1] + i, low[0] + i, indexing="ij")
    out = np.zeros((32, 32, 32), dtype=np.uint16)
    ball = (x - BALL_CENTRE[0]) ** 2 + (y - BALL_CENTRE[1]) ** 2 + (z - BALL_CENTRE[2]) ** 2 <= BALL_RADIUS ** 2
    box = ((x >= BOX[0][0]) & (x <= BOX[1][0]) & (y >= BOX[0][1]) & (y <= BOX[1][1]) & (z >= BOX[0][2]) &
           (z <= BOX[1][2]))
    out[ball] = 3
    out[box] = 7
    return out


def body_bytes(g, frame, node):
    rows = labels(node)
    out = bytearray()
    for z in range(32):
        for y in range(32):
            row = rows[z, y].astype("<u2").tobytes()
            out += row + b"\0" * (g["row"] - len(row))
    return bytes(out)


def main():
    vxk, colours = sys.argv[1:3]
    g = vxk_oracle.geometry([32, 32, 32, 1, 2, 8])
    vxk_oracle.body_bytes = body_bytes
    vxk_oracle.write(vxk, g, ["0:%d" % n for n in range(73)], True, None)
    table = np.zeros((256 * 256, 4), dtype=np.uint8)
    table[3] = (255, 40, 20, 200)
    table[7] = (30, 90, 255, 255)
    table.tofile(colours)
    print("ok")


if __name__ == "__main__":
    main()
