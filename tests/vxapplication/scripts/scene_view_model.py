#!/usr/bin/env python3
"""Which passes one view of the scene makes, in order, and the colour mask it
leaves, for a seeded table of view kinds and application states.

Prints one case per line: "inputs|passes|mask", inputs as key=value pairs
separated by spaces, passes separated by ";", the mask as four 0/1 digits.

The passes are the calls of the view on the recording managers: progress
bar, scale bar, podium, mesh highlights, tool scenes, wristwatch, flip menu,
tablet, narrator panel, remote tools, the drone's view of the own avatar,
free-hand strokes, GUI, virtual display, projects and the menus' scene
pass.

Usage: scene_view_model.py CASE_COUNT
"""
import random
import sys

KEYS = ('off', 'cap', 'sel', 'capt', 'narr', 'third', 'hide', 'thumb', 'seek', 'pres', 'mode', 'tool', 'eye',
        'drone', 'avmesh', 'client', 'pass', 'rts', 'sb', 'podium', 'menu', 'handle', 'main', 'att')
CHOICES = {
    'off': (0, 1), 'cap': (0, 1), 'sel': (0, 2, 4), 'capt': (0, 1), 'narr': (0, 1, 2, 3), 'third': (0, 1),
    'hide': (0, 1), 'thumb': (0, 1), 'seek': (0, 1), 'pres': (0, 1), 'mode': (0, 1, 2, 3), 'tool': (0, 1),
    'eye': (0, 1), 'drone': (0, 1), 'avmesh': (0, 1), 'client': (0, 2, 3, 4), 'pass': (0, 1), 'rts': (0, 1),
    'sb': (0, 1), 'podium': (0, 1), 'menu': (0, 1), 'handle': (0, 1), 'main': (0, 1), 'att': (0, 1),
}
# What the recording managers answer in every case: the presentation's
# elapsed seconds and length, the narration's playback share and the
# key-frame play head and end (milliseconds).
PRESENTATION = (3.0, 12.0)
NARRATION_PLAYBACK = 0.25
KEY_FRAMES = (500, 2000)


def passes(c):
    out = []
    capturing = c['capt'] == 1
    playing = c['narr'] == 2
    active = c['narr'] in (2, 3)
    head_set = c['sel'] in (2, 3)
    stereo = c['mode'] == 1
    mono = c['mode'] == 2
    off, cap = c['off'] == 1, c['cap'] == 1
    anaglyph_capture = c['mode'] == 3 and off and capturing
    drone = c['drone'] == 1
    tool_anaglyph = c['tool'] == 1 and off and not capturing and not drone
    anaglyph = (c['sel'] == 4 and not off) or anaglyph_capture or tool_anaglyph
    eye = c['eye']
    tools_shown = not off or c['rts'] == 1
    passthrough = c['client'] == 2 and c['pass'] == 1
    thumb = c['thumb'] == 1
    # The interfaces hide only in the first frames of a recording.
    hidden = c['hide'] == 1 and c['narr'] == 1
    main = c['main'] == 1
    attached = main and c['att'] == 1

    if not cap and capturing:
        if c['pres'] == 1:
            p = PRESENTATION[0] / PRESENTATION[1]
        elif playing:
            p = NARRATION_PLAYBACK
        else:
            p = KEY_FRAMES[0] / KEY_FRAMES[1]
        out.append('HUD::UpdateProgressBar(%g)' % p)
    if ((cap or off) and not stereo and not mono and c['sb'] == 1 and c['seek'] == 0
            and (not anaglyph or eye == 1)):
        out.append('HUD::DrawScaleBar')
    if head_set and not capturing and c['podium'] == 1:
        out.append('Podium::Draw')
    if main:
        out.append('MeshSet::DrawHighlighted')
    if attached:
        out.append('MeshSet::DrawHighlighted')
    narration_capture_view = cap and capturing and playing
    tools_drawn = tools_shown and (not cap or drone or narration_capture_view) and not passthrough
    if tools_drawn and head_set:
        out.append('Toolchain::DrawScenes')
        if not (capturing and playing):
            # No hand controllers in these cases: no wristwatch.
            out += ['FlipMenu::Draw', 'Tablet::Draw']
    mask = [1, 1, 1, 1]
    if not thumb and tools_shown and not hidden:
        out.append('MenuStateMachine::OnNarratorUIRender')
        # A playing narration mirrors its narrator (slot 0) on the narrator
        # display; no session slot is occupied here.
        if c['narr'] == 2:
            out.append('VirtualDisplay::Draw(0,1)')
        if anaglyph:
            e = 1 if eye == 1 else 0
            mask = [1 - e, e, e, 1]
    if tools_drawn:
        out.append('Toolchain::DrawRemoteTools')
    strokes = ['DrawingManager::NonGUIDraw'] * ((1 if main else 0) + (1 if attached else 0))
    if not capturing or c['third'] == 1:
        if cap and c['avmesh'] == 1 and not narration_capture_view:
            out.append('AvatarManager::Draw(-1)')
        out += strokes
    elif not thumb:
        out += strokes
    if not thumb and tools_shown and not hidden:
        if not cap:
            out.append('MenuStateMachine::OnUIRender')
            # The menus draw the display's panels in colour ...
            if c['menu'] == 1:
                out.append('VirtualDisplay::Draw(1,0)')
            elif c['handle'] == 1:
                out.append('VirtualDisplay::Draw(0,0)')
        # ... and the view then writes their depth alone.
        if c['menu'] == 1 and not cap:
            out.append('VirtualDisplay::Draw(1,0)')
        elif c['handle'] == 1:
            out.append('VirtualDisplay::Draw(0,0)')
        if anaglyph:
            mask = [0, 1, 1, 1] if eye == 1 else [1, 0, 0, 1]
        else:
            mask = [1, 1, 1, 1]
    if main and (not capturing or cap):
        # Each drawn project; their order (back to front) is not modelled.
        out.append('project')
        if attached:
            out.append('project')
    if not hidden:
        out.append('MenuStateMachine::OnNonUIRender')
    return out, mask


def cases(count):
    rng = random.Random(20261219)
    table = []
    # The plain views first: the desktop window, a capture, a head-set eye.
    base = {k: 0 for k in KEYS}
    base.update(main=1)
    for extra in ({}, {'off': 1, 'cap': 1}, {'sel': 2}, {'sel': 4, 'eye': 1}, {'sel': 4, 'eye': 0},
                  {'off': 1, 'thumb': 1}, {'off': 1, 'tool': 1, 'eye': 1, 'sb': 1},
                  {'off': 1, 'cap': 1, 'capt': 1, 'narr': 2}, {'capt': 1, 'pres': 1}):
        c = dict(base)
        c.update(extra)
        table.append(c)
    while len(table) < count:
        table.append({k: rng.choice(CHOICES[k]) for k in KEYS})
    return table


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    for c in cases(int(sys.argv[1])):
        out, mask = passes(c)
        print(' '.join('%s=%d' % (k, c[k]) for k in KEYS) + '|' + ';'.join(out) + '|' + ''.join(map(str, mask)))


if __name__ == '__main__':
    main()
