#!/usr/bin/python3
"""Writes the hand-held controllers' models, one scene file per controller
family and hand, an indicator lamp, the flat colour textures they are drawn
with, and a JSON description of every node for the tests' numpy model.

Usage: generate_controller_models.py OUTPUT_DIR [--json FILE]

Writes, under OUTPUT_DIR:
  models/controllers/controller_vive.bdae          (both hands)
  models/controllers/controller_oculus_left.bdae
  models/controllers/controller_oculus_right.bdae
  models/controllers/controller_windows_left.bdae
  models/controllers/controller_windows_right.bdae
  models/controllers/controller_reverb_left.bdae
  models/controllers/controller_reverb_right.bdae
  models/controllers/controller_indicator.bdae
  models/controllers/controller_models.json        (or FILE with --json)
  Textures/controller_<node>.pvr                    (4 x 4 texels, one colour)

The models are in metres, the controller pointing along -z with +y up,
about 0.15 m long. Every model holds the nodes "body", "body_highlight" (a
shell 3 mm outside the body), "trigger" (hinged under the front, turning
about x), "grip" (a pad on the front of the handle, pushed in along +z),
"display" (a 0.06 x 0.03 quad facing +z above the back, texture
coordinates (0, 0) at its lower left to (1, 1)), "Plane001" (a plate on the
left side), "cutplane_group1" (a plate on the right side) and, on a mount
node turning the touch surface's frame so that its local +z is the
controller's +y and its local +y points forward: "trackpad" (a disc),
"arrow" (a flat arrow along local +y), "track_pip_group1" (a smaller disc on
the pad) and the part that follows axis 0: "trackpad_touch" (a dot, on the
Vive) or "thumbstick" (a stick cap, on the others). The mount's children
have identity matrices, since the tool scenes set those of "trackpad" and
"arrow" to the identity or to turns about the pad's normal (local z).
The Windows controllers carry the stick on a mount of its own behind the
pad. The indicator file holds one node, "indicator_light", a small box
above the front of the body (the scene renames the file's root to
"indicator" and hangs it under the model's root).

Each node is drawn unlit in one colour: its material names a diffuse and an
ambient texture, which makes the material factory choose its unlit textured
material, and the texture is a single sRGB colour. A target that encodes
sRGB shows the texel bytes themselves; components 0 and 255 come out
unchanged either way.

No file name contains "trace".

JSON layout (one object):
  "units": "metres"; "forward": [0, 0, -1]; "up": [0, 1, 0]
  "colours": {node name: [r, g, b, a]}  the texel bytes of each node's colour
  "moving_parts": [{"node", "input", "transformType", "scale", "axis" or
                    "axis_x" and "axis_y"}]  the parts the tool catalogue's
                    scenes animate, in catalogue order
  "models": {file name (as the catalogue names it): {
      "parameter": the catalogue parameter(s) naming the file, a list,
      "nodes": {node name: {
          "parent": the parent's name ("root" for a top-level node),
          "rest": the node's local matrix as loaded, 4 x 4 row by row
                  (column vector convention: p' = M p),
          "to_root": the product of the rest matrices from the root down to
                     and including the node, row by row,
          "colour": [r, g, b, a], "texture": the texture file in the archive,
          "vertices_local": [[x, y, z], ...] the mesh as stored,
          "vertices": [[x, y, z], ...] the mesh at rest, local to the model
                      root (to_root applied),
          "triangles": [[i, j, k], ...] counter-clockwise seen from outside,
          "uv": [[u, v], ...] (every mesh has them; the display's span 0..1)
      }}}}
Nodes without a mesh (the mounts) have empty vertex and triangle lists.
Coordinates are rounded to a micrometre.
"""
import json
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bdae_writer import effect_bytes, prop, scene_file, textured_mesh_bytes  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'textures'))
import pvr_rgba8  # noqa: E402

FOLDER = 'models/controllers/'
JSON_NAME = FOLDER + 'controller_models.json'

