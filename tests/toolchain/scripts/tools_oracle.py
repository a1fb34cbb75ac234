#!/usr/bin/python3
"""numpy model of where the hand-held tools appear: the controller's world
pose, its pointer tip, the eye cameras of the OpenVR head set and the eye
pixels a controller model's nodes cover. Also writes the small controller
models the scene tests load.

usage:
  tools_oracle.py model DIR
      writes DIR/models/test_<key>.bdae for the seven model parameters
      (viveModel ... reverbModelRight), DIR/models/test_indicator.bdae,
      DIR/models/test_box.bdae (an occluder), DIR/models/test_damaged.bdae
      (a truncated copy) and DIR/models.json:
        {"files": {FILE: {"nodes": {NAME: {"colour": [r, g, b] (sRGB 0-255,
          what the test gives the node's proxies), "rest": 16 numbers
          column-major (the node's local matrix), "vertices": [[x, y, z]]
          local to the node, "triangles": [[i, j, k]]}}}}}
      Every node is a child of the file's root, so the root-space vertex is
      rest x vertex.
  tools_oracle.py pose REQUEST.json
      prints the hand matrix (16 numbers, column-major) and the pointer tip
      (3 numbers) of REQUEST's "controller" in the world.
  tools_oracle.py project REQUEST.json
      prints, per eye, one line of pixel coordinates (x y, from the lower
      left corner) for each of REQUEST's "points", given in the
      controller's own frame (its model's coordinates).
  tools_oracle.py project_world REQUEST.json
      the same for REQUEST's "points" given in world coordinates (what the
      geometry renderer draws); a point behind the eye gives -1e9 -1e9,
      off every picture.
  tools_oracle.py pixels REQUEST.json
      prints JSON {"eyes": [{NODE: [pixel index y * width + x, ...]}]}: the
      pixels whose centres lie within `margin` pixels of a triangle of the
      node, per eye.

REQUEST: {"width", "height", "near", "far",
  "world": {"angle": radians about z, "translation": [x, y, z]},
  "head": 12 numbers (row-major 3x4 tracking pose of the head set),
  "eyes": [{"eye_to_head": 12 numbers, "wmr": 0 or 1, "separation": s,
            "eye": 0 or 1, "projection": [left, right, top, bottom] raw}],
  "controller": 12 numbers (row-major 3x4 tracking pose),
  "models": path of models.json (or of the shipped models' description,
            controller_models.json), "file": FILE,
  "animate": {NODE: {"rotate": [angle, ax, ay, az]} or
                    {"translate": [x, y, z]}},
  "nodes": [NODE, ...] (default every node of the file), "margin": pixels}

The model, written from the head set's description and the engine's
conventions: tracking (x, y, z) is room (x, -z, y) (T below); a tracked
device's room pose is T x pose; the world maps a room point q to
Rz(angle) q + translation and turns an orientation O into Rz(angle) O; a
controller's world matrix is translate(world point) x (Rz x O). An eye's
room pose is T x head x E (E the runtime's eye-to-head matrix, or for
Windows Mixed Reality the identity moved by -+ separation / 2 in x); the
camera sits at the eye's world point, looks along -z of Rz x O with y up,
and projects with the frustum of the tangents (left = |l|, right = |r|,
up = |b|, down = |t| of the raw projection) from `near` to `far`. The
pointer tip is 0.07 along the controller's -z.
"""
import json
import math
import os
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'tools', 'scenes'))
from bdae_writer import box, effect_bytes, mesh_bytes, prop, scene_file  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
EYE_ORACLE = os.path.join(HERE, '..', '..', 'vfframework', 'vfvr', 'vivevr', 'scripts', 'eye_oracle.py')
T = np.array([[1, 0, 0, 0], [0, 0, -1, 0], [0, 1, 0, 0], [0, 0, 0, 1]], dtype=np.float64)
POINTER_OFFSET = 0.07

MODEL_KEYS = ['viveModel', 'oculusModelLeft', 'oculusModelRight', 'windowsModelLeft', 'windowsModelRight',
              'reverbModelLeft', 'reverbModelRight']

