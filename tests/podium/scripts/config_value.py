"""Reads the saved "podiumOffset" of a config.xml with xml.etree."""
import json
import sys
import xml.etree.ElementTree as ElementTree

with open(sys.argv[-1]) as f:
    request = json.load(f)
root = ElementTree.parse(request["path"]).getroot()
found = [e for e in root.iter() if e.get("name") == "podiumOffset"]
if len(found) != 1:
    raise SystemExit("podiumOffset appears %d times in %s" % (len(found), request["path"]))
print(json.dumps({"podiumOffset": [float(v) for v in found[0].get("value").split()]}))