# Distinct, saturated sRGB colours, one per node.
COLOURS = {
    'body': (0, 0, 255, 255),
    'body_highlight': (255, 128, 0, 255),
    'trigger': (255, 0, 0, 255),
    'grip': (0, 255, 0, 255),
    'trackpad': (255, 255, 0, 255),
    'arrow': (255, 0, 255, 255),
    'track_pip_group1': (0, 255, 255, 255),
    'trackpad_touch': (128, 0, 255, 255),
    'thumbstick': (128, 0, 255, 255),
    'display': (0, 128, 255, 255),
    'Plane001': (128, 255, 0, 255),
    'cutplane_group1': (255, 0, 128, 255),
    'indicator_light': (0, 255, 128, 255),
}


def texture_name(node):
    return 'controller_%s.pvr' % node.lower()


# The animated parts, as the tool catalogue's "MovingParts" list them. The
# trigger is axis 1 and the stick or pad axis 0 on every back end.
MOVING_PARTS = [
    {'node': 'trigger', 'input': 'axis1', 'transformType': 'rotate', 'scale': 0.35, 'axis': [-1.0, 0.0, 0.0]},
    {'node': 'grip', 'input': 'buttonGrip', 'transformType': 'translate', 'scale': 0.003, 'axis': [0.0, 0.0, 1.0]},
    {'node': 'thumbstick', 'input': 'axis0', 'transformType': 'translate', 'scale': 0.004,
     'axis_x': [1.0, 0.0, 0.0], 'axis_y': [0.0, 1.0, 0.0]},
    {'node': 'trackpad_touch', 'input': 'axis0', 'transformType': 'translate', 'scale': 0.014,
     'axis_x': [1.0, 0.0, 0.0], 'axis_y': [0.0, 1.0, 0.0]},
]

# The head of the body (the pad sits on it) and the handle below its back.
HEAD_CENTRE, HEAD_SIZE = (0.0, 0.0, -0.025), (0.045, 0.03, 0.15)
HANDLE_CENTRE, HANDLE_SIZE = (0.0, -0.06, 0.03), (0.035, 0.09, 0.035)
HIGHLIGHT_MARGIN = 0.003
TOP = HEAD_CENTRE[1] + HEAD_SIZE[1] / 2
SEGMENTS = 24

# --- meshes: (positions, normals as signed bytes, uvs, triangles) ---------


def mesh():
    return {'p': [], 'n': [], 'uv': [], 't': []}


def add_quad(m, corners, normal, uvs=((0.5, 0.5),) * 4):
    base = len(m['p'])
    for c, uv in zip(corners, uvs):
        m['p'].append(tuple(float(x) for x in c))
        m['n'].append(tuple(int(round(100 * x)) for x in normal))
        m['uv'].append(uv)
    m['t'] += [(base, base + 1, base + 2), (base, base + 2, base + 3)]


def add_box(m, centre, size):
    c, h = np.asarray(centre, float), np.asarray(size, float) / 2
    for axis in range(3):
        for sign in (1.0, -1.0):
            n = np.zeros(3)
            n[axis] = sign
            # t1 x t2 = n keeps each face counter-clockwise seen from outside.
            t1 = np.zeros(3)
            t1[(axis + 1) % 3] = 1.0
            t2 = np.cross(n, t1)
            centre_face = c + n * h
            s1, s2 = abs(t1 @ h), abs(t2 @ h)
            corners = [centre_face + a * s1 * t1 + b * s2 * t2 for a, b in ((-1, -1), (1, -1), (1, 1), (-1, 1))]
            add_quad(m, corners, n)


def add_cylinder(m, centre, radius, z0, z1):
    """A disc of thickness z1 - z0 about local z, centred at `centre` (x, y)."""
    cx, cy = centre
    ring = [(cx + radius * math.cos(2 * math.pi * i / SEGMENTS), cy + radius * math.sin(2 * math.pi * i / SEGMENTS))
            for i in range(SEGMENTS)]
    for z, sign in ((z1, 1.0), (z0, -1.0)):
        base = len(m['p'])
        m['p'].append((cx, cy, z))
        for x, y in ring:
            m['p'].append((x, y, z))
        m['n'] += [(0, 0, int(100 * sign))] * (SEGMENTS + 1)
        m['uv'] += [(0.5, 0.5)] * (SEGMENTS + 1)
        for i in range(SEGMENTS):
            a, b = base + 1 + i, base + 1 + (i + 1) % SEGMENTS
            m['t'].append((base, a, b) if sign > 0 else (base, b, a))
    for i in range(SEGMENTS):
        (ax, ay), (bx, by) = ring[i], ring[(i + 1) % SEGMENTS]
        mid = 2 * math.pi * (i + 0.5) / SEGMENTS
        add_quad(m, [(ax, ay, z0), (bx, by, z0), (bx, by, z1), (ax, ay, z1)], (math.cos(mid), math.sin(mid), 0.0))


