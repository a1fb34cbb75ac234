#!/usr/bin/python3
"""Writes the widgets' models: the sphere that marks points.

Usage: generate_widget_models.py OUTPUT_DIR

Writes, under OUTPUT_DIR:
  models/FlipMenu/Sphere.bdae: a root with one child "Sphere", a sphere of
  radius 1 around the origin (latitude rings about +z), white, lit.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bdae_writer import effect_bytes, mesh_bytes, prop, scene_file, sphere  # noqa: E402

RINGS = 24
SEGMENTS = 48

XML = ('<COLLADA><library_visual_scenes><visual_scene id="scene">'
       '<node name="Sphere"><instance_geometry url="#sphere"><bind_material><technique_common>'
       '<instance_material symbol="surface" target="#sphere-m"/></technique_common></bind_material>'
       '</instance_geometry></node>'
       '</visual_scene></library_visual_scenes><scene><instance_visual_scene url="#scene"/></scene></COLLADA>')


def main():
    if len(sys.argv) != 2:
        sys.exit('usage: generate_widget_models.py OUTPUT_DIR')
    path = os.path.join(sys.argv[1], 'models/FlipMenu/Sphere.bdae')
    os.makedirs(os.path.dirname(path), exist_ok=True)
    data = scene_file(effects=[('sphere-fx', effect_bytes({'diffuse': prop((1.0, 1.0, 1.0, 1.0), 0.0, '', 1)}))],
                      materials=[('sphere-m', 'sphere-fx')],
                      geometries=[('sphere', [(mesh_bytes(*sphere(RINGS, SEGMENTS)), 'surface')])], xml=XML)
    with open(path, 'wb') as f:
        f.write(data)


if __name__ == '__main__':
    main()
