#!/usr/bin/python3
"""What one frame of the menu machine's update must leave behind, worked out
from the frame's rules alone, for a batch of random situations.

Reads a manifest (JSON) of cases; each holds the situation before the frame
("given") and what the engine left ("seen"). Prints "OK <name>" or
"FAIL <name>: <what differs>" per case.

The rules, in the order the frame applies them:
- With a narration playing, or as a connected user, the narrator's display
  mirrors the narrator's panel mask M: view 0 from bit 0, 1 from bit 1,
  4 from bit 3, 5 from bit 4, 2 from bit 8, 3 from bit 9, 8 from bit 10; with
  bit 10 set the tool list's hand is bit 30 and view 4 (bit 30 set) or
  view 5 (clear) is hidden.
- A project viewer on top with no project open: back to the root and the
  main menu goes on (each push and pop announces the top state; the
  narrating host sends menus-open with an empty mask each time).
- The display is enabled exactly when the menu is open or the podium
  (view 6) was shown at the start of the frame.
- Popped states waiting are deleted and the deletion is complete.
- A connected user with an id U >= 0 sends menus-open when bit U of the
  session mask differs from the menu-open flag (ids without a bit send
  nothing).
- A positive prompt time-out loses dt; reaching <= 0 hides view 7.
- View 6 shows exactly when (narration playing or paused, or a learning
  module running) and no key-frame capture runs.
- Nothing else on the main display changes.
"""
import json
import sys

import numpy as np

USER_SLOTS = 32
ROOT, MAIN, VIEWER = 0, 1, 7


def menus_open_value(mask, user, is_open):
    """The mask the client records for UpdateAreMenusOpen(mask, open)."""
    mask &= 0xFFFFFFFF
    if 0 <= user < USER_SLOTS:
        bit = 1 << user
        mask = (mask | bit) if is_open else (mask & ~bit)
    return mask & 0xFFFFFFFF


def announce(client_state, user, is_open, sends):
    # Only the narrating host's announcement carries menus-open.
    if client_state == 3:
        sends.append(menus_open_value(0, user, is_open))


def model(g):
    out = {}
    main = list(g["mainViews"])
    narrator = list(g["narratorViews"])
    primary = g["narratorPrimary"]
    client = g["clientState"]
    user = g["userId"]
    is_open = g["menuOpen"]
    sends = []

    if g["narration"] == 2 or client == 2:
        m = g["panelMask"]

        def bit(b):
            return (m >> b) & 1 == 1

        for view, b in ((0, 0), (1, 1), (4, 3), (5, 4), (2, 8), (3, 9), (8, 10)):
            narrator[view] = bit(b)
        if bit(10):
            primary = bit(30)
            narrator[4 if bit(30) else 5] = False

    stack = list(g["stack"])
    if stack[-1] == VIEWER and not g["project"]:
        while stack[-1] != ROOT and len(stack) > 1:
            stack.pop()
            announce(client, user, is_open, sends)
        stack.append(MAIN)
        announce(client, user, is_open, sends)

    podium_before = main[6]
    out["enabled"] = bool(is_open or podium_before)
    out["deleteComplete"] = True
    out["deleted"] = g["queued"]

    if client == 2 and 0 <= user < USER_SLOTS:
        if ((g["menusOpenMask"] >> user) & 1 == 1) != is_open:
            sends.append(menus_open_value(g["menusOpenMask"], user, is_open))

    timeout = np.float32(g["promptTimeout"])
    dt = np.float32(g["dt"])
    if timeout > 0:
        timeout = np.float32(timeout - dt)
        if timeout <= 0:
            main[7] = False
    out["promptTimeout"] = float(timeout)

    playing = g["narration"] in (2, 3)
    main[6] = bool((playing or g["learning"]) and not g["capturing"])

    out["mainViews"] = main
    out["narratorViews"] = narrator
    out["narratorPrimary"] = primary
    out["stack"] = stack
    out["menusOpenSends"] = sends
    return out


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        manifest = json.load(f)
    for case in manifest["cases"]:
        want = model(case["given"])
        seen = case["seen"]
        wrong = []
        for key, value in want.items():
            if key == "promptTimeout":
                if abs(seen[key] - value) > 1e-6:
                    wrong.append(f"{key} {seen[key]} != {value}")
            elif seen.get(key) != value:
                wrong.append(f"{key} {seen.get(key)} != {value}")
        if wrong:
            print(f"FAIL {case['name']}: " + "; ".join(wrong) + f" (given {json.dumps(case['given'])})")
        else:
            print(f"OK {case['name']}")


if __name__ == "__main__":
    main()
