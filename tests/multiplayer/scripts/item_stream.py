#!/usr/bin/python3
"""A reader of update-item streams as a room server receives them: every
item is a uint32 state-type id and that type's payload, back to back, with
no length in front. The ids and names come from the engine's declaration
of its state types (src/statesync/istateprocessor.h, read here); each
type's payload layout and effect come from the world-state model
(tests/statesync/scripts/worldstate_model.py), and each section value's
extent from that section's value type. A stream is cut into items, each
item's values are read as the model builds them, and the model applies
them in order.

  item_stream.py parse request.json  {"streams": [hex]} -> {"streams": [{"items": [{"id", "name", "end"}],
                                     "error": text}]}: each stream's items up to its end or a fault
  item_stream.py apply request.json  {"datagrams": [hex, ...]} -> {"streams": [hex], "items": [...],
                                     "state": the model's state after every item, "error": text,
                                     "neverFilled": the value types items carry that came only empty}
                                     (update datagrams in arrival order; fragment groups joined)
  item_stream.py room request.json   {"pcap", "server", "port"} -> the same as
                                     apply, over every client datagram to the server in the recording
"""
import json
import os
import re
import socket
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "statesync", "scripts"))
import vx01  # noqa: E402
import worldstate_model as wm  # noqa: E402

UPDATE = 104


class StreamError(ValueError):
    pass


def declared_types(path=os.path.join(ROOT, "src", "statesync", "istateprocessor.h")):
    """(id, name) of every state type, in the order of the engine's enum."""
    with open(path) as f:
        text = f.read()
    body = re.search(r"enum class Types[^{]*\{(.*?)\};", text, re.S)
    if not body:
        raise StreamError("%s: no enum of state types" % path)
    return [(int(value), name) for name, value in re.findall(r"(\w+)\s*=\s*(\d+)\s*,", body.group(1))]


def build_table():
    declared = declared_types()
    model = {t[1]: t for t in wm.STATE_TYPES}
    if [n for _, n in declared] != [t[1] for t in wm.STATE_TYPES]:
        raise StreamError("the declared state types and the model's differ in names or order")
    table = {}
    for type_id, name in declared:
        if model[name][0] != type_id:
            raise StreamError("%s: declared %d, the model says %d" % (name, type_id, model[name][0]))
        table[type_id] = model[name]
    return table


TABLE = build_table()


class Reader:
    def __init__(self, data, seen=None):
        self.data = bytes(data)
        self.at = 0
        # The section value types read with at least one entry.
        self.seen = seen if seen is not None else set()

    def take(self, count, what):
        if count < 0 or self.at + count > len(self.data):
            raise StreamError("%s: %d bytes wanted at %d, %d held" % (what, count, self.at, len(self.data) - self.at))
        out = self.data[self.at:self.at + count]
        self.at += count
        return out

    def unpack(self, fmt, what):
        raw = self.take(struct.calcsize("<" + fmt), what)
        return struct.unpack("<" + fmt, raw)

    def count(self, what):
        n = self.unpack("i", what)[0]
        if n < 0:
            raise StreamError("%s: a count of %d" % (what, n))
        return n

    def string(self, what):
        return self.take(self.count(what), what)


def skip_records(r, what, size):
    r.take(r.count(what) * size, what)


def skip_strings(r, what):
    for _ in range(r.count(what)):
        r.string(what)


def skip_value(r, kind):
    """Moves past one value of a section's value type."""
    start = r.at
    skip_one(r, kind)
    if r.at - start > EMPTY_SIZE.get(kind, 4):
        r.seen.add(kind)


# What an empty value of each type takes: a count or length of 0, or a
# raster's header.
EMPTY_SIZE = {"raster": 16}
# The value types that are a count and records of one size: a colour point
# (position, colour, id), a key and value, an arrow (ten floats, eight
# ints, three floats and an id), a box (eight floats, eight ints, a float
# and an id), a stroke (eight ints and a width), an angle (ten floats), a
# mask stroke (four floats, an id and a matrix), a colour or opacity point,
# a drawing node (ten floats, a uint16 and two ints), a mask id and texel.
RECORD_SIZES = {"colorPoints": 20, "intMap": 8, "arrows": 88, "boxes": 72, "whiteboardStrokes": 36,
                "angleAnchors": 40, "maskStrokes": 84, "colorCurve": 16, "opacityCurve": 8, "drawingNodes": 50,
                "texels": 6}


def skip_one(r, kind):
    if kind == "string":
        r.string(kind)
    elif kind == "strings":
        skip_strings(r, kind)
    elif kind in RECORD_SIZES:
        skip_records(r, kind, RECORD_SIZES[kind])
    elif kind == "anchorLists":
        for _ in range(r.count(kind)):
            skip_records(r, kind, 20)
    elif kind == "floatMap":
        for _ in range(r.count(kind)):
            r.string(kind)
            r.take(4, kind)
    elif kind == "matrixMap":
        for _ in range(r.count(kind)):
            r.string(kind)
            r.take(64, kind)
    elif kind == "labels":
        for _ in range(r.count(kind)):
            r.take(12, kind)
            r.string(kind)
            r.take(4, kind)
    elif kind == "seriesMap":
        for _ in range(r.count(kind)):
            r.take(4 + 12, kind)
            skip_records(r, kind, 16)
    elif kind == "raster":
        data_type, x, y, z = r.unpack("4i", kind)
        per_voxel = BYTES_PER_VOXEL[data_type] if 0 <= data_type < len(BYTES_PER_VOXEL) else 0
        if per_voxel == 0 or min(x, y, z) < 0:
            raise StreamError("raster: type %d of %d x %d x %d" % (data_type, x, y, z))
        if min(x, y, z) > 0:
            r.take(((x * per_voxel + 3) & ~3) * y * z, kind)
    else:
        raise StreamError("no reader for values of type %s" % kind)


