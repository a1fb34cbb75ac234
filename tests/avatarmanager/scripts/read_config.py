#!/usr/bin/python3
"""Prints the values of named variables of a "config.xml" as JSON.

usage: read_config.py CONFIG.xml NAME...

Every element carrying a "name" attribute is a variable; its "value"
attribute is printed as text (null for a name the file lacks).
"""
import json
import sys
import xml.etree.ElementTree as ET


def main():
    root = ET.parse(sys.argv[1]).getroot()
    found = {}
    for element in root.iter():
        name = element.get("name")
        if name in sys.argv[2:]:
            found[name] = element.get("value")
    print(json.dumps({name: found.get(name) for name in sys.argv[2:]}))


if __name__ == "__main__":
    main()
