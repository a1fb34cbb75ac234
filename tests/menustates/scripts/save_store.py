#!/usr/bin/python3
"""What the volume menu's "Save" left in a project's metadata database (a
LevelDB folder the engine has closed), read with plyvel and decoded here
with struct from the record layout: a text is an int32 byte count and its
bytes; a list an int32 count and its items (int32 colour ids, or four
float32 per vec4); the playback rate 4 raw little-endian bytes.

  save_store.py dump DB
      every record as {"key": hex of the value}, for comparing a database
      before and after something that must not write
  save_store.py saved DB EXP PRESET
      the records of shader preset PRESET under "EXP::" as JSON:
        "activeRenderer"  the text under "activeRenderer" (suffix PRESET
                          when PRESET > 0), null when absent
        "paletteHash"     the text under "paletteHash" (same suffix)
        "colours"         the int32 list under the colour-switch key: the
                          word "colorSwitch::" without its first PRESET
                          characters
        "colourKey", "rateKey"  those two key words
        "rate"            the int under the playback-rate key ("playbackHz"
                          without its first PRESET characters)
        "renders"         {render name: {field: text}} of every key
                          "renders<suffix>::<name>::<field>"
        "cutPlaneList", "cutPlanesColorList"  the vec4 lists
      A record whose bytes do not decode exactly (left-over bytes, a count
      past the end) ends the script with the key and the reason.
"""
import json
import struct
import sys

import plyvel


def text(key, data):
    if len(data) < 4:
        raise SystemExit("%s: %d bytes hold no text" % (key, len(data)))
    (count,) = struct.unpack_from("<i", data)
    if count < 0 or 4 + count != len(data):
        raise SystemExit("%s: a text of %d bytes in a record of %d" % (key, count, len(data)))
    return data[4:].decode("utf-8")


def int_list(key, data):
    (count,) = struct.unpack_from("<i", data)
    if count < 0 or 4 + 4 * count != len(data):
        raise SystemExit("%s: %d ids in a record of %d bytes" % (key, count, len(data)))
    return list(struct.unpack_from("<%di" % count, data, 4))


def vec4_list(key, data):
    (count,) = struct.unpack_from("<i", data)
    if count < 0 or 4 + 16 * count != len(data):
        raise SystemExit("%s: %d vec4 in a record of %d bytes" % (key, count, len(data)))
    values = struct.unpack_from("<%df" % (4 * count), data, 4)
    return [list(values[i:i + 4]) for i in range(0, len(values), 4)]


def dump(path):
    db = plyvel.DB(path, create_if_missing=False)
    records = {k.hex(): v.hex() for k, v in db.iterator()}
    db.close()
    print(json.dumps(records, sort_keys=True))


def saved(path, experiment, preset):
    db = plyvel.DB(path, create_if_missing=False)
    prefix = experiment + "::"
    stored = {k.decode("utf-8", "replace"): v for k, v in db.iterator(prefix=prefix.encode())}
    db.close()
    suffix = str(preset) if preset > 0 else ""
    colour_key = "colorSwitch::"[preset:]
    rate_key = "playbackHz"[preset:]
    out = {"colourKey": colour_key, "rateKey": rate_key, "renders": {}}

    def get(word):
        return stored.get(prefix + word)

    for word, name in (("activeRenderer" + suffix, "activeRenderer"), ("paletteHash" + suffix, "paletteHash")):
        data = get(word)
        out[name] = None if data is None else text(word, data)
    data = get(colour_key)
    out["colours"] = None if data is None else int_list(colour_key, data)
    data = get(rate_key)
    if data is not None and len(data) != 4:
        raise SystemExit("%s: %d bytes, not 4" % (rate_key, len(data)))
    out["rate"] = None if data is None else struct.unpack("<i", data)[0]
    for word in ("cutPlaneList", "cutPlanesColorList"):
        data = get(word)
        out[word] = None if data is None else vec4_list(word, data)
    head = prefix + "renders" + suffix + "::"
    for key, data in stored.items():
        if not key.startswith(head):
            continue
        name, _, field = key[len(head):].partition("::")
        out["renders"].setdefault(name, {})[field] = text(key, data)
    print(json.dumps(out, sort_keys=True))


def main():
    if sys.argv[1] == "dump":
        dump(sys.argv[2])
    elif sys.argv[1] == "saved":
        saved(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    else:
        raise SystemExit("unknown command " + sys.argv[1])


if __name__ == "__main__":
    main()
