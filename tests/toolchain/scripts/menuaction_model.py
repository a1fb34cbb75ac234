#!/usr/bin/python3
"""numpy model of the controller's pointer beam, the tutorial's button
labels beside the controller and the thumbstick's scrolling over a display
view, written from the engine's conventions rather than from its code.

usage: menuaction_model.py COMMAND REQUEST.json   (answers JSON)

  beam     {"pointer_matrix": 16 numbers column-major (the controller's
            pointer matrix in room axes), "pointer_position": [x, y, z]
            (room), "world": {"angle": radians about z, "translation":
            [x, y, z]}, "lengths": [L, ...] (numbers or "nan")}
           -> {"beams": [[start, end], ...]}: start = p + 0.05 d, end =
            p + L' d, p the pointer position in the world, d = minus the
            third axis of the world-turned pointer matrix (not normalised),
            L' = L when it is a positive finite number, else 1000.
  labels   {"position": [x, y, z], "orientation": 16 numbers column-major
            (room), "world": as above, "head": [x, y, z] (room),
            "offsets": [[x, y, z], ...]}
           -> {"labels": [{"anchor": [x, y, z], "point": [x, y, z] or null}]}:
            M = translate(world point) x Rz x orientation, anchor = M
            (offset, 1); dir = the unit vector from the controller's world
            point to the head's, side = (-dir.y, dir.x) normalised, point =
            anchor + (0.05 dir.x + 0.07 side.x, 0.05 dir.y + 0.07 side.y,
            0.05 dir.z + 0.05); null where dir or side has no direction.
  scroll   {"frames": [{"x", "y", "s" (the stick's button state), "over"
            (true while the pointer hits a display view)}, ...]}
           -> {"events": [{"frame": i, "amount": a}, ...]}: per frame, a
            vertical scroll of 0.2 y while over, s = 1 and |y| > 0.5; then
            re-arming when the stick lies within 0.2 of its centre; then
            one sideways step of x while over, armed, s = 1 and |x| > 0.5,
            which disarms. Arming starts off.
  colours  {"theme": path of _ColorVariables.xml, "names": [NAME, ...]}
           -> {NAME: [r, g, b]}: each byte over 255 in float32, times 255
            in float32, truncated, as the GUI's colour variables give them.
  eye_colour {"colours": [[r, g, b], ...] (0-255)}
           -> {"eye": [[r, g, b], ...]}: what an eye's sRGB target shows of
            a colour written as linear: each byte over 255 encoded with the
            sRGB transfer function, times 255, rounded.
  beam_pixels {the tools_oracle.py request ("world", "head", "eyes",
            "width", "height", "near", "far", "controller": tracking pose),
            "length": L, "beyond": B}
           -> {"eyes": [{"pointer": [x, y], "start": [x, y], "end": [x, y],
            "beyond": [x, y]}]} in pixels from the lower left corner: the
            pointer's position, the beam's ends at 0.05 and L along the
            pointer of the tracked controller, and the point B along the
            same ray.
"""
import json
import math
import os
import sys
import xml.etree.ElementTree as ET

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tools_oracle  # noqa: E402

START_GAP = 0.05
FULL_LENGTH = 1000.0


def rz(angle):
    return tools_oracle.rotation(float(angle), (0, 0, 1))[:3, :3]


def world_point(world, q):
    return rz(world.get('angle', 0.0)) @ np.asarray(q, dtype=np.float64) + np.asarray(
        world.get('translation', [0, 0, 0]), dtype=np.float64)


def column_major(values):
    return np.array([float(v) for v in values], dtype=np.float64).reshape(4, 4).T


def number(value):
    return float('nan') if value == 'nan' else float(value)


def beam(pointer, position, world, length):
    p = world_point(world, position)
    d = -(rz(world.get('angle', 0.0)) @ pointer[:3, :3])[:, 2]
    reach = length if math.isfinite(length) and length > 0 else FULL_LENGTH
    return p + START_GAP * d, p + reach * d


