#!/usr/bin/python3
"""Turns a description of controllers over frames into the JSON script of
the scripted head-set runtimes (the OpenVR stand-in voxmira_fake_openvr or
the LibOVR stand-in voxmira_fake_libovr).

usage: controller_script.py DESCRIPTION.json > SCRIPT.json

The description:
  runtime       "openvr" (default) or "libovr"
  family        "vive", "oculus", "windowsmr", "reverb" or "other": the
                head set's maker and the controllers' model strings; or
  maker, model  those strings themselves (maker of the head set, model
                number of both controllers)
  render_size   [w, h] of each eye (default [96, 96])
  projection    [[left, right, top, bottom] per eye] raw tangents
                (default [-0.5, 0.5, -0.5, 0.5]: top negative is up)
  eye_to_head   [[12 floats, row-major 3x4] per eye] (default +-0.03 in x)
  supported_buttons  the controllers' supported-buttons mask; default has
                every button, the A button (bit 7) included
  frames        list of frames; each may hold
    head        pose of the head set (see below; default the identity)
    right, left hand states; a hand state keeps what the previous frame
                said unless it says otherwise; null takes the hand away
    events      [{"hand": "right"|"left", "kind": "press"|"unpress"|
                "touch"|"untouch", "button": NAME or runtime id}]

A pose is {"position": [x, y, z], "rotation": [[3 rows of 3]]} or
{"pose": [12 floats]} in tracking space (OpenVR: y up, -z forward).
Numbers that are not finite are written as text ("nan"), which the
stand-in reads with strtof.

A hand state: pose fields, "pressed" and "touched" (lists of button names
or a mask), "axes" ([[x, y], ...], at most five).

OpenVR button names and runtime ids: menu 1, grip 2, a 7, touchpad 32,
trigger 33. Devices: the head set is 0, the left controller 1, the right
one 2; a controller gets the "activated" event (100) on its first frame
and "deactivated" (101) when taken away.

LibOVR: hands[0] is the left, hands[1] the right controller; button names
a (0x1), b (0x2), stick (0x4) for the right hand, x (0x100), y (0x200),
stick (0x400) for the left, menu (0x100000); "trigger" and "grip" pressed
put the analogue value to 1 unless axes give it (axes: stick, [trigger, 0],
[grip, 0]).
"""
import json
import math
import sys

FAMILIES = {
    'vive': ('HTC', 'Vive. Controller MV'),
    'oculus': ('Oculus', 'Oculus Rift CV1 (Right Controller)'),
    'windowsmr': ('WindowsMR', 'WindowsMR: 0x045E/0x065B/0/2'),
    'reverb': ('WindowsMR', 'WindowsMR: 0x045E/0x066A/0/1'),
    'other': ('Pimax', 'Pimax Sword'),
}

OPENVR_BUTTONS = {'menu': 1, 'grip': 2, 'a': 7, 'touchpad': 32, 'trigger': 33}
EVENT_KINDS = {'press': 200, 'unpress': 201, 'touch': 202, 'untouch': 203}
ACTIVATED, DEACTIVATED = 100, 101
DEVICE = {'left': 1, 'right': 2}
ALL_BUTTONS = sum(1 << b for b in OPENVR_BUTTONS.values())

PROP_MODEL_NUMBER = '1001'
PROP_RENDER_MODEL = '1003'
PROP_MANUFACTURER = '1005'
PROP_SUPPORTED_BUTTONS = '3001'


def number(value):
    value = float(value)
    if math.isfinite(value):
        return value
    return 'nan' if math.isnan(value) else ('inf' if value > 0 else '-inf')


def pose12(state):
    if state is None:
        return [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0]
    if 'pose' in state:
        return [number(v) for v in state['pose']]
    rotation = state.get('rotation', [[1, 0, 0], [0, 1, 0], [0, 0, 1]])
    position = state.get('position', [0, 0, 0])
    out = []
    for row in range(3):
        out += [number(rotation[row][0]), number(rotation[row][1]), number(rotation[row][2]), number(position[row])]
    return out


