#!/usr/bin/env python3
"""Checks that GUI XML files take every colour from the theme.

Usage: theme_colours.py COLOUR_FILE MENU_FILE...

Reads the theme (COLOUR_FILE, "color" entries with a name and four numbers)
and each menu file with xml.etree, independently of the engine's loader. An
attribute whose name contains "color" must read "$" followed by the name of
a theme entry. Prints one line per menu file: "OK <file> <colours checked>",
or one "FAIL <file> <element>: <reason>" line per colour that is not a theme
variable (a literal value, an unknown name), and "FAIL <file>: <reason>"
when the file does not parse.
"""
import os
import sys
import xml.etree.ElementTree as ET


def theme(path):
    names = set()
    for entry in ET.parse(path).getroot().iter("color"):
        parts = [part.strip() for part in entry.get("value", "").split(",")]
        if len(parts) == 4 and all(part.replace(".", "", 1).isdigit() for part in parts):
            names.add(entry.get("name"))
    return names


def element_name(parents, node):
    """The name of the element a node describes (a proxy's own element)."""
    owner = node if node.tag == "element" or node.tag == "body" else parents.get(node)
    return (owner.get("name") if owner is not None else None) or node.tag


def check(path, variables):
    name = os.path.basename(path)
    try:
        root = ET.parse(path).getroot()
    except ET.ParseError as error:
        return ["FAIL %s: does not parse: %s" % (name, error)]
    parents = {child: parent for parent in root.iter() for child in parent}
    failures = []
    checked = 0
    for node in root.iter():
        for attribute, value in node.attrib.items():
            if "color" not in attribute.lower():
                continue
            checked += 1
            where = "%s %s" % (name, element_name(parents, node))
            if not value.startswith("$"):
                failures.append("FAIL %s: the literal colour %s=\"%s\"" % (where, attribute, value))
            elif value[1:] not in variables:
                failures.append("FAIL %s: %s names no theme colour (\"%s\")" % (where, attribute, value))
    return failures or ["OK %s %d" % (name, checked)]


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    variables = theme(sys.argv[1])
    for path in sys.argv[2:]:
        for line in check(path, variables):
            print(line)


if __name__ == "__main__":
    main()
