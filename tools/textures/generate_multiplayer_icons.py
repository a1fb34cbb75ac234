#!/usr/bin/env python3
"""Writes the multiplayer tool's icons, 128 x 128 RGBA8, white shapes with
soft edges on a transparent ground, as the other radial icons (the radial
menu and the panel tint them):

  confetti.pvr      the "Party Mode" section: a party popper throwing dots
  micOn.pvr         the "Unmute" section: a microphone on its stand
  micOff.pvr        the "Mute" section: the same microphone struck through
  face_neutral.pvr, face_happy.pvr, face_sad.pvr, face_angry.pvr,
  face_party.pvr    the panel's five avatar faces: a ring with eyes and a
                    mouth (a party hat on the last)

Usage: generate_multiplayer_icons.py OUTPUT_FOLDER
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import icon_shapes  # noqa: E402
from icon_shapes import box, disc, ring, segment, triangle  # noqa: E402

SIDE = 128


def union(*values):
    return max(values)


def confetti(x, y):
    cone = triangle(x, y, ((14, 114), (40, 60), (68, 88)))
    dots = (disc(x, y, cx, cy, 7) for cx, cy in ((78, 24), (104, 46), (94, 80), (60, 30), (112, 16)))
    streamer = segment(x, y, 54, 70, 84, 52, 5)
    return union(cone, streamer, *dots)


def microphone(x, y):
    capsule = segment(x, y, 64, 28, 64, 60, 26)
    cradle = max(0.0, ring(x, y, 64, 60, 30, 7) - box(x, y, 20, 10, 108, 60))
    stand = union(segment(x, y, 64, 90, 64, 108, 7), segment(x, y, 44, 110, 84, 110, 7))
    return union(capsule, cradle, stand)


def mic_off(x, y):
    # The slash cuts a gap through the microphone so it reads at a glance.
    gap = segment(x, y, 20, 16, 112, 108, 20)
    slash = segment(x, y, 22, 18, 110, 106, 8)
    return union(max(0.0, microphone(x, y) - gap), slash)


def eyes(x, y, frown=False):
    if frown:
        return union(segment(x, y, 36, 42, 54, 50, 7), segment(x, y, 74, 50, 92, 42, 7),
                     disc(x, y, 46, 56, 6), disc(x, y, 82, 56, 6))
    return union(disc(x, y, 46, 50, 8), disc(x, y, 82, 50, 8))


def arc(x, y, cx, cy, r, width, lower):
    # Half a ring: the lower half for a smile, the upper for a frown.
    half = (y >= cy) if lower else (y <= cy)
    return ring(x, y, cx, cy, r, width) if half else 0.0


def head(x, y):
    return ring(x, y, 64, 68, 54, 8)


def neutral(x, y):
    return union(head(x, y), eyes(x, y), segment(x, y, 44, 88, 84, 88, 7))


def happy(x, y):
    return union(head(x, y), eyes(x, y), arc(x, y, 64, 72, 24, 7, True))


def sad(x, y):
    return union(head(x, y), eyes(x, y), arc(x, y, 64, 102, 22, 7, False))


def angry(x, y):
    return union(head(x, y), eyes(x, y, frown=True), arc(x, y, 64, 104, 20, 7, False))


def party(x, y):
    hat = triangle(x, y, ((42, 32), (86, 32), (64, 2)))
    face = union(ring(x, y, 64, 76, 46, 8), disc(x, y, 48, 64, 7), disc(x, y, 80, 64, 7),
                 arc(x, y, 64, 80, 20, 7, True))
    return union(face, hat)


ICONS = (
    ('confetti.pvr', confetti), ('micOn.pvr', microphone), ('micOff.pvr', mic_off),
    ('face_neutral.pvr', neutral), ('face_happy.pvr', happy), ('face_sad.pvr', sad),
    ('face_angry.pvr', angry), ('face_party.pvr', party),
)


def main():
    icon_shapes.write_white_icons(sys.argv, __doc__, ICONS, SIDE)


if __name__ == '__main__':
    main()