def mask(value, names):
    if value is None:
        return 0
    if isinstance(value, int):
        return value
    total = 0
    for name in value:
        total |= names[name] if isinstance(names[name], int) else 0
    return total


def openvr_mask(value):
    if value is None:
        return 0
    if isinstance(value, int):
        return value
    return sum(1 << OPENVR_BUTTONS[name] for name in set(value))


def carry_hands(hands, frame):
    """Each hand's state after `frame`: what the frame says over what the
    hand had; null takes the hand away."""
    for hand in ('left', 'right'):
        if hand in frame:
            if frame[hand] is None:
                hands[hand] = None
            else:
                merged = dict(hands[hand] or {})
                merged.update(frame[hand])
                hands[hand] = merged


def maker_and_model(description):
    maker, model = FAMILIES.get(description.get('family', 'vive'), FAMILIES['vive'])
    return description.get('maker', maker), description.get('model', model)


def openvr(description):
    maker, model = maker_and_model(description)
    supported = description.get('supported_buttons', ALL_BUTTONS)
    script = {
        'render_size': description.get('render_size', [96, 96]),
        'projection': description.get('projection', [[-0.5, 0.5, -0.5, 0.5], [-0.5, 0.5, -0.5, 0.5]]),
        'eye_to_head': description.get('eye_to_head', [[1, 0, 0, -0.03, 0, 1, 0, 0, 0, 0, 1, 0],
                                                       [1, 0, 0, 0.03, 0, 1, 0, 0, 0, 0, 1, 0]]),
        'frames': [],
    }
    hands = {'left': None, 'right': None}
    present = {'left': False, 'right': False}
    for frame in description.get('frames', []):
        out = {'devices': {}, 'events': []}
        head = frame.get('head')
        out['devices']['0'] = {'class': 1, 'pose': pose12(head),
                               'strings': {PROP_MANUFACTURER: maker, PROP_RENDER_MODEL: 'hmd'}}
        carry_hands(hands, frame)
        for hand in ('left', 'right'):
            index = DEVICE[hand]
            state = hands[hand]
            if state is None:
                if present[hand]:
                    out['devices'][str(index)] = {'class': 2, 'connected': False}
                    out['events'].append({'type': DEACTIVATED, 'device': index})
                    out[hand] = None
                present[hand] = False
                continue
            axes = [[number(a[0]), number(a[1])] for a in state.get('axes', [])][:5]
            out['devices'][str(index)] = {
                'class': 2,
                'pose': pose12(state),
                'strings': {PROP_MODEL_NUMBER: model, PROP_RENDER_MODEL: 'controller_' + hand},
                'uint64': {PROP_SUPPORTED_BUTTONS: supported},
                'state': {'pressed': openvr_mask(state.get('pressed')), 'touched': openvr_mask(state.get('touched')),
                          'axes': axes},
            }
            out[hand] = index
            if not present[hand]:
                out['events'].append({'type': ACTIVATED, 'device': index})
            present[hand] = True
        for event in frame.get('events', []):
            button = event['button']
            button = OPENVR_BUTTONS[button] if isinstance(button, str) else int(button)
            out['events'].append({'type': EVENT_KINDS[event['kind']], 'device': DEVICE[event['hand']],
                                  'button': button})
        script['frames'].append(out)
    return script


LIBOVR_BUTTONS = {'right': {'a': 0x1, 'b': 0x2, 'stick': 0x4, 'menu': 0x100000},
                  'left': {'x': 0x100, 'y': 0x200, 'stick': 0x400, 'menu': 0x100000}}
LIBOVR_TOUCHES = {'right': {'a': 0x1, 'b': 0x2, 'stick': 0x4, 'trigger': 0x10},
                  'left': {'x': 0x100, 'y': 0x200, 'stick': 0x400, 'trigger': 0x1000}}