def add_arrow(m, length, width, z0, z1):
    """A flat arrow along local +y from -length/2 to +length/2, its head a
    third of its length; top and bottom faces only (it lies on the pad)."""
    shaft = width / 3
    y0, y1, tip = -length / 2, length / 6, length / 2
    pieces = [[(-shaft / 2, y0), (shaft / 2, y0), (shaft / 2, y1), (-shaft / 2, y1)],
              [(-width / 2, y1), (width / 2, y1), (0.0, tip)]]
    for z, sign in ((z1, 1.0), (z0, -1.0)):
        for polygon in pieces:
            base = len(m['p'])
            for x, y in polygon:
                m['p'].append((x, y, z))
                m['n'].append((0, 0, int(100 * sign)))
                m['uv'].append((0.5, 0.5))
            for k in range(1, len(polygon) - 1):
                m['t'].append((base, base + k, base + k + 1) if sign > 0 else (base, base + k + 1, base + k))


def body_mesh(margin=0.0):
    m = mesh()
    add_box(m, HEAD_CENTRE, [s + 2 * margin for s in HEAD_SIZE])
    add_box(m, HANDLE_CENTRE, [s + 2 * margin for s in HANDLE_SIZE])
    return m


def box_mesh(centre, size):
    m = mesh()
    add_box(m, centre, size)
    return m


def cylinder_mesh(radius, z0, z1, centre=(0.0, 0.0)):
    m = mesh()
    add_cylinder(m, centre, radius, z0, z1)
    return m


def arrow_mesh():
    m = mesh()
    add_arrow(m, 0.02, 0.008, 0.001, 0.0015)
    return m


def display_mesh():
    m = mesh()
    w, h = 0.06, 0.03
    add_quad(m, [(-w / 2, -h / 2, 0.0), (w / 2, -h / 2, 0.0), (w / 2, h / 2, 0.0), (-w / 2, h / 2, 0.0)],
             (0.0, 0.0, 1.0), uvs=((0.0, 0.0), (1.0, 0.0), (1.0, 1.0), (0.0, 1.0)))
    return m


# --- nodes ----------------------------------------------------------------
# A node: (name, translate, rotate (axis x, y, z, degrees) or None, mesh or
# None, children).

# Turns local +z to the controller's +y and local +y to its -z (forward).
TO_PAD = (1.0, 0.0, 0.0, -90.0)


def node(name, translate=(0.0, 0.0, 0.0), rotate=None, geometry=None, children=()):
    return {'name': name, 'translate': translate, 'rotate': rotate, 'mesh': geometry, 'children': list(children)}


def pad_children(pad_radius, with_stick, with_touch):
    children = [node('trackpad', geometry=cylinder_mesh(pad_radius, 0.0, 0.0005)),
                node('arrow', geometry=arrow_mesh()),
                node('track_pip_group1', geometry=cylinder_mesh(min(0.008, pad_radius * 0.6), 0.002, 0.0025))]
    if with_touch:
        children.append(node('trackpad_touch', geometry=cylinder_mesh(0.003, 0.003, 0.0035)))
    if with_stick:
        children.append(node('thumbstick', geometry=box_mesh((0.0, 0.0, 0.007), (0.008, 0.008, 0.01))))
    return children


def common_nodes():
    side = HEAD_SIZE[0] / 2 + 0.0005
    return [
        node('body', geometry=body_mesh()),
        node('body_highlight', geometry=body_mesh(HIGHLIGHT_MARGIN)),
        # Hinged at its top; the plate hangs 3 cm below the head.
        node('trigger', translate=(0.0, -HEAD_SIZE[1] / 2, -0.075),
             geometry=box_mesh((0.0, -0.015, 0.0), (0.015, 0.03, 0.008))),
        node('grip', translate=(0.0, -0.065, HANDLE_CENTRE[2] - HANDLE_SIZE[2] / 2 - 0.002),
             geometry=box_mesh((0.0, 0.0, 0.0), (0.025, 0.04, 0.004))),
        node('display', translate=(0.0, TOP + 0.017, 0.05), geometry=display_mesh()),
        node('Plane001', translate=(-side, 0.0, -0.02), geometry=box_mesh((0.0, 0.0, 0.0), (0.001, 0.02, 0.04))),
        node('cutplane_group1', translate=(side, 0.0, -0.02),
             geometry=box_mesh((0.0, 0.0, 0.0), (0.001, 0.02, 0.04))),
    ]


