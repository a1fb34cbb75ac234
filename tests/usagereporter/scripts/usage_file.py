#!/usr/bin/python3
"""Reads and writes the usage file as an outside tool would: the whole file
is one stream under the key's keystream of ../../misc/scripts/scrambler_ref.py
(its key seeds below belong to the format), and the plain text is JSON.

  usage_file.py read FILE KEY     prints one JSON line: {"document": the
                                  parsed document or null, "plain": the
                                  unscrambled text, "problems": [...]} where
                                  problems name every way the text is not the
                                  styled form (three spaces per level, members
                                  in byte order, a line feed at the end) or
                                  the scrambled bytes equal the plain ones
  usage_file.py write FILE KEY    scrambles standard input into FILE
  usage_file.py default-key XML   prints the default of "usageFileKey" in the
                                  defaults file, after checking that it is
                                  eight ASCII letters and digits
"""
import json
import os
import re
import sys
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "misc", "scripts"))
import scrambler_ref  # noqa: E402

KEY_SEED0 = 0x9E3779B97F4A7C15
KEY_SEED1 = 0xC2B2AE3D27D4EB4F


def scramble(data, key):
    s0, s1 = scrambler_ref.state_from_key(key.encode("ascii"), KEY_SEED0, KEY_SEED1)
    return scrambler_ref.scramble(data, s0, s1)


def sorted_pairs(problems):
    def hook(pairs):
        names = [name for name, _ in pairs]
        if names != sorted(names, key=lambda n: n.encode("utf-8")):
            problems.append("members out of byte order: %r" % names)
        return dict(pairs)
    return hook


def indentation_problems(text):
    problems = []
    depth = 0
    for number, line in enumerate(text.split("\n")[:-1], 1):
        stripped = line.lstrip(" ")
        if stripped[:1] in ("}", "]"):
            depth -= 1
        indent = len(line) - len(stripped)
        if indent != 3 * depth:
            problems.append("line %d is indented by %d, not %d" % (number, indent, 3 * depth))
        if stripped.endswith(("{", "[")):
            depth += 1
    return problems


def read(path, key):
    with open(path, "rb") as handle:
        raw = handle.read()
    plain = scramble(raw, key)
    problems = []
    if raw == plain:
        problems.append("the file is not scrambled")
    text = plain.decode("utf-8", errors="replace")
    document = None
    try:
        document = json.loads(text, object_pairs_hook=sorted_pairs(problems))
    except ValueError as error:
        problems.append("not JSON: %s" % error)
    if not text.endswith("\n"):
        problems.append("no line feed at the end")
    if document is not None:
        problems += indentation_problems(text)
    print(json.dumps({"document": document, "plain": text, "problems": problems}))


def default_key(path):
    for element in ElementTree.parse(path).getroot():
        if element.get("name") == "usageFileKey":
            key = element.get("value")
            if not re.fullmatch(r"[A-Za-z0-9]{8}", key or ""):
                sys.exit("the default key %r is not eight ASCII letters and digits" % key)
            print(key)
            return
    sys.exit("no usageFileKey in %s" % path)


def main():
    command = sys.argv[1]
    if command == "read":
        read(sys.argv[2], sys.argv[3])
    elif command == "write":
        with open(sys.argv[2], "wb") as handle:
            handle.write(scramble(sys.stdin.buffer.read(), sys.argv[3]))
    elif command == "default-key":
        default_key(sys.argv[2])
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main()
