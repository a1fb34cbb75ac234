#!/usr/bin/python3
"""Writes scene files (.bdae) for the scene reader and material factory tests.

Usage: make_bdae.py OUTPUT_DIR

The format itself is written by tools/scenes/bdae_writer.py, which the build
also uses for the room's models.

Besides the files it writes expected.json: world matrices computed here with
numpy from the transforms as written (column-major, 16 floats per node), the
room's camera and colours, and room_expected.bin, a numpy rasterisation of
the room's triangles (one byte per pixel, bottom row first: 0 background,
k for box k - 1, 255 for pixels within one pixel of a projected edge).
"""
import json
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'tools', 'scenes'))
from scene_oracle import look_at, perspective  # noqa: E402
from bdae_writer import PROPERTY_ORDER, cube, effect_bytes, i32, mesh_bytes, prop, scene_file, text  # noqa: E402

# ---- numpy transforms (column vectors, as the scene's matrices) -------------

def f32(values):
    return np.asarray(values, dtype=np.float32)


def translation(t):
    m = np.eye(4)
    m[:3, 3] = t
    return m


def scaling(s):
    return np.diag([s[0], s[1], s[2], 1.0])


def rotation(axis, degrees):
    """Rodrigues' formula about the normalised axis."""
    axis = np.asarray(axis, dtype=np.float64)
    length = np.linalg.norm(axis)
    if length <= 1.1920929e-7:
        return np.eye(4)
    x, y, z = axis / length
    a = math.radians(degrees)
    c, s = math.cos(a), math.sin(a)
    k = np.array([[0, -z, y], [z, 0, -x], [-y, x, 0]])
    r = np.eye(3) * c + s * k + (1 - c) * np.outer([x, y, z], [x, y, z])
    m = np.eye(4)
    m[:3, :3] = r
    return m


def column_major(m):
    return [float(v) for v in np.asarray(m).T.reshape(-1)]


# ---- meshes --------------------------------------------------------------

TRIANGLE = ([(0.0, 0.0, 0.0), (1.0, 0.0, 0.0), (0.0, 1.0, 0.0)], [(0, 0, 100)] * 3, [0, 1, 2])


def triangle_mesh(**kwargs):
    return mesh_bytes(*TRIANGLE, **kwargs)


# ---- nodes.bdae ----------------------------------------------------------

NODES_XML = '''<?xml version="1.0" encoding="utf-8"?>
<COLLADA>
  <library_visual_scenes>
    <visual_scene id="main">
      <node name="Box">
        <translate>1 2 3</translate>
        <node name="A"><matrix>1 0 0 5 0 1 0 6 0 0 1 7 0 0 0 1</matrix></node>
        <node name="B"><translate>1.5e2 -2 +3</translate></node>
        <node><scale>2 3 4</scale><rotate>0 1 0 90</rotate><translate>1 0 0</translate></node>
      </node>
      <node name="ZeroAxis"><rotate>0 0 0 90</rotate><scale>2 2 2</scale></node>
      <node>
        <instance_geometry url="#pair">
          <bind_material><technique_common>
            <instance_material symbol="symA" target="#mat-glass"/>
            <instance_material symbol="symB" target="#mat-missing"/>
            <instance_material symbol="symB" target="#mat-room"/>
            <instance_material symbol="symD" target="#mat-ghost"/>
            <instance_material symbol="symE" target="#mat-unknown"/>
          </technique_common></bind_material>
        </instance_geometry>
      </node>
      <node name="MatrixWins">
        <translate>9 9 9</translate>
        <matrix>
          0 -1 0 1
          1 0 0 2
          0 0 1 3
          0 0 0 1
        </matrix>
        <node name="Inner"><translate>1 0 0</translate></node>
      </node>
      <node name="Numbers"><translate>.5 1234567890 1e-25</translate><scale>-.25 2. 1E1</scale></node>
      <node name="Hashes"><instance_geometry url="##tri#2"/></node>
      <node name="Unknown"><instance_geometry url="#nothere"/></node>
      <node name=""/>
    </visual_scene>
    <visual_scene id="other"><node name="NotLoaded"/></visual_scene>
    <visual_scene id="main"><node name="Second"><translate>0 0 1</translate></node></visual_scene>
  </library_visual_scenes>
  <scene><instance_visual_scene url="##main"/></scene>
</COLLADA>
'''


