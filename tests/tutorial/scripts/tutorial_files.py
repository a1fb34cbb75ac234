"""Writes "Tutorial.xml" files for the tutorial's tests and says, read with
xml.etree by pugixml's rules, what their steps are.

Usage: tutorial_files.py CASE folder
Prints {"steps": [{"name", "text", "endevent", "duration", "options"}]}.
"""
import json
import os
import sys
import xml.etree.ElementTree as ET

CASES = {
    "basic": """<?xml version="1.0" encoding="utf-8"?>
<tutorial>
  <step name="first" duration="1500" text="Gr\u00fc\u00dfe" endevent="">
    <var name="TriggerButton" value="true"/>
    <var name="NoObjectMover" value="1"/>
  </step>
  <step name="second" endevent="MenuMoveStep" text="Move the menu">
    <var name="MenuButton" value="yes"/>
    <var name="MenuButton" value="false"/>
    <var name="GripButton"/>
  </step>
  <step/>
  <step name="last" duration="-20" endevent="TeleportPress">
    <var name="GripButton" value="True"/>
  </step>
  <other name="not a step"/>
</tutorial>
""",
    "limits": "<tutorial>" + "".join('<step name="s%d" duration="%d"/>' % (i, d) for i, d in
                                     enumerate([2147483647, -2147483647, 0] * 33334)) + "</tutorial>",
}


def pugi_int(text):
    # as_int: strtol of the leading number, 0 when there is none.
    if text is None:
        return 0
    text = text.strip()
    digits = ""
    for i, c in enumerate(text):
        if c.isdigit() or (i == 0 and c in "+-"):
            digits += c
        else:
            break
    try:
        return max(-2 ** 31, min(2 ** 31 - 1, int(digits)))
    except ValueError:
        return 0


def pugi_bool(text):
    # as_bool: the first character is one of 1, t, T, y, Y.
    return bool(text) and text[0] in "1tTyY"


def main():
    case, folder = sys.argv[1], sys.argv[2]
    path = os.path.join(folder, "Tutorial.xml")
    with open(path, "w", encoding="utf-8") as f:
        f.write(CASES[case])
    steps = []
    for node in ET.parse(path).getroot().findall("step"):
        options = {}
        for var in node.findall("var"):
            options[var.get("name", "")] = pugi_bool(var.get("value"))
        steps.append({"name": node.get("name", ""), "text": node.get("text", ""), "endevent": node.get("endevent", ""),
                      "duration": pugi_int(node.get("duration")), "options": options})
    print(json.dumps({"steps": steps}))


if __name__ == "__main__":
    main()
