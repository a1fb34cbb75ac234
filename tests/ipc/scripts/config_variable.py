#!/usr/bin/python3
"""One variable of a saved user configuration, read without the engine.

  config_variable.py CONFIG_XML NAME

Prints "<type> <value>" of the element whose name attribute is NAME (the
element's tag is its type: float, int, string, ...), "missing" when the
file holds none, and exits 2 when the file is not a readable document.
"""
import sys
import xml.etree.ElementTree as ET


def main():
    path, name = sys.argv[1], sys.argv[2]
    try:
        root = ET.parse(path).getroot()
    except (OSError, ET.ParseError) as error:
        print("unreadable %s: %s" % (path, error))
        return 2
    found = [element for element in root.iter() if element.get("name") == name]
    if not found:
        print("missing")
        return 0
    if len(found) > 1:
        print("twice %s" % name)
        return 0
    print("%s %s" % (found[0].tag, found[0].get("value")))
    return 0


if __name__ == "__main__":
    sys.exit(main())