def numbered_effect(shading, transparency_value=0.5):
    """Every property distinct, so that a reader mixing up the file's order
    shows it: property i of the file's order has colour (i + .1, i + .2,
    i + .3, i + .4), value i + .5, texture NAME.tga and kind i mod 3."""
    properties = {}
    for i, name in enumerate(PROPERTY_ORDER):
        properties[name] = prop((i + 0.1, i + 0.2, i + 0.3, i + 0.4), i + 0.5, name + '.tga', i % 3)
    properties['transparency']['value'] = transparency_value
    return effect_bytes(properties, shading)


def nodes_expected():
    """World matrices of nodes.bdae by name, with each node's parent, child
    names and proxy count."""
    nodes = {}

    def add(name, parent, local, proxies=0):
        world = local if parent == 'root' else nodes[parent]['_world'] @ local
        nodes[name] = {'parent': parent, 'children': [], 'proxies': proxies, 'world': column_major(world),
                       '_world': world}
        nodes[parent]['children'].append(name)

    nodes['root'] = {'parent': '', 'children': [], 'proxies': 0, 'world': column_major(np.eye(4)),
                     '_world': np.eye(4)}
    add('Box', 'root', translation([1, 2, 3]))
    add('A', 'Box', translation([5, 6, 7]))
    add('B', 'Box', translation([150, -2, 3]))
    add('Box-2', 'Box', translation([1, 0, 0]) @ rotation([0, 1, 0], 90) @ scaling([2, 3, 4]))
    add('ZeroAxis', 'root', scaling([2, 2, 2]))
    add('root-2', 'root', np.eye(4), proxies=5)
    matrix = np.array([[0, -1, 0, 1], [1, 0, 0, 2], [0, 0, 1, 3], [0, 0, 0, 1]], dtype=np.float64)
    add('MatrixWins', 'root', matrix)
    add('Inner', 'MatrixWins', translation([1, 0, 0]))
    numbers = translation(f32([0.5, 1234567890, 1e-25])) @ scaling(f32([-0.25, 2.0, 10.0]))
    add('Numbers', 'root', numbers)
    add('Hashes', 'root', np.eye(4), proxies=1)
    add('Unknown', 'root', np.eye(4))
    add('', 'root', np.eye(4))
    add('Second', 'root', translation([0, 0, 1]))
    for node in nodes.values():
        del node['_world']
    return nodes


def nodes_file():
    pair = [(triangle_mesh(), 'symA'), (triangle_mesh(), 'symB'), (triangle_mesh(), 'symC'),
            (triangle_mesh(), 'symD'), (triangle_mesh(), 'symE')]
    return scene_file(
        strings=[('tool', 'old'), ('tool', 'writer'), ('unit', 'metre')],
        effects=[('fx-glass', numbered_effect(3, 0.1)), ('fx-room', numbered_effect(5)),
                 ('fx-glass', numbered_effect(7, 0.9))],
        materials=[('mat-glass', 'fx-room'), ('mat-glass', 'fx-glass'), ('mat-room', 'fx-room'),
                   ('mat-ghost', 'fx-none')],
        geometries=[('pair', pair), ('tri#2', [(triangle_mesh(), 'none')])],
        xml=NODES_XML)


# ---- noscene.bdae, indices.bdae --------------------------------------------

NOSCENE_XML = '''<COLLADA><library_visual_scenes>
<visual_scene><node name="NoId"/></visual_scene>
<visual_scene id=""><node name="EmptyId"/></visual_scene>
<visual_scene id="x"><node name="X"/></visual_scene>
</library_visual_scenes></COLLADA>'''


def indices_file():
    def long_mesh(count):
        return mesh_bytes(*TRIANGLE[:2], [i % 3 for i in range(count)])
    xml = ('<COLLADA><library_visual_scenes><visual_scene>'
           '<node name="Short"><instance_geometry url="#short"/></node>'
           '<node name="Long"><instance_geometry url="#long"/></node>'
           '</visual_scene></library_visual_scenes></COLLADA>')
    return scene_file(geometries=[('short', [(long_mesh(65535), '')]), ('long', [(long_mesh(70000), '')])], xml=xml)


