#!/usr/bin/python3
"""What the libraries' index files hold, read with Python's json module.

    library_view.py volume INDEX NAME      the project entry NAME as JSON
                                           ("none" when it is not listed),
                                           with the index's hash list's
                                           name for it as "hashOf"
    library_view.py presentations INDEX    the listed file names, one a line
"""
import json
import sys

kind, index = sys.argv[1], sys.argv[2]
with open(index, encoding="utf-8") as f:
    data = json.load(f)
if kind == "volume":
    name = sys.argv[3]
    entry = (data.get("Projects") or {}).get(name)
    if entry is None:
        print("none")
    else:
        hashes = [h for h, n in (data.get("Hashes") or {}).items() if n == name]
        entry["hashOf"] = hashes
        print(json.dumps(entry, sort_keys=True))
else:
    for item in data.get("Presentations", []):
        print(item.get("FileName"))
