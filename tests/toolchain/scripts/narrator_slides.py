#!/usr/bin/python3
"""Writes two small slides, "slide1.png" and "slide2.png" (8 x 8 RGB PNGs
made with zlib and struct), into FOLDER.

  narrator_slides.py FOLDER
"""
import os
import struct
import sys
import zlib


def png(rgb):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + bytes(rgb) * 8 for _ in range(8))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 8, 8, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    for name, rgb in (("slide1.png", (200, 40, 40)), ("slide2.png", (40, 200, 40))):
        with open(os.path.join(argv[1], name), "wb") as f:
            f.write(png(rgb))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
