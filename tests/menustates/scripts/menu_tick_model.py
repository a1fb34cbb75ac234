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

And on the panels (colours are the theme's, read here from the colour
variables file, as the render proxy keeps them: red, green and blue raised
to 2.2, alpha as it is):
- Both pins ("PinIcon" of the navigation bar and of the podium): "White"
  and "pin_off.pvr" while the display's location is locked, else
  "OffWhite" and "pin.pvr".
- "LockButton" and "GrabBar" are visible and active exactly when the
  podium was hidden as the frame began.
- "Indicator1".."3" of a toolbar: only the hand's active slot's, and only
  while that hand's tool menu (view 4 right, 5 left) is hidden.
- The navigation bar's buttons stand for a state type; those that need a
  project, with none open, are unselected, inactive, their icon
  "InactiveLightGray"; the others are active, their icon "White", selected
  exactly when the top state (after the frame's own pop and push) is of
  their type and view 0 shows. "Export" is left as it was.
- The tool list's buttons, in catalogue order: the frame first refreshes
  the unavailable tools (display names, each once) only when told the list
  is out of date, tinting each button 0.25 grey or white by its name; else
  the list and the buttons' tints are the ones before. Then every button's
  hand labels are hidden, it is active exactly when visible, and its icon
  is "Accent" x 1.5 when its tool is in the hand the list belongs to (the
  right one for the primary list), else 0.3 grey when unavailable, else
  "OffWhite".
"""
import json
import pathlib
import sys
import xml.etree.ElementTree as ElementTree

import numpy as np

USER_SLOTS = 32
ROOT, MAIN, VIEWER = 0, 1, 7
COLOUR_FILE = pathlib.Path(__file__).resolve().parents[3] / "resources" / "Menus" / "_ColorVariables.xml"
TOLERANCE = 1e-4

# (button, state type, needs a project); "Export" (type 9) is never touched.
NAVIGATION_BUTTONS = (
    ("ProjectsButton", 1, False),
    ("ImageSettingsButton", 3, True),
    ("ExitProjectButton", 0, True),
    ("TutorialsButton", 6, False),
    ("SettingsButton", 2, False),
)


def load_theme():
    theme = {}
    for colour in ElementTree.parse(COLOUR_FILE).getroot().iter("color"):
        values = [float(v) / 255.0 for v in colour.get("value").split(",")]
        theme[colour.get("name")] = np.array(values)
    return theme


THEME = load_theme()


def linear(srgb):
    """The colour as the render proxy stores it."""
    srgb = np.asarray(srgb, dtype=np.float64)
    return [float(c) for c in np.concatenate([np.power(srgb[:3], 2.2), srgb[3:]])]


def theme_colour(name, factor=1.0):
    return linear(THEME[name] * factor)


def menus_open_value(mask, user, is_open):
    """The mask the client records for UpdateAreMenusOpen(mask, open)."""
    mask &= 0xFFFFFFFF
    # The id modulo 32 taken as an unsigned number: -1 gives bit 31.
    bit = 1 << ((user & 0xFFFFFFFF) % USER_SLOTS)
    mask = (mask | bit) if is_open else (mask & ~bit)
    return mask & 0xFFFFFFFF


def announce(client_state, user, is_open, sends):
    # Only the narrating host's announcement carries menus-open.
    if client_state == 3:
        sends.append(menus_open_value(0, user, is_open))


def model(g, catalogue):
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

    panels(g, catalogue, stack, podium_before, out)

    out["mainViews"] = main
    out["narratorViews"] = narrator
    out["narratorPrimary"] = primary
    out["stack"] = stack
    out["menusOpenSends"] = sends
    return out


def unavailable_names(catalogue, flags):
    """Display names of the unavailable tools, in tool-list order, each once."""
    names = []
    for entry, off in sorted(zip(catalogue, flags), key=lambda pair: (pair[0]["order"], pair[0]["name"])):
        if off and entry["displayName"] not in names:
            names.append(entry["displayName"])
    return names


def panels(g, catalogue, stack, podium_before, out):
    locked = g["locked"]
    pin = {"colour": theme_colour("White" if locked else "OffWhite"),
           "texture": "pin_off.pvr" if locked else "pin.pvr"}
    out["pins"] = {"navigationBar": pin, "podium": dict(pin)}

    shown = not podium_before
    out["grab"] = {name: {"visible": shown, "active": shown} for name in ("LockButton", "GrabBar")}

    main_views = g["mainViews"]
    out["indicators"] = {
        "right": [g["rightSlot"] == k and not main_views[4] for k in range(3)],
        "left": [g["leftSlot"] == k and not main_views[5] for k in range(3)],
    }

    top = stack[-1]
    buttons = {}
    for name, state, needs_project in NAVIGATION_BUTTONS:
        if needs_project and not g["project"]:
            buttons[name] = {"selected": False, "active": False, "icon": theme_colour("InactiveLightGray")}
        else:
            buttons[name] = {"selected": top == state and main_views[0], "active": True,
                             "icon": theme_colour("White")}
    buttons["Export"] = dict(g["export"])
    out["navigationButtons"] = buttons

    if g["hiddenToolsDirty"]:
        unavailable = unavailable_names(catalogue, g["unavailable"])
    else:
        unavailable = list(g["unavailableBefore"])
    in_hand = g["rightTool"] if g["toolListPrimary"] else g["leftTool"]
    tools = []
    listed = sorted(catalogue, key=lambda entry: (entry["order"], entry["name"]))
    for entry, before in zip(listed, g["toolButtons"]):
        off = entry["displayName"] in unavailable
        if g["hiddenToolsDirty"]:
            colour = linear([0.25, 0.25, 0.25, 1.0] if off else [1.0, 1.0, 1.0, 1.0])
        else:
            colour = before["colour"]
        if entry["name"] == in_hand:
            icon = theme_colour("Accent", 1.5)
        elif off:
            icon = linear([0.3, 0.3, 0.3, 1.0])
        else:
            icon = theme_colour("OffWhite")
        tools.append({"name": entry["displayName"], "argument": entry["name"], "visible": before["visible"],
                      "active": before["visible"], "rightLabel": False, "leftLabel": False, "icon": icon,
                      "colour": colour})
    out["toolButtons"] = tools


def differences(path, want, seen):
    """Where seen departs from want; numbers that are not flags within
    TOLERANCE; a key want has and seen lacks counts."""
    if isinstance(want, dict):
        if not isinstance(seen, dict):
            return [f"{path} {seen!r} != {want!r}"]
        wrong = []
        for key, value in want.items():
            if key not in seen:
                wrong.append(f"{path}.{key} missing")
            else:
                wrong += differences(f"{path}.{key}", value, seen[key])
        return wrong
    if isinstance(want, list):
        if not isinstance(seen, list) or len(seen) != len(want):
            return [f"{path} {seen!r} != {want!r}"]
        wrong = []
        for k, (w, s) in enumerate(zip(want, seen)):
            wrong += differences(f"{path}[{k}]", w, s)
        return wrong
    def number(value):
        return isinstance(value, (int, float)) and not isinstance(value, bool)

    if number(want) and number(seen):
        return [] if abs(seen - want) <= TOLERANCE else [f"{path} {seen} != {want}"]
    return [] if type(seen) is type(want) and seen == want else [f"{path} {seen!r} != {want!r}"]


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        manifest = json.load(f)
    for case in manifest["cases"]:
        want = model(case["given"], manifest["catalogue"])
        seen = case["seen"]
        wrong = []
        for key, value in want.items():
            if key == "promptTimeout":
                if abs(seen[key] - value) > 1e-6:
                    wrong.append(f"{key} {seen[key]} != {value}")
            elif key in ("pins", "grab", "indicators", "navigationButtons", "toolButtons"):
                wrong += differences(key, value, seen.get(key))
            elif seen.get(key) != value:
                wrong.append(f"{key} {seen.get(key)} != {value}")
        if wrong:
            print(f"FAIL {case['name']}: " + "; ".join(wrong) + f" (given {json.dumps(case['given'])})")
        else:
            print(f"OK {case['name']}")


if __name__ == "__main__":
    main()
