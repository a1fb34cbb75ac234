"""A model of the desktop input manager, for the engine's InputManager to be
checked against. The wheel accumulator is kept in single precision with
numpy, as the engine keeps it, so the notches fall on the same events.

  input_model.py generate SEED STEPS   prints a random operation script
  input_model.py run SCRIPT            prints what the script must print
  input_model.py cases FIRST LAST STEPS
                                   both for every seed from FIRST to LAST, each
                                   block after a line "# script SEED" or
                                   "# expected SEED"

Script lines:
  add ID CODE KINDS                 a callback action
  member ID CODE KINDS              an action calling a member function
  spawn ID CODE KINDS NEW NCODE NKINDS
                                    an action that, the first time it runs,
                                    registers callback action NEW
  enable ID 0|1
  key CODE ACTION | button CODE ACTION | scroll OFFSET
Each event prints "EVENT: ids of the actions run, in order"; a scroll event
also prints the accumulator afterwards ("%.9g").
"""
import os
import random
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support", "scripts"))
from modelcases import model_main  # noqa: E402

PRESS, RELEASE, REPEAT, WHEEL_UP, WHEEL_DOWN = 1, 2, 4, 8, 16
BUTTON_BITS = PRESS | RELEASE | REPEAT
WHEEL_CODE = 79


class Action:
    def __init__(self, ident, kinds, spawn=None):
        self.ident = ident
        self.kinds = kinds
        self.enabled = True
        self.spawn = spawn  # (id, code, kinds) registered on the first run


class Manager:
    def __init__(self):
        self.table = {}  # code -> actions in registration order
        self.actions = {}
        self.accumulator = np.float32(0.0)
        self.ran = []

    def add(self, code, action):
        self.table.setdefault(code, []).append(action)
        self.actions[action.ident] = action

    def invoke(self, action):
        if not action.enabled:
            return
        self.ran.append(action.ident)
        if action.spawn is not None:
            ident, code, kinds = action.spawn
            action.spawn = None
            self.add(code, Action(ident, kinds))

    def dispatch(self, code, kind):
        collected = []
        for action in self.table.get(code, []):
            shares = (action.kinds & kind & BUTTON_BITS) != 0
            wheel = kind in (WHEEL_UP, WHEEL_DOWN) and action.kinds == kind
            if shares or wheel:
                collected.append(action)
        for action in collected:
            self.invoke(action)

    def key(self, code, action):
        # Key and button records never reach the wheel actions.
        self.dispatch(code, action & BUTTON_BITS)

    def scroll(self, offset):
        if np.isnan(offset):
            return
        self.accumulator = np.float32(self.accumulator + offset)
        if self.accumulator >= 1:
            self.accumulator = np.float32(0.0)
            self.dispatch(WHEEL_CODE, WHEEL_UP)
        if self.accumulator <= -1:
            self.accumulator = np.float32(0.0)
            self.dispatch(WHEEL_CODE, WHEEL_DOWN)


def run(lines):
    manager = Manager()
    out = []
    for line in lines:
        words = line.split()
        if not words:
            continue
        op = words[0]
        if op in ("add", "member"):
            manager.add(int(words[2]), Action(int(words[1]), int(words[3])))
        elif op == "spawn":
            spawn = (int(words[4]), int(words[5]), int(words[6]))
            manager.add(int(words[2]), Action(int(words[1]), int(words[3]), spawn))
        elif op == "enable":
            action = manager.actions.get(int(words[1]))
            if action is not None:  # a spawned action may not be there yet
                action.enabled = words[2] == "1"
        elif op in ("key", "button", "scroll"):
            manager.ran = []
            if op == "scroll":
                manager.scroll(np.float32(words[1]))
            else:
                manager.key(int(words[1]), int(words[2]))
            text = " ".join(words) + ":" + "".join(" %d" % i for i in manager.ran)
            if op == "scroll":
                text += " | %.9g" % float(manager.accumulator)
            out.append(text)
        else:
            raise SystemExit("unknown operation: " + line.strip())
    return out


CODES = [0, 1, 27, 79, 255, -1]
KINDS = [1, 2, 3, 4, 5, 6, 7, 8, 16, 8, 16, 9, 24, 0]
KEY_ACTIONS = [1, 1, 2, 2, 4, 0, 3, 8, 16]
OFFSETS = ["0.1", "0.25", "0.3", "0.4", "0.5", "0.7", "1", "1.5", "2.5", "3", "0",
           "-0.1", "-0.3", "-0.4", "-0.7", "-1", "-2.5", "nan"]


def generate(seed, steps):
    rng = random.Random(seed)
    lines = []
    ids = []
    next_id = 1
    for _ in range(steps):
        roll = rng.random()
        if roll < 0.15 or not ids:
            op = rng.choice(["add", "add", "member", "spawn"])
            code = rng.choice(CODES)
            kinds = rng.choice(KINDS)
            if op == "spawn":
                new = next_id + 1
                lines.append("spawn %d %d %d %d %d %d" % (
                    next_id, code, kinds, new, rng.choice([code, code, rng.choice(CODES)]),
                    rng.choice(KINDS)))
                ids += [next_id, new]
                next_id += 2
                continue
            lines.append("%s %d %d %d" % (op, next_id, code, kinds))
            ids.append(next_id)
            next_id += 1
        elif roll < 0.22:
            lines.append("enable %d %d" % (rng.choice(ids), 0 if rng.random() < 0.5 else 1))
        elif roll < 0.55:
            lines.append("key %d %d" % (rng.choice(CODES), rng.choice(KEY_ACTIONS)))
        elif roll < 0.70:
            lines.append("button %d %d" % (rng.choice([0, 1, 2, 255, -1, 79, 3]), rng.choice([1, 2])))
        else:
            lines.append("scroll %s" % rng.choice(OFFSETS))
    return lines


def main():
    model_main(__doc__, generate, run)


if __name__ == "__main__":
    main()
