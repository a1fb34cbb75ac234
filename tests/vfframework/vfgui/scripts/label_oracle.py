#!/usr/bin/python3
"""Where FreeType puts a label's ink, from the font styles file alone.

  label_oracle.py FONTS_XML style NAME
      prints "height stroke shadow regular_font_file" of the named style.
  label_oracle.py FONTS_XML ink NAME HEXTEXT WIDTH HEIGHT THRESHOLD [FACE]
      prints "left top right bottom" (inclusive, pixels from the top-left
      corner) of the texels whose coverage exceeds THRESHOLD when the text
      is set at 72 dpi in the style's FACE ("regular", the default, or
      "bold": the typeface's styleNone or styleBold), centred on the texture:
      the pen starts at (WIDTH // 2, HEIGHT // 2), moves left by half the
      sum of the advances and down by a quarter of the face's line extent
      (ascender - descender), which is where a middle-aligned single line
      sits. "none" when nothing is inked.
"""
import os
import sys
import xml.etree.ElementTree as ET

import freetype
import numpy

FONT_DIR = "/usr/share/fonts/truetype/dejavu"


FACES = {"regular": "styleNone", "bold": "styleBold"}


def read_styles(path, face="regular"):
    # Two top-level elements side by side: not one XML document.
    text = open(path, encoding="utf-8").read()
    start = text.index("<typefaces>")
    root = ET.fromstring("<root>" + text[start:] + "</root>")
    font = root.find("typefaces/typeface/" + FACES[face]).get("value")
    styles = {}
    for style in root.findall("styles/style"):
        styles.setdefault(style.get("name"), tuple(int(style.find(k).get("value"))
                                                   for k in ("height", "stroke", "shadow")))
    return styles, font


def ink_box(fonts_xml, name, data, width, height, threshold, face="regular"):
    """(left, top, right, bottom) inclusive, or None when nothing is inked."""
    styles, font = read_styles(fonts_xml, face)
    size = styles[name][0]
    face = freetype.Face(os.path.join(FONT_DIR, font))
    face.set_char_size(0, size * 64, 72, 72)
    extent = (face.size.ascender - face.size.descender) / 64.0
    canvas = numpy.zeros((height + 64, width + 512), dtype=numpy.int32)
    pad_x, pad_y = 256, 32
    origin_x, pen_y = width // 2, height // 2
    pen_x = origin_x
    glyphs = []
    for ch in data.decode("utf-8", "replace"):
        face.load_char(ch, freetype.FT_LOAD_NO_BITMAP | freetype.FT_LOAD_RENDER)
        slot = face.glyph
        bitmap = slot.bitmap
        cells = numpy.array(bitmap.buffer, dtype=numpy.int32).reshape(bitmap.rows, bitmap.width) \
            if bitmap.rows and bitmap.width else None
        glyphs.append((pen_x + slot.bitmap_left, pen_y - slot.bitmap_top, cells))
        pen_x += int(slot.advance.x / 64.0)
    shift_x = -(pen_x - origin_x) / 2.0
    shift_y = extent / 4.0
    for left, top, cells in glyphs:
        if cells is None:
            continue
        x = int(round(left + shift_x)) + pad_x
        y = int(round(top + shift_y)) + pad_y
        region = canvas[y:y + cells.shape[0], x:x + cells.shape[1]]
        numpy.maximum(region, cells, out=region)
    canvas = canvas[pad_y:pad_y + height, pad_x:pad_x + width]
    ys, xs = numpy.nonzero(canvas > threshold)
    if len(xs) == 0:
        return None
    return int(xs.min()), int(ys.min()), int(xs.max()), int(ys.max())


def ink(fonts_xml, name, data, width, height, threshold, face="regular"):
    box = ink_box(fonts_xml, name, data, width, height, threshold, face)
    return "none" if box is None else "%d %d %d %d" % box


def main():
    fonts_xml, mode = sys.argv[1], sys.argv[2]
    if mode == "style":
        styles, regular = read_styles(fonts_xml)
        print("%d %d %d %s" % (styles[sys.argv[3]] + (regular,)))
    elif mode == "ink":
        name, hextext, width, height, threshold = sys.argv[3:8]
        face = sys.argv[8] if len(sys.argv) > 8 else "regular"
        print(ink(fonts_xml, name, bytes.fromhex(hextext), int(width), int(height), int(threshold), face))
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main()