# name, centre, size, colour (sRGB); the controller points along -z.
PARTS = [
    ('body', (0.0, 0.0, 0.0), (0.04, 0.03, 0.12), (40, 60, 220)),
    ('body_highlight', (0.0, 0.0, 0.0), (0.048, 0.038, 0.128), (220, 0, 220)),
    ('trigger', (0.0, -0.035, -0.035), (0.012, 0.04, 0.015), (230, 30, 30)),
    ('grip', (-0.026, 0.0, 0.035), (0.012, 0.02, 0.03), (30, 200, 30)),
    ('thumb', (0.0, 0.02, -0.02), (0.014, 0.01, 0.014), (255, 255, 255)),
    ('track_pip_group1', (0.0, 0.02, 0.015), (0.01, 0.01, 0.01), (250, 250, 0)),
    ('Plane001', (0.026, 0.0, 0.03), (0.012, 0.02, 0.03), (0, 230, 230)),
    ('cutplane_group1', (-0.026, 0.0, -0.03), (0.012, 0.02, 0.03), (250, 130, 0)),
]
# The trigger turns about its top edge: its node sits there and its box
# hangs below.
PIVOTS = {'trigger': (0.0, -0.015, -0.035)}

XML_HEAD = '<COLLADA><library_visual_scenes><visual_scene id="scene">'
XML_TAIL = '</visual_scene></library_visual_scenes><scene><instance_visual_scene url="#scene"/></scene></COLLADA>'


def translation(v):
    m = np.eye(4)
    m[:3, 3] = v
    return m


def rotation(angle, axis):
    axis = np.asarray(axis, dtype=np.float64)
    axis = axis / np.linalg.norm(axis)
    x, y, z = axis
    c, s = math.cos(angle), math.sin(angle)
    C = 1 - c
    m = np.eye(4)
    m[:3, :3] = [[c + x * x * C, x * y * C - z * s, x * z * C + y * s],
                 [y * x * C + z * s, c + y * y * C, y * z * C - x * s],
                 [z * x * C - y * s, z * y * C + x * s, c + z * z * C]]
    return m


def model_file(marker, parts=PARTS):
    effects = [('fx', effect_bytes({'diffuse': prop((1.0, 1.0, 1.0, 1.0), 0.0, '', 1)}))]
    materials = [('m', 'fx')]
    geometries, nodes, record = [], '', {}
    for name, centre, size, colour in parts:
        pivot = PIVOTS.get(name, centre)
        local = tuple(c - p for c, p in zip(centre, pivot))
        positions, normals, indices = box(local, size, outward=True)
        geometries.append(('g-' + name, [(mesh_bytes(positions, normals, indices), 'surface')]))
        nodes += ('<node name="%s"><translate>%r %r %r</translate><instance_geometry url="#g-%s"><bind_material>'
                  '<technique_common><instance_material symbol="surface" target="#m"/></technique_common>'
                  '</bind_material></instance_geometry></node>' % (name, *pivot, name))
        record[name] = {'colour': list(colour), 'rest': list(translation(pivot).T.reshape(-1)),
                        'vertices': [list(p) for p in positions],
                        'triangles': [indices[i:i + 3] for i in range(0, len(indices), 3)]}
    if marker:
        nodes += '<node name="%s"><translate>0 0 0</translate></node>' % marker
    data = scene_file(effects=effects, materials=materials, geometries=geometries, xml=XML_HEAD + nodes + XML_TAIL)
    return data, record


