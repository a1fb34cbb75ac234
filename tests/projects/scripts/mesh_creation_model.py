#!/usr/bin/python3
"""The end-to-end surface creation fixture and its oracle.

  mesh_creation_model.py write VXK RAW EDGE [LEVELS]
      three ellipsoids labelled 3, 7 and 12 in an EDGE^3 volume: RAW gets
      the 8-bit samples (200 inside an ellipsoid, 0 elsewhere, x fastest)
      and VXK the mask file, written by the mask file oracle, of an octree
      of LEVELS (0 or 1) below the root: one brick holding the labels, or
      the root (every other voxel) and its eight children of EDGE / 2.
  mesh_creation_model.py surface EDGE LABEL VX VY VZ SMOOTH [COARSE [GATE]]
      scikit-image's marching cubes of (labels == LABEL; any label for a
      negative LABEL) padded by one zero
      voxel on the upper faces (as the rasters are padded), at level 0.5,
      plus 0.5, times the voxel size, after SMOOTH passes of the mean of
      each vertex and its neighbours; prints {"vertices": [[x, y, z]...]
      sorted, "triangles": T, "area": A, "volume": V}. With COARSE f the
      labels are those of every f-th voxel, each repeated f times on every
      axis (a mask held at a coarser level than the voxels); GATE 1 keeps
      only the voxels of non-zero samples (when a sample of 0 is not shown).
  mesh_creation_model.py rootmask OUT EDGE LEVELS MASK_EDGE
      the root block's labels (every 2^LEVELS-th voxel) as uint16, x
      fastest, in a MASK_EDGE^3 brick padded with 0.
  mesh_creation_model.py stored DIR NAME EDGE LABEL VX VY VZ R G B
      the closed project under DIR keeps the surface NAME as the surface
      command gives it: its store (the "<N>.vxm" archive, read with
      LevelDB's Python binding) holds "meshMeta::NAME" (vertex and
      triangle counts) and "meshColors::NAME" (R, G, B as float32), and its
      record (the file NAME of a meshes folder, or of the meshes archive)
      decodes to the model's positions and triangle count. Exit status 0
      when everything matches; the differences are printed.
  mesh_creation_model.py picture VOLUME.png SURFACES.png EDGE
      `voxmira render` of the project alone and with its surfaces of the
      three labels saved (voxel size 1), by the command's default camera
      (tests/tools/scripts/mesh_render.py's model of it); the pixels the
      surfaces change must be the silhouette of the surface command's
      meshes rasterised at pixel centres (surface_pictures.py): IoU at
      least 0.99 and no differing pixel farther than one pixel from a model
      edge. Prints "ok ..." or why not.
  mesh_creation_model.py smooth VERTICES TRIANGLES PASSES
      VERTICES: float64 N x 3, TRIANGLES: int64 T x 3 (raw, little-endian);
      prints the vertices after PASSES of the mean of each vertex and its
      neighbours through the triangles, in their order.
"""
import glob
import json
import os
import struct
import sys
import zipfile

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
    nodes = sum(8 ** level for level in range(levels + 1))

    def node_labels(node):
        # Breadth first: the octal digits of a node's index within its
        # level are the children (x + 2 y + 4 z) on its way from the root.
        level, first = 0, 0
        while node >= first + 8 ** level:
            first += 8 ** level
            level += 1
        j = node - first
        origin = [0, 0, 0]
        for depth in range(1, level + 1):
            c = (j >> (3 * (level - depth))) & 7
            for axis in range(3):
                origin[axis] += ((c >> axis) & 1) * (edge >> depth)
        span = edge >> level
        step = 1 << (levels - level)
        x0, y0, z0 = origin
        return lab[x0:x0 + span:step, y0:y0 + span:step, z0:z0 + span:step]

    def body(g, frame, node):
        mx, my, mz = g["mask"]
        brick = np.zeros((mz, my, g["row"] // 2), dtype="<u2")
        brick[:block, :block, :block] = node_labels(node).transpose(2, 1, 0)
        return brick.tobytes()

    vxk_oracle.body_bytes = body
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


def marched(edge, label):
    """scikit-image's mesh of one label in voxel units, as the surfaces hold it."""
    inside = np.pad((labels(edge) == label).astype(np.float32), ((0, 1), (0, 1), (0, 1)))
    verts, faces, _, _ = measure.marching_cubes(inside, 0.5, method="lorensen", allow_degenerate=True)
    return verts.astype(np.float64) + 0.5, faces


def surface(edge, label, voxel, passes, coarse=1, gate=False):
    fine = labels(edge)
    lab = fine
    if coarse > 1:
        lab = fine[::coarse, ::coarse, ::coarse]
        for axis in range(3):
            lab = np.repeat(lab, coarse, axis=axis)
        lab = lab[:edge, :edge, :edge]
    chosen = lab > 0 if label < 0 else lab == label
    if gate:
        chosen &= fine > 0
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


def stored(folder, name, edge, label, voxel, colour):
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                    "projectfileio", "scripts"))
    from mesh_records_oracle import decode  # noqa: E402
    from store_records_oracle import load  # noqa: E402

    problems = []
    model = surface(edge, label, voxel, 0)
    archives = glob.glob(os.path.join(folder, "**", "*.vxm"), recursive=True)
    if len(archives) != 1:
        return ["%d store archives under %s" % (len(archives), folder)]
    records = load(archives[0])

    def value(family):
        found = [v for k, v in records.items() if k.endswith(("::%s::%s" % (family, name)).encode())]
        if len(found) != 1:
            problems.append("%d records %s::%s" % (len(found), family, name))
            return None
        return found[0]

    meta = value("meshMeta")
    if meta is not None and struct.unpack("<2i", meta) != (len(model["vertices"]), model["triangles"]):
        problems.append("meshMeta %s, the model %d vertices, %d triangles" %
                        (struct.unpack("<2i", meta), len(model["vertices"]), model["triangles"]))
    rgb = value("meshColors")
    if rgb is not None and struct.unpack("<3f", rgb) != tuple(float(c) for c in colour):
        problems.append("meshColors %s, want %s" % (struct.unpack("<3f", rgb), colour))

    data = None
    files = [f for f in glob.glob(os.path.join(folder, "**", name), recursive=True) if os.path.isfile(f)]
    if files:
        data = open(files[0], "rb").read()
    else:
        for archive in glob.glob(os.path.join(folder, "**", "*.meshz"), recursive=True):
            with zipfile.ZipFile(archive) as z:
                for entry in z.namelist():
                    if entry.endswith("/" + name):
                        data = z.read(entry)
    if data is None:
        problems.append("no record file " + name)
        return problems
    vertices, stride, indices = decode(data)
    positions = np.array(vertices, dtype=np.float64).reshape(-1, stride)[:, :3]
    positions = positions[np.lexsort((positions[:, 2], positions[:, 1], positions[:, 0]))]
    expected = np.array(model["vertices"])
    if positions.shape != expected.shape:
        problems.append("record %d vertices, the model %d" % (len(positions), len(expected)))
    elif np.abs(positions - expected).max() > 1e-4:
        problems.append("record positions differ from the model's by %g" % np.abs(positions - expected).max())
    if len(indices) != 3 * model["triangles"]:
        problems.append("record %d indices, the model %d triangles" % (len(indices), model["triangles"]))
    return problems


