#!/usr/bin/python3
"""What a key event does to the desktop application, written from the rules
of the desktop shortcuts (not from the C++): for each case on stdin
("key action project client demo playing fullscreen hidden spin", spin being
the project's spin on all three axes before the key) one line
"passed <0|1> calls <c1;c2;...> state <x> <y> <z> <demo>": whether the
listeners get the event, the calls made in order, and the project's spin
axes and demo mode afterwards."""
import sys

R, O, V, N, BACKSPACE, SPACE, ESCAPE = 9, 14, 25, 27, 29, 31, 38
F6, F7, F8, F9 = 49, 50, 51, 52
RELEASE = 2


def model(key, action, project, client, demo, playing, fullscreen, hidden, spin):
    state = {"x": spin, "y": spin, "z": spin, "demo": demo}
    passed, effects = calls(key, action, project, client, demo, playing, fullscreen, hidden, state)
    return passed, effects, state


def calls(key, action, project, client, demo, playing, fullscreen, hidden, state):
    effects = []
    if action != RELEASE:
        return 1, effects
    if key == BACKSPACE:
        effects.append("KeyFrameManager::ResetCameraTransformation")
        return 1, effects
    if key == ESCAPE:
        if fullscreen:
            effects.append("VRSelector::SetFullscreen(0)")
        return 1, effects
    if key == V:
        effects.append("VRSelector::SetIsHidden(%d)" % (0 if hidden else 1))
        return 1, effects
    if key == O:
        state["demo"] = 0 if demo else 1
        if not demo:
            effects.append("HUD::DisplayText(Demo mode activated. Press the O key on your keyboard to exit.,3000,1)")
        return 1, effects
    if key == SPACE:
        effects.append("MP4Decoder::Stop" if playing else "MP4Decoder::Play")
        return 1, effects
    if key == R:
        effects += ["KeyFrameManager::SetAreKeyFramesActive(1)", "KeyFrameManager::SetPlayKeyFrameSequence(0)",
                    "CaptureManager::SetReciever", "KeyFrameManager::SetShouldStartCapture(1)",
                    "KeyFrameManager::SetTime(0,1)"]
        return 0, effects
    if key in (F6, F7, F8, F9) and project:
        active = client in (2, 3)
        local = (not active) or client == 3
        if key == F6:
            state["x"] = 1
        elif key == F7:
            state["y"] = 1
        elif key == F8:
            if active:
                effects.append("MultiplayerClient::UpdateSpinData(1)")
            if local:
                state["z"] = 1
        else:
            state["x"] = state["y"] = 0
            if active:
                effects.append("MultiplayerClient::UpdateSpinData(0)")
            if local:
                state["z"] = 0
        return 0, effects
    return 1, effects


for line in sys.stdin:
    fields = [int(v) for v in line.split()]
    if not fields:
        continue
    passed, effects, state = model(*fields)
    print("passed %d calls %s state %d %d %d %d" % (passed, ";".join(effects), state["x"], state["y"], state["z"],
                                                   state["demo"]))
