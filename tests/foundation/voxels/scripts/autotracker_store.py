#!/usr/bin/python3
"""The tracking boxes of a project store as LevelDB's Python binding reads
them: every record under "<experiment>::autoTracking::boxes::", decoded
with struct "<6fi" (minimum x, y, z, maximum x, y, z in voxels, frame).

usage:
  autotracker_store.py boxes REQUEST.json
      REQUEST: {"db": folder of a closed copy of the store,
                "experiment": "default"}
      Prints {"keys": [full key, ...] in store order,
              "boxes": {suffix after the prefix: {"size": bytes,
                        "min": [3], "max": [3], "frame": n}}}
      where min, max and frame are present only for 28-byte records.
"""
import json
import struct
import sys

import plyvel

RECORD = struct.Struct("<6fi")


def boxes(request):
    db = plyvel.DB(request["db"], create_if_missing=False)
    prefix = (request.get("experiment", "default") + "::autoTracking::boxes::").encode()
    out = {"keys": [], "boxes": {}}
    for key, value in db.iterator(prefix=prefix):
        out["keys"].append(key.decode())
        entry = {"size": len(value)}
        if len(value) == RECORD.size:
            fields = RECORD.unpack(value)
            entry["min"] = list(fields[0:3])
            entry["max"] = list(fields[3:6])
            entry["frame"] = fields[6]
        out["boxes"][key[len(prefix):].decode()] = entry
    db.close()
    return out


def main():
    command, path = sys.argv[1], sys.argv[2]
    with open(path) as f:
        request = json.load(f)
    if command != "boxes":
        print("unknown command " + command, file=sys.stderr)
        sys.exit(2)
    print(json.dumps(boxes(request)))


if __name__ == "__main__":
    main()