def quaternion(rotation):
    """x, y, z, w of a rotation matrix (rows)."""
    m = rotation
    trace = m[0][0] + m[1][1] + m[2][2]
    if trace > 0:
        s = math.sqrt(trace + 1.0) * 2
        return [(m[2][1] - m[1][2]) / s, (m[0][2] - m[2][0]) / s, (m[1][0] - m[0][1]) / s, 0.25 * s]
    if m[0][0] > m[1][1] and m[0][0] > m[2][2]:
        s = math.sqrt(1.0 + m[0][0] - m[1][1] - m[2][2]) * 2
        return [0.25 * s, (m[0][1] + m[1][0]) / s, (m[0][2] + m[2][0]) / s, (m[2][1] - m[1][2]) / s]
    if m[1][1] > m[2][2]:
        s = math.sqrt(1.0 + m[1][1] - m[0][0] - m[2][2]) * 2
        return [(m[0][1] + m[1][0]) / s, 0.25 * s, (m[1][2] + m[2][1]) / s, (m[0][2] - m[2][0]) / s]
    s = math.sqrt(1.0 + m[2][2] - m[0][0] - m[1][1]) * 2
    return [(m[0][2] + m[2][0]) / s, (m[1][2] + m[2][1]) / s, 0.25 * s, (m[1][0] - m[0][1]) / s]


def ovr_pose(state):
    if state is None:
        return {'q': [0, 0, 0, 1], 'p': [0, 0, 0]}
    rotation = state.get('rotation', [[1, 0, 0], [0, 1, 0], [0, 0, 1]])
    return {'q': quaternion(rotation), 'p': [number(v) for v in state.get('position', [0, 0, 0])]}


def libovr(description):
    script = {'hmd': {'product': 'Scripted Rift', 'manufacturer': 'Oculus'}, 'frames': []}
    if 'render_size' in description:
        script['fov_texture_size'] = [description['render_size']] * 2
    hands = {'left': None, 'right': None}
    for frame in description.get('frames', []):
        carry_hands(hands, frame)
        out = {'head': ovr_pose(frame.get('head')), 'hand_status': [0, 0], 'hands': [], 'input': {}}
        buttons, touches = 0, 0
        trigger, grip, stick = [0.0, 0.0], [0.0, 0.0], [[0.0, 0.0], [0.0, 0.0]]
        for h, hand in enumerate(('left', 'right')):
            state = hands[hand]
            out['hands'].append(ovr_pose(state))
            if state is None:
                continue
            out['hand_status'][h] = 3
            pressed = state.get('pressed', [])
            touched = state.get('touched', [])
            buttons |= mask([p for p in pressed if p in LIBOVR_BUTTONS[hand]], LIBOVR_BUTTONS[hand])
            touches |= mask([t for t in touched if t in LIBOVR_TOUCHES[hand]], LIBOVR_TOUCHES[hand])
            axes = state.get('axes', [])
            if len(axes) > 0:
                stick[h] = [number(axes[0][0]), number(axes[0][1])]
            trigger[h] = number(axes[1][0]) if len(axes) > 1 else (1.0 if 'trigger' in pressed else 0.0)
            grip[h] = number(axes[2][0]) if len(axes) > 2 else (1.0 if 'grip' in pressed else 0.0)
        out['input'] = {'buttons': buttons, 'touches': touches, 'index_trigger': trigger, 'hand_trigger': grip,
                        'thumbstick': stick}
        script['frames'].append(out)
    return script


def main():
    if len(sys.argv) != 2:
        sys.exit('usage: controller_script.py DESCRIPTION.json')
    with open(sys.argv[1]) as f:
        description = json.load(f)
    runtime = description.get('runtime', 'openvr')
    if runtime == 'openvr':
        script = openvr(description)
    elif runtime == 'libovr':
        script = libovr(description)
    else:
        sys.exit('controller_script.py: unknown runtime "%s" (openvr or libovr)' % runtime)
    json.dump(script, sys.stdout, allow_nan=False)
    sys.stdout.write('\n')


if __name__ == '__main__':
    main()
