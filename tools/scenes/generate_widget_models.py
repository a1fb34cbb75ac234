#!/usr/bin/python3
"""Writes the widgets' models: the sphere that marks points, the wristwatch
and the tablet.

Usage: generate_widget_models.py OUTPUT_DIR

Writes, under OUTPUT_DIR:
  models/Tablet/Tablet.bdae: the tablet, its children "Body" (a box of
  0.46 x 0.03 x 0.32 from the model's origin) and "Screen" (a quad of
  0.415 x 0.30 inset by (0.0225, 0, 0.01) from that corner, just in front of
  the face at y = 0, facing -y, texture coordinates 0 to 1, textured with
  Whiteboard.pvr until the tablet puts its panel there).
  models/FlipMenu/Sphere.bdae: a root with one child "Sphere", a sphere of
  radius 1 around the origin (latitude rings about +z), white, lit.
  models/Wristwatch/Wristwatch.bdae: the watch, its parts the children
  "WatchBody" (the case, grey), "WatchBody2" (the face's frame, blue; the
  watch paints both over) and "segDisplay_0" to "segDisplay_3" (the four
  digit quads from left to right, facing -y, unlit, textured with
  "7_segment_off.pvr" until the watch writes a digit). Sizes in metres.
  models/FlipMenu/Hand.bdae ("Open", "Closed"), models/FlipMenu/Podium.bdae,
  models/FlipMenu/Cut.bdae and models/Microphone/Microphone.bdae ("MicSign"):
  the flip menu's buttons, boxes in flat colours of their own.
  models/widget_models.json: for each of these models but the sphere, each
  part's name, flat colour (null for a textured part) and the vertex
  positions of its mesh in the model's frame (the part's translation and
  scale applied), in the mesh's order, for the tests' numpy models.
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bdae_writer import (box, effect_bytes, mesh_bytes, prop, quad, scene_file, sphere,  # noqa: E402
                         textured_mesh_bytes)

RINGS = 24
SEGMENTS = 48

XML = ('<COLLADA><library_visual_scenes><visual_scene id="scene">'
       '<node name="Sphere"><instance_geometry url="#sphere"><bind_material><technique_common>'
       '<instance_material symbol="surface" target="#sphere-m"/></technique_common></bind_material>'
       '</instance_geometry></node>'
       '</visual_scene></library_visual_scenes><scene><instance_visual_scene url="#scene"/></scene></COLLADA>')


WATCH_HEAD = '<COLLADA><library_visual_scenes><visual_scene id="scene">'
WATCH_TAIL = '</visual_scene></library_visual_scenes><scene><instance_visual_scene url="#scene"/></scene></COLLADA>'
# The digit quads: their centres along x and their size (x, z).
DIGIT_X = (-0.0125, -0.005, 0.005, 0.0125)
DIGIT_SIZE = (0.006, 0.012)
FACE_Y = -0.0071


def part_json(name, positions, colour, translate=(0.0, 0.0, 0.0), scale=(1.0, 1.0, 1.0)):
    """A part's description: its mesh's positions moved into the model's frame."""
    placed = [[t + k * c for c, t, k in zip(p, translate, scale)] for p in positions]
    return {'name': name, 'colour': None if colour is None else list(colour), 'vertices': placed}


def watch_node(name, geometry, material, translate=(0.0, 0.0, 0.0), scale=(1.0, 1.0, 1.0)):
    return ('<node name="%s"><translate>%g %g %g</translate><scale>%g %g %g</scale>'
            '<instance_geometry url="#%s"><bind_material><technique_common>'
            '<instance_material symbol="surface" target="#%s"/></technique_common></bind_material>'
            '</instance_geometry></node>' % (name, *translate, *scale, geometry, material))


CASE_COLOUR = (0.5, 0.5, 0.5, 1.0)
FRAME_COLOUR = (0.2, 0.3, 0.8, 1.0)


