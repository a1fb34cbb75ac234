"""Writes a zip archive holding one damaged copy of a PNG under its own name.

usage: damaged_picture.py PICTURE ARCHIVE HOW

HOW is one of
  cut-header   the file cut inside its IHDR chunk
  cut-data     the file cut halfway through its image data
  flip-stale   eight bytes of the first IDAT's data inverted, its CRC left
  flip-crc     the same bytes inverted and the chunk's CRC made to match,
               so that only the deflate stream is wrong
  no-end       everything from the IEND chunk on removed
"""
import os
import struct
import sys
import zipfile
import zlib


def chunk_offset(data, kind):
    offset = 8
    while offset + 8 <= len(data):
        (length,) = struct.unpack(">I", data[offset:offset + 4])
        if data[offset + 4:offset + 8] == kind:
            return offset, length
        offset += 12 + length
    sys.exit("damaged_picture.py: no %s chunk" % kind.decode())


def damage(data, how):
    if how == "cut-header":
        return data[:20]
    idat, length = chunk_offset(data, b"IDAT")
    if how == "cut-data":
        return data[:idat + 8 + length // 2]
    if how in ("flip-stale", "flip-crc"):
        body = bytearray(data[idat + 8:idat + 8 + length])
        start = min(16, max(0, length - 8))
        for i in range(start, min(start + 8, length)):
            body[i] ^= 0xFF
        crc = data[idat + 8 + length:idat + 12 + length]
        if how == "flip-crc":
            crc = struct.pack(">I", zlib.crc32(b"IDAT" + bytes(body)) & 0xFFFFFFFF)
        return data[:idat + 8] + bytes(body) + crc + data[idat + 12 + length:]
    if how == "no-end":
        end, _ = chunk_offset(data, b"IEND")
        return data[:end]
    sys.exit("damaged_picture.py: unknown damage %s" % how)


def main():
    picture, archive, how = sys.argv[1:4]
    with open(picture, "rb") as f:
        data = f.read()
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(os.path.basename(picture), damage(data, how))


if __name__ == "__main__":
    main()
