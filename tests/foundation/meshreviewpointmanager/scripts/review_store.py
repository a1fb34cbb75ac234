#!/usr/bin/python3
"""Independent view of the mesh review record: the metadata database is
opened with LevelDB's Python binding, the record is packed and unpacked
with struct ('<i' byte count, then the text) and the text read with the
json module.

  review_store.py put DB EXP FILE [length=N]
      stores under "EXP::meshReview" the text of FILE followed by one line
      feed, behind '<i' of its byte count (or N)
  review_store.py encode FILE [length=N]
      the same record's bytes as hex, stored nowhere
  review_store.py record DB EXP
      the record under "EXP::meshReview" of the closed database DB: first
      "record ok" when the count is the number of bytes after it, the text
      ends in its only line feed, holds no white space outside strings, no
      NaN or Infinity and every object's members in ascending order of their
      names; else "record FAIL: ..." with the reasons (or "record missing").
      Then the document: "meshReview null" when the member is null, else one
      line per entry in label order, its members as stored ("NAME=VALUE",
      pointMarkers as the number of markers or null), followed by one
      "  marker ..." line per marker with its members as stored. Strings
      are shown as JSON, integers as Python writes them, other numbers
      "%.9g" (a float widened to double reads back as its own digits),
      with ".0" after a whole one ("2.0": a number written as a fraction).
  review_store.py bytes FILE
      the same of a record's bytes in FILE
  review_store.py snapshot DB OUT [BEFORE]
      every key and value as JSON (hex); with BEFORE, what changed since
      (dbsnapshot.py)
  review_store.py export DB EXP FILE
      "export equal" when json.load of FILE equals json.loads of the
      stored text (else "export differs"), then "indented" when FILE is
      laid out over lines with members indented (else "compact")
"""
import json
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "support", "scripts"))
from dbsnapshot import snapshot  # noqa: E402
from storelisting import open_db  # noqa: E402

RECORD = "meshReview"


def record_key(exp):
    return (exp + "::" + RECORD).encode()


def options(words):
    found = {}
    for word in words:
        name, _, value = word.partition("=")
        found[name] = int(value)
    return found


def record_bytes(path, extra):
    with open(path, "rb") as f:
        text = f.read() + b"\n"
    length = options(extra).get("length", len(text))
    return struct.pack("<i", length) + text


def cmd_put(db_path, exp, path, *extra):
    db = open_db(db_path)
    db.put(record_key(exp), record_bytes(path, extra))
    db.close()


def cmd_encode(path, *extra):
    print(record_bytes(path, extra).hex())


def white_space_outside_strings(text):
    """Offsets of white space outside strings."""
    found = []
    in_string = escaped = False
    for at, c in enumerate(text):
        if in_string:
            if escaped:
                escaped = False
            elif c == "\\":
                escaped = True
            elif c == '"':
                in_string = False
        elif c == '"':
            in_string = True
        elif c in " \t\r\n":
            found.append(at)
    return found


class Pairs(list):
    """An object's members in the order the text gives them."""


def plain(value):
    if isinstance(value, Pairs):
        return {name: plain(v) for name, v in value}
    if isinstance(value, list):
        return [plain(v) for v in value]
    return value


def show(value):
    if isinstance(value, str):
        return json.dumps(value)
    if value is None:
        return "null"
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, int):
        return repr(value)
    if isinstance(value, float):
        text = "%.9g" % value
        return text + ".0" if text.lstrip("-").isdigit() else text
    return json.dumps(plain(value), separators=(",", ":"))


def members(pairs):
    return " ".join("%s=%s" % (name, show(value)) for name, value in pairs)


def cmd_record(db_path, exp):
    db = open_db(db_path)
    raw = db.get(record_key(exp))
    db.close()
    show_record(raw)


def cmd_bytes(path):
    with open(path, "rb") as f:
        show_record(f.read())


def show_record(raw):
    if raw is None:
        print("record missing")
        return
    problems = []
    if len(raw) < 4:
        print("record FAIL: %d bytes" % len(raw))
        return
    (length,) = struct.unpack_from("<i", raw)
    body = raw[4:]
    if length != len(body):
        problems.append("count %d of %d bytes" % (length, len(body)))
    text = body.decode("utf-8")
    if not text.endswith("\n") or text.count("\n") != 1:
        problems.append("line feeds %d, last %r" % (text.count("\n"), text[-1:]))
    text = text.rstrip("\n")
    spaces = white_space_outside_strings(text)
    if spaces:
        problems.append("white space at %s" % spaces[:5])
    unsorted = []

    def keep_pairs(pairs):
        names = [name for name, _ in pairs]
        if names != sorted(names):
            unsorted.append(names)
        return Pairs(pairs)

    def constant(name):
        problems.append("constant " + name)
        return float(name.replace("Infinity", "inf"))

    document = json.loads(text, object_pairs_hook=keep_pairs, parse_constant=constant)
    if unsorted:
        problems.append("unsorted %s" % unsorted[:3])
    print("record ok" if not problems else "record FAIL: " + "; ".join(problems))
    review = dict(document).get(RECORD) if isinstance(document, Pairs) else None
    if review is None:
        print("meshReview null")
        return
    entries = [v for _, v in review] if isinstance(review, Pairs) else list(review)
    entries.sort(key=lambda entry: show(dict(entry).get("label")) if isinstance(entry, Pairs) else "")
    for entry in entries:
        if not isinstance(entry, Pairs):
            print("entry " + show(entry))
            continue
        shown = []
        markers = []
        for name, value in entry:
            if name == "pointMarkers" and isinstance(value, list) and not isinstance(value, Pairs):
                markers = value
                shown.append((name, len(value)))
            else:
                shown.append((name, value))
        print("entry " + members(shown))
        for marker in markers:
            print("  marker " + (members(marker) if isinstance(marker, Pairs) else show(marker)))


def cmd_export(db_path, exp, path):
    db = open_db(db_path)
    raw = db.get(record_key(exp))
    db.close()
    stored = json.loads(raw[4:].decode("utf-8"))
    with open(path, encoding="utf-8") as f:
        text = f.read()
    exported = json.loads(text)
    lines = text.splitlines()
    indented = len(lines) > 2 and any(line.startswith("  ") and line.strip().startswith('"') for line in lines)
    print("export " + ("equal" if exported == stored else "differs"), "indented" if indented else "compact")


def main(argv):
    command, rest = argv[1], argv[2:]
    if command == "put":
        cmd_put(*rest)
    elif command == "encode":
        cmd_encode(*rest)
    elif command == "record":
        cmd_record(*rest)
    elif command == "bytes":
        cmd_bytes(*rest)
    elif command == "snapshot":
        snapshot(*rest)
    elif command == "export":
        cmd_export(*rest)
    else:
        raise SystemExit("unknown command: " + command)


if __name__ == "__main__":
    main(sys.argv)
