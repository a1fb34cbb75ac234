"""Prints the code page 437 <-> Latin-1 byte mapping as Python's codecs see it.

Line 1: for each byte 0..255 read as code page 437, its Latin-1 byte (the
byte itself when Latin-1 lacks the character). Line 2: the same from Latin-1
to code page 437. Each line is 256 bytes in hex.
"""


def translate(byte, source, target):
    try:
        return bytes([byte]).decode(source).encode(target)[0]
    except UnicodeError:
        return byte


print(bytes(translate(b, "cp437", "latin-1") for b in range(256)).hex())
print(bytes(translate(b, "latin-1", "cp437") for b in range(256)).hex())
