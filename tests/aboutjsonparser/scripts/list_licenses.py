"""Prints the entries of a licenses.json as Python's json module reads them:
one line per entry, name, license and website separated by tabs (a missing
or null member prints as nothing)."""
import json
import sys

with open(sys.argv[1], encoding="utf-8") as f:
    root = json.load(f)
for entry in root.get("VoxmiraLibs", []):
    print("\t".join(entry.get(key) or "" for key in ("name", "license", "website")))
