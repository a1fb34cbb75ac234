"""Reads and writes what a project keeps of its shader presets and cut
planes in its metadata database (closed by the engine), with LevelDB through
plyvel and the values decoded here with struct. Keys are
"<experiment>::<key>". Preset n's keys drop the first n characters of their
key words: "colorSwitch::" (int32 count, then the int32 colour ids),
"playbackHz" (the rate index as 4 raw little-endian bytes); the render
settings' "activeRenderer" key takes n as a decimal suffix (none for 0).
"cutPlaneList" and "cutPlanesColorList" are vec4 lists: an int32 count, then
four float32 per entry.

"read DB EXP" prints, as JSON, every preset key found: colour lists as
lists, rates as ints, "activeRenderer*" as true; and the two vec4 lists as
lists of four numbers (NaN as the text "nan"), absent keys left out.
"write-existence DB EXP STAGE" writes the "activeRenderer" keys that tell
whether a preset exists: stage 1 stores a full string value under
"activeRenderer", INT_MAX under "activeRenderer1" and two bytes under
"activeRenderer2"; stage 2 stores 0 under "activeRenderer2" and deletes
"activeRenderer".
"write-rate DB EXP PRESET VALUE" stores VALUE as preset PRESET's rate index
and "activeRenderer" (with its suffix) as a short render name, so that the
preset exists."""
import json
import math
import struct
import sys

import plyvel


def key(experiment, word):
    return (experiment + "::" + word).encode()


def preset_word(word, preset):
    return word[preset:]


def render_key(preset):
    return "activeRenderer" + (str(preset) if preset > 0 else "")


def string_value(text):
    data = text.encode()
    return struct.pack("<I", len(data)) + data


def ints(data):
    (count,) = struct.unpack_from("<I", data)
    return list(struct.unpack_from("<%di" % count, data, 4))


def vec4s(data):
    (count,) = struct.unpack_from("<i", data)
    floats = struct.unpack_from("<%df" % (4 * count), data, 4)
    if len(data) != 4 + 16 * count:
        raise SystemExit("vec4 list of %d entries holds %d bytes" % (count, len(data)))
    return [["nan" if math.isnan(v) else v for v in floats[i:i + 4]] for i in range(0, len(floats), 4)]


def read(path, experiment):
    db = plyvel.DB(path, create_if_missing=False)
    found = {}
    for preset in range(3):
        colours = db.get(key(experiment, preset_word("colorSwitch::", preset)))
        if colours is not None:
            found[preset_word("colorSwitch::", preset)] = ints(colours)
        rate = db.get(key(experiment, preset_word("playbackHz", preset)))
        if rate is not None:
            if len(rate) != 4:
                raise SystemExit("%s holds %d bytes, not 4" % (preset_word("playbackHz", preset), len(rate)))
            found[preset_word("playbackHz", preset)] = struct.unpack("<i", rate)[0]
        if db.get(key(experiment, render_key(preset))) is not None:
            found[render_key(preset)] = True
    for word in ("cutPlaneList", "cutPlanesColorList"):
        data = db.get(key(experiment, word))
        if data is not None:
            found[word] = vec4s(data)
    db.close()
    print(json.dumps(found, sort_keys=True))


def write_existence(path, experiment, stage):
    db = plyvel.DB(path, create_if_missing=False)
    if stage == 1:
        db.put(key(experiment, "activeRenderer"), string_value("Volume"))
        db.put(key(experiment, "activeRenderer1"), struct.pack("<i", 2**31 - 1))
        db.put(key(experiment, "activeRenderer2"), b"\x01\x02")
    else:
        db.put(key(experiment, "activeRenderer2"), struct.pack("<i", 0))
        db.delete(key(experiment, "activeRenderer"))
    db.close()


def write_rate(path, experiment, preset, value):
    db = plyvel.DB(path, create_if_missing=False)
    db.put(key(experiment, preset_word("playbackHz", preset)), struct.pack("<i", value))
    db.put(key(experiment, render_key(preset)), string_value("X"))
    db.close()


def main():
    command, path, experiment = sys.argv[1:4]
    if command == "read":
        read(path, experiment)
    elif command == "write-existence":
        write_existence(path, experiment, int(sys.argv[4]))
    elif command == "write-rate":
        write_rate(path, experiment, int(sys.argv[4]), int(sys.argv[5]))
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main()
