#!/usr/bin/python3
"""The keys of a source project's shader presets, written with plyvel, and
the keys its colour copy must leave in a region's project, from the copy's
description, compared byte for byte with what plyvel reads there.

  roi_colours_model.py write DB EXP PRESET RENDER
      writes preset PRESET of the source: its colour switch list, the
      "activeRenderer" key naming RENDER, and a text for every uniform of
      the test render (UNIFORMS) under "renders<PRESET>::RENDER::<uniform>"
      in the form the render's map gives ("%.5f" numbers, one blank apart).
  roi_colours_model.py check DB EXP PRESET RENDER CHANNELS
      reads every key of the region's database DB (closed) and compares it
      with the model's keys for the copy of PRESET with the channel list
      CHANNELS (comma-separated). Prints "ok N keys" or what differs.
      Besides the colours and the render settings, the copy names the
      copied render under the preset's "activeRenderer" key, without which
      the application never selects the preset.

Values are the serialisation primitives' byte images: an int list is an
int32 count and the int32 items; a text an uint32 length and its bytes.
Preset n's colour key drops the first n characters of "colorSwitch::"; its
render keys start "renders" with n appended when above 0.
"""
import struct
import sys

import plyvel

COLOURS = {0: [1, 3, 5, 6], 1: [2, 4, 6, 0], 2: [8, 1, 3, 7]}


def uniforms(preset):
    """The test render's uniforms, their values differing by preset."""
    base = 0.125 * preset
    return {
        "u_channelContrasts": [1.0 + base, 2.0 + base, 3.0 + base, 4.0 + base],
        "u_channelThresholdsLow": [0.125, 0.25 + base, 0.375, 0.5],
        "u_channelThresholdsHigh": [0.625, 0.75, 0.875 - base, 1.0],
        "u_intensity_rgb": [0.5 + base, 1.5, 2.5],
        "u_intensity_alpha": [3.5 + base],
        "u_gains": [5.0, 6.0, 7.0 + base, 8.0],
        "u_window": [0.25, 0.75],
        "u_brightness": [1.25 + base],
    }


def text(numbers):
    return " ".join("%.5f" % n for n in numbers)


def string_value(value):
    data = value.encode()
    return struct.pack("<I", len(data)) + data


def int_list(values):
    return struct.pack("<I", len(values)) + struct.pack("<%di" % len(values), *values)


def render_prefix(preset, render):
    return "renders" + (str(preset) if preset > 0 else "") + "::" + render + "::"


def write(path, experiment, preset, render):
    db = plyvel.DB(path, create_if_missing=False)
    key = lambda word: (experiment + "::" + word).encode()
    db.put(key("colorSwitch::"[preset:]), int_list(COLOURS[preset]))
    db.put(key("activeRenderer" + (str(preset) if preset > 0 else "")), string_value(render))
    for name, numbers in uniforms(preset).items():
        db.put(key(render_prefix(preset, render) + name), string_value(text(numbers)))
    db.close()


def expected(experiment, preset, render, channels):
    keys = {}
    key = lambda word: (experiment + "::" + word).encode()
    colours = COLOURS[preset]
    keys[key("colorSwitch::"[preset:])] = int_list([colours[c] for c in channels if 0 <= c < len(colours)])
    keys[key("activeRenderer" + (str(preset) if preset > 0 else ""))] = string_value(render)
    values = {name: [("%.5f" % n) for n in numbers] for name, numbers in uniforms(preset).items()}
    prefix = render_prefix(preset, render)
    for name, parts in sorted(values.items()):
        if len(parts) not in (3, 4):
            continue
        if len(channels) >= 2:
            if any(not 0 <= c < len(parts) for c in channels[:len(parts)]):
                continue
            moved = [parts[channels[p]] if p < len(channels) else parts[p] for p in range(len(parts))]
            keys[key(prefix + name)] = string_value(" ".join(moved))
            continue
        c = channels[0]
        if name == "u_channelContrasts" and c < len(parts):
            keys[key(prefix + "u_contrast")] = string_value(parts[c])
        elif name == "u_channelThresholdsHigh" and c < len(parts):
            keys[key(prefix + "u_threshold")] = string_value(values["u_channelThresholdsLow"][c] + " " + parts[c])
        elif name == "u_intensity_rgb":
            if c == 3:
                keys[key(prefix + "u_intensity")] = string_value(" ".join(values["u_intensity_alpha"]))
            elif c < len(parts):
                keys[key(prefix + "u_intensity")] = string_value(parts[c])
    return keys


def check(path, experiment, preset, render, channels):
    db = plyvel.DB(path, create_if_missing=False)
    found = {k: v for k, v in db.iterator()}
    db.close()
    want = expected(experiment, preset, render, channels)
    problems = []
    for k, v in sorted(want.items()):
        if k not in found:
            problems.append("missing %s" % k.decode())
        elif found[k] != v:
            problems.append("%s holds %r, the model %r" % (k.decode(), found[k], v))
    # Keys of the preset's colours and renders beyond the model's.
    for k in sorted(found):
        word = k.decode().split("::", 1)[-1]
        if k not in want and (word.startswith("renders") or word.startswith("activeRenderer") or
                              "orSwitch::" in word):
            problems.append("unexpected %s = %r" % (k.decode(), found[k]))
    if problems:
        print("; ".join(problems))
        return 1
    print("ok %d keys" % len(want))
    return 0


def main():
    command, path, experiment, preset, render = sys.argv[1:6]
    preset = int(preset)
    if command == "write":
        write(path, experiment, preset, render)
        return 0
    if command == "check":
        channels = [int(c) for c in sys.argv[6].split(",") if c != ""]
        return check(path, experiment, preset, render, channels)
    sys.exit("roi_colours_model.py: no such command: %s" % command)


if __name__ == "__main__":
    sys.exit(main())
