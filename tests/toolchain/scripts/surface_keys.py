"""Lists the surface records of a closed project store, read with plyvel:
one line per key holding "::mesh" (the surface records, their boxes, tags
and colours), sorted; a colour record is decoded with struct as three
little-endian floats, anything else is shown by its length.

  surface_keys.py DB
"""
import struct
import sys

import plyvel


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    db = plyvel.DB(sys.argv[1], create_if_missing=False)
    try:
        lines = []
        for key, value in db:
            text = key.decode("utf-8", "replace")
            if "::mesh" not in text:
                continue
            if "::meshColors::" in text and len(value) == 12:
                shown = ",".join("%g" % c for c in struct.unpack("<3f", value))
            else:
                shown = "%d bytes" % len(value)
            lines.append(text + "\t" + shown)
    finally:
        db.close()
    for line in sorted(lines):
        print(line)


if __name__ == "__main__":
    main()
