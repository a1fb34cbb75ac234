#!/usr/bin/python3
"""Sky-box fixtures and the pixels a drawn sky box must show, from numpy.

Usage:
  skybox_oracle.py fixtures DIR
      DIR/skybox_7.pvr: a cube map of 4 x 4 texels a face, every texel its
      own colour; DIR/skybox_3.pvr: the same cube; DIR/skybox_8.pvr: a 2D
      texture (one face), which is not a cube map.
  skybox_oracle.py expect PVR SIZE BRIGHTNESS EYE TARGET UP FOVY NEAR FAR
      (vectors as x,y,z) prints "x y r g b a" for every pixel of a SIZE x SIZE
      view (bottom row first) whose colour is certain: the texel that a
      nearest-texel cube-map lookup finds (GL's face selection: major axis,
      sc/tc, s = (sc / |ma| + 1) / 2), scaled by the brightness in linear
      light and written to an sRGB target; 0 0 0 0 where the near plane cuts
      the box away. Pixels whose direction lies near a face edge or a texel
      border, or whose point lies near the near plane, are left out.

The box is the cube [-1, 1]^3 around the origin; the view moves by a
fortieth of the camera's translation, so the camera stands at EYE / 40
inside the box. The PVR file is read here from the format's definition.
"""
import os
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'tools', 'textures'))
import pvr_rgba8  # noqa: E402
from scene_oracle import look_at, perspective  # noqa: E402

MARGIN = 2e-3


def read_cube(path):
    data = open(path, 'rb').read()
    fields = struct.unpack_from('<13I', data, 0)
    assert fields[0] == 0x03525650 and fields[2:4] == (0x61626772, 0x08080808), path
    height, width, faces, metadata = fields[6], fields[7], fields[10], fields[12]
    assert faces == 6, path
    offset = 52 + metadata
    size = width * height * 4
    return [np.frombuffer(data[offset + i * size:offset + (i + 1) * size], np.uint8).reshape(height, width, 4)
            for i in range(6)]


def write_fixtures(folder):
    os.makedirs(folder, exist_ok=True)
    side = 4
    faces = []
    for face in range(6):
        texels = bytearray()
        for row in range(side):
            for column in range(side):
                texels += bytes((40 * face + 20, 60 * row + 30, 60 * column + 30, 255))
        faces.append(bytes(texels))
    cube = pvr_rgba8.rgba8(side, side, faces)
    for name in ('skybox_7.pvr', 'skybox_3.pvr'):
        with open(os.path.join(folder, name), 'wb') as out:
            out.write(cube)
    with open(os.path.join(folder, 'skybox_8.pvr'), 'wb') as out:
        out.write(pvr_rgba8.rgba8(side, side, faces[:1]))


def to_linear(c):
    c = c / 255.0
    return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)


def to_srgb(c):
    c = np.clip(c, 0.0, 1.0)
    return np.where(c <= 0.0031308, c * 12.92, 1.055 * c ** (1 / 2.4) - 0.055) * 255.0


def near_border(u, count):
    """Whether u lies at the border between two texels."""
    k = round(u)
    return 0 < k < count and abs(u - k) < MARGIN * count


def lookup(faces, p):
    """Face, s and t of a direction, GL's cube-map rule."""
    x, y, z = p
    ax, ay, az = abs(x), abs(y), abs(z)
    if ax >= ay and ax >= az:
        face, sc, tc, ma = (0, -z, -y, ax) if x > 0 else (1, z, -y, ax)
    elif ay >= az:
        face, sc, tc, ma = (2, x, z, ay) if y > 0 else (3, x, -z, ay)
    else:
        face, sc, tc, ma = (4, x, -y, az) if z > 0 else (5, -x, -y, az)
    ordered = sorted((ax, ay, az))
    if ordered[2] - ordered[1] < MARGIN * ordered[2]:
        return None
    s = (sc / ma + 1) / 2
    t = (tc / ma + 1) / 2
    texels = faces[face]
    height, width = texels.shape[:2]
    u, v = s * width, t * height
    if near_border(u, width) or near_border(v, height):
        return None
    column = min(max(int(np.floor(u)), 0), width - 1)
    row = min(max(int(np.floor(v)), 0), height - 1)
    return texels[row, column]


def expect(path, size, brightness, eye, target, up, fovy, near, far):
    faces = read_cube(path)
    view = look_at(eye, target, up)
    # The view keeps its rotation; its translation shrinks to a fortieth,
    # which puts the eye at eye / 40.
    box_eye = eye * 0.025
    rotation = view[:3, :3]
    tangent = np.tan(np.radians(fovy) / 2)
    for py in range(size):
        for px in range(size):
            x = ((px + 0.5) / size * 2 - 1) * tangent
            y = ((py + 0.5) / size * 2 - 1) * tangent
            direction = rotation.T @ np.array([x, y, -1.0])
            with np.errstate(divide='ignore'):
                steps = [(np.sign(d) - e) / d for d, e in zip(direction, box_eye) if abs(d) > 1e-12]
            point = box_eye + min(steps) * direction
            depth = -(rotation @ (point - box_eye))[2]
            if abs(depth - near) < MARGIN or abs(depth - far) < MARGIN:
                continue
            if depth < near or depth > far:
                print(px, py, 0, 0, 0, 0)
                continue
            texel = lookup(faces, point)
            if texel is None:
                continue
            rgb = to_srgb(to_linear(texel[:3].astype(float)) * brightness)
            print(px, py, ' '.join(str(int(round(c))) for c in rgb), 255)


def vector(text):
    return np.array([float(v) for v in text.split(',')])


def main():
    if len(sys.argv) == 3 and sys.argv[1] == 'fixtures':
        write_fixtures(sys.argv[2])
    elif len(sys.argv) == 11 and sys.argv[1] == 'expect':
        expect(sys.argv[2], int(sys.argv[3]), float(sys.argv[4]), vector(sys.argv[5]), vector(sys.argv[6]),
               vector(sys.argv[7]), float(sys.argv[8]), float(sys.argv[9]), float(sys.argv[10]))
    else:
        sys.exit(__doc__)


if __name__ == '__main__':
    main()