def vive_model():
    return common_nodes() + [node('trackpad_mount', translate=(0.0, TOP, -0.06), rotate=TO_PAD,
                                  children=pad_children(0.018, with_stick=False, with_touch=True))]


def oculus_model(right):
    # The stick sits towards the thumb: left of centre on the right hand.
    x = -0.006 if right else 0.006
    return common_nodes() + [node('trackpad_mount', translate=(x, TOP, -0.06), rotate=TO_PAD,
                                  children=pad_children(0.012, with_stick=True, with_touch=False))]


def windows_model(right):
    # A touchpad in front and the stick on its own mount behind it.
    x = -0.008 if right else 0.008
    stick = node('thumbstick', geometry=box_mesh((0.0, 0.0, 0.007), (0.008, 0.008, 0.01)))
    return common_nodes() + [
        node('trackpad_mount', translate=(0.0, TOP, -0.07), rotate=TO_PAD,
             children=pad_children(0.016, with_stick=False, with_touch=False)),
        node('stick_mount', translate=(x, TOP, -0.03), rotate=TO_PAD,
             children=[stick]),
    ]


def reverb_model(right):
    x = -0.007 if right else 0.007
    return common_nodes() + [node('trackpad_mount', translate=(x, TOP, -0.055), rotate=TO_PAD,
                                  children=pad_children(0.013, with_stick=True, with_touch=False))]


def indicator_model():
    return [node('indicator_light', translate=(0.0, TOP + 0.006, -0.095),
                 geometry=box_mesh((0.0, 0.0, 0.0), (0.008, 0.008, 0.008)))]


# File name, the catalogue parameters that name it, the key prefixing its
# ids, its nodes.
MODELS = [
    ('controller_vive.bdae', ['viveModel'], 'vive', vive_model),
    ('controller_oculus_left.bdae', ['oculusModelLeft'], 'oculus-l', lambda: oculus_model(False)),
    ('controller_oculus_right.bdae', ['oculusModelRight'], 'oculus-r', lambda: oculus_model(True)),
    ('controller_windows_left.bdae', ['windowsModelLeft'], 'windows-l', lambda: windows_model(False)),
    ('controller_windows_right.bdae', ['windowsModelRight'], 'windows-r', lambda: windows_model(True)),
    ('controller_reverb_left.bdae', ['reverbModelLeft'], 'reverb-l', lambda: reverb_model(False)),
    ('controller_reverb_right.bdae', ['reverbModelRight'], 'reverb-r', lambda: reverb_model(True)),
    ('controller_indicator.bdae', ['indicator'], 'indicator', indicator_model),
]

XML_HEAD = '<COLLADA><library_visual_scenes><visual_scene id="scene">'
XML_TAIL = '</visual_scene></library_visual_scenes><scene><instance_visual_scene url="#scene"/></scene></COLLADA>'


def local_matrix(n):
    """T x R, as the scene reader composes a node's transform."""
    t = np.eye(4)
    t[:3, 3] = n['translate']
    r = np.eye(4)
    if n['rotate'] is not None:
        axis = np.asarray(n['rotate'][:3], float)
        axis /= np.linalg.norm(axis)
        angle = math.radians(n['rotate'][3])
        k = np.array([[0, -axis[2], axis[1]], [axis[2], 0, -axis[0]], [-axis[1], axis[0], 0]])
        r[:3, :3] = np.eye(3) + math.sin(angle) * k + (1 - math.cos(angle)) * (k @ k)
    return t @ r


def rounded(values):
    return [[round(float(x), 6) for x in row] for row in values]


