#!/usr/bin/python3
"""The names the settings menu's device lists should show, by Python's re.

Usage: configmenu_audio_names.py NAMES.json

NAMES.json is a JSON list of device names. Prints JSON: {"input": [...],
"output": [...]}, the shown name of each device in the input list and in
the output list. The input rule searches "\\(.*\\)?", the output rule
"\\(.*\\)"; a match loses its first character and a closing ")" at its end,
no match shows nothing, and a name without any "(" shows whole. A "<" is shown as U+2039, since the label would
take it for markup. Names here hold no line breaks (where Python's "."
and ECMAScript's differ).
"""
import json
import re
import sys


def shown(name, pattern):
    if "(" not in name:
        return name.replace("<", "\u2039")
    found = re.search(pattern, name)
    if found is None:
        return ""
    part = found.group(0)[1:]
    if part.endswith(")"):
        part = part[:-1]
    return part.replace("<", "\u2039")


def main(argv):
    with open(argv[1], encoding="utf-8") as f:
        names = json.load(f)
    print(json.dumps({"input": [shown(n, r"\(.*\)?") for n in names],
                      "output": [shown(n, r"\(.*\)") for n in names]}, ensure_ascii=True))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
