#!/usr/bin/python3
"""Which remote users a view of the scene draws as avatars, where and with
which mouth and expression, for a seeded session; in double precision.

Prints the session first, one line a field, then the expected avatars:

  local USER              the local user's slot
  slots MASK              the session's client slots (bit j for slot j)
  narration 0|1           a narration plays or pauses (slot 0 is taken)
  mirror 0|1              mirror mode
  viewer X Y Z            the viewer's head
  user J HEAD(16) EMOTION LAGGING AMPLITUDE   for each of the 32 slots
  --
  J X Y Z MOUTH EXPRESSION                    one line a drawn avatar

The room's chairs are read from CHAIRS_FILE: the room's chair count, the
number of chair transforms, then 16 numbers a transform, column by column,
as the room arranged them. Only a room of ten chairs seats mirror users.

Usage: remote_avatars_model.py SEED CHAIRS_FILE
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import view_cameras_model as cameras  # noqa: E402

SLOTS = 32


def random_head(rng):
    axis = rng.normal(size=3)
    m = cameras.rotation(axis, rng.uniform(-np.pi, np.pi))
    m[:3, 3] = rng.uniform([-3, -3, 0.5], [3, 3, 2.5])
    return m


def read_chairs(path):
    with open(path) as f:
        values = f.read().split()
    chair_count = int(values[0])
    count = int(values[1])
    numbers = [float(v) for v in values[2:]]
    return chair_count, [np.array(numbers[16 * i:16 * i + 16]).reshape(4, 4).T for i in range(count)]


def session(seed, room):
    rng = np.random.default_rng(seed)
    s = {
        'local': int(rng.integers(0, 12)),
        'slots': int(rng.integers(0, 2 ** 32)),
        'narration': int(rng.integers(0, 2)),
        'mirror': int(rng.integers(0, 2)),
        'viewer': rng.uniform([-1, -1, 1], [1, 1, 2]),
    }
    s['chair_count'], s['chairs'] = room
    users = []
    for j in range(SLOTS):
        head = random_head(rng)
        if rng.uniform() < 0.2:
            # Some users stand right at the viewer's head.
            head[:3, 3] = s['viewer'] + rng.uniform(-0.3, 0.3, size=3)
        users.append({
            'head': head,
            'emotion': int(rng.integers(0, 6)),
            'lagging': int(rng.uniform() < 0.2),
            'amplitude': float(rng.integers(0, 8193)),
        })
    s['users'] = users
    return s


def drawn(s):
    out = []
    for j in range(SLOTS):
        bit = 1 << j
        taken = (s['narration'] and j == 0) or (j != s['local'] and s['slots'] & bit)
        if not taken:
            continue
        if j > 10 and s['mirror']:
            break
        user = s['users'][j]
        head = user['head']
        u = head[:3, 3]
        d = np.linalg.norm(u - s['viewer'])
        if not s['mirror'] and d < 0.5:
            continue
        if s['mirror']:
            seat = j - 1 if s['local'] < j else j
            a = cameras.blend_rotations(cameras.without_translation(head), cameras.rotation([1, 0, 0], np.pi / 2), 0.9)
            chairs = s['chairs'] if s['chair_count'] == 10 else []
            position = cameras.seat_head(seat, chairs)
            a = cameras.rotation([0, 0, 1], cameras.seat_turn(seat, position[0], position[1])) @ a
            a[:3, 3] = position
        else:
            a = head
        expression = 5 if user['lagging'] else user['emotion']
        out.append((j, a[0, 3], a[1, 3], a[2, 3], user['amplitude'] / 8192.0, expression))
    return out


def numbers(values):
    return ' '.join(repr(float(v)) for v in values)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    s = session(int(sys.argv[1]), read_chairs(sys.argv[2]))
    print('local %d' % s['local'])
    print('slots %d' % s['slots'])
    print('narration %d' % s['narration'])
    print('mirror %d' % s['mirror'])
    print('viewer ' + numbers(s['viewer']))
    for j, user in enumerate(s['users']):
        print('user %d %s %d %d %r' % (j, numbers(user['head'].T.reshape(16)), user['emotion'], user['lagging'],
                                       user['amplitude']))
    print('--')
    for row in drawn(s):
        print('%d %s %d' % (row[0], numbers(row[1:5]), row[5]))


if __name__ == '__main__':
    main()
