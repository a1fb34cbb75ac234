#!/usr/bin/python3
"""The end-to-end surface creation fixture and its oracle.

  mesh_creation_model.py write VXK RAW EDGE [LEVELS]
      three ellipsoids labelled 3, 7 and 12 in an EDGE^3 volume: RAW gets
      the 8-bit samples (200 inside an ellipsoid, 0 elsewhere, x fastest)
      and VXK the mask file, written by the mask file oracle, of an octree
      of LEVELS (0 or 1) below the root: one brick holding the labels, or
      the root (every other voxel) and its eight children of EDGE / 2.
  mesh_creation_model.py surface EDGE LABEL VX VY VZ SMOOTH
      scikit-image's marching cubes of (labels == LABEL; any label for a
      negative LABEL) padded by one zero
      voxel on the upper faces (as the rasters are padded), at level 0.5,
      plus 0.5, times the voxel size, after SMOOTH passes of the mean of
      each vertex and its neighbours; prints {"vertices": [[x, y, z]...]
      sorted, "triangles": T, "area": A, "volume": V}.
  mesh_creation_model.py smooth VERTICES TRIANGLES PASSES
      VERTICES: float64 N x 3, TRIANGLES: int64 T x 3 (raw, little-endian);
      prints the vertices after PASSES of the mean of each vertex and its
      neighbours through the triangles, in their order.
"""
import json
import os
import struct
import sys

import numpy as np
from skimage import measure

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "..", "foundation", "voxels", "scripts"))
import vxk_oracle  # noqa: E402

IDS = (3, 7, 12)


def labels(edge):
    """[x][y][z] labels of the three ellipsoids."""
    x, y, z = np.meshgrid(np.arange(edge), np.arange(edge), np.arange(edge), indexing="ij")
    out = np.zeros((edge, edge, edge), dtype=np.uint16)
    e = edge / 32.0
    shapes = [((9, 10, 11), (5, 4, 6)), ((22, 10, 16), (6, 5, 4)), ((15, 22, 18), (7, 5, 5))]
    for mask_id, (centre, radii) in zip(IDS, shapes):
        c = np.array(centre) * e
        r = np.array(radii) * e
        inside = ((x - c[0]) / r[0]) ** 2 + ((y - c[1]) / r[1]) ** 2 + ((z - c[2]) / r[2]) ** 2 <= 1.0
        out[inside] = mask_id
    return out


def write(vxk, raw, edge, levels):
    lab = labels(edge)
    samples = np.where(lab > 0, 200, 0).astype(np.uint8)
    # x fastest on disk: [z][y][x]
    samples.transpose(2, 1, 0).tofile(raw)
    block = edge >> levels
    g = vxk_oracle.geometry([block, block, block, 1, levels, 8])

    def node_labels(node):
        if node == 0:
            step = 1 << levels
            return lab[::step, ::step, ::step]
        c = node - 1
        x0, y0, z0 = (c & 1) * block, ((c >> 1) & 1) * block, ((c >> 2) & 1) * block
        return lab[x0:x0 + block, y0:y0 + block, z0:z0 + block]

    def body(g, frame, node):
        mx, my, mz = g["mask"]
        part = node_labels(node)
        out = bytearray()
        for zz in range(mz):
            for yy in range(my):
                row = [int(part[xx, yy, zz]) if xx < block and yy < block and zz < block else 0 for xx in range(mx)]
                packed = struct.pack("<%dH" % mx, *row)
                out += packed + b"\0" * (g["row"] - len(packed))
        return bytes(out)

    vxk_oracle.body_bytes = body
    nodes = 1 if levels == 0 else 9
    vxk_oracle.write(vxk, g, ["0:%d" % n for n in range(nodes)], True, None)


def smooth(verts, faces, passes):
    if passes == 0:
        return verts
    n = len(verts)
    neighbours = [set() for _ in range(n)]
    for a, b, c in faces:
        neighbours[a].update((b, c))
        neighbours[b].update((a, c))
        neighbours[c].update((a, b))
    for _ in range(passes):
        nxt = np.empty_like(verts)
        for i in range(n):
            idx = [i] + sorted(neighbours[i])
            nxt[i] = verts[idx].mean(axis=0)
        verts = nxt
    return verts


def surface(edge, label, voxel, passes):
    lab = labels(edge)
    chosen = lab > 0 if label < 0 else lab == label
    inside = np.pad(chosen.astype(np.float32), ((0, 1), (0, 1), (0, 1)))
    verts, faces, _, _ = measure.marching_cubes(inside, 0.5, method="lorensen", allow_degenerate=True)
    verts = verts.astype(np.float64) + 0.5
    verts = smooth(verts, faces, passes) * np.array(voxel)
    tri = verts[faces]
    cross = np.cross(tri[:, 1] - tri[:, 0], tri[:, 2] - tri[:, 0])
    area = 0.5 * np.linalg.norm(cross, axis=1).sum()
    volume = abs(np.einsum("ij,ij->i", tri[:, 0], np.cross(tri[:, 1], tri[:, 2])).sum()) / 6.0
    order = np.lexsort((verts[:, 2], verts[:, 1], verts[:, 0]))
    return {"vertices": np.round(verts[order], 5).tolist(), "triangles": int(len(faces)), "area": float(area),
            "volume": float(volume)}


def main(argv):
    if argv[1] == "write":
        write(argv[2], argv[3], int(argv[4]), int(argv[5]) if len(argv) > 5 else 0)
    elif argv[1] == "smooth":
        verts = np.fromfile(argv[2], dtype="<f8").reshape(-1, 3)
        faces = np.fromfile(argv[3], dtype="<i8").reshape(-1, 3)
        print(json.dumps(smooth(verts, faces, int(argv[4])).tolist()))
    elif argv[1] == "surface":
        edge, label = int(argv[2]), int(argv[3])
        voxel = [float(v) for v in argv[4:7]]
        print(json.dumps(surface(edge, label, voxel, int(argv[7]))))
    else:
        sys.exit("unknown command " + argv[1])


if __name__ == "__main__":
    main(sys.argv)