def raster_voxel_sizes(path=os.path.join(ROOT, "src", "foundation", "voxels", "raster", "raster.cpp")):
    with open(path) as f:
        found = re.search(r"k_bytesPerVoxel\[\d+\]\s*=\s*\{([^}]*)\}", f.read())
    if not found:
        raise StreamError("%s: no table of voxel sizes" % path)
    return [int(v) for v in found.group(1).split(",")]


BYTES_PER_VOXEL = raster_voxel_sizes()


def read_field(r, field, name):
    """One payload field: its value as the model's items carry it."""
    what = "%s.%s" % (name, field)
    if field == "slot":
        return r.unpack("i", what)[0]
    if field.startswith("section:"):
        start = r.at
        skip_value(r, wm.SECTIONS[int(field[8:])][0])
        return r.data[start:r.at]
    if field == "planes":
        return [r.take(16, what) for _ in range(r.count(what))]
    if field in ("text", "meshname"):
        return r.string(what)
    if field == "samples":
        return r.take(r.unpack("I", what)[0], what)
    if field == "image":
        return r.take(r.unpack("Q", what)[0], what)
    if field == "whiteboard":
        return r.take(36, what)
    if field == "maskstroke":
        return r.take(84, what)
    if field == "node":
        return r.take(50, what)
    if field == "meshmatrix":
        return r.take(64, what)
    if field == "?":
        return b"\1" if r.take(1, what) != b"\0" else b"\0"
    return r.take(struct.calcsize("<" + field), what)


def parse(stream, seen=None):
    """The items of one stream: (id, name, values, end). A stream that ends
    inside an item, or names an id no type has, raises with the items read
    before it in the error's `items`."""
    r, items = Reader(stream, seen), []
    try:
        while r.at < len(r.data):
            type_id = r.unpack("I", "the state type")[0]
            if type_id not in TABLE:
                raise StreamError("an unknown state type %d at byte %d" % (type_id, r.at - 4))
            _, name, _, fields, _ = TABLE[type_id]
            values = [read_field(r, field, name) for field in fields]
            items.append((type_id, name, values, r.at))
    except StreamError as error:
        error.items = items
        raise
    return items


def update_streams(datagrams):
    """The item streams of update datagrams in arrival order, each given
    with its sender: a lone datagram's body, or a fragment group's item once
    its last fragment came (a group's fragments share the sender's sequence)."""
    streams, groups = [], {}
    for sender, datagram in datagrams:
        if datagram[:4] != vx01.PROTOCOL_ID or len(datagram) < vx01.HEADER_END:
            continue
        fields, body = vx01.decode(datagram)
        if fields["type"] != UPDATE:
            continue
        if fields["groupSize"] < 2:
            streams.append(body)
            continue
        fragments = groups.setdefault((sender, fields["sequence"]), {})
        fragments[fields["groupID"]] = datagram
        if len(fragments) == fields["groupSize"]:
            streams.append(vx01.join_group([fragments[g] for g in sorted(fragments)]))
            del groups[(sender, fields["sequence"])]
    return streams


# The value types that items carry whole.
ITEM_KINDS = sorted({wm.SECTIONS[int(f[8:])][0] for t in wm.STATE_TYPES for f in t[3] if f.startswith("section:")})


def apply_streams(streams):
    model, items, error, seen = wm.Model(), [], "", set()
    for number, stream in enumerate(streams):
        try:
            parsed = parse(stream, seen)
        except StreamError as failure:
            parsed = failure.items
            error = error or "stream %d: %s" % (number, failure)
        for type_id, name, values, end in parsed:
            items.append({"stream": number, "id": type_id, "name": name, "end": end})
            wm.apply_item(model, name, values)
    model.never_filled = [kind for kind in ITEM_KINDS if kind not in seen]
    return model, items, error


def out(model, items, error, streams):
    return {"streams": [wm.hexs(s) for s in streams], "items": items, "state": model.out(), "error": error,
            "neverFilled": model.never_filled}


def parse_one(stream):
    try:
        items, error = parse(bytes.fromhex(stream)), ""
    except StreamError as failure:
        items, error = failure.items, str(failure)
    return {"items": [{"id": i, "name": n, "end": e} for i, n, _, e in items], "error": error}


def cmd_parse(req):
    return {"streams": [parse_one(stream) for stream in req["streams"]]}


def cmd_apply(req):
    streams = update_streams([(0, bytes.fromhex(d)) for d in req["datagrams"]])
    model, items, error = apply_streams(streams)
    return out(model, items, error, streams)


def cmd_room(req):
    """Every client's update datagrams to the server, in the order the
    bridge carried them, read from a recording."""
    server = struct.unpack(">I", socket.inet_aton(req["server"]))[0]
    datagrams = [((src, sport), payload) for src, sport, dst, dport, payload in vx01.read_pcap(req["pcap"])
                 if dst == server and dport == req["port"] and src != server]
    streams = update_streams(datagrams)
    model, items, error = apply_streams(streams)
    return out(model, items, error, streams)


def main():
    command, path = sys.argv[1], sys.argv[2]
    with open(path) as f:
        req = json.load(f)
    json.dump({"parse": cmd_parse, "apply": cmd_apply, "room": cmd_room}[command](req), sys.stdout)


if __name__ == "__main__":
    main()
