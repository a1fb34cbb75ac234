#!/usr/bin/python3
"""An independent model of rewriting the narrator's constants (user 0) in a
narration's packet stream, with nothing but struct and the layout reader.

  narration_constants.py edit IN OUT AVATAR COLOR URL VERSION VALUE OFFSETS
      AVATAR, COLOR: 0 or 1; URL: the new address; VERSION: the new avatar
      version byte; VALUE: the new colour (an unsigned 32-bit number);
      OFFSETS: comma-separated record starts of IN ("-" for none).
      Writes the edited stream to OUT and prints the offsets moved to the
      starts of the same records in OUT (the end moves to the end).
  narration_constants.py means IN OUT RATE VALUES
      rewrites the loudness items (type 254) of user 0 of the record at t
      with VALUES[floor(RATE * t)] (comma-separated; 0 past the end).
"""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import narration_file as nf  # noqa: E402

URLS, VERSIONS, COLORS, MEANS = 525, 253, 218, 254


def user_of(item):
    return struct.unpack_from("<i", item, 4)[0]


def edit(stream, avatar, color, url, version, value):
    out = bytearray()
    starts = {}
    for at, t, packet in nf.records(stream):
        starts[at] = len(out)
        body = bytearray()
        for type_id, item in nf.items(packet):
            if len(item) >= 8 and user_of(item) == 0:
                if avatar and type_id == URLS:
                    item = struct.pack("<Iii", URLS, 0, len(url)) + url
                elif avatar and type_id == VERSIONS:
                    item = struct.pack("<IiB", VERSIONS, 0, version)
                elif color and type_id == COLORS:
                    item = struct.pack("<IiI", COLORS, 0, value)
            body += item
        out += struct.pack("<dI", t, len(body)) + body
    starts[len(stream)] = len(out)
    return bytes(out), starts


def means(stream, rate, values):
    out = bytearray()
    for at, t, packet in nf.records(stream):
        body = bytearray()
        for type_id, item in nf.items(packet):
            if type_id == MEANS and user_of(item) == 0:
                k = math.floor(rate * t)
                item = struct.pack("<Iii", MEANS, 0, values[k] if 0 <= k < len(values) else 0)
            body += item
        out += struct.pack("<dI", t, len(body)) + body
    return bytes(out)


def main(argv):
    with open(argv[2], "rb") as f:
        stream = f.read()
    if argv[1] == "edit" and len(argv) == 10:
        out, starts = edit(stream, argv[4] == "1", argv[5] == "1", argv[6].encode(), int(argv[7]), int(argv[8]))
        with open(argv[3], "wb") as f:
            f.write(out)
        offsets = [] if argv[9] == "-" else [int(x) for x in argv[9].split(",")]
        print(" ".join(str(starts[o]) for o in offsets))
        return 0
    if argv[1] == "means" and len(argv) == 6:
        values = [int(x) for x in argv[5].split(",") if x]
        with open(argv[3], "wb") as f:
            f.write(means(stream, float(argv[4]), values))
        return 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
