"""Reads a stored camera track with plyvel and struct, independently of the
engine: prints "absent" or "count N" and one "frame START DURATION f0 .. f15"
line per key frame; "key NAME present|absent" for each further key asked."""
import struct
import sys

import plyvel


def main():
    folder, key = sys.argv[1], sys.argv[2].encode()
    db = plyvel.DB(folder, create_if_missing=False)
    try:
        value = db.get(key)
        if value is None:
            print("absent")
        else:
            (count,) = struct.unpack_from("<i", value, 0)
            print("count", count)
            at = 4
            for _ in range(count):
                (start,) = struct.unpack_from("<i", value, at)
                floats = struct.unpack_from("<16f", value, at + 4)
                (duration,) = struct.unpack_from("<i", value, at + 68)
                at += 72
                print("frame", start, duration, " ".join(repr(v) for v in floats))
            if at != len(value):
                print("trailing", len(value) - at)
        for other in sys.argv[3:]:
            print("key", other, "present" if db.get(other.encode()) is not None else "absent")
    finally:
        db.close()


if __name__ == "__main__":
    main()
