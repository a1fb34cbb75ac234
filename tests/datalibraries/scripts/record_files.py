#!/usr/bin/python3
"""The record files of the ordered libraries, the teleprompter's script
files and the shader setting keys of a project's metadata, read and written
with struct and plyvel, independently of the engine.

Strings travel as JSON text whose characters are the bytes (latin-1), so any
byte survives.

  write KIND FILE JSON     KIND tele: [[name, path, reserved], ...]
                                python: [[name, path], ...]
                                shader: [{"version", "name", "active",
                                          "palette", "renders": [[k, v]],
                                          "switches": [...]}, ...]
                                ("switches" is written only for version >= 2)
  read KIND FILE           the records as JSON (sorted keys), or
                           "damaged: <reason>" with exit status 3
  list FOLDER SUFFIX       the names ending in SUFFIX, SUFFIX cut, in the
                           folder's listing order (os.listdir)
  script-write FILE TEXT   one serialised string
  script-read FILE         its text as JSON, or "damaged: ..." (status 3)
  capture DB EXPERIMENT    what a capture of the metadata database folder DB
                           (a copy: the engine holds the lock) gives, as a
                           shader record without name
  keys DB PREFIX           every key under PREFIX and its value: strings
                           decoded as JSON text, "palette" as its int32,
                           "colorSwitch::" as its list
  seed-shader FILE N R     N version-2 presets of R render entries each
  parse-time KIND FILE     seconds for one parse of FILE (best of three)
"""
import json
import os
import shutil
import struct
import sys
import tempfile
import time


class Damaged(Exception):
    pass


class Reader:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def take(self, n):
        if n < 0 or self.at + n > len(self.data):
            raise Damaged("needs %d bytes at offset %d of %d" % (n, self.at, len(self.data)))
        piece = self.data[self.at:self.at + n]
        self.at += n
        return piece

    def int32(self):
        return struct.unpack("<i", self.take(4))[0]

    def uint32(self):
        return struct.unpack("<I", self.take(4))[0]

    def count(self):
        n = self.int32()
        if n < 0:
            raise Damaged("negative count %d at offset %d" % (n, self.at - 4))
        return n

    def string(self):
        n = self.int32()
        if n < 0:
            raise Damaged("negative string length %d" % n)
        return self.take(n).decode("latin-1")


def pack_string(text):
    data = text.encode("latin-1")
    return struct.pack("<i", len(data)) + data


def parse(kind, data):
    r = Reader(data)
    records = []
    for _ in range(r.count()):
        if kind == "tele":
            records.append([r.string(), r.string(), r.string()])
        elif kind == "python":
            records.append([r.string(), r.string()])
        elif kind == "shader":
            rec = {"version": r.uint32(), "name": r.string(), "active": r.string(), "palette": r.int32()}
            rec["renders"] = [[r.string(), r.string()] for _ in range(r.count())]
            if rec["version"] >= 2:
                rec["switches"] = [r.int32() for _ in range(r.count())]
            records.append(rec)
        else:
            raise SystemExit("unknown kind " + kind)
    return records


def build(kind, records):
    out = [struct.pack("<i", len(records))]
    for rec in records:
        if kind == "tele":
            out += [pack_string(rec[0]), pack_string(rec[1]), pack_string(rec[2])]
        elif kind == "python":
            out += [pack_string(rec[0]), pack_string(rec[1])]
        else:
            out += [struct.pack("<I", rec["version"]), pack_string(rec["name"]), pack_string(rec["active"]),
                    struct.pack("<i", rec["palette"]), struct.pack("<i", len(rec["renders"]))]
            out += [pack_string(k) + pack_string(v) for k, v in rec["renders"]]
            if rec["version"] >= 2:
                switches = rec.get("switches", [])
                out.append(struct.pack("<i%di" % len(switches), len(switches), *switches))
    return b"".join(out)


