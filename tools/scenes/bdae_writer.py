"""Writes scene files (.bdae), the format that VF::SceneReader reads.

A scene file is four tables and an XML text, all little-endian with int32
counts and int32-length strings:
  strings:    count x {key, value}
  effects:    count x {id, 10 properties (ambient, diffuse, emission,
              index_of_refraction, reflective, reflectivity, shininess,
              specular, transparency, transparent: r g b a value as floats,
              texture string, int32 kind), int32 shading}
  materials:  count x {material id, effect id}
  geometries: count x {id, int32 entries, entries x {mesh record, symbol}}
  xml:        string
A mesh record is nine int32 (position, alpha, colour, normal, uv, uv2
offsets, vertex count, index count, stride), the indices (uint16 when there
are 65,535 or fewer, else uint32) and the interleaved vertices.

Used by the build (the room's, the widgets' and the controllers' models),
by the scene reader's and the tools' tests and by the benches.
"""
import math
import struct
import xml.etree.ElementTree as ElementTree

import numpy as np

PROPERTY_ORDER = ['ambient', 'diffuse', 'emission', 'index_of_refraction', 'reflective', 'reflectivity',
                  'shininess', 'specular', 'transparency', 'transparent']

# The vertex of every test mesh: float3 position, three signed bytes of
# normal, one pad byte.
STRIDE = 16
POSITION_OFFSET = 0
NORMAL_OFFSET = 12


def i32(value):
    return struct.pack('<i', value)


def text(value):
    data = value.encode('utf-8') if isinstance(value, str) else value
    return i32(len(data)) + data


def prop(color=(0.0, 0.0, 0.0, 0.0), value=0.0, texture='', kind=0):
    return {'color': color, 'value': value, 'texture': texture, 'kind': kind}


def effect_bytes(properties, shading=0):
    out = b''
    for name in PROPERTY_ORDER:
        p = properties.get(name, prop())
        out += struct.pack('<5f', *p['color'], p['value']) + text(p['texture']) + i32(p['kind'])
    return out + i32(shading)


def mesh_bytes(positions, normals, indices, offsets=None, vertex_count=None, index_count=None, stride=STRIDE,
               short=None):
    """offsets: (position, alpha, colour, normal, uv, uv2)."""
    if offsets is None:
        offsets = (POSITION_OFFSET, -1, -1, NORMAL_OFFSET, -1, -1)
    vertices = b''
    for p, n in zip(positions, normals):
        vertices += struct.pack('<3f3bx', *p, *n)
    count = len(indices) if index_count is None else index_count
    if short is None:
        short = len(indices) <= 65535
    index_data = np.asarray(indices, dtype='<u2' if short else '<u4').tobytes()
    header = struct.pack('<9i', *offsets, len(positions) if vertex_count is None else vertex_count, count, stride)
    return header + index_data + vertices


def scene_file(effects=(), materials=(), geometries=(), xml='', strings=(), well_formed=True):
    """effects: [(id, bytes)]; materials: [(id, effect id)];
    geometries: [(id, [(mesh bytes, symbol)])]. The XML is checked with
    ElementTree unless it is meant to be broken."""
    if well_formed:
        ElementTree.fromstring(xml.encode('utf-8'))
    out = i32(len(strings))
    for key, value in strings:
        out += text(key) + text(value)
    out += i32(len(effects))
    for effect_id, data in effects:
        out += text(effect_id) + data
    out += i32(len(materials))
    for material_id, effect_id in materials:
        out += text(material_id) + text(effect_id)
    out += i32(len(geometries))
    for geometry_id, entries in geometries:
        out += text(geometry_id) + i32(len(entries))
        for mesh, symbol in entries:
            out += mesh + text(symbol)
    return out + text(xml)


def box(centre=(0.0, 0.0, 0.0), size=(1.0, 1.0, 1.0), outward=False):
    """24 vertices with face normals and 36 indices of a box. With
    `outward` every triangle is counter-clockwise seen from outside;
    without, each face's corners are taken in the order they are written."""
    positions, normals, indices = [], [], []
    for axis in range(3):
        for sign in (-1, 1):
            n = [0, 0, 0]
            n[axis] = sign
            u, v = [a for a in range(3) if a != axis]
            base = len(positions)
            for du, dv in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
                p = list(centre)
                p[axis] += 0.5 * sign * size[axis]
                p[u] += 0.5 * du * size[u]
                p[v] += 0.5 * dv * size[v]
                positions.append(tuple(p))
                normals.append(tuple(100 * c for c in n))
            # The corners above turn about e_u x e_v, which is +x, -y, +z
            # for the three axes.
            if not outward or (-1 if axis == 1 else 1) * sign > 0:
                indices += [base, base + 1, base + 2, base, base + 2, base + 3]
            else:
                indices += [base, base + 2, base + 1, base, base + 3, base + 2]
    return positions, normals, indices


def cube():
    """A unit cube around the origin: 24 vertices with face normals, 36
    indices."""
    return box()


def sphere(rings, segments, radii=(1.0, 1.0, 1.0)):
    """An ellipsoid of `rings` latitude rings about +z and `segments`
    around them, its normals those of the unit sphere: (rings + 1) x
    (segments + 1) vertices."""
    positions, normals, indices = [], [], []
    for r in range(rings + 1):
        theta = math.pi * r / rings
        for s in range(segments + 1):
            phi = 2.0 * math.pi * s / segments
            n = (math.sin(theta) * math.cos(phi), math.sin(theta) * math.sin(phi), math.cos(theta))
            positions.append((radii[0] * n[0], radii[1] * n[1], radii[2] * n[2]))
            normals.append(tuple(int(round(127 * c)) for c in n))
    row = segments + 1
    for r in range(rings):
        for s in range(segments):
            a, b = r * row + s, (r + 1) * row + s
            indices += [a, b, a + 1, a + 1, b, b + 1]
    return positions, normals, indices


# The vertex of a textured mesh: float3 position, three signed bytes of
# normal and a pad byte, float2 texture coordinates.
UV_STRIDE = 24
UV_OFFSET = 16


def textured_mesh_bytes(positions, normals, uvs, indices):
    vertices = b''
    for p, n, uv in zip(positions, normals, uvs):
        vertices += struct.pack('<3f3bx2f', *p, *n, *uv)
    offsets = (POSITION_OFFSET, -1, -1, NORMAL_OFFSET, UV_OFFSET, -1)
    index_data = np.asarray(indices, dtype='<u2' if len(indices) <= 65535 else '<u4').tobytes()
    header = struct.pack('<9i', *offsets, len(positions), len(indices), UV_STRIDE)
    return header + index_data + vertices


def quad():
    """A unit square in the x, z plane facing -y, with texture coordinates
    (0, 0) at its lower left: 4 vertices, 6 indices."""
    positions = [(-0.5, 0.0, -0.5), (0.5, 0.0, -0.5), (0.5, 0.0, 0.5), (-0.5, 0.0, 0.5)]
    normals = [(0, -100, 0)] * 4
    uvs = [(0.0, 0.0), (1.0, 0.0), (1.0, 1.0), (0.0, 1.0)]
    return positions, normals, uvs, [0, 1, 2, 0, 2, 3]
