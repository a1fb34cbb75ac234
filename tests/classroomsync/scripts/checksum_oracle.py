#!/usr/bin/python3
"""The classroom checksum text of each file named on the command line, one a
line: zlib.crc32 over the whole file, packed big-endian, in Base64."""
import base64
import struct
import sys
import zlib

for name in sys.argv[1:]:
    with open(name, "rb") as f:
        crc = zlib.crc32(f.read())
    print(base64.b64encode(struct.pack(">I", crc)).decode())
