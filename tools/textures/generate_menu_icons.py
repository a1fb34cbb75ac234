#!/usr/bin/env python3
"""Writes the icons of the always-present menu panels, 128 x 128 RGBA8:
white glyphs with soft edges on a transparent ground, tinted by the panels'
colour variables. The navigation bar's buttons (nav_*.pvr), the toolbar's
drop-down arrow and empty slot (toolbar_empty_slot.pvr), the pin of the
panel lock (pin.pvr, pin_off.pvr), the tool menu's lock (visible.pvr, lock_visible.pvr), the tool list's button
frame (tool_button_frame.pvr), the close cross, the
podium's transport, speed and sound icons, and tool_unknown.pvr, shown for
a tool whose icon the resources lack.

Usage: generate_menu_icons.py OUTPUT_FOLDER
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import icon_shapes  # noqa: E402
from icon_shapes import coverage, segment, disc, ring, box, triangle  # noqa: E402

SIDE = 128


def frame(x, y, x0, y0, x1, y1, width):
    outer = box(x, y, x0, y0, x1, y1)
    inner = box(x, y, x0 + width, y0 + width, x1 - width, y1 - width)
    return max(0.0, outer - inner)


def union(*parts):
    return max(parts)


def projects(x, y):
    # A folder.
    return union(box(x, y, 16, 40, 112, 104), box(x, y, 16, 28, 56, 44))


def image_settings(x, y):
    # Three sliders.
    return union(*[segment(x, y, 20, 32 + 32 * i, 108, 32 + 32 * i, 6) for i in range(3)],
                 disc(x, y, 44, 32, 11), disc(x, y, 84, 64, 11), disc(x, y, 58, 96, 11))


def exit_project(x, y):
    # A door with an arrow leaving it.
    door = union(frame(x, y, 20, 16, 72, 112, 8))
    arrow = union(segment(x, y, 52, 64, 112, 64, 9), segment(x, y, 94, 46, 112, 64, 9),
                  segment(x, y, 94, 82, 112, 64, 9))
    return union(door, arrow)


def tutorials(x, y):
    # A question mark.
    hook = ring(x, y, 64, 46, 22, 10) if (y < 50 or x > 64) else 0.0
    return union(hook, segment(x, y, 72, 64, 64, 72, 10), segment(x, y, 64, 72, 64, 86, 10), disc(x, y, 64, 104, 7))


def settings(x, y):
    # A cog: a ring with eight teeth.
    teeth = 0.0
    for k in range(8):
        a = k * math.pi / 4
        teeth = max(teeth, segment(x, y, 64 + 30 * math.cos(a), 64 + 30 * math.sin(a),
                                   64 + 50 * math.cos(a), 64 + 50 * math.sin(a), 16))
    return union(ring(x, y, 64, 64, 28, 16), teeth)


def tools(x, y):
    # A wrench: a handle and an open ring at its head.
    head = ring(x, y, 42, 42, 20, 12) if not (x > 40 and y < 44 and x - 40 < 44 - y + 20) else 0.0
    return union(head, segment(x, y, 56, 56, 108, 108, 16))


def export(x, y):
    # A tray with an arrow rising out of it.
    return union(segment(x, y, 64, 20, 64, 84, 10), segment(x, y, 40, 44, 64, 20, 10),
                 segment(x, y, 88, 44, 64, 20, 10),
                 segment(x, y, 20, 80, 20, 108, 10), segment(x, y, 20, 108, 108, 108, 10),
                 segment(x, y, 108, 108, 108, 80, 10))


def grab(x, y):
    # Six dots of a grip.
    return union(*[disc(x, y, 40 + 24 * i, 48 + 32 * j, 9) for i in range(3) for j in range(2)])


def dropdown(x, y):
    return triangle(x, y, [(28, 44), (100, 44), (64, 92)])


def pin(x, y):
    # A push pin standing up: head, collar and needle.
    return union(box(x, y, 44, 14, 84, 54), box(x, y, 32, 54, 96, 66), segment(x, y, 64, 66, 64, 116, 7))


def pin_off(x, y):
    return max(0.0, union(pin(x, y), segment(x, y, 20, 20, 108, 108, 9)))


def padlock_body(x, y):
    return box(x, y, 28, 60, 100, 112)


def lock_visible(x, y):
    # A closed padlock.
    shackle = ring(x, y, 64, 56, 24, 10) if y < 60 else 0.0
    return union(padlock_body(x, y), shackle, segment(x, y, 40, 56, 40, 62, 10), segment(x, y, 88, 56, 88, 62, 10))


def visible(x, y):
    # An eye.
    lid = 0.0
    for sign in (-1, 1):
        # Two arcs through the corners (16, 64) and (112, 64).
        cy = 64 + sign * 56
        lid = max(lid, ring(x, y, 64, cy, math.hypot(48, 56), 8) if abs(x - 64) <= 50 else 0.0)
    return union(lid, disc(x, y, 64, 64, 16))


def close(x, y):
    return union(segment(x, y, 30, 30, 98, 98, 14), segment(x, y, 98, 30, 30, 98, 14))


def play(x, y):
    return triangle(x, y, [(36, 20), (36, 108), (108, 64)])


def pause(x, y):
    return union(box(x, y, 30, 20, 54, 108), box(x, y, 74, 20, 98, 108))


def speaker(x, y):
    return union(box(x, y, 16, 48, 40, 80), triangle(x, y, [(40, 48), (72, 20), (72, 64)]),
                 triangle(x, y, [(40, 80), (72, 108), (72, 64)]), box(x, y, 40, 48, 72, 80))


def sound(x, y):
    waves = 0.0
    if x > 76:
        waves = max(ring(x, y, 72, 64, 20, 7), ring(x, y, 72, 64, 38, 7))
    return union(speaker(x, y), waves)


def mute(x, y):
    return union(speaker(x, y), segment(x, y, 84, 48, 112, 80, 8), segment(x, y, 112, 48, 84, 80, 8))


def previous(x, y):
    return union(box(x, y, 20, 24, 32, 104), triangle(x, y, [(108, 24), (108, 104), (36, 64)]))


def next_(x, y):
    return union(box(x, y, 96, 24, 108, 104), triangle(x, y, [(20, 24), (20, 104), (92, 64)]))


def back_ten(x, y):
    return union(triangle(x, y, [(64, 24), (64, 104), (16, 64)]), triangle(x, y, [(112, 24), (112, 104), (64, 64)]))


def forward_ten(x, y):
    return union(triangle(x, y, [(16, 24), (16, 104), (64, 64)]), triangle(x, y, [(64, 24), (64, 104), (112, 64)]))


def slower(x, y):
    return segment(x, y, 28, 64, 100, 64, 14)


def faster(x, y):
    return union(segment(x, y, 28, 64, 100, 64, 14), segment(x, y, 64, 28, 64, 100, 14))


def empty_slot(x, y):
    # A faint ring: a tool slot that holds no tool.
    return 0.5 * ring(x, y, 64, 64, 40, 6)


def rounded_box_distance(x, y, x0, y0, x1, y1, r):
    qx = max(x0 + r - x, x - (x1 - r), 0.0)
    qy = max(y0 + r - y, y - (y1 - r), 0.0)
    return math.hypot(qx, qy) - r


def button_frame(x, y):
    # The tool list's button: a faint fill inside a brighter rim. The
    # button's colour tints it, so an unavailable tool's frame darkens.
    d = rounded_box_distance(x, y, 2, 2, 126, 126, 16)
    return max(0.14 * coverage(d), 0.55 * coverage(abs(d + 2.5) - 2.5))


def unknown(x, y):
    # A framed question mark: a tool whose own icon is missing.
    return union(frame(x, y, 10, 10, 118, 118, 8), tutorials(x, y))


ICONS = (
    ('nav_projects.pvr', projects), ('nav_image_settings.pvr', image_settings),
    ('nav_exit_project.pvr', exit_project), ('nav_tutorials.pvr', tutorials), ('nav_settings.pvr', settings),
    ('nav_tools.pvr', tools), ('nav_export.pvr', export), ('nav_grab.pvr', grab),
    ('toolbar_dropdown.pvr', dropdown), ('pin.pvr', pin), ('pin_off.pvr', pin_off),
    ('lock_visible.pvr', lock_visible), ('visible.pvr', visible), ('close.pvr', close),
    ('play_icon_white.pvr', play), ('pause_icon_white.pvr', pause), ('sound.pvr', sound), ('mute.pvr', mute),
    ('podium_previous.pvr', previous), ('podium_next.pvr', next_), ('podium_back_10.pvr', back_ten),
    ('podium_forward_10.pvr', forward_ten), ('podium_slower.pvr', slower), ('podium_faster.pvr', faster),
    ('tool_unknown.pvr', unknown), ('toolbar_empty_slot.pvr', empty_slot), ('tool_button_frame.pvr', button_frame),
)


def main():
    icon_shapes.write_white_icons(sys.argv, __doc__, ICONS, SIDE)


if __name__ == '__main__':
    main()
