"""The parts of each text (given as hex arguments) as Python splits them at
runs of colons: one JSON list of lists on one line."""
import json
import re
import sys

print(json.dumps([re.split(":+", bytes.fromhex(h).decode("latin-1")) for h in sys.argv[1:]]))
