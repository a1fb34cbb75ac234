#!/usr/bin/env python3
"""Writes the picture the room's display shows while an OpenVR head set is
on and no project is open: VoiceCommandTVSteam.png, 160 x 100 RGB (wider
than 3:2, so the display pads it above and below), a dark ground with the
head-set's name and the hint to speak a command in white.

Usage: generate_voice_command_tv.py OUTPUT_FOLDER
"""
import os
import sys

from PIL import Image, ImageDraw, ImageFont

WIDTH = 160
HEIGHT = 100
GROUND = (20, 40, 70)
INK = (255, 255, 255)
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
LINES = (("SteamVR", 22, 18), ("Say a command", 14, 62))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    picture = Image.new("RGB", (WIDTH, HEIGHT), GROUND)
    draw = ImageDraw.Draw(picture)
    for text, size, top in LINES:
        font = ImageFont.truetype(FONT, size)
        left, _, right, _ = draw.textbbox((0, 0), text, font=font)
        draw.text(((WIDTH - (right - left)) // 2 - left, top), text, font=font, fill=INK)
    picture.save(os.path.join(sys.argv[1], "VoiceCommandTVSteam.png"), optimize=True)


if __name__ == "__main__":
    main()