def wristwatch(parts):
    """The watch's scene file; its parts' descriptions go to `parts`."""
    bodies = [('WatchBody', 'case', (0.0, 0.0, 0.0), (0.042, 0.012, 0.03), CASE_COLOUR),
              ('WatchBody2', 'frame', (0.0, -0.0062, 0.0), (0.036, 0.001, 0.018), FRAME_COLOUR)]
    nodes = ''
    for name, geometry, translate, scale, colour in bodies:
        nodes += watch_node(name, geometry, geometry + '-m', translate, scale)
        parts.append(part_json(name, box(outward=True)[0], colour, translate, scale))
    for i, x in enumerate(DIGIT_X):
        translate, scale = (x, FACE_Y, 0.0), (DIGIT_SIZE[0], 1.0, DIGIT_SIZE[1])
        nodes += watch_node('segDisplay_%d' % i, 'digit%d' % i, 'digit%d-m' % i, translate, scale)
        parts.append(part_json('segDisplay_%d' % i, quad()[0], None, translate, scale))
    textured = {'diffuse': prop(texture='7_segment_off.pvr', kind=2),
                'ambient': prop(texture='7_segment_off.pvr', kind=2)}
    geometries = [('case', [(mesh_bytes(*box(outward=True)), 'surface')]),
                  ('frame', [(mesh_bytes(*box(outward=True)), 'surface')])]
    # A mesh and a material per digit: each quad keeps its own material
    # instance and so its own texture.
    geometries += [('digit%d' % i, [(textured_mesh_bytes(*quad()), 'surface')]) for i in range(4)]
    return scene_file(effects=[('case-fx', effect_bytes({'diffuse': prop(CASE_COLOUR, 0.0, '', 1)})),
                               ('frame-fx', effect_bytes({'diffuse': prop(FRAME_COLOUR, 0.0, '', 1)})),
                               ('digit-fx', effect_bytes(textured))],
                      materials=[('case-m', 'case-fx'), ('frame-m', 'frame-fx')] +
                      [('digit%d-m' % i, 'digit-fx') for i in range(4)],
                      geometries=geometries, xml=WATCH_HEAD + nodes + WATCH_TAIL)


# The buttons' parts: name, centre, size (metres) and flat colour.
BUTTONS = {
    'models/FlipMenu/Hand.bdae': [('Open', (0.0, 0.0, 0.0), (0.03, 0.006, 0.034), (0.9, 0.75, 0.6, 1.0)),
                                  ('Closed', (0.0, 0.0, 0.0), (0.022, 0.02, 0.022), (0.6, 0.4, 0.3, 1.0))],
    'models/FlipMenu/Podium.bdae': [('Desk', (0.0, 0.0, 0.0), (0.032, 0.012, 0.02), (0.3, 0.5, 0.9, 1.0))],
    'models/FlipMenu/Cut.bdae': [('Plane', (0.0, 0.0, 0.0), (0.03, 0.002, 0.03), (0.2, 0.8, 0.4, 1.0)),
                                 ('Blade', (0.0, 0.005, 0.0), (0.004, 0.01, 0.03), (0.8, 0.8, 0.2, 1.0))],
    'models/Microphone/Microphone.bdae': [('Microphone', (0.0, 0.0, 0.0), (0.012, 0.012, 0.03),
                                           (0.7, 0.7, 0.75, 1.0)),
                                          ('MicSign', (0.0, 0.008, 0.0), (0.034, 0.004, 0.004),
                                           (0.9, 0.1, 0.1, 1.0))],
}