def picture(volume_png, surfaces_png, edge):
    from PIL import Image
    here = os.path.dirname(os.path.abspath(__file__))
    sys.path.insert(0, os.path.join(here, "..", "..", "tools", "scripts"))
    sys.path.insert(0, os.path.join(here, "..", "..", "foundation", "meshset", "scripts"))
    import mesh_render  # noqa: E402
    import surface_pictures  # noqa: E402

    volume = np.array(Image.open(volume_png).convert("RGB"))[::-1].astype(np.int32)
    drawn = np.array(Image.open(surfaces_png).convert("RGB"))[::-1].astype(np.int32)
    if volume.shape != drawn.shape:
        print("the pictures differ in size: %s and %s" % (volume.shape, drawn.shape))
        return
    size = volume.shape[1]
    world = np.eye(4)
    world[:3, :3] *= 2.0 / edge
    world[:3, 3] = -1.0
    vp = mesh_render.perspective(45.0, 0.01, 100.0) @ mesh_render.look_at(
        np.array([0.0, 0.0, -4.0]), np.zeros(3), np.array([0.0, -1.0, 0]))
    model = np.zeros(volume.shape[:2], dtype=bool)
    for label in IDS:
        verts, faces = marched(edge, label)
        tri, _ = surface_pictures.rasterise(verts, faces, vp @ world, size, False, height=volume.shape[0])
        model |= tri >= 0
    seen = np.abs(drawn - volume).max(axis=2) > 0
    union = (seen | model).sum()
    iou = (seen & model).sum() / union if union else 0.0
    far = int(((seen != model) & ~surface_pictures.near_edge(model)).sum())
    if model.sum() < 300 or iou < 0.99 or far != 0:
        print(f"the surfaces' silhouette differs: model {int(model.sum())} pixels, changed {int(seen.sum())}, "
              f"IoU {iou:.4f}, {far} pixels off an edge")
        return
    print(f"ok IoU {iou:.4f}")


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
        coarse = int(argv[8]) if len(argv) > 8 else 1
        gate = len(argv) > 9 and argv[9] == "1"
        print(json.dumps(surface(edge, label, voxel, int(argv[7]), coarse, gate)))
    elif argv[1] == "stored":
        problems = stored(argv[2], argv[3], int(argv[4]), int(argv[5]), [float(v) for v in argv[6:9]],
                          [float(v) for v in argv[9:12]])
        for problem in problems:
            print(problem)
        sys.exit(1 if problems else 0)
    elif argv[1] == "picture":
        picture(argv[2], argv[3], int(argv[4]))
    elif argv[1] == "rootmask":
        # The root's labels (every 2^LEVELS-th voxel), uint16, x fastest, in
        # a brick of MASK_EDGE.
        edge, levels, mask_edge = int(argv[3]), int(argv[4]), int(argv[5])
        step = 1 << levels
        root = labels(edge)[::step, ::step, ::step]
        out = np.zeros((mask_edge, mask_edge, mask_edge), dtype="<u2")
        out[:root.shape[0], :root.shape[1], :root.shape[2]] = root
        out.transpose(2, 1, 0).tofile(argv[2])
    else:
        sys.exit("unknown command " + argv[1])


if __name__ == "__main__":
    main(sys.argv)
