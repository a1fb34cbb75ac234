#!/usr/bin/python3
"""Writes the room's models: the room (walls, windows, floor, the wall
display), a conference table, a round table and an office chair, as boxes.

Usage: generate_room_models.py OUTPUT_DIR

Writes, under OUTPUT_DIR:
  models/room/room_0_windows.bdae
  models/ConferenceTable/ConferenceTable.bdae
  models/RoundTable/RoundTable.bdae
  models/OfficeChair/OfficeChair.bdae

The room's top-level nodes carry the names the room manager looks for: the
solid and the window wall ("wall_px001", "wall_px002"), the floor and
display pieces ("Box001" to "Box003", "Plane014", "Plane007"), the other
parts ("Object004", "Object006" to "Object011"), the displays ("TV",
"TV001", "TV002"), the walking-area corners ("WalkingDummyMin",
"WalkingDummyMax") and the intro sequence's cameras ("Camera_000" to
"Camera_008", one metre apart along x at eye height). Metres, +z up.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bdae_writer import cube, effect_bytes, mesh_bytes, prop, quad, scene_file, textured_mesh_bytes  # noqa: E402

# name, centre, size, sRGB colour
ROOM_BOXES = [
    ('Box001', (0.0, 0.0, -0.05), (8.0, 8.0, 0.1), (0.55, 0.5, 0.45)),
    ('Box002', (0.0, 0.0, 0.005), (5.0, 3.0, 0.01), (0.3, 0.35, 0.45)),
    ('Box003', (0.0, 3.6, 0.005), (3.0, 0.8, 0.01), (0.3, 0.35, 0.45)),
    ('Plane014', (0.0, 3.93, 1.5), (1.9, 0.04, 1.3), (0.1, 0.1, 0.1)),
    ('Plane007', (0.0, 3.8, 0.4), (1.2, 0.4, 0.8), (0.25, 0.25, 0.25)),
    ('wall_px001', (4.0, 0.0, 1.5), (0.1, 8.0, 3.0), (0.85, 0.85, 0.8)),
    ('wall_px002', (4.0, 0.0, 1.5), (0.05, 8.0, 3.0), (0.6, 0.75, 0.9)),
    ('Object004', (-4.0, 0.0, 1.5), (0.1, 8.0, 3.0), (0.85, 0.85, 0.8)),
    ('Object006', (0.0, 4.0, 1.5), (8.0, 0.1, 3.0), (0.85, 0.85, 0.8)),
    ('Object007', (0.0, -4.0, 1.5), (8.0, 0.1, 3.0), (0.85, 0.85, 0.8)),
    ('Object008', (0.0, 0.0, 3.05), (8.0, 8.0, 0.1), (0.95, 0.95, 0.95)),
    ('Object009', (-3.8, -3.8, 1.5), (0.3, 0.3, 3.0), (0.7, 0.7, 0.7)),
    ('Object010', (-3.8, 3.8, 1.5), (0.3, 0.3, 3.0), (0.7, 0.7, 0.7)),
    ('Object011', (3.8, 3.8, 1.5), (0.3, 0.3, 3.0), (0.7, 0.7, 0.7)),
]
# name, centre, width, height: screens facing into the room (-y), the main
# one 640:420 like the display's framebuffer.
ROOM_DISPLAYS = [
    ('TV', (0.0, 3.9, 1.5), 1.6, 1.05),
    ('TV001', (-2.5, 3.9, 1.6), 0.8, 0.525),
    ('TV002', (2.5, 3.9, 1.6), 0.8, 0.525),
]
WALKING_AREA = [('WalkingDummyMin', (-3.0, -3.0, 0.0)), ('WalkingDummyMax', (3.0, 3.0, 0.0))]
CAMERAS = [('Camera_%03d' % i, (float(i), 0.0, 1.6)) for i in range(9)]

CHAIR_COLOUR = (0.2, 0.2, 0.25)
# Seat and back are direct children; the base is a group without geometry,
# so that drawing walks into it.
CHAIR_PARTS = [('Seat', (0.0, 0.0, 0.45), (0.5, 0.5, 0.08)), ('Back', (0.0, 0.24, 0.8), (0.46, 0.05, 0.6))]
CHAIR_BASE = [('Column', (0.0, 0.0, 0.23), (0.06, 0.06, 0.4)), ('Foot', (0.0, 0.0, 0.02), (0.6, 0.6, 0.04))]

CONFERENCE_TOP = ('Top', (0.0, 0.0, 0.74), (6.0, 1.6, 0.06))
CONFERENCE_LEGS = [('Leg%d' % i, (x, 0.0, 0.36), (0.1, 1.2, 0.72)) for i, x in enumerate((-2.5, 0.0, 2.5))]
ROUND_TOP = ('Top', (0.0, 0.0, 0.74), (1.7, 1.7, 0.06))
ROUND_STAND = [('Stand', (0.0, 0.0, 0.36), (0.15, 0.15, 0.72)), ('Foot', (0.0, 0.0, 0.02), (0.8, 0.8, 0.04))]

XML_HEAD = '<COLLADA><library_visual_scenes><visual_scene id="scene">'
XML_TAIL = '</visual_scene></library_visual_scenes><scene><instance_visual_scene url="#scene"/></scene></COLLADA>'


def colour_effect(srgb):
    return effect_bytes({'diffuse': prop((*srgb, 1.0), 0.0, '', 1)})


def box_node(name, centre, size, geometry, material):
    return ('<node name="%s"><translate>%g %g %g</translate><scale>%g %g %g</scale>'
            '<instance_geometry url="#%s"><bind_material><technique_common>'
            '<instance_material symbol="surface" target="#%s"/></technique_common></bind_material>'
            '</instance_geometry></node>' % (name, *centre, *size, geometry, material))


def empty_node(name, position):
    return '<node name="%s"><translate>%g %g %g</translate></node>' % (name, *position)


def group(name, inner):
    return '<node name="%s">%s</node>' % (name, inner)


def room_file():
    effects, materials, nodes = [], [], ''
    for i, (name, centre, size, srgb) in enumerate(ROOM_BOXES):
        effects.append(('room-fx-%d' % i, colour_effect(srgb)))
        materials.append(('room-m-%d' % i, 'room-fx-%d' % i))
        nodes += box_node(name, centre, size, 'room-box', 'room-m-%d' % i)
    # The screens show a texture (the display's framebuffer replaces it);
    # a diffuse and an ambient texture make the factory choose its unlit
    # textured material.
    effects.append(('room-fx-screen', effect_bytes({'diffuse': prop(texture='noise.tga', kind=2),
                                                    'ambient': prop(texture='noise.tga', kind=2)})))
    materials.append(('room-m-screen', 'room-fx-screen'))
    for name, centre, width, height in ROOM_DISPLAYS:
        nodes += box_node(name, centre, (width, 1.0, height), 'room-screen', 'room-m-screen')
    for name, position in WALKING_AREA + CAMERAS:
        nodes += empty_node(name, position)
    positions, normals, indices = cube()
    return scene_file(effects=effects, materials=materials,
                      geometries=[('room-box', [(mesh_bytes(positions, normals, indices), 'surface')]),
                                  ('room-screen', [(textured_mesh_bytes(*quad()), 'surface')])],
                      xml=XML_HEAD + nodes + XML_TAIL)


def furniture_file(prefix, srgb, parts, groups):
    nodes = ''.join(box_node(name, centre, size, prefix + '-box', prefix + '-m') for name, centre, size in parts)
    for group_name, members in groups:
        nodes += group(group_name, ''.join(box_node(name, centre, size, prefix + '-box', prefix + '-m')
                                           for name, centre, size in members))
    positions, normals, indices = cube()
    return scene_file(effects=[(prefix + '-fx', colour_effect(srgb))], materials=[(prefix + '-m', prefix + '-fx')],
                      geometries=[(prefix + '-box', [(mesh_bytes(positions, normals, indices), 'surface')])],
                      xml=XML_HEAD + nodes + XML_TAIL)


def main():
    if len(sys.argv) != 2:
        sys.exit('usage: generate_room_models.py OUTPUT_DIR')
    out = sys.argv[1]
    files = {
        'models/room/room_0_windows.bdae': room_file(),
        'models/ConferenceTable/ConferenceTable.bdae':
            furniture_file('conference', (0.45, 0.3, 0.2), [CONFERENCE_TOP], [('Legs', CONFERENCE_LEGS)]),
        'models/RoundTable/RoundTable.bdae':
            furniture_file('round', (0.5, 0.35, 0.25), [ROUND_TOP], [('Base', ROUND_STAND)]),
        'models/OfficeChair/OfficeChair.bdae': furniture_file('chair', CHAIR_COLOUR, CHAIR_PARTS, [('Base', CHAIR_BASE)]),
    }
    for name, data in files.items():
        path = os.path.join(out, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
