#!/usr/bin/env python3
"""Reads the settings files the settings menu writes, with xml.etree only.

Usage:
  configmenu_config.py get CONFIG NAME
      prints the variable's value as stored ("true"/"false" for a bool, the
      integer, the float with six decimals, or the string), or "MISSING".
  configmenu_config.py reset-check BEFORE AFTER DEFAULTS NAME[,NAME...]
      BEFORE and AFTER are copies of config.xml around a reset, DEFAULTS the
      shipped DefaultVarConfig.xml. Every listed variable must hold its
      default after the reset and every other variable of BEFORE must be
      unchanged. Prints "OK <reset> <kept>" or one "FAIL ..." line per fault.
"""
import sys
import xml.etree.ElementTree as ET


def normalised(kind, value):
    if kind == "bool":
        return value.strip().lower()
    if kind == "int":
        return str(int(value))
    if kind == "float":
        return "%.6f" % float(value)
    return value


def variables(path):
    found = {}
    for entry in ET.parse(path).getroot():
        name = entry.get("name")
        if name is not None:
            found[name] = (entry.tag, normalised(entry.tag, entry.get("value", "")))
    return found


def main(argv):
    if len(argv) == 4 and argv[1] == "get":
        entry = variables(argv[2]).get(argv[3])
        print(entry[1] if entry else "MISSING")
        return 0
    if len(argv) == 6 and argv[1] == "reset-check":
        before, after, defaults = (variables(path) for path in argv[2:5])
        listed = [name for name in argv[5].split(",") if name]
        faults = []
        for name in listed:
            if name not in defaults:
                faults.append("FAIL %s has no default" % name)
            elif after.get(name) != defaults[name]:
                faults.append("FAIL %s is %r, its default %r" % (name, after.get(name), defaults[name]))
        kept = 0
        for name, entry in before.items():
            if name in listed:
                continue
            if after.get(name) != entry:
                faults.append("FAIL %s changed from %r to %r" % (name, entry, after.get(name)))
            else:
                kept += 1
        for fault in faults:
            print(fault)
        if not faults:
            print("OK %d %d" % (len(listed), kept))
        return 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
