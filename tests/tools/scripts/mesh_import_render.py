#!/usr/bin/python3
"""Real surface files imported with `voxmira mesh import` and drawn by
`voxmira render`, checked against pyassimp's triangles rasterised by
numpy (surface_pictures.py's model).

  mesh_import_render.py write <folder> <x> <y> <z>
      writes <folder>/s000.png ... (PIL): an empty UINT8 volume of x by y
      voxels and z slices, which draws nothing. Prints "ok".
  mesh_import_render.py check <model file> <picture.png> <info.json> [textured]
      The surface is drawn in the voxel space of the project's padded box
      (its voxel size 1), which the command's default camera (eye (0, 0,
      -4), target 0, up -y, 45 degrees, clip 0.01 to 100) sees scaled into
      -1..1 along its longest side. Its silhouette must be the model's: IoU
      at least 0.995, no differing pixel farther than one pixel from a
      model edge. With "textured" the surface's textures (the image a GLB
      embeds, or the file of each face's material as pyassimp names it) must
      show: inside the silhouette the drawn colours follow the texture
      sampled at pyassimp's texture coordinates of each pixel
      (perspective-correct), decoded from sRGB as the shading page says of
      unlit texels; their correlation with it is at least 0.9 and far above
      that of the texture turned upside down. The GLB's box is modelled in
      full (its texel unlit and the specular term): at least 90% of those
      pixels within 3/255. Prints "ok ..." or why not.
"""
import ctypes
import io
import json
import math
import os
import sys

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "foundation", "meshset", "scripts"))
import import_oracle  # noqa: E402
import surface_pictures  # noqa: E402
from mesh_render import look_at, perspective  # noqa: E402  the command camera's matrices


def write(folder, x, y, z):
    os.makedirs(folder, exist_ok=True)
    for i in range(z):
        Image.fromarray(np.zeros((y, x), np.uint8)).save(f"{folder}/s{i:03d}.png")
    print("ok")


def scene(source):
    """pyassimp's triangles placed by their nodes: positions, faces, the
    first texture coordinates (None without), the embedded textures and per
    face the diffuse texture file its material names (None without)."""
    core, s = import_oracle.assimp_scene(source)
    sc = s.contents
    files = []
    for i in range(sc.mNumMaterials):
        material = sc.mMaterials[i].contents
        properties = dict(core._get_properties(material.mProperties, material.mNumProperties).items())
        name = properties.get("file")
        files.append(os.path.join(os.path.dirname(source), name.replace("\\", "/")) if name else None)
    pos, uvs, faces, face_files = [], [], [], []
    has_uv = True
    for m in range(sc.mNumMeshes):
        mesh = sc.mMeshes[m].contents
        file = files[mesh.mMaterialIndex] if mesh.mMaterialIndex < len(files) else None
        base = len(pos)
        for v in range(mesh.mNumVertices):
            p = mesh.mVertices[v]
            pos.append((p.x, p.y, p.z))
        if mesh.mTextureCoords[0]:
            for v in range(mesh.mNumVertices):
                t = mesh.mTextureCoords[0][v]
                uvs.append((t.x, t.y))
        else:
            has_uv = False
        for f in range(mesh.mNumFaces):
            face = mesh.mFaces[f]
            if face.mNumIndices == 3:
                faces.append([base + face.mIndices[k] for k in range(3)])
                face_files.append(file)
    textures = []
    for t in range(sc.mNumTextures):
        tex = sc.mTextures[t].contents
        if tex.mHeight == 0:
            textures.append(ctypes.string_at(tex.pcData, tex.mWidth))
    core._assimp_lib.release(s)
    return (np.array(pos, np.float64), np.array(faces, np.int64), np.array(uvs, np.float64) if has_uv else None,
            textures, face_files)


def bilinear(texture, u, v):
    """The texture (rows top first) at texture coordinates with v upwards,
    repeated, sampled linearly between texel centres."""
    h, w = texture.shape[:2]
    x = (u % 1.0) * w - 0.5
    y = (1.0 - (v % 1.0)) * h - 0.5
    x0, y0 = np.floor(x).astype(int), np.floor(y).astype(int)
    fx, fy = (x - x0)[:, None], (y - y0)[:, None]

    def at(yy, xx):
        return texture[np.clip(yy, 0, h - 1), np.clip(xx, 0, w - 1)]

    return ((at(y0, x0) * (1 - fx) + at(y0, x0 + 1) * fx) * (1 - fy) +
            (at(y0 + 1, x0) * (1 - fx) + at(y0 + 1, x0 + 1) * fx) * fy)


def correlation(a, b):
    a = a - a.mean()
    b = b - b.mean()
    d = math.sqrt(float((a * a).sum()) * float((b * b).sum()))
    return float((a * b).sum()) / d if d else 0.0


