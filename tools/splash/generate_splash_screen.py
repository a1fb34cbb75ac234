#!/usr/bin/env python3
"""Writes SplashScreen.png, the picture shown while the engine starts:
600 x 300 RGBA8, a dark rounded panel whose edge fades out, a small stack
of voxel bricks on the left and the product's name and line on the right.

Drawn at twice the size and scaled down, so that edges and text are smooth.

Usage: generate_splash_screen.py OUTPUT_FOLDER
"""
import os
import sys

from PIL import Image, ImageDraw, ImageFilter, ImageFont

WIDTH, HEIGHT = 600, 300
SCALE = 2
FONTS = '/usr/share/fonts/truetype/dejavu'
PANEL_TOP = (34, 40, 56)
PANEL_BOTTOM = (16, 19, 28)
TITLE = (240, 244, 250)
SUBTITLE = (150, 172, 204)
# The three visible faces of a brick: top, left, right.
FACES = [((120, 200, 255), (60, 130, 210), (36, 88, 160)),
         ((255, 190, 110), (220, 130, 60), (160, 86, 36)),
         ((150, 235, 180), (80, 180, 120), (46, 126, 80))]


def s(value):
    return int(round(value * SCALE))


def panel_alpha():
    mask = Image.new('L', (s(WIDTH), s(HEIGHT)), 0)
    ImageDraw.Draw(mask).rounded_rectangle((s(14), s(14), s(WIDTH - 14), s(HEIGHT - 14)), radius=s(28), fill=255)
    return mask.filter(ImageFilter.GaussianBlur(s(5)))


def panel_colour():
    gradient = Image.new('RGB', (1, s(HEIGHT)))
    for y in range(s(HEIGHT)):
        t = y / (s(HEIGHT) - 1)
        gradient.putpixel((0, y), tuple(int(a + (b - a) * t) for a, b in zip(PANEL_TOP, PANEL_BOTTOM)))
    return gradient.resize((s(WIDTH), s(HEIGHT)))


def brick(draw, cx, cy, size, faces):
    """An isometric cube whose top corner is at (cx, cy)."""
    w, h = size * 0.866, size * 0.5
    top = [(cx, cy), (cx + w, cy + h), (cx, cy + 2 * h), (cx - w, cy + h)]
    left = [(cx - w, cy + h), (cx, cy + 2 * h), (cx, cy + 2 * h + size), (cx - w, cy + h + size)]
    right = [(cx, cy + 2 * h), (cx + w, cy + h), (cx + w, cy + h + size), (cx, cy + 2 * h + size)]
    for polygon, colour in zip((top, left, right), faces):
        draw.polygon([(s(x), s(y)) for x, y in polygon], fill=colour + (255,))


def bricks(draw):
    """A 3 x 3 x 3 block with one corner brick taken out, drawn back to front."""
    size, ox, oy = 30, 140, 70
    w, h = size * 0.866, size * 0.5
    for z in range(3):
        for row in range(3):
            for column in range(3):
                if (z, row, column) == (2, 2, 2):
                    continue
                x = ox + (column - row) * w
                y = oy + (column + row) * h - z * size + 2 * size
                brick(draw, x, y, size, FACES[(row + column + z) % 3])


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    picture = panel_colour().convert('RGBA')
    picture.putalpha(panel_alpha())
    art = Image.new('RGBA', picture.size, (0, 0, 0, 0))
    draw = ImageDraw.Draw(art)
    bricks(draw)
    title = ImageFont.truetype(os.path.join(FONTS, 'DejaVuSans-Bold.ttf'), s(64))
    subtitle = ImageFont.truetype(os.path.join(FONTS, 'DejaVuSans.ttf'), s(19))
    draw.text((s(250), s(96)), 'Voxmira', font=title, fill=TITLE + (255,))
    draw.text((s(254), s(178)), 'volumetric images in the room', font=subtitle, fill=SUBTITLE + (255,))
    draw.line((s(254), s(170), s(546), s(170)), fill=SUBTITLE + (120,), width=s(1.5))
    picture = Image.alpha_composite(picture, art).resize((WIDTH, HEIGHT), Image.LANCZOS)
    picture.save(os.path.join(folder, 'SplashScreen.png'), optimize=True)


if __name__ == '__main__':
    main()
