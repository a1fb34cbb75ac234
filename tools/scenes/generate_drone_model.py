#!/usr/bin/python3
"""Writes the studio camera's model: a box body and a cylinder lens.

Usage: generate_drone_model.py OUTPUT_DIR

Writes, under OUTPUT_DIR:
  models/DroneCamera/CameraModel.bdae: a root with two children, "Body", a
  box 0.12 wide (x), 0.08 high (y) and 0.1 deep (z) around the origin in
  orange, and "Lens", a cylinder of radius 0.025 along +z from the body's
  front (z = 0.05) to z = 0.09, dark grey. The camera looks along +z with
  +y up, as its view matrix places it.
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bdae_writer import box, effect_bytes, mesh_bytes, prop, scene_file  # noqa: E402

SEGMENTS = 24
RADIUS = 0.025
LENS_FROM = 0.05
LENS_TO = 0.09


def cylinder(segments, radius, z0, z1):
    """A capped cylinder about +z: side vertices with outward normals, then
    the two caps with normals along the axis."""
    positions, normals, indices = [], [], []
    for s in range(segments + 1):
        phi = 2.0 * math.pi * s / segments
        c, n = math.cos(phi), math.sin(phi)
        for z in (z0, z1):
            positions.append((radius * c, radius * n, z))
            normals.append((int(round(127 * c)), int(round(127 * n)), 0))
    for s in range(segments):
        a = 2 * s
        indices += [a, a + 2, a + 1, a + 1, a + 2, a + 3]
    for z, sign in ((z0, -1), (z1, 1)):
        centre = len(positions)
        positions.append((0.0, 0.0, z))
        normals.append((0, 0, 127 * sign))
        for s in range(segments):
            phi = 2.0 * math.pi * s / segments
            positions.append((radius * math.cos(phi), radius * math.sin(phi), z))
            normals.append((0, 0, 127 * sign))
        for s in range(segments):
            a, b = centre + 1 + s, centre + 1 + (s + 1) % segments
            indices += [centre, a, b] if sign > 0 else [centre, b, a]
    return positions, normals, indices


def node(name, geometry):
    return (f'<node name="{name}"><instance_geometry url="#{geometry}"><bind_material><technique_common>'
            f'<instance_material symbol="surface" target="#{geometry}-m"/></technique_common></bind_material>'
            '</instance_geometry></node>')


XML = ('<COLLADA><library_visual_scenes><visual_scene id="scene">' + node('Body', 'body') + node('Lens', 'lens') +
       '</visual_scene></library_visual_scenes><scene><instance_visual_scene url="#scene"/></scene></COLLADA>')


def main():
    if len(sys.argv) != 2:
        sys.exit('usage: generate_drone_model.py OUTPUT_DIR')
    path = os.path.join(sys.argv[1], 'models/DroneCamera/CameraModel.bdae')
    os.makedirs(os.path.dirname(path), exist_ok=True)
    body = box(size=(0.12, 0.08, 0.1), outward=True)
    lens = cylinder(SEGMENTS, RADIUS, LENS_FROM, LENS_TO)
    data = scene_file(
        effects=[('body-fx', effect_bytes({'diffuse': prop((0.95, 0.45, 0.1, 1.0), 0.0, '', 1)})),
                 ('lens-fx', effect_bytes({'diffuse': prop((0.15, 0.15, 0.17, 1.0), 0.0, '', 1)}))],
        materials=[('body-m', 'body-fx'), ('lens-m', 'lens-fx')],
        geometries=[('body', [(mesh_bytes(*body), 'surface')]), ('lens', [(mesh_bytes(*lens), 'surface')])],
        xml=XML)
    with open(path, 'wb') as f:
        f.write(data)


if __name__ == '__main__':
    main()