def check(source, picture, info_path, textured):
    info = json.load(open(info_path))
    dims = np.array(info["paddedSize"], np.float64) * np.array(info["voxelSize"], np.float64)
    drawn_rgb = np.array(Image.open(picture).convert("RGB"))[::-1].astype(np.float64)
    size = drawn_rgb.shape[0]
    pos, faces, uvs, textures, face_files = scene(source)
    world = np.eye(4)
    world[:3, :3] *= 2.0 / dims.max()
    world[:3, 3] = -dims / dims.max()
    vp = perspective(45.0, 0.01, 100.0) @ look_at(np.array([0.0, 0.0, -4.0]), np.zeros(3), np.array([0.0, -1.0, 0]))
    # Drawn without back faces, as a fresh installation draws surfaces.
    tri, bary = surface_pictures.rasterise(pos, faces, vp @ world, size, True)
    model = tri >= 0
    seen = drawn_rgb.max(axis=2) > 0
    union = (seen | model).sum()
    iou = (seen & model).sum() / union if union else 0.0
    far = int(((seen != model) & ~surface_pictures.near_edge(model)).sum())
    if model.sum() < 300 or iou < 0.995 or far != 0:
        print(f"the silhouette of {os.path.basename(source)} differs: model {int(model.sum())} pixels, "
              f"drawn {int(seen.sum())}, IoU {iou:.4f}, {far} pixels off an edge")
        return
    said = f"ok IoU {iou:.4f} over {int(model.sum())} pixels"
    if textured:
        # The embedded texture of a GLB, else each face's material's file.
        if textures:
            images = {None: Image.open(io.BytesIO(textures[0]))}
            keys = [None] * len(faces)
        else:
            images = {f: Image.open(f) for f in set(face_files) if f is not None}
            keys = face_files
        if uvs is None or not images or any(k not in images for k in keys):
            print(f"{os.path.basename(source)} has no texture coordinates or a face without a texture for the model")
            return
        images = {k: surface_pictures.srgb_to_linear(np.array(im.convert("RGB"))) for k, im in images.items()}
        inner = surface_pictures.erode(model, 2)
        ys, xs = np.nonzero(inner)
        t = tri[ys, xs]
        corners = faces[t]
        uv = np.einsum("pk,pkc->pc", bary[ys, xs], uvs[corners])
        drawn = drawn_rgb[ys, xs] / 255.0
        right = np.zeros((len(t), 3))
        flipped = np.zeros((len(t), 3))
        for key, texture in images.items():
            mine = np.array([keys[k] == key for k in t], bool)
            right[mine] = bilinear(texture, uv[mine, 0], uv[mine, 1])
            flipped[mine] = bilinear(texture, uv[mine, 0], 1.0 - uv[mine, 1])
        r_right = np.mean([correlation(drawn[:, c], right[:, c]) for c in range(3)])
        r_flipped = np.mean([correlation(drawn[:, c], flipped[:, c]) for c in range(3)])
        if r_right < 0.9 or r_flipped > r_right - 0.3:
            print(f"the texture does not show as the model samples it: correlation {r_right:.3f}, "
                  f"upside down {r_flipped:.3f}, over {len(ys)} pixels")
            return
        said += f", texture correlation {r_right:.3f} (upside down {r_flipped:.3f}) over {len(ys)} pixels"
        if textures:
            # The flat-faced GLB box in full, as a fresh installation draws
            # it (docs/meshshading.md): its texel unlit, plus the specular
            # term with the face's normal. Where the image has a sharp edge
            # a sub-texel shift of the interpolated coordinates changes the
            # colour, so the share of pixels within 3/255 is asked.
            p = np.einsum("pk,pkc->pc", bary[ys, xs], pos[corners])
            p = (np.hstack([p, np.ones((len(p), 1))]) @ world.T)[:, :3]
            a, b, c = (pos[corners[:, k]] for k in range(3))
            n = np.cross(b - a, c - a) @ np.linalg.inv(world[:3, :3])
            n /= np.linalg.norm(n, axis=1, keepdims=True)
            v = np.array([0.0, 0.0, -4.0]) - p
            v /= np.linalg.norm(v, axis=1, keepdims=True)
            h = surface_pictures.SUN[None, :] + v
            h /= np.linalg.norm(h, axis=1, keepdims=True)
            specular = surface_pictures.SUN_L * 0.25 * np.maximum(np.einsum("pc,pc->p", n, h), 0) ** 32
            expected = np.round(np.clip(right + specular[:, None], 0, 1) * 255)
            within = float((np.abs(drawn_rgb[ys, xs] - expected).max(axis=1) <= 3).mean())
            if within < 0.9:
                print(f"the texture's colours differ from the model's: {within:.3f} of {len(ys)} pixels within 3/255")
                return
            said += f", {within:.3f} of them within 3/255 of the model"
    print(said)


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]))
    else:
        check(sys.argv[2], sys.argv[3], sys.argv[4], len(sys.argv) > 5 and sys.argv[5] == "textured")