# ---- room.bdae -------------------------------------------------------------

ROOM_SIZE = 160
ROOM_BOXES = [
    # name, translate, rotate about z (degrees), scale, sRGB colour
    ('floor', (0.0, 0.0, -0.25), 0.0, (8.0, 8.0, 0.5), (0.5, 0.5, 0.5)),
    ('crate', (-2.0, 0.5, 0.75), 30.0, (1.5, 1.5, 1.5), (1.0, 0.25, 0.0)),
    ('pillar', (2.5, 1.5, 1.5), 0.0, (0.6, 0.6, 3.0), (0.0, 0.75, 1.0)),
    ('table', (0.3, -1.5, 0.5), -15.0, (2.0, 1.0, 0.2), (0.25, 1.0, 0.25)),
    ('shelf', (0.0, 3.0, 1.0), 0.0, (3.0, 0.5, 2.0), (1.0, 1.0, 0.5)),
]
ROOM_EYE = (1.0, -6.0, 3.5)
ROOM_TARGET = (0.0, 1.0, 0.8)
ROOM_UP = (0.0, 0.0, 1.0)
ROOM_ROOT_TRANSLATE = (0.0, 0.0, 0.25)


def room_file():
    positions, normals, indices = cube()
    nodes = ''
    for name, t, angle, s, _ in ROOM_BOXES:
        nodes += ('<node name="%s"><translate>%g %g %g</translate><rotate>0 0 1 %g</rotate>'
                  '<scale>%g %g %g</scale><instance_geometry url="#cube"><bind_material><technique_common>'
                  '<instance_material symbol="paint" target="#m-paint"/></technique_common></bind_material>'
                  '</instance_geometry></node>' % (name, *t, angle, *s))
    xml = ('<COLLADA><library_visual_scenes><visual_scene id="room"><node name="room"><translate>%g %g %g'
           '</translate>%s</node></visual_scene></library_visual_scenes>'
           '<scene><instance_visual_scene url="#room"/></scene></COLLADA>' % (*ROOM_ROOT_TRANSLATE, nodes))
    paint = effect_bytes({'diffuse': prop((0.8, 0.8, 0.8, 1.0), 0.0, '', 1)})
    return scene_file(effects=[('fx-paint', paint)], materials=[('m-paint', 'fx-paint')],
                      geometries=[('cube', [(mesh_bytes(positions, normals, indices), 'paint')])], xml=xml)


def segment_distance(px, py, a, b):
    ab = b - a
    length2 = max(float(ab @ ab), 1e-12)
    t = np.clip(((px - a[0]) * ab[0] + (py - a[1]) * ab[1]) / length2, 0.0, 1.0)
    return np.hypot(px - (a[0] + t * ab[0]), py - (a[1] + t * ab[1]))


def rasterise_room(projection):
    """Box index + 1 of the nearest triangle covering each pixel centre, 0
    for none, 255 near any projected edge."""
    n = ROOM_SIZE
    view_projection = projection @ look_at(ROOM_EYE, ROOM_TARGET, ROOM_UP)
    positions, _, indices = cube()
    corners = np.c_[np.asarray(positions), np.ones(len(positions))]
    ys, xs = np.mgrid[0:n, 0:n]
    px, py = xs + 0.5, ys + 0.5
    depth = np.full((n, n), np.inf)
    label = np.zeros((n, n), dtype=np.uint8)
    edge = np.zeros((n, n), dtype=bool)
    for box, (_, t, angle, s, _) in enumerate(ROOM_BOXES):
        world = translation(ROOM_ROOT_TRANSLATE) @ translation(t) @ rotation([0, 0, 1], angle) @ scaling(s)
        clip = (view_projection @ world @ corners.T).T
        assert (clip[:, 3] > 0.1).all(), 'a room box crosses the eye plane'
        ndc = clip[:, :3] / clip[:, 3:4]
        window = np.c_[(ndc[:, 0] + 1) * n / 2, (ndc[:, 1] + 1) * n / 2, ndc[:, 2]]
        for k in range(0, len(indices), 3):
            a, b, c = (window[i] for i in indices[k:k + 3])
            area = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])
            for p, q in ((a, b), (b, c), (c, a)):
                edge |= segment_distance(px, py, p[:2], q[:2]) < 1.0
            if abs(area) < 1e-9:
                continue
            w0 = ((b[0] - px) * (c[1] - py) - (b[1] - py) * (c[0] - px)) / area
            w1 = ((c[0] - px) * (a[1] - py) - (c[1] - py) * (a[0] - px)) / area
            w2 = 1.0 - w0 - w1
            inside = (w0 >= 0) & (w1 >= 0) & (w2 >= 0)
            z = w0 * a[2] + w1 * b[2] + w2 * c[2]
            nearer = inside & (z < depth) & (z >= -1) & (z <= 1)
            depth[nearer] = z[nearer]
            label[nearer] = box + 1
    label[edge] = 255
    return label


