#!/usr/bin/python3
"""What a saved narration's recording replays to, from the file layout
(narration_file.py), the item reader (tests/multiplayer/scripts/
item_stream.py) and the world-state model (worldstate_model.py) alone.

  recording_replay.py items FILE
      "items N" and then one line per item of the recording, in order:
      "<record> <type id> <name>"
  recording_replay.py index FILE
      for every seek-index entry after the first: "entry <time> <offset>
      <on a record boundary: 1|0> <opened project> <transform> <cut planes>
      <viewer position>", each of the last four "same" or "differs", where
      the model starts from the first entry's state and applies every item
      of the records before the entry's offset
  recording_replay.py at FILE FIELD...
      for every seek-index entry after the first, "entry <time>" and then
      "<field> <values>" for each named world-state field as the replay of
      the records before the entry's offset onto the first entry's state
      leaves it
  recording_replay.py replayed FILE FIELD...
      "<field> <values>" for each named world-state field after every item
      of the recording is applied to an empty world state, so each value is
      the one the recording itself last sent

Exits 1 with "error: ..." for a file it cannot read.
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "multiplayer", "scripts"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "statesync", "scripts"))
import item_stream  # noqa: E402
import narration_file as nf  # noqa: E402
import worldstate_model as wm  # noqa: E402

COMPARED = ["ProjectTransformation", "Cutplanes", "NarrationViewerPosition"]


def stored_state(state):
    """(fields by name, sections) of a stored world state."""
    r = nf.Reader(state)
    fields, version = {}, None
    for threshold, names in wm.GROUPS:
        if version is not None and version < threshold:
            continue
        for name in names:
            _, _, fmt, count, _ = wm.FIELD[name]
            fields[name] = r.take(9 * count if name == "ConfettiBuffer" else wm.entry_size(fmt) * count)
            if name == "layoutVersion":
                version, = struct.unpack("<i", fields[name])
    count, = r.unpack("Q")
    starts = list(r.unpack("%dQ" % count))
    length, = r.unpack("Q")
    content = r.take(length)
    ends = starts[1:] + [length]
    return fields, [content[a:b] for a, b in zip(starts, ends)]


def model_of(state):
    fields, sections = stored_state(state)
    model = wm.Model()
    for name, data in fields.items():
        wm.store_field(model.block, name, data)
    model.sections[:len(sections)] = sections
    return model


def recording_items(recording):
    """(record start, record end, [(id, name, values)]) of every record."""
    out = []
    for start, _, packet in nf.records(recording):
        end = start + 12 + len(packet)
        out.append((start, end, [(i, n, v) for i, n, v, _ in item_stream.parse(packet)]))
    return out


def cmd_items(n):
    lines = []
    for number, (_, _, items) in enumerate(recording_items(n["recording"])):
        lines += ["%d %d %s" % (number, type_id, name) for type_id, name, _ in items]
    return ["items %d" % len(lines)] + lines


def cmd_index(n):
    records = recording_items(n["recording"])
    boundaries = {0} | {end for _, end, _ in records}
    entries = n["index"]
    if not entries or entries[0][0] != -1.0:
        raise ValueError("the seek index has no starting entry")
    start_state = entries[0][1][0]
    lines = []
    for time, (state, offset, _) in entries[1:]:
        model = model_of(start_state)
        for start, _, items in records:
            if start >= offset:
                break
            for _, name, values in items:
                wm.apply_item(model, name, values)
        fields, sections = stored_state(state)
        verdicts = ["same" if sections[0] == model.sections[0] else "differs"]
        verdicts += ["same" if fields[name] == wm.field_bytes(model.block, name) else "differs" for name in COMPARED]
        lines.append("entry %r %d %d %s" % (time, offset, 1 if offset in boundaries else 0, " ".join(verdicts)))
    return lines


def field_lines(model, names):
    lines = []
    for name in names:
        if name not in wm.FIELD:
            raise ValueError("no world-state field %r" % name)
        _, _, fmt, count, _ = wm.FIELD[name]
        data = wm.field_bytes(model.block, name)
        values = struct.unpack("<" + fmt * count, data) if wm.entry_size(fmt) * count == len(data) else (data.hex(),)
        lines.append("%s %s" % (name, " ".join(repr(v) for v in values)))
    return lines


def cmd_replayed(n, names):
    model = wm.Model()
    for _, _, items in recording_items(n["recording"]):
        for _, name, values in items:
            wm.apply_item(model, name, values)
    return field_lines(model, names)


def cmd_at(n, names):
    records = recording_items(n["recording"])
    entries = n["index"]
    if not entries or entries[0][0] != -1.0:
        raise ValueError("the seek index has no starting entry")
    lines = []
    for time, (_, offset, _) in entries[1:]:
        model = model_of(entries[0][1][0])
        for start, _, items in records:
            if start >= offset:
                break
            for _, name, values in items:
                wm.apply_item(model, name, values)
        lines.append("entry %r" % time)
        lines += field_lines(model, names)
    return lines


def main(argv):
    commands = ("items", "index", "replayed", "at")
    if len(argv) < 3 or argv[1] not in commands or (argv[1] in ("items", "index") and len(argv) != 3):
        print(__doc__)
        return 2
    try:
        with open(argv[2], "rb") as f:
            n = nf.parse(f.read())
        if argv[1] == "items":
            lines = cmd_items(n)
        elif argv[1] == "index":
            lines = cmd_index(n)
        elif argv[1] == "at":
            lines = cmd_at(n, argv[3:])
        else:
            lines = cmd_replayed(n, argv[3:])
    except (OSError, ValueError, item_stream.StreamError) as error:
        print("error: %s" % error)
        return 1
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