def button_model(parts, described):
    """A button's scene file; its parts' descriptions go to `described`."""
    nodes = ''
    effects, materials, geometries = [], [], []
    for i, (name, centre, size, colour) in enumerate(parts):
        nodes += watch_node(name, 'g%d' % i, 'm%d' % i, centre, size)
        described.append(part_json(name, box(outward=True)[0], colour, centre, size))
        effects.append(('fx%d' % i, effect_bytes({'diffuse': prop(colour, 0.0, '', 1)})))
        materials.append(('m%d' % i, 'fx%d' % i))
        geometries.append(('g%d' % i, [(mesh_bytes(*box(outward=True)), 'surface')]))
    return scene_file(effects=effects, materials=materials, geometries=geometries,
                      xml=WATCH_HEAD + nodes + WATCH_TAIL)


# The tablet: its body a box with a corner at the model's origin (width
# along x, thickness along y, height along z), its screen a quad just in
# front of the face the viewer sees (-y), inset from the box's corner.
TABLET_BOX = (0.46, 0.03, 0.32)
TABLET_BORDER = (0.0225, 0.0, 0.01)
TABLET_BODY_COLOUR = (0.15, 0.15, 0.17, 1.0)
TABLET_SCREEN_Y = -0.001


def tablet(parts):
    """The tablet's scene file; its parts' descriptions go to `parts`."""
    body_centre = tuple(0.5 * v for v in TABLET_BOX)
    screen_size = (TABLET_BOX[0] - 2 * TABLET_BORDER[0], 1.0, TABLET_BOX[2] - 2 * TABLET_BORDER[2])
    screen_centre = (TABLET_BORDER[0] + 0.5 * screen_size[0], TABLET_SCREEN_Y, TABLET_BORDER[2] + 0.5 * screen_size[2])
    nodes = watch_node('Body', 'body', 'body-m', body_centre, TABLET_BOX)
    nodes += watch_node('Screen', 'screen', 'screen-m', screen_centre, screen_size)
    parts.append(part_json('Body', box(outward=True)[0], TABLET_BODY_COLOUR, body_centre, TABLET_BOX))
    parts.append(part_json('Screen', quad()[0], None, screen_centre, screen_size))
    textured = {'diffuse': prop(texture='Whiteboard.pvr', kind=2), 'ambient': prop(texture='Whiteboard.pvr', kind=2)}
    return scene_file(effects=[('body-fx', effect_bytes({'diffuse': prop(TABLET_BODY_COLOUR, 0.0, '', 1)})),
                               ('screen-fx', effect_bytes(textured))],
                      materials=[('body-m', 'body-fx'), ('screen-m', 'screen-fx')],
                      geometries=[('body', [(mesh_bytes(*box(outward=True)), 'surface')]),
                                  ('screen', [(textured_mesh_bytes(*quad()), 'surface')])],
                      xml=WATCH_HEAD + nodes + WATCH_TAIL)


def write(root, name, data):
    path = os.path.join(root, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data)


def main():
    if len(sys.argv) != 2:
        sys.exit('usage: generate_widget_models.py OUTPUT_DIR')
    data = scene_file(effects=[('sphere-fx', effect_bytes({'diffuse': prop((1.0, 1.0, 1.0, 1.0), 0.0, '', 1)}))],
                      materials=[('sphere-m', 'sphere-fx')],
                      geometries=[('sphere', [(mesh_bytes(*sphere(RINGS, SEGMENTS)), 'surface')])], xml=XML)
    write(sys.argv[1], 'models/FlipMenu/Sphere.bdae', data)
    description = {'models/Wristwatch/Wristwatch.bdae': []}
    write(sys.argv[1], 'models/Wristwatch/Wristwatch.bdae', wristwatch(description['models/Wristwatch/Wristwatch.bdae']))
    description['models/Tablet/Tablet.bdae'] = []
    write(sys.argv[1], 'models/Tablet/Tablet.bdae', tablet(description['models/Tablet/Tablet.bdae']))
    for name, parts in BUTTONS.items():
        description[name] = []
        write(sys.argv[1], name, button_model(parts, description[name]))
    write(sys.argv[1], 'models/widget_models.json',
          json.dumps(description, indent=None, separators=(',', ':')).encode('utf-8'))


if __name__ == '__main__':
    main()