def room_expected():
    projection = perspective(50.0, 1.0, 0.5, 50.0)
    colours = []
    for name, _, _, _, srgb in ROOM_BOXES:
        linear = [c ** 2.2 for c in srgb]
        colours.append({'node': name, 'srgb': list(srgb), 'rgb8': [int(round(c * 255)) for c in linear]})
    return {'size': ROOM_SIZE, 'projection': column_major(projection), 'eye': list(ROOM_EYE),
            'target': list(ROOM_TARGET), 'up': list(ROOM_UP), 'boxes': colours}, rasterise_room(projection)


# ---- effects.bdae: one node per effect, for the material factory ------------

FACTORY_EFFECTS = [
    # name, properties
    ('glass09', {'transparency': prop(value=0.9, kind=1), 'diffuse': prop(texture='glass.tga', kind=2)}),
    ('glass08', {'transparency': prop(value=0.8, kind=1), 'diffuse': prop(texture='glass.tga', kind=2)}),
    ('glassTexture', {'transparency': prop(value=0.9, texture='x.tga', kind=2)}),
    ('lightmap', {'diffuse': prop(texture='room.tga', kind=2), 'emission': prop(texture='room_lm.tga', kind=2)}),
    ('unlit', {'diffuse': prop(texture='wall.jpeg', kind=2), 'ambient': prop(texture='baked.png', kind=2),
               'emission': prop(texture='room_lm.tga', kind=2)}),
    ('lit', {'diffuse': prop(texture='folder.v2/plain', kind=2)}),
    ('colour', {'diffuse': prop((1, 0, 0, 1), kind=1), 'ambient': prop(texture='baked.png', kind=2),
                'emission': prop(texture='room_lm.tga', kind=2)}),
]


def effects_file():
    nodes = ''
    effects, materials = [], []
    for name, properties in FACTORY_EFFECTS:
        effects.append(('fx-' + name, effect_bytes(properties)))
        materials.append(('m-' + name, 'fx-' + name))
        nodes += ('<node name="%s"><instance_geometry url="#tri"><bind_material><technique_common>'
                  '<instance_material symbol="s" target="#m-%s"/></technique_common></bind_material>'
                  '</instance_geometry></node>' % (name, name))
    xml = '<COLLADA><library_visual_scenes><visual_scene>%s</visual_scene></library_visual_scenes></COLLADA>' % nodes
    return scene_file(effects=effects, materials=materials, geometries=[('tri', [(triangle_mesh(), 's')])], xml=xml)


# ---- bad input -----------------------------------------------------------

SMALL_XML = ('<COLLADA><library_visual_scenes><visual_scene><node name="T"><translate>1 2 3</translate>'
             '<instance_geometry url="#pair"/></node></visual_scene></library_visual_scenes></COLLADA>')


def small_file(mesh=None, xml=SMALL_XML, well_formed=True):
    """Keys shared with nodes.bdae, so that a failed load would show in the
    reader's tables."""
    return scene_file(well_formed=well_formed, strings=[('tool', 'bad')], effects=[('fx-glass', numbered_effect(99, 0.25))],
                      materials=[('mat-glass', 'fx-bad')],
                      geometries=[('pair', [(triangle_mesh() if mesh is None else mesh, 'symA')])], xml=xml)


