#!/usr/bin/python3
"""`voxmira render` of stored surfaces, checked against a numpy model.

  mesh_render.py write <folder>
      writes <folder>/slices/s000.png ... (PIL): a 32^3 UINT8 volume, a ball
      of radius 5 about voxel (24, 24, 16); and <folder>/cell.obj: a sphere
      of radius 6 about (10, 11, 16) in voxel coordinates, wound
      counter-clockwise seen from outside. Prints "ok".
  mesh_render.py check <volume.png> <surfaces.png>
      The pictures of the volume alone and with the surface, by the command's
      default camera (eye (0, 0, -4), target 0, up -y, 45 degrees, clip 0.01
      to 100) with the volume in the box -1..1 (voxel v at (2 v - 32) / 32).
      The surface is rasterised at pixel centres (surface_pictures.py's
      model); away from the volume's pixels its silhouette must cover the
      model's: IoU at least 0.995, no differing pixel farther than one pixel
      from a model edge. Prints "ok ..." or why not.
  mesh_render.py erased <volume.png> <surfaces.png> CX CY CZ R
      The same after the sphere's vertices strictly within R of (CX, CY, CZ)
      (voxel coordinates) were erased with every triangle using one: the
      model is the remaining triangles, and it must differ from the whole
      sphere's by at least 30 pixels away from the volume (the hole shows).
      Refused when a vertex lies within 1e-3 of the brush's rim.
"""
import math
import os
import sys

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "foundation", "meshset",
                                "scripts"))
import surface_pictures  # noqa: E402

N = 32
CENTRE = np.array([10.0, 11.0, 16.0])
RADIUS = 6.0


def sphere():
    rings, segments = 16, 32
    verts = [CENTRE + RADIUS * np.array([math.sin(math.pi * i / rings) * math.cos(2 * math.pi * j / segments),
                                         math.sin(math.pi * i / rings) * math.sin(2 * math.pi * j / segments),
                                         math.cos(math.pi * i / rings)])
             for i in range(rings + 1) for j in range(segments)]
    faces = []
    for i in range(rings):
        for j in range(segments):
            a, b = i * segments + j, i * segments + (j + 1) % segments
            c, d = (i + 1) * segments + (j + 1) % segments, (i + 1) * segments + j
            for t in ((a, b, c), (a, c, d)):
                p = [verts[k] for k in t]
                n = np.cross(p[1] - p[0], p[2] - p[0])
                if np.linalg.norm(n) < 1e-9:
                    continue
                faces.append(t if np.dot(n, p[0] - CENTRE) > 0 else (t[0], t[2], t[1]))
    return np.array(verts), np.array(faces)


def write(folder):
    z, y, x = np.mgrid[0:N, 0:N, 0:N]
    ball = (((x - 24) ** 2 + (y - 24) ** 2 + (z - 16) ** 2) < 25).astype(np.uint8) * 200
    os.makedirs(f"{folder}/slices", exist_ok=True)
    for i in range(N):
        Image.fromarray(ball[i]).save(f"{folder}/slices/s{i:03d}.png")
    verts, faces = sphere()
    with open(f"{folder}/cell.obj", "w") as out:
        for v in verts:
            out.write("v %.6f %.6f %.6f\n" % tuple(v))
        for f in faces:
            out.write("f %d %d %d\n" % (f[0] + 1, f[1] + 1, f[2] + 1))
    print("ok")


def look_at(eye, target, up):
    f = target - eye
    f /= np.linalg.norm(f)
    s = np.cross(f, up)
    s /= np.linalg.norm(s)
    u = np.cross(s, f)
    m = np.eye(4)
    m[0, :3], m[1, :3], m[2, :3] = s, u, -f
    m[:3, 3] = -m[:3, :3] @ eye
    return m


def perspective(fov, near, far):
    t = 1 / math.tan(math.radians(fov) / 2)
    m = np.zeros((4, 4))
    m[0, 0] = m[1, 1] = t
    m[2, 2], m[2, 3] = -(far + near) / (far - near), -2 * far * near / (far - near)
    m[3, 2] = -1
    return m


def check(volume_png, surfaces_png, brush=None):
    volume = np.array(Image.open(volume_png).convert("RGB"))[::-1]
    drawn = np.array(Image.open(surfaces_png).convert("RGB"))[::-1]
    size = volume.shape[0]
    verts, faces = sphere()
    whole_faces = faces
    if brush is not None:
        distance = np.linalg.norm(verts - brush[:3], axis=1)
        if np.min(np.abs(distance - brush[3])) < 1e-3:
            print("a vertex lies on the brush's rim")
            return
        faces = faces[~(distance[faces] < brush[3]).any(axis=1)]
    world = np.eye(4)
    world[:3, :3] *= 2.0 / N
    world[:3, 3] = -1.0
    vp = perspective(45.0, 0.01, 100.0) @ look_at(np.array([0.0, 0.0, -4.0]), np.zeros(3), np.array([0.0, -1.0, 0]))
    tri, _ = surface_pictures.rasterise(verts, faces, vp @ world, size, True)
    model = tri >= 0
    away = volume.max(axis=2) == 0
    if brush is not None:
        whole, _ = surface_pictures.rasterise(verts, whole_faces, vp @ world, size, True)
        hole = int(((whole >= 0) & ~model & away).sum())
        if hole < 30:
            print(f"the erased part shows in only {hole} pixels")
            return
    seen = (drawn.max(axis=2) > 0) & away
    model &= away
    union = (seen | model).sum()
    iou = (seen & model).sum() / union if union else 0.0
    far = int(((seen != model) & ~surface_pictures.near_edge(model)).sum())
    if model.sum() < 300 or iou < 0.995 or far != 0:
        print(f"the surface's silhouette differs: model {int(model.sum())} pixels, drawn {int(seen.sum())}, "
              f"IoU {iou:.4f}, {far} pixels off an edge")
        return
    print(f"ok IoU {iou:.4f}")


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2])
    elif sys.argv[1] == "erased":
        check(sys.argv[2], sys.argv[3], np.array([float(v) for v in sys.argv[4:8]]))
    else:
        check(sys.argv[2], sys.argv[3])
