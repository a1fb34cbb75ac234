#!/usr/bin/env python3
"""A model of a tool's radial menu, written from the menu's rules rather
than from the component, for the tests to compare the component with.

Usage: radial_model.py CASES.json

Two kinds of request, in one JSON file:

- "touches": a list of {"menu": "four"|"six", "touch": [x, y]} (numbers or
  the text "nan"); the answer's "sections" are the section each touch
  selects (float32 arithmetic, as the controller reports the touch).

- "cases": sessions of one menu in a tool's hand. A case names the menu,
  the tool's hand ("right"), its settings (touchpad mode per hand, demo
  mode, teleport per hand), the tool's swipe component ("none",
  "thumbstick", "touchpad"), the world transform (turn about z and
  translation), the head's room position, the sections and kinds that
  have callbacks, whether a multiplayer session runs or a narration
  records, and its steps. A step sets the controller (touchpad position
  "axis", room "position" and "orientation" as 16 column-major numbers,
  "grip" held) and then does one thing: "press", "unpress" or "untouch" of
  a button, "update", or "show" (someone else shows or hides the hand's
  radial view). After every step the
  model reports what the display and the peers were given and what the
  user felt: the callbacks and pulses in order, the views shown and
  hidden, whether the opening animation started, the active mask, the
  selected section, the menu's transform, the section panels' colours,
  the items sent to the peers, the widgets' active flags and places, and
  the current and previous section.

Prints one JSON object: {"sections": [...], "cases": [{"name", "steps"}]}.
"""
import json
import math
import sys

import numpy as np

F = np.float32

UP, DOWN, LEFT, RIGHT, UP_LEFT, UP_RIGHT, DOWN_LEFT, DOWN_RIGHT, CENTER, NONE = range(10)
NAMES = ['Up', 'Down', 'Left', 'Right', 'UpLeft', 'UpRight', 'DownLeft', 'DownRight', 'Center', 'None']
PAD = {UP: (0.0, 1.0), DOWN: (0.0, -1.0), LEFT: (-1.0, 0.0), RIGHT: (1.0, 0.0),
       UP_LEFT: (-0.55, 1.0), UP_RIGHT: (0.55, 1.0), DOWN_LEFT: (-0.55, -1.0), DOWN_RIGHT: (0.55, -1.0)}
KINDS = ['enter', 'leave', 'select', 'hover']
ENTER, LEAVE, SELECT, HOVER = range(4)

WIDGETS = {'four': [UP, DOWN, LEFT, RIGHT],
           'six': [UP_RIGHT, DOWN_RIGHT, UP_LEFT, DOWN_LEFT, LEFT, RIGHT]}
WIDGET_RADIUS = F(0.075)
CENTRE_RADIUS = F(0.33)
LEAVE_DISTANCE = F(0.5)
# The hand controller's pointer: tilted 30 degrees down about its X axis,
# starting 5 cm along its forward axis (-Z).
TILT = np.array([[1, 0, 0, 0], [0, math.cos(math.radians(-30)), -math.sin(math.radians(-30)), 0],
                 [0, math.sin(math.radians(-30)), math.cos(math.radians(-30)), 0], [0, 0, 0, 1]])
POINTER_OFFSET = np.array([0.0, 0.0, -0.05])
TIP_OFFSET = 0.07


def number(value):
    return float('nan') if value == 'nan' else float(value)


def section_from_touch(menu, x, y):
    x, y = F(x), F(y)
    length = np.sqrt(x * x + y * y)
    if not length >= CENTRE_RADIUS:
        return CENTER
    if menu == 'four':
        scores = [(UP, y), (DOWN, -y), (RIGHT, x), (LEFT, -x)]
    else:
        k = F(0.55)
        scores = [(UP_LEFT, y - k * x), (DOWN_LEFT, -k * x - y), (UP_RIGHT, k * x + y),
                  (DOWN_RIGHT, k * x - y), (RIGHT, x), (LEFT, -x)]
    best, best_score = scores[0]
    for section, score in scores:
        if score >= best_score:
            best, best_score = section, score
    return best


class World:
    def __init__(self, spec):
        angle = spec.get('angle', 0.0)
        c, s = math.cos(angle), math.sin(angle)
        self.rotation = np.array([[c, -s, 0], [s, c, 0], [0, 0, 1.0]])
        self.translation = np.array(spec.get('translation', [0.0, 0.0, 0.0]), dtype=float)

    def point(self, p):
        return self.rotation @ p + self.translation

    def orientation(self, m):
        return self.rotation @ m


class Controller:
    def __init__(self):
        self.axis = (0.0, 0.0)
        self.position = np.zeros(3)
        self.orientation = np.identity(4)
        self.grip = False

    def set(self, step):
        if 'axis' in step:
            self.axis = tuple(number(v) for v in step['axis'])
        if 'position' in step:
            self.position = np.array([number(v) for v in step['position']])
        if 'orientation' in step:
            self.orientation = np.array([number(v) for v in step['orientation']]).reshape(4, 4).T
        if 'grip' in step:
            self.grip = bool(step['grip'])

    def tip(self, world):
        # Room tip: the position plus the pose's translation, 0.07 back
        # along the pose's z axis; then into the world.
        room = self.position + self.orientation[:3, 3] - TIP_OFFSET * self.orientation[:3, 2]
        return world.point(room)

    def pointer_matrix(self):
        return self.orientation @ TILT

    def pointer_position(self):
        return self.pointer_matrix()[:3, :3] @ POINTER_OFFSET + self.position


