#!/usr/bin/python3
"""Reads boolean variables out of the user's configuration file as another
reader of it finds them (xml.etree).

  config_bools.py CONFIG.xml NAME...
      prints {"NAME": true|false|null, ...} as JSON (null: not in the file)
"""
import json
import sys
import xml.etree.ElementTree as ElementTree


def main():
    root = ElementTree.parse(sys.argv[1]).getroot()
    found = {}
    for element in root.iter("bool"):
        found[element.get("name")] = element.get("value")
    out = {}
    for name in sys.argv[2:]:
        value = found.get(name)
        out[name] = None if value is None else value.lower() == "true"
    print(json.dumps(out, sort_keys=True))


if __name__ == "__main__":
    main()
