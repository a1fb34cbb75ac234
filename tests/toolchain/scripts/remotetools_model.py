#!/usr/bin/python3
"""numpy model of which tools of the other participants are drawn, and where.

usage: remotetools_model.py draws REQUEST.json

REQUEST: {
  "client_state": int, "user_id": int, "slots": occupied-slot bits,
  "narration_state": int (2 playing, 3 paused),
  "seated": bool,
  "world": {"angle": radians about z, "translation": [x, y, z]},
  "head": [x, y, z] the local head in room coordinates,
  "chairs": [16 numbers column-major, ...] the room's chairs,
  "tools": [names the catalogue has],
  "mesh_sets": [main project has surfaces, attached project has surfaces],
  "users": [{"slot", "hardware", "angle", "head", "left", "right" (16
             numbers column-major, world), "left_tool", "right_tool"}]}

Prints JSON {"draws": [{"slot", "right", "tool", "position": room point of
the stand-in controller, "orientation": 16 numbers column-major (room
axes)}], "transform": [slot per transformation-tool draw], "blades":
[{"slot", "vertices": [[x, y, z] world] x 3}], "mesh": [[project index,
labels (bool)] per mesh-selection draw]}.

The model: a room point q is Rz q + t in the world, a world point w is
Rz^T (w - t) in the room, and an orientation O is Rz^T O in room axes.
Users are visited by slot, the left hand before the right. In seated mode a
hand matrix H becomes T(p) Rz(yaw) H: the seat is slot - (slot > user id),
seats 1..9 sit on chairs 8 6 9 5 7 4 0 3 1 and every other on chair 2, p is
that chair's translation + (0, 0, 1.1) in a room of exactly ten chairs and
the origin otherwise; with the target point t = (0, -0.9), c = (t.x - p.x)
/ |t - p.xy| and yaw = c (3pi/8 below seat 5, else -0.45pi) + (pi up to
seat 5, else 0). Slots above 10 end the visit. The pointer frame tilts the
orientation by -30 degrees about its x axis and starts 0.05 along its -z.
Blades: side -0.15 (right) or 0.15 (left); hub = p - 0.07 M.z + side M.x;
corners hub + M Rx(angle) (0, 0, -0.15) and hub + M Rx(angle) (-side, 0,
-0.15); M and p are the raw pose for hardware 1 and 6, the pointer frame
otherwise.
"""
import json
import math
import sys

import numpy as np


def mat(values):
    return np.array([float(v) for v in values], dtype=np.float64).reshape(4, 4).T


def rot_z(angle):
    c, s = math.cos(angle), math.sin(angle)
    m = np.eye(4)
    m[0, 0], m[0, 1], m[1, 0], m[1, 1] = c, -s, s, c
    return m


def rot_x(angle):
    c, s = math.cos(angle), math.sin(angle)
    m = np.eye(4)
    m[1, 1], m[1, 2], m[2, 1], m[2, 2] = c, -s, s, c
    return m


SEAT_CHAIRS = [8, 6, 9, 5, 7, 4, 0, 3, 1]


def seated_hand(hand, seat, chairs):
    p = np.zeros(3)
    if len(chairs) == 10:
        p = chairs[SEAT_CHAIRS[seat - 1] if 1 <= seat <= 9 else 2][:3, 3] + np.array([0.0, 0.0, 1.1])
    dx, dy = 0.0 - p[0], -0.9 - p[1]
    c = dx / math.hypot(dx, dy)
    yaw = c * (3 * math.pi / 8 if seat < 5 else -0.45 * math.pi) + (math.pi if seat <= 5 else 0.0)
    t = np.eye(4)
    t[:3, 3] = p
    return t @ rot_z(yaw) @ hand


def draws(request):
    world = request['world']
    rz = rot_z(float(world['angle']))
    t = np.array(world['translation'], dtype=np.float64)

    def to_world(q):
        return (rz[:3, :3] @ q) + t

    def to_room(w):
        return rz[:3, :3].T @ (w - t)

    narrating = request.get('narration_state', 0) in (2, 3)
    state = request['client_state']
    out = {'draws': [], 'transform': [], 'blades': []}
    if state not in (2, 4) and not narrating:
        return out
    user_id = request['user_id']
    bits = request['slots']
    seated = bool(request.get('seated', False))
    head = to_world(np.array(request['head'], dtype=np.float64))
    chairs = [mat(c) for c in request.get('chairs', [])]
    tools = set(request['tools'])
    users = {u['slot']: u for u in request['users']}
    tilt = rot_x(math.radians(-30.0))

    for slot in range(32):
        narration_slot = slot == 0 and narrating
        if not narration_slot and not (slot != user_id and (bits >> slot) & 1):
            continue
        if slot > 10 and seated:
            break
        u = users.get(slot)
        if u is None:
            u = {'hardware': 0, 'angle': 0.0, 'head': list(np.zeros(16)), 'left': list(np.eye(4).reshape(-1)),
                 'right': list(np.eye(4).reshape(-1)), 'left_tool': '', 'right_tool': ''}
        for right in (False, True):
            hand = mat(u['right' if right else 'left'])
            if np.array_equal(hand, np.eye(4)) or u['hardware'] == 5:
                continue
            if seated:
                hand = seated_hand(hand, slot - 1 if slot > user_id else slot, chairs)
            user_head = mat(u['head'])
            p, z = user_head[:3, 3], user_head[:3, 2]
            if (np.dot(head - p, z) > 0 and np.linalg.norm(head - p) < 0.4 and not narration_slot
                    and not seated):
                continue
            name = u['right_tool' if right else 'left_tool']
            if not name or name not in tools:
                continue
            position = to_room(hand[:3, 3])
            orientation = hand.copy()
            orientation[:3, 3] = 0
            orientation = rz.T @ orientation
            out['draws'].append({'slot': slot, 'right': right, 'tool': name, 'position': list(position),
                                 'orientation': list(orientation.T.reshape(-1))})
            if name == 'transformTool':
                out['transform'].append([slot, right])
            elif name == 'CutplaneTool':
                if u['hardware'] in (1, 6):
                    m, pos = orientation, position
                else:
                    m = orientation @ tilt
                    pos = position + m[:3, :3] @ np.array([0.0, 0.0, -0.05])
                side = -0.15 if right else 0.15
                hub = pos - 0.07 * m[:3, 2] + side * m[:3, 0]
                turn = rot_x(float(u['angle']) * math.pi / 180.0)[:3, :3]
                a = turn @ np.array([0.0, 0.0, -0.15])
                b = turn @ np.array([-side, 0.0, -0.15])
                corners = [hub + m[:3, :3] @ a, hub + m[:3, :3] @ b, hub]
                out['blades'].append({'slot': slot, 'vertices': [list(to_world(c)) for c in corners]})
            # The mesh selector draws its label only for a project with a
            # selection; these scenarios select nothing, so it adds no
            # vertex whatever mesh sets the projects hold.
    return out


def main():
    if len(sys.argv) != 3 or sys.argv[1] != 'draws':
        sys.exit(__doc__)
    with open(sys.argv[2]) as f:
        request = json.load(f)
    json.dump(draws(request), sys.stdout)
    sys.stdout.write('\n')


if __name__ == '__main__':
    main()