def dump(obj):
    print(json.dumps(obj, sort_keys=True))


def decode_string_value(value):
    r = Reader(value)
    text = r.string()
    return text


def decode_int_list(value):
    r = Reader(value)
    return [r.int32() for _ in range(r.count())]


def open_copy(folder):
    import plyvel
    copy = tempfile.mkdtemp(prefix="records-db-")
    target = os.path.join(copy, "db")
    shutil.copytree(folder, target)
    lock = os.path.join(target, "LOCK")
    if os.path.exists(lock):
        os.remove(lock)
    return copy, plyvel.DB(target, create_if_missing=False)


def capture(folder, experiment):
    copy, db = open_copy(folder)
    try:
        def full(key):
            return ("%s::%s" % (experiment, key)).encode("latin-1")
        active = db.get(full("activeRenderer"))
        palette = db.get(full("palette"))
        switches = db.get(full("colorSwitch::"))
        renders = []
        for key, value in db.iterator(prefix=full("renders::")):
            if value:
                renders.append([key.decode("latin-1"), decode_string_value(value)])
        return {"version": 2, "active": decode_string_value(active) if active is not None else "",
                "palette": struct.unpack("<i", palette[:4])[0] if palette is not None else 0,
                "renders": renders, "switches": decode_int_list(switches) if switches is not None else []}
    finally:
        db.close()
        shutil.rmtree(copy)


def keys(folder, prefix):
    copy, db = open_copy(folder)
    try:
        result = {}
        for key, value in db.iterator(prefix=prefix.encode("latin-1")):
            name = key.decode("latin-1")
            if name.endswith("::palette"):
                result[name] = struct.unpack("<i", value[:4])[0] if len(value) >= 4 else "short"
            elif name.endswith("::colorSwitch::"):
                result[name] = decode_int_list(value)
            else:
                try:
                    result[name] = decode_string_value(value)
                except Damaged:
                    result[name] = "raw:" + value.hex()
        return result
    finally:
        db.close()
        shutil.rmtree(copy)


def seed_shader(count, renders):
    records = []
    for i in range(count):
        records.append({"version": 2, "name": "preset %d" % i, "active": "render %d" % (i % 3), "palette": i % 7,
                        "renders": [["default::renders::r%d::option%03d" % (i % 3, j), "%d.%d" % (i, j)]
                                    for j in range(renders)],
                        "switches": [i % 2, (i + 1) % 2]})
    return records


def main(argv):
    command = argv[1]
    try:
        if command == "write":
            with open(argv[3], "wb") as f:
                f.write(build(argv[2], json.loads(argv[4])))
            print("ok")
        elif command == "read":
            with open(argv[3], "rb") as f:
                dump(parse(argv[2], f.read()))
        elif command == "list":
            suffix = argv[3]
            dump([n[:-len(suffix)] for n in os.listdir(argv[2]) if n.endswith(suffix)])
        elif command == "script-write":
            with open(argv[2], "wb") as f:
                f.write(pack_string(argv[3]))
            print("ok")
        elif command == "script-read":
            with open(argv[2], "rb") as f:
                dump(Reader(f.read()).string())
        elif command == "capture":
            dump(capture(argv[2], argv[3]))
        elif command == "keys":
            dump(keys(argv[2], argv[3]))
        elif command == "seed-shader":
            with open(argv[2], "wb") as f:
                f.write(build("shader", seed_shader(int(argv[3]), int(argv[4]))))
            print("ok")
        elif command == "parse-time":
            with open(argv[3], "rb") as f:
                data = f.read()
            best = None
            for _ in range(3):
                start = time.perf_counter()
                parse(argv[2], data)
                elapsed = time.perf_counter() - start
                best = elapsed if best is None else min(best, elapsed)
            print("%.9f" % best)
        else:
            raise SystemExit("unknown command " + command)
    except Damaged as error:
        print("damaged: %s" % error)
        return 3
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
