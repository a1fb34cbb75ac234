#!/usr/bin/python3
"""The integer settings a saved configuration file holds.

  stored_ints.py FILE NAME...

Prints one line per NAME: the "value" attribute of the <int> element whose
"name" is NAME, or "missing" when the file has none (several elements of
one name print all their values, space-separated). Read with
xml.etree.ElementTree, independently of the engine's reader.
"""
import sys
import xml.etree.ElementTree as ElementTree

root = ElementTree.parse(sys.argv[1]).getroot()
for name in sys.argv[2:]:
    values = [element.get("value") for element in root.iter("int") if element.get("name") == name]
    print(" ".join(values) if values else "missing")