def beams(request):
    pointer = column_major(request['pointer_matrix'])
    out = []
    for length in request['lengths']:
        start, end = beam(pointer, request['pointer_position'], request['world'], number(length))
        out.append([start.tolist(), end.tolist()])
    return {'beams': out}


def labels(request):
    world = request['world']
    orientation = column_major(request['orientation'])
    p = world_point(world, request['position'])
    frame = np.eye(4)
    frame[:3, :3] = rz(world.get('angle', 0.0)) @ orientation[:3, :3]
    frame[:3, 3] = p
    head = world_point(world, request['head'])
    out = []
    for offset in request['offsets']:
        anchor = (frame @ np.append(np.asarray(offset, dtype=np.float64), 1.0))[:3]
        to_head = head - p
        point = None
        if np.linalg.norm(to_head) > 0:
            direction = to_head / np.linalg.norm(to_head)
            side = np.array([-direction[1], direction[0]])
            if np.linalg.norm(side) > 0:
                side /= np.linalg.norm(side)
                point = (anchor + [0.05 * direction[0] + 0.07 * side[0], 0.05 * direction[1] + 0.07 * side[1],
                                   0.05 * direction[2] + 0.05]).tolist()
        out.append({'anchor': anchor.tolist(), 'point': point})
    return {'labels': out}


def scroll(request):
    armed = False
    events = []
    for i, frame in enumerate(request['frames']):
        x, y, s, over = float(frame['x']), float(frame['y']), int(frame['s']), bool(frame['over'])
        if over and s == 1 and abs(y) > 0.5:
            events.append({'frame': i, 'amount': float(np.float32(y) * np.float32(0.2))})
        if math.hypot(x, y) < 0.2:
            armed = True
        if over and armed and s == 1 and abs(x) > 0.5:
            events.append({'frame': i, 'amount': x})
            armed = False
    return {'events': events}


def colours(request):
    theme = {c.get('name'): c.get('value') for c in ET.parse(request['theme']).getroot()}
    out = {}
    for name in request['names']:
        values = [int(v) for v in theme[name].split(',')[:3]]
        out[name] = [int(np.float32(np.float32(v) / np.float32(255)) * np.float32(255)) for v in values]
    return out


def eye_colour(request):
    def encode(c):
        c = c / 255.0
        return 12.92 * c if c <= 0.0031308 else 1.055 * c ** (1 / 2.4) - 0.055
    return {'eye': [[int(round(encode(float(v)) * 255)) for v in colour] for colour in request['colours']]}


def beam_pixels(request):
    room = tools_oracle.T @ tools_oracle.mat34(request['controller'])
    tilt = tools_oracle.rotation(-math.pi / 6, (1, 0, 0))
    pointer = room.copy()
    pointer[:3, 3] = 0
    pointer = pointer @ tilt
    position = room[:3, 3] + pointer[:3, :3] @ np.array([0.0, 0.0, -0.05])
    length = float(request['length'])
    start, end = beam(pointer, position, request['world'], length)
    _, far = beam(pointer, position, request['world'], float(request['beyond']))
    origin = world_point(request['world'], position)
    width, height = int(request['width']), int(request['height'])
    eyes = []
    for eye_request in request['eyes']:
        vp = tools_oracle.eye_camera(request, eye_request)
        projected = []
        for point in (origin, start, end, far):
            clip = vp @ np.append(point, 1.0)
            ndc = clip[:3] / clip[3]
            projected.append([(ndc[0] + 1) * 0.5 * width, (ndc[1] + 1) * 0.5 * height])
        eyes.append(dict(zip(('pointer', 'start', 'end', 'beyond'), projected)))
    return {'eyes': eyes}


COMMANDS = {'beam': beams, 'labels': labels, 'scroll': scroll, 'colours': colours, 'eye_colour': eye_colour,
            'beam_pixels': beam_pixels}


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in COMMANDS:
        sys.exit(__doc__)
    with open(sys.argv[2]) as f:
        request = json.load(f)
    json.dump(COMMANDS[sys.argv[1]](request), sys.stdout)


if __name__ == '__main__':
    main()
