#!/usr/bin/python3
"""The Python peer of narrationplayback_bench: the world-state model
(tests/statesync/scripts/worldstate_model.py) replaying a packet stream of
HeadTransform and SkyboxID items record by record, timed.

  narration_replay_peer.py STREAM REPETITIONS

Prints the median milliseconds of the repetitions and nothing else.
"""
import os
import statistics
import struct
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "statesync",
                                "scripts"))
import worldstate_model as wm  # noqa: E402

BY_ID = {t[0]: t for t in wm.STATE_TYPES}


def replay(stream):
    model, pos, size = wm.Model(), 0, len(stream)
    while pos < size:
        _, n = struct.unpack_from("<dI", stream, pos)
        pos += 12
        end = pos + n
        while pos < end:
            type_id, = struct.unpack_from("<I", stream, pos)
            pos += 4
            _, name, _, fields, _ = BY_ID[type_id]
            values = []
            for field in fields:
                if field == "slot":
                    values.append(struct.unpack_from("<i", stream, pos)[0])
                    pos += 4
                else:
                    width = struct.calcsize("<" + field)
                    values.append(stream[pos:pos + width])
                    pos += width
            wm.apply_item(model, name, values)
    return model


def main(argv):
    path, repetitions = argv[1], int(argv[2])
    with open(path, "rb") as f:
        stream = f.read()
    times = []
    for _ in range(repetitions):
        start = time.perf_counter()
        replay(stream)
        times.append((time.perf_counter() - start) * 1000.0)
    print("%.3f" % statistics.median(times))


if __name__ == "__main__":
    main(sys.argv)
