#!/usr/bin/python3
"""Checks the volume library's index after a run, with Python's json module.

  library_index_check.py EXPECTED

EXPECTED is a JSON object: "index" (the index file), "name", "path",
"creationDate" and "dataType" of the one project the run opened. Prints
"ok", or one line per difference (exit status 1).
"""
import json
import sys


def check(expected):
    problems = []
    with open(expected["index"], encoding="utf-8") as file:
        document = json.load(file)
    projects = document.get("Projects") or {}
    if not isinstance(projects, dict):
        return ["Projects is %r, not an object" % type(projects).__name__]
    at_path = [key for key, record in projects.items() if record.get("path") == expected["path"]]
    if at_path != [expected["name"]]:
        problems.append("entries with the path: %r, expected [%r]" % (at_path, expected["name"]))
    record = projects.get(expected["name"])
    if record is None:
        return problems + ["no entry named %r among %r" % (expected["name"], sorted(projects))]
    wanted = {
        "name": expected["name"],
        "path": expected["path"],
        "creationDate": expected["creationDate"],
        "dataType": expected["dataType"],
        "local": True,
        "mandatory": False,
        "type": "dense",
    }
    for key, value in wanted.items():
        if record.get(key) != value:
            problems.append("%s: %r, expected %r" % (key, record.get(key), value))
    return problems


def main(argv):
    with open(argv[1], encoding="utf-8") as file:
        expected = json.load(file)
    problems = check(expected)
    print("\n".join(problems) if problems else "ok")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