def facing_frame(tip, head):
    flat = np.array([head[0] - tip[0], head[1] - tip[1]])
    length = math.hypot(flat[0], flat[1])
    if not (length > 0 and math.isfinite(length)):
        return None
    h = flat / length
    frame = np.identity(4)
    frame[:, 0] = [-h[1], h[0], 0, 0]
    frame[:, 1] = [0, 0, 1, 0]
    frame[:, 2] = [h[0], h[1], 0, 0]
    frame[:, 3] = [0, 0, 0, 1]
    return frame


def attached_transform(controller, world):
    orientation = world.orientation(controller.pointer_matrix()[:3, :3])
    position = world.point(controller.pointer_position())
    m = np.identity(4)
    m[:3, :3] = 0.5 * orientation
    a = -1.0471976
    rx = np.identity(4)
    rx[1, 1], rx[1, 2], rx[2, 1], rx[2, 2] = math.cos(a), -math.sin(a), math.sin(a), math.cos(a)
    m = m @ rx
    m[:3, 3] = position + 0.2 * m[:3, 1] + 0.14 * m[:3, 2]
    if not np.all(np.isfinite(m)):
        return None
    return m


class Session:
    def __init__(self, case):
        self.menu = case['menu']
        self.right = case.get('right', True)
        self.settings = case.get('settings', {})
        self.swipe = case.get('swipe', 'none')
        self.world = World(case.get('world', {}))
        self.head = np.array(case.get('head', [0.0, 0.0, 1.6]), dtype=float)
        self.callbacks = {(s, k) for s, k in case.get('callbacks', [])}
        self.active = case.get('active', False)
        self.recording = case.get('recording', False)
        self.controller = Controller()
        # The display.
        self.hidden = {10: True, 11: True}
        self.mask = {True: 0, False: 0}
        self.selected = {True: 0, False: 0}
        self.transform = {True: np.identity(4), False: np.identity(4)}
        # The component.
        self.anchor_frame = np.identity(4)
        self.anchor_position = np.zeros(3)
        self.laid_frame = np.identity(4)
        self.laid_position = np.zeros(3)
        self.current = NONE
        self.previous = NONE
        self.by_trigger = False
        self.shown_at_press = False
        self.active_mask = 0
        self.widgets = [{'section': s, 'visible': False, 'position': np.zeros(3)} for s in WIDGETS[self.menu]]
        self.last_picked = None
        self.colours = None  # the document's own until the first highlight

    # What one step leaves.
    def begin(self):
        self.events, self.views, self.scale, self.sent = [], [], [], []

    def setting(self, name, right=None):
        hand = self.right if right is None else right
        return bool(self.settings.get(('primary' if hand else 'secondary') + name, False))

    def view(self, right):
        return 11 if right else 10

    def shown(self, right):
        return not self.hidden[self.view(right)]

    def set_shown(self, right, shown):
        self.views.append([self.view(right), bool(shown)])
        self.hidden[self.view(right)] = not shown

    def run(self, kind, section):
        if (section, kind) in self.callbacks:
            self.events.append('%s %d' % (KINDS[kind], section))

    def pulse(self):
        self.events.append('pulse 1')

    def refresh(self):
        mask = 0
        for section, _ in self.callbacks:
            if 0 <= section < 8:
                mask |= 1 << section
        self.active_mask = mask
        self.mask[self.right] = mask
        return mask != 0

    def highlight(self, section, right):
        self.selected[right] = section
        self.colours = {name: ('accent' if name == NAMES[section] else 'grey') for name in self.names()}

    def names(self):
        return [NAMES[s] for s in WIDGETS[self.menu]] + ['Center']

    def place_anchor(self, right):
        tip = self.controller.tip(self.world)
        if not np.all(np.isfinite(tip)):
            return
        frame = facing_frame(tip, self.world.point(self.head))
        if frame is not None:
            self.anchor_frame = frame
        self.anchor_position = tip
        self.transform[right] = self.anchor_transform()

    def anchor_transform(self):
        t = self.anchor_frame.copy()
        t[:3, 3] = self.anchor_position
        return t

    def confirm(self, right):
        self.run(SELECT, self.current)
        self.highlight(CENTER, right)
        self.current = NONE

    def press(self, button):
        if self.settings.get('demoMode', False):
            return False
        right = self.right
        if button == 3:
            shown = self.shown(right)
            if shown:
                self.shown_at_press = True
            if shown or not self.refresh():
                return False
            if self.controller.grip and self.setting('Teleport'):
                if self.swipe != 'thumbstick':
                    return False
            if not self.setting('RadialMenuTouchpadMode', right):
                self.place_anchor(right)
            self.set_shown(right, True)
            self.scale.append(right)
            self.run(LEAVE, self.current)
            self.current = NONE
            self.previous = NONE
            return False
        if button == 4:
            if not self.shown(right):
                return False
            self.by_trigger = True
            return True
        return False

    def unpress(self, button):
        right = self.right
        if button == 4:
            if not self.setting('RadialMenuTouchpadMode', right):
                self.place_anchor(right)
            if not (self.shown(right) and self.by_trigger):
                return False
            self.pulse()
            self.confirm(right)
            self.set_shown(right, False)
            self.by_trigger = False
            return True
        if button == 3:
            if self.shown(right) and (self.shown_at_press or self.current != CENTER):
                self.pulse()
                self.confirm(right)
                self.by_trigger = False
                self.set_shown(right, False)
                self.shown_at_press = False
            return True
        return False

    def untouch(self, button):
        if button == 3 and self.shown(self.right):
            self.run(LEAVE, self.current)
        return False

    def pick(self, tip):
        best, best_distance = None, F(1000000.0)
        for widget in self.widgets:
            if not widget['visible']:
                continue
            distance = F(np.linalg.norm(widget['position'] - tip))
            if not distance < WIDGET_RADIUS:
                continue
            if distance < best_distance:
                best, best_distance = widget, distance
        return best

    def publish(self):
        if self.active or self.recording:
            hand = 'Right' if self.right else 'Left'
            self.sent.append(['UpdateAre%sRadialMenusOpen' % hand, 'true' if self.shown(self.right) else 'false'])
            self.sent.append(['Update%sRadialSelection' % hand, str(self.current)])

    def update(self):
        right = self.right
        if not self.shown(right):
            for widget in self.widgets:
                widget['visible'] = False
            self.publish()
            return
        self.refresh()
        touchpad = self.setting('RadialMenuTouchpadMode', right)
        if touchpad:
            m = attached_transform(self.controller, self.world)
            if m is not None:
                self.transform[right] = m
        else:
            if (not np.array_equal(self.anchor_position, self.laid_position)
                    or not np.array_equal(self.anchor_frame, self.laid_frame)):
                x, y = self.anchor_frame[:3, 0], self.anchor_frame[:3, 1]
                origin = self.anchor_position + self.anchor_frame[:3, 3]
                for widget in self.widgets:
                    dx, dy = PAD[widget['section']]
                    widget['position'] = origin + 0.1 * (dx * x + dy * y)
                self.laid_frame = self.anchor_frame.copy()
                self.laid_position = self.anchor_position.copy()
            tip = self.controller.tip(self.world)
            if np.linalg.norm(self.anchor_position - tip) > LEAVE_DISTANCE:
                self.set_shown(right, False)
                return
        if touchpad:
            self.current = section_from_touch(self.menu, *self.controller.axis)
        else:
            picked = self.pick(tip)
            if picked is None:
                self.current = CENTER
            elif picked is not self.last_picked:
                self.current = picked['section']
            self.last_picked = picked
        if self.current != self.previous:
            self.pulse()
            self.run(LEAVE, self.previous)
            self.highlight(self.current, right)
            self.previous = self.current
            self.run(ENTER, self.current)
        self.run(HOVER, self.current)
        for widget in self.widgets:
            widget['visible'] = bool(self.active_mask >> widget['section'] & 1)
        self.publish()

    def report(self, result):
        names = self.names()
        return {
            'result': result,
            'events': self.events,
            'views': self.views,
            'scale': self.scale,
            'mask': self.mask[self.right],
            'selected': self.selected[self.right],
            'transform': [float(v) for v in self.transform[self.right].T.reshape(16)],
            'colours': {n: (self.colours[n] if self.colours else 'document') for n in names},
            'sent': self.sent,
            'widgets': [[w['visible']] + [float(v) for v in w['position']] for w in self.widgets],
            'current': self.current,
            'previous': self.previous,
        }


def run_case(case):
    session = Session(case)
    steps = []
    for step in case['steps']:
        session.begin()
        session.controller.set(step)
        op = step['op']
        result = None
        if op == 'press':
            result = session.press(step['button'])
        elif op == 'unpress':
            result = session.unpress(step['button'])
        elif op == 'untouch':
            result = session.untouch(step['button'])
        elif op == 'update':
            session.update()
        elif op == 'show':
            # Someone else shows or hides the view.
            session.hidden[session.view(session.right)] = not step['visible']
        else:
            raise ValueError('unknown step %r' % op)
        steps.append(session.report(result))
    return {'name': case['name'], 'steps': steps}


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with open(sys.argv[1]) as f:
        request = json.load(f)
    out = {'sections': [], 'cases': []}
    for touch in request.get('touches', []):
        out['sections'].append(section_from_touch(touch['menu'], number(touch['touch'][0]), number(touch['touch'][1])))
    for case in request.get('cases', []):
        out['cases'].append(run_case(case))
    json.dump(out, sys.stdout, allow_nan=True)


if __name__ == '__main__':
    main()