def with_int_at(data, offset, value):
    return data[:offset] + i32(value) + data[offset + 4:]


def bad_files():
    files = {}
    base = small_file()
    # Offsets of the counts in base: strings at 0; the rest found by layout.
    strings_end = 4 + len(text('tool')) + len(text('bad'))
    effects_end = strings_end + 4 + len(text('fx-glass')) + len(numbered_effect(99))
    materials_end = effects_end + 4 + len(text('mat-glass')) + len(text('fx-bad'))
    entries_at = materials_end + 4 + len(text('pair'))
    mesh_at = entries_at + 4
    for name, offset in (('strings', 0), ('effects', strings_end), ('materials', effects_end),
                         ('geometries', materials_end), ('entries', entries_at)):
        files['negative_%s.bdae' % name] = with_int_at(base, offset, -1)
    for name, field in (('vertices', 6), ('indices', 7), ('stride', 8)):
        files['negative_%s.bdae' % name] = with_int_at(base, mesh_at + 4 * field, -3)
    files['huge_indices.bdae'] = with_int_at(base, mesh_at + 4 * 7, 0x7FFFFFFF)
    files['huge_vertices.bdae'] = with_int_at(base, mesh_at + 4 * 6, 0x7FFFFFFF)
    files['huge_string.bdae'] = with_int_at(base, 4, 0x7FFFFFF0)
    files['bad_index.bdae'] = small_file(mesh_bytes(*TRIANGLE[:2], [0, 1, 3]))
    files['bad_offset.bdae'] = small_file(triangle_mesh(offsets=(0, -1, -1, 14, -1, -1)))
    files['bad_offset_negative.bdae'] = small_file(triangle_mesh(offsets=(-2, -1, -1, 12, -1, -1)))
    files['bad_xml.bdae'] = small_file(xml='<COLLADA><library_visual_scenes><visual_scene>', well_formed=False)
    for i, numbers in enumerate(['1.5x 2 3', '1e 2 3', '++3 1 2', '+-3 1 2', 'nan 1 2', '1e50 1 2', '1 2',
                                 '1 2 3 4', '0x10 1 2', '1,5 2 3']):
        files['bad_number_%d.bdae' % i] = small_file(
            xml=SMALL_XML.replace('<translate>1 2 3</translate>', '<translate>%s</translate>' % numbers))
    files['bad_number_matrix.bdae'] = small_file(
        xml=SMALL_XML.replace('<translate>1 2 3</translate>',
                              '<matrix>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0</matrix><translate>1 2 3</translate>'))
    files['bad_rotate_under_matrix.bdae'] = small_file(
        xml=SMALL_XML.replace('<translate>1 2 3</translate>',
                              '<matrix>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</matrix><rotate>0 0 1 x</rotate>'))
    depth = 600
    files['deep.bdae'] = small_file(
        xml='<COLLADA><library_visual_scenes><visual_scene>' + '<node>' * depth + '</node>' * depth +
        '</visual_scene></library_visual_scenes></COLLADA>')
    return files


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    files = {
        'nodes.bdae': nodes_file(),
        'noscene.bdae': scene_file(xml=NOSCENE_XML),
        'indices.bdae': indices_file(),
        'room.bdae': room_file(),
        'effects.bdae': effects_file(),
        'small.bdae': small_file(),
    }
    files.update(bad_files())
    for name, data in files.items():
        with open(os.path.join(out, name), 'wb') as f:
            f.write(data)
    room, mask = room_expected()
    with open(os.path.join(out, 'room_expected.bin'), 'wb') as f:
        f.write(mask.tobytes())
    expected = {'nodes': nodes_expected(), 'room': room,
                'bad': sorted(name for name in files if name.startswith(('negative_', 'huge_', 'bad_', 'deep')))}
    with open(os.path.join(out, 'expected.json'), 'w') as f:
        json.dump(expected, f, indent=1)


if __name__ == '__main__':
    main()
