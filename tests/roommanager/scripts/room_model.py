#!/usr/bin/python3
"""A model of the room's rules, written from their description, for the
room manager's tests.

Reads commands from standard input, one a line, and answers each with one
line:
  seating MODE COUNT SHARED   -> "changes conf round chairs n m00 ... " (the
      placed matrices, 16 numbers each, column-major); SHARED 1 when the
      count comes from the session
  skybox VALUE                -> "index keep"
  brightness DT AUTO PROJECT CONFIGURED -> "applied|- state" (one frame;
      the state carries over between lines until "reset")
  reset                       -> "ok"
  room VISIBLE SKY KEEP DRIVENSKY -> the names of the room's top-level
      nodes left visible by keeping floor and display; DRIVENSKY is the
      shared value or "-" when not driven
  node VISIBLE SKY KEEP       -> "room" or "null"
"""
import math
import sys

import numpy as np

F = np.float32
DIM = 0.4
FADE = 3.0

ROOM_CHILDREN = ['Box001', 'Box002', 'Box003', 'Plane014', 'Plane007', 'wall_px001', 'wall_px002', 'Object004',
                 'Object006', 'Object007', 'Object008', 'Object009', 'Object010', 'Object011', 'TV', 'TV001',
                 'TV002', 'WalkingDummyMin', 'WalkingDummyMax'] + ['Camera_%03d' % i for i in range(9)]
FLOOR_AND_DISPLAY = {'Box001', 'Box002', 'Box003', 'Plane014', 'Plane007'}


def rot_z(radians):
    c, s = math.cos(radians), math.sin(radians)
    m = np.eye(4)
    m[0, 0], m[0, 1], m[1, 0], m[1, 1] = c, -s, s, c
    return m


def at(m, position):
    m = m.copy()
    m[:3, 3] = position
    return m


def seating(mode, count, shared):
    if shared:
        count = max(0, min(count, 10 if mode == 1 else 12))
    # The chair model holds twelve instances beside its own matrix.
    n = max(0, min(count, 12))
    chairs = []
    if mode == 1:
        side_a = rot_z(-math.pi / 2)
        side_b = side_a @ rot_z(math.pi)
        chairs += [at(side_a, (i - 2, -1, 0)) for i in range(math.ceil(n / 2))]
        chairs += [at(side_b, (i - 2, 1, 0)) for i in range(n // 2)]
        flags = (1, 1, 0, int(n != 0))
    elif mode == 2:
        for i in range(n):
            p = rot_z(i * math.radians(30)) @ np.array([0, -1.3, 0, 1.0])
            d = -p[:3] / np.linalg.norm(p[:3])
            facing = np.column_stack([[d[1], -d[0], 0, 0], [d[0], d[1], d[2], 0], [0, 0, 1, 0], p])
            chairs.append(facing @ rot_z(-math.pi / 2))
        flags = (1, 0, 1, int(n != 0))
    elif mode == 3:
        first = rot_z(-math.pi / 2)
        chairs = [at(first, (0, -1, 0)), at(first @ rot_z(math.pi), (0, 1, 0))]
        flags = (1, 0, 0, 1)
    else:
        flags = (0, 0, 0, 0)
    numbers = [v for m in chairs for v in m.T.reshape(-1)]
    return ' '.join(str(x) for x in flags) + ' %d ' % len(chairs) + ' '.join('%.7g' % v for v in numbers)


def decode(value):
    index = int(math.fmod(value, 8))
    quotient = int(value / 8)
    return index, quotient != 0


class Brightness:
    def __init__(self):
        self.state, self.timer, self.value, self.configured_flag = 0, F(0), F(1), False

    def flip(self):
        self.timer = F(max(F(FADE) - self.timer, F(0)))

    def step(self, dt, automatic, project, configured):
        self.timer = F(self.timer + F(dt))
        if not automatic:
            self.state, self.configured_flag = 4, True
        elif self.configured_flag:
            self.state = 0 if project else 2
            self.configured_flag = False
        applied = None
        if self.state == 0:
            if project:
                self.state = 1
                self.flip()
        elif self.state in (1, 3):
            if self.state == 1:
                done, start, end = self.timer > FADE, 1.0, DIM
            else:
                done, start, end = self.timer > FADE, DIM, 1.0
            if done:
                self.value = F(end)
            else:
                self.value = F(F(F(end - start) * self.timer) * F(0.33333334) + F(start))
            applied = self.value
            # The check of the next state runs in the same frame.
            if self.state == 1:
                self.state = 2 if done else 1
                if not project:
                    self.state = 3
                    self.flip()
            else:
                self.state = 0 if done else 3
                if project:
                    self.state = 1
                    self.flip()
        elif self.state == 2:
            if not project:
                self.state = 3
                self.flip()
        elif self.state == 4:
            c = F(configured)
            if not math.isnan(c) and c != self.value:
                self.value = c
                applied = c
        return applied


def room(visible, sky, keep, driven_sky):
    if driven_sky != '-':
        sky = decode(int(driven_sky))[0]
    hidden = not (visible and sky != -2)
    shown = [name for name in ROOM_CHILDREN if not (hidden and keep) or name in FLOOR_AND_DISPLAY]
    if not (hidden and keep):
        # The windows: the solid wall shows with no sky, the window wall with one.
        shown = [name for name in shown if name != ('wall_px002' if sky < 0 else 'wall_px001')]
    return ' '.join(shown)


def main():
    brightness = Brightness()
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        command, args = words[0], words[1:]
        if command == 'seating':
            print(seating(int(args[0]), int(args[1]), args[2] == '1'))
        elif command == 'skybox':
            print('%d %d' % decode(int(args[0])))
        elif command == 'reset':
            brightness = Brightness()
            print('ok')
        elif command == 'brightness':
            applied = brightness.step(float(args[0]), args[1] == '1', args[2] == '1', float(args[3]))
            print(('-' if applied is None else '%.7g' % applied) + ' %d' % brightness.state)
        elif command == 'room':
            print(room(args[0] == '1', int(args[1]), args[2] == '1', args[3]))
        elif command == 'node':
            print('room' if args[2] == '1' or (args[0] == '1' and int(args[1]) != -2) else 'null')
        else:
            sys.exit('unknown command ' + command)


if __name__ == '__main__':
    main()