def walk(nodes, parent, parent_matrix, prefix, out_xml, out_json, geometries):
    for n in nodes:
        name = n['name']
        rest = local_matrix(n)
        to_root = parent_matrix @ rest
        xml = '<node name="%s"><translate>%.9g %.9g %.9g</translate>' % (name, *n['translate'])
        if n['rotate'] is not None:
            xml += '<rotate>%.9g %.9g %.9g %.9g</rotate>' % tuple(n['rotate'])
        entry = {'parent': parent, 'rest': rounded(rest), 'to_root': rounded(to_root),
                 'vertices_local': [], 'vertices': [], 'triangles': [], 'uv': []}
        m = n['mesh']
        if m is not None:
            geometry_id = '%s-%s' % (prefix, name)
            material_id = 'controller-m-%s' % name.lower()
            indices = [i for tri in m['t'] for i in tri]
            geometries.append((geometry_id, [(textured_mesh_bytes(m['p'], m['n'], m['uv'], indices), 'surface')]))
            xml += ('<instance_geometry url="#%s"><bind_material><technique_common>'
                    '<instance_material symbol="surface" target="#%s"/></technique_common></bind_material>'
                    '</instance_geometry>' % (geometry_id, material_id))
            local = np.asarray(m['p'], float)
            placed = (to_root @ np.c_[local, np.ones(len(local))].T).T[:, :3]
            entry.update({'colour': list(COLOURS[name]), 'texture': 'Textures/' + texture_name(name),
                          'vertices_local': rounded(local), 'vertices': rounded(placed),
                          'triangles': [list(t) for t in m['t']], 'uv': [list(uv) for uv in m['uv']]})
        out_json[name] = entry
        inner = []
        walk(n['children'], name, to_root, prefix, inner, out_json, geometries)
        out_xml.append(xml + ''.join(inner) + '</node>')


def model_file(prefix, nodes):
    xml, described, geometries = [], {}, []
    walk(nodes, 'root', np.eye(4), prefix, xml, described, geometries)
    used = sorted({name for name, entry in described.items() if entry['vertices']})
    effects, materials = [], []
    for name in used:
        # A diffuse and an ambient texture: the factory's unlit textured
        # material, so the colour shows as it is from every side.
        texture = 'controller_%s.tga' % name.lower()
        effects.append(('controller-fx-%s' % name.lower(),
                        effect_bytes({'diffuse': prop(texture=texture, kind=2),
                                      'ambient': prop(texture=texture, kind=2)})))
        materials.append(('controller-m-%s' % name.lower(), 'controller-fx-%s' % name.lower()))
    data = scene_file(effects=effects, materials=materials, geometries=geometries,
                      xml=XML_HEAD + ''.join(xml) + XML_TAIL)
    return data, described


def solid_texels(colour):
    return lambda: bytes(colour) * 16


def main(argv):
    args = list(argv[1:])
    json_path = None
    if '--json' in args:
        at = args.index('--json')
        if at + 1 >= len(args):
            sys.exit('generate_controller_models.py: --json needs a file name')
        json_path = args[at + 1]
        del args[at:at + 2]
    if len(args) != 1:
        sys.exit('usage: generate_controller_models.py OUTPUT_DIR [--json FILE]')
    out = args[0]
    description = {'units': 'metres', 'forward': [0, 0, -1], 'up': [0, 1, 0],
                   'colours': {name: list(colour) for name, colour in COLOURS.items()},
                   'moving_parts': MOVING_PARTS, 'models': {}}
    os.makedirs(os.path.join(out, FOLDER), exist_ok=True)
    for file_name, parameters, prefix, build in MODELS:
        assert 'trace' not in file_name
        data, nodes = model_file(prefix, build())
        with open(os.path.join(out, FOLDER, file_name), 'wb') as f:
            f.write(data)
        description['models'][FOLDER + file_name] = {'parameter': parameters, 'nodes': nodes}
    pvr_rgba8.write_textures(['', os.path.join(out, 'Textures')], '',
                             [(texture_name(name), 4, 4, solid_texels(colour)) for name, colour in COLOURS.items()])
    if json_path is None:
        json_path = os.path.join(out, JSON_NAME)
    os.makedirs(os.path.dirname(os.path.abspath(json_path)), exist_ok=True)
    with open(json_path, 'w', encoding='utf-8') as f:
        json.dump(description, f, indent=None, separators=(',', ':'))
        f.write('\n')


if __name__ == '__main__':
    main(sys.argv)
