#!/usr/bin/python3
"""Writes the podium's models.

Usage: generate_podium_models.py OUTPUT_DIR

Writes, under OUTPUT_DIR:
  models/Podium/HalfSquareTorus.bdae: the desk, a half ring of square
  section (radii 0.4 to 0.8, 0.04 deep, its top at z 0) about the point
  (0, -0.6, 0), over the half plane y >= -0.6, grey.
  models/Podium/Button.bdae: one push button at the origin, its three parts
  the children "Sphere" (the cap, tinted per button), "Cylinder" (the
  base) and "Cylinder.001" (the collar), each placed by its own translate
  and scale of a unit mesh.
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bdae_writer import effect_bytes, mesh_bytes, prop, scene_file, sphere  # noqa: E402

SEGMENTS = 48


def normal(v):
    return tuple(int(round(127 * c)) for c in v)


def cylinder(segments):
    """A closed cylinder of radius 1 from z 0 to z 1: side, top and bottom."""
    positions, normals, indices = [], [], []
    for s in range(segments + 1):
        a = 2.0 * math.pi * s / segments
        c, d = math.cos(a), math.sin(a)
        positions += [(c, d, 0.0), (c, d, 1.0)]
        normals += [normal((c, d, 0.0))] * 2
    for s in range(segments):
        a, b = 2 * s, 2 * s + 2
        indices += [a, b, a + 1, a + 1, b, b + 1]
    for z, n in ((1.0, (0.0, 0.0, 1.0)), (0.0, (0.0, 0.0, -1.0))):
        centre = len(positions)
        positions.append((0.0, 0.0, z))
        normals.append(normal(n))
        for s in range(segments + 1):
            a = 2.0 * math.pi * s / segments
            positions.append((math.cos(a), math.sin(a), z))
            normals.append(normal(n))
        for s in range(segments):
            if z > 0.5:
                indices += [centre, centre + 1 + s, centre + 2 + s]
            else:
                indices += [centre, centre + 2 + s, centre + 1 + s]
    return positions, normals, indices


def half_square_torus(inner, outer, depth, segments, centre_y):
    """Quads of the four faces of a half ring over angles 0 to pi."""
    positions, normals, indices = [], [], []

    def quad(corners, n):
        base = len(positions)
        positions.extend(corners)
        normals.extend([normal(n)] * 4)
        indices.extend([base, base + 1, base + 2, base, base + 2, base + 3])

    for s in range(segments):
        a0, a1 = math.pi * s / segments, math.pi * (s + 1) / segments
        d0, d1 = (math.cos(a0), math.sin(a0)), (math.cos(a1), math.sin(a1))

        def p(d, r, z):
            return (r * d[0], centre_y + r * d[1], z)
        quad([p(d0, inner, 0), p(d0, outer, 0), p(d1, outer, 0), p(d1, inner, 0)], (0, 0, 1))
        quad([p(d0, inner, -depth), p(d1, inner, -depth), p(d1, outer, -depth), p(d0, outer, -depth)], (0, 0, -1))
        quad([p(d0, outer, 0), p(d0, outer, -depth), p(d1, outer, -depth), p(d1, outer, 0)], (d0[0], d0[1], 0))
        quad([p(d0, inner, 0), p(d1, inner, 0), p(d1, inner, -depth), p(d0, inner, -depth)], (-d0[0], -d0[1], 0))
    for a in (0.0, math.pi):
        d = (math.cos(a), math.sin(a))
        n = (0.0, -1.0 if a == 0.0 else 1.0, 0.0)
        quad([(inner * d[0], centre_y, 0), (inner * d[0], centre_y, -depth),
              (outer * d[0], centre_y, -depth), (outer * d[0], centre_y, 0)], n)
    return positions, normals, indices


def node(name, geometry, material, translate=(0.0, 0.0, 0.0), scale=(1.0, 1.0, 1.0)):
    return ('<node name="%s"><translate>%g %g %g</translate><scale>%g %g %g</scale>'
            '<instance_geometry url="#%s"><bind_material><technique_common>'
            '<instance_material symbol="surface" target="#%s"/></technique_common></bind_material>'
            '</instance_geometry></node>' % (name, *translate, *scale, geometry, material))


def document(nodes):
    return ('<COLLADA><library_visual_scenes><visual_scene id="scene">' + nodes +
            '</visual_scene></library_visual_scenes><scene><instance_visual_scene url="#scene"/></scene></COLLADA>')


def colour(rgb):
    return effect_bytes({'diffuse': prop((*rgb, 1.0), 0.0, '', 1)})


def desk():
    return scene_file(effects=[('desk-fx', colour((0.55, 0.57, 0.6)))], materials=[('desk-m', 'desk-fx')],
                      geometries=[('desk', [(mesh_bytes(*half_square_torus(0.4, 0.8, 0.04, SEGMENTS, -0.6)),
                                             'surface')])],
                      xml=document(node('HalfSquareTorus', 'desk', 'desk-m')))


def button():
    nodes = (node('Sphere', 'cap', 'cap-m', (0.0, 0.0, 0.012), (0.02, 0.02, 0.012)) +
             node('Cylinder', 'post', 'post-m', (0.0, 0.0, -0.004), (0.03, 0.03, 0.01)) +
             node('Cylinder.001', 'collar', 'post-m', (0.0, 0.0, 0.004), (0.024, 0.024, 0.006)))
    return scene_file(effects=[('cap-fx', colour((1.0, 1.0, 1.0))), ('post-fx', colour((0.35, 0.36, 0.4)))],
                      materials=[('cap-m', 'cap-fx'), ('post-m', 'post-fx')],
                      geometries=[('cap', [(mesh_bytes(*sphere(16, 32)), 'surface')]),
                                  ('post', [(mesh_bytes(*cylinder(SEGMENTS)), 'surface')]),
                                  # A mesh of its own: each part carries its own instances.
                                  ('collar', [(mesh_bytes(*cylinder(SEGMENTS)), 'surface')])],
                      xml=document(nodes))


def main():
    if len(sys.argv) != 2:
        sys.exit('usage: generate_podium_models.py OUTPUT_DIR')
    for name, data in (('HalfSquareTorus.bdae', desk()), ('Button.bdae', button())):
        path = os.path.join(sys.argv[1], 'models/Podium', name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
