#!/usr/bin/python3
"""Writes "Tutorial.xml" files for the tutorial's tests and says what a
reader must find in them.

`write` request: {"path", "case"}; cases: "basic" (every attribute, absent
ones, repeated and valueless options, negative and largest durations),
"many" (100,000 steps without attributes), "huge" (a valid file of more
than 16 MiB), "broken" (a file whose root is never closed), "real" (the
shipped file, copied).

`billboard` request: {"head", "matrix"} (16 numbers, column by column):
answers {"position"}, the head minus the matrix's third column. Answers {"steps": [{"name", "text", "endevent",
"duration", "options": {name: bool}}]} for what a reader keeps.
"""
import json
import shutil
import sys
import xml.etree.ElementTree as ET

import numpy as np

# pugixml's as_bool: true when the first character is 1, t, T, y or Y.
def as_bool(text):
    return bool(text) and text[0] in "1tTyY"


def expected_from(root):
    steps = []
    for node in root.findall("step"):
        options = {}
        for var in node.findall("var"):
            options[var.get("name", "")] = as_bool(var.get("value", ""))
        steps.append(dict(name=node.get("name", ""), text=node.get("text", ""), endevent=node.get("endevent", ""),
                          duration=int(node.get("duration", "0")), options=options))
    return steps


BASIC = """<?xml version="1.0" encoding="utf-8"?>
<tutorial>
  <step name="first" duration="1500" text="Hello, Gr\u00fc\u00dfe" endevent="MenuMoveStep">
    <var name="TriggerButton" value="true"/>
    <var name="MenuButton" value="yes"/>
    <var name="GripButton" value="0"/>
    <var name="TriggerButton" value="false"/>
  </step>
  <step name="second" endevent="TeleportPress">
    <var name="NoObjectMover"/>
    <var name="GripButton" value="True"/>
  </step>
  <step/>
  <step name="negative" duration="-5"/>
  <step name="longest" duration="2147483647" text="t"/>
  <other name="ignored"/>
</tutorial>
"""


def billboard(request):
    # The matrix arrives column by column, as glm stores it.
    m = np.array(request["matrix"], dtype=np.float64).reshape(4, 4).T
    position = np.array(request["head"], dtype=np.float64) - m[:3, 2]
    return {"position": position.tolist()}


def main():
    with open(sys.argv[2], encoding="utf-8") as handle:
        request = json.load(handle)
    if sys.argv[1] == "billboard":
        json.dump(billboard(request), sys.stdout)
        return
    path = request["path"]
    case = request["case"]
    if case == "basic":
        with open(path, "w", encoding="utf-8") as f:
            f.write(BASIC)
        steps = expected_from(ET.fromstring(BASIC.encode("utf-8")))
    elif case == "many":
        body = "<tutorial>" + "<step/>" * 100000 + "</tutorial>"
        with open(path, "w", encoding="utf-8") as f:
            f.write(body)
        steps = [dict(name="", text="", endevent="", duration=0, options={})] * 100000
    elif case == "huge":
        with open(path, "w", encoding="utf-8") as f:
            f.write('<tutorial><step name="big"/><!--')
            f.write("x" * (16 * 1024 * 1024))
            f.write("--></tutorial>")
        steps = None
    elif case == "broken":
        whole = '<tutorial><step name="a" duration="10"/><step name="b"><var name="MenuButton" value="true"/></step>'
        with open(path, "w", encoding="utf-8") as f:
            f.write(whole)
        steps = [dict(name="a", text="", endevent="", duration=10, options={}),
                 dict(name="b", text="", endevent="", duration=0, options={"MenuButton": True})]
    elif case == "real":
        shutil.copyfile(request["source"], path)
        steps = expected_from(ET.parse(path).getroot())
    else:
        raise SystemExit("unknown case " + case)
    json.dump({"steps": steps}, sys.stdout)


if __name__ == "__main__":
    main()