def write_models(out):
    folder = os.path.join(out, 'models')
    os.makedirs(folder, exist_ok=True)
    files = {}

    def write(name, data, record):
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)
        files['models/' + name] = {'nodes': record}

    for key in MODEL_KEYS:
        data, record = model_file('file_' + key)
        write('test_%s.bdae' % key, data, record)
    data, record = model_file(None, [('lamp', (0.0, 0.03, 0.05), (0.01, 0.01, 0.01), (255, 80, 160))])
    write('test_indicator.bdae', data, record)
    data, record = model_file(None, [('occluder', (0.0, 0.0, 0.0), (1.0, 1.0, 1.0), (128, 128, 128))])
    write('test_box.bdae', data, record)
    vive, _ = model_file('file_viveModel')
    with open(os.path.join(folder, 'test_damaged.bdae'), 'wb') as f:
        f.write(vive[:len(vive) // 3])
    with open(os.path.join(out, 'models.json'), 'w') as f:
        json.dump({'files': files}, f)


def mat34(values):
    m = np.eye(4)
    m[:3, :4] = np.array([float(v) for v in values], dtype=np.float64).reshape(3, 4)
    return m


def world_parts(world):
    angle = float(world.get('angle', 0.0))
    rz = rotation(angle, (0, 0, 1)) if angle != 0.0 else np.eye(4)
    return rz, np.asarray(world.get('translation', [0, 0, 0]), dtype=np.float64)


def hand_matrix(pose12, world):
    """translate(world point) x (Rz x orientation) of a tracked controller."""
    room = T @ mat34(pose12)
    rz, t = world_parts(world)
    orientation = room.copy()
    orientation[:3, 3] = 0
    point = (rz @ np.append(room[:3, 3], 1.0))[:3] + t
    return translation(point) @ rz @ orientation


def pointer_tip(hand):
    return (hand @ np.array([0.0, 0.0, -POINTER_OFFSET, 1.0]))[:3]


def eye_pose(request, eye_request):
    """The eye's room position and orientation from the head set's own
    eye model (tests/vfframework/vfvr/vivevr/scripts/eye_oracle.py)."""
    arguments = [str(float(v)) for v in request['head']] + [str(float(v)) for v in eye_request['eye_to_head']]
    arguments += [str(int(eye_request.get('wmr', 0))), str(int(eye_request.get('eye', 0))),
                  str(float(eye_request.get('separation', 0.0)))]
    output = subprocess.run([sys.executable, EYE_ORACLE] + arguments, check=True, capture_output=True,
                            text=True).stdout.split()
    values = [float(v) for v in output]
    p = np.array(values[3:19], dtype=np.float64).reshape(4, 4).T
    p[:3, 3] = values[0:3]
    return p


def eye_camera(request, eye_request):
    p = eye_pose(request, eye_request)
    rz, t = world_parts(request['world'])
    eye = (rz @ np.append(p[:3, 3], 1.0))[:3] + t
    orientation = rz @ p
    up = orientation[:3, 1]
    back = orientation[:3, 2] / np.linalg.norm(orientation[:3, 2])
    right = np.cross(up, back)
    right /= np.linalg.norm(right)
    true_up = np.cross(back, right)
    rot = np.eye(4)
    rot[:3, 0], rot[:3, 1], rot[:3, 2] = right, true_up, back
    view = rot.T @ translation(-eye)
    l_raw, r_raw, t_raw, b_raw = [float(v) for v in eye_request['projection']]
    left, right_t, up_t, down_t = abs(l_raw), abs(r_raw), abs(b_raw), abs(t_raw)
    n, f = float(request['near']), float(request['far'])
    proj = np.zeros((4, 4))
    proj[0, 0] = 2.0 / (left + right_t)
    proj[1, 1] = 2.0 / (up_t + down_t)
    proj[0, 2] = (right_t - left) / (left + right_t)
    proj[1, 2] = (up_t - down_t) / (up_t + down_t)
    proj[2, 2] = (n + f) / (n - f)
    proj[3, 2] = -1.0
    proj[2, 3] = -2.0 * f * n / (f - n)
    return proj @ view


def file_nodes(models, name):
    """The nodes of one file as {name: (parent_to_root, rest, vertices,
    triangles)}, from either layout: this script's own (flat, rest
    column-major, "files") or the shipped models' description
    (controller_models.json: "models", rest and to_root row-major, a parent
    per node, mesh coordinates in "vertices_local")."""
    out = {}
    if 'files' in models:
        for node_name, node in models['files'][name]['nodes'].items():
            rest = np.array(node['rest'], dtype=np.float64).reshape(4, 4).T
            out[node_name] = (np.eye(4), rest, node['vertices'], node['triangles'])
        return out
    nodes = models['models'][name]['nodes']
    for node_name, node in nodes.items():
        parent = node.get('parent')
        parent_to_root = np.eye(4)
        if parent in nodes:
            parent_to_root = np.array(nodes[parent]['to_root'], dtype=np.float64).reshape(4, 4)
        rest = np.array(node['rest'], dtype=np.float64).reshape(4, 4)
        out[node_name] = (parent_to_root, rest, node.get('vertices_local', []), node.get('triangles', []))
    return out


def node_matrices(request, nodes):
    hand = hand_matrix(request['controller'], request['world'])
    animate = request.get('animate', {})
    out = {}
    for name, (parent_to_root, rest, _, _) in nodes.items():
        move = np.eye(4)
        if name in animate:
            a = animate[name]
            if 'rotate' in a:
                move = rotation(float(a['rotate'][0]), a['rotate'][1:4])
            elif 'translate' in a:
                move = translation(a['translate'])
        out[name] = hand @ parent_to_root @ rest @ move
    return out


def rasterise(points, triangles, width, height, margin):
    """Pixel indices whose centres lie within `margin` pixels of any
    triangle of the projected points (None for points behind the eye)."""
    ys, xs = np.mgrid[0:height, 0:width]
    cx, cy = xs + 0.5, ys + 0.5
    covered = np.zeros((height, width), dtype=bool)
    for tri in triangles:
        corners = [points[i] for i in tri]
        if any(c is None for c in corners):
            continue
        (x0, y0), (x1, y1), (x2, y2) = corners
        area = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0)
        if abs(area) < 1e-12:
            continue
        inside = np.ones((height, width), dtype=bool)
        for (ax, ay), (bx, by) in (((x0, y0), (x1, y1)), ((x1, y1), (x2, y2)), ((x2, y2), (x0, y0))):
            ex, ey = bx - ax, by - ay
            length = math.hypot(ex, ey)
            if length == 0:
                continue
            # Signed distance to the edge, positive inside.
            d = (ex * (cy - ay) - ey * (cx - ax)) / length * (1 if area > 0 else -1)
            inside &= d >= -margin
        covered |= inside
    return [int(i) for i in np.flatnonzero(covered.reshape(-1))]


def pixels(request):
    with open(request['models']) as f:
        models = json.load(f)
    nodes = file_nodes(models, request['file'])
    width, height = int(request['width']), int(request['height'])
    margin = float(request.get('margin', 1.5))
    names = request.get('nodes', [n for n in nodes if nodes[n][2]])
    matrices = node_matrices(request, nodes)
    eyes = []
    for eye_request in request['eyes']:
        vp = eye_camera(request, eye_request)
        per_node = {}
        for name in names:
            _, _, vertices, triangles = nodes[name]
            points = []
            for v in vertices:
                clip = vp @ matrices[name] @ np.append(np.asarray(v, dtype=np.float64), 1.0)
                if clip[3] <= 1e-9:
                    points.append(None)
                    continue
                ndc = clip[:3] / clip[3]
                points.append(((ndc[0] + 1) * 0.5 * width, (ndc[1] + 1) * 0.5 * height))
            per_node[name] = rasterise(points, triangles, width, height, margin)
        eyes.append(per_node)
    return {'eyes': eyes}


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    command, argument = sys.argv[1], sys.argv[2]
    if command == 'model':
        write_models(argument)
        return
    with open(argument) as f:
        request = json.load(f)
    if command == 'pose':
        hand = hand_matrix(request['controller'], request['world'])
        print(' '.join(repr(float(v)) for v in hand.T.reshape(-1)))
        print(' '.join(repr(float(v)) for v in pointer_tip(hand)))
    elif command == 'project':
        hand = hand_matrix(request['controller'], request['world'])
        width, height = int(request['width']), int(request['height'])
        for eye_request in request['eyes']:
            vp = eye_camera(request, eye_request)
            coordinates = []
            for point in request['points']:
                clip = vp @ hand @ np.append(np.asarray(point, dtype=np.float64), 1.0)
                ndc = clip[:3] / clip[3]
                coordinates += [(ndc[0] + 1) * 0.5 * width, (ndc[1] + 1) * 0.5 * height]
            print(' '.join(repr(float(v)) for v in coordinates))
    elif command == 'project_world':
        width, height = int(request['width']), int(request['height'])
        for eye_request in request['eyes']:
            vp = eye_camera(request, eye_request)
            coordinates = []
            for point in request['points']:
                clip = vp @ np.append(np.asarray(point, dtype=np.float64), 1.0)
                if clip[3] <= 1e-9:
                    coordinates += [-1e9, -1e9]
                    continue
                ndc = clip[:3] / clip[3]
                coordinates += [(ndc[0] + 1) * 0.5 * width, (ndc[1] + 1) * 0.5 * height]
            print(' '.join(repr(float(v)) for v in coordinates))
    elif command == 'pixels':
        json.dump(pixels(request), sys.stdout)
        sys.stdout.write('\n')
    else:
        sys.exit('tools_oracle.py: unknown command "%s"' % command)


if __name__ == '__main__':
    main()
