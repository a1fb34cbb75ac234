#!/usr/bin/python3
"""Reads and writes the render-setting keys of a shader preset straight in a
project's LevelDB metadata folder with plyvel, independently of the engine.

  decode <db> <experiment> <preset>
      prints the preset as JSON: texts (int32-length-prefixed strings),
      transfer-function point records and the raw legacy palette index; with
      a JSON object of expected slider values on stdin ({render: {uniform:
      [floats]}}) it also prints the names whose texts differ from "%.5f"
      formatting in "mismatches".
  write <db> <experiment> <preset>
      writes the preset given as JSON on stdin (same shape as decode's).
"""
import json
import struct
import sys

import plyvel


def suffix(preset):
    return str(preset) if preset >= 1 else ""


def read_string(raw):
    if len(raw) < 4:
        raise ValueError("string shorter than its length field")
    (length,) = struct.unpack_from("<i", raw, 0)
    if length < 0 or 4 + length != len(raw):
        raise ValueError("length field %d does not match %d bytes" % (length, len(raw)))
    return raw[4:].decode("utf-8")


def write_string(text):
    data = text.encode("utf-8")
    return struct.pack("<i", len(data)) + data


def read_points(raw, floats):
    (count,) = struct.unpack_from("<i", raw, 0)
    if 4 + count * floats * 4 != len(raw):
        raise ValueError("point list of %d records does not fill %d bytes" % (count, len(raw)))
    return [list(struct.unpack_from("<%df" % floats, raw, 4 + i * floats * 4)) for i in range(count)]


def write_points(points, floats):
    out = struct.pack("<i", len(points))
    for p in points:
        out += struct.pack("<%df" % floats, *p)
    return out


def decode(db, experiment, preset):
    p = suffix(preset)
    head = (experiment + "::").encode()
    out = {"renders": {}}
    for name in ("activeRenderer", "paletteHash"):
        raw = db.get(head + (name + p).encode())
        if raw is not None:
            out[name] = read_string(raw)
    raw = db.get(head + ("palette" + p).encode())
    if raw is not None:
        out["palette"] = struct.unpack_from("<i", raw, 0)[0]
    raw = db.get(head + ("transferFunctionColors" + p).encode())
    if raw is not None:
        out["transferFunctionColors"] = read_points(raw, 4)
    raw = db.get(head + ("transferFunctionOpacity" + p).encode())
    if raw is not None:
        out["transferFunctionOpacity"] = read_points(raw, 2)
    prefix = head + ("renders" + p + "::").encode()
    for key, value in db.iterator(prefix=prefix):
        rest = key[len(prefix):].decode("utf-8")
        render, field = rest.rsplit("::", 1)
        out["renders"].setdefault(render, {})[field] = read_string(value)
    return out


def write(db, experiment, number, preset):
    p = suffix(number)
    head = (experiment + "::").encode()
    with db.write_batch() as batch:
        for name in ("activeRenderer", "paletteHash"):
            if name in preset:
                batch.put(head + (name + p).encode(), write_string(preset[name]))
        if "palette" in preset:
            batch.put(head + ("palette" + p).encode(), struct.pack("<i", preset["palette"]))
        if "transferFunctionColors" in preset:
            batch.put(head + ("transferFunctionColors" + p).encode(),
                      write_points(preset["transferFunctionColors"], 4))
        if "transferFunctionOpacity" in preset:
            batch.put(head + ("transferFunctionOpacity" + p).encode(),
                      write_points(preset["transferFunctionOpacity"], 2))
        for render, fields in preset.get("renders", {}).items():
            for field, text in fields.items():
                batch.put(head + ("renders%s::%s::%s" % (p, render, field)).encode(), write_string(text))


def main():
    command, path, experiment, number = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    db = plyvel.DB(path, create_if_missing=False)
    try:
        if command == "decode":
            out = decode(db, experiment, number)
            stdin = sys.stdin.read()
            if stdin.strip():
                expected = json.loads(stdin)
                mismatches = []
                for render, sliders in expected.items():
                    for uniform, values in sliders.items():
                        text = " ".join("%.5f" % v for v in values)
                        if out["renders"].get(render, {}).get(uniform) != text:
                            mismatches.append("%s::%s" % (render, uniform))
                out["mismatches"] = mismatches
            print(json.dumps(out, sort_keys=True))
        elif command == "write":
            write(db, experiment, number, json.load(sys.stdin))
        else:
            raise SystemExit("unknown command " + command)
    finally:
        db.close()


if __name__ == "__main__":
    main()
