#!/usr/bin/python3
"""The reader's four line patterns searched by Python's re (on bytes, where
"\\s" is [ \\t\\n\\v\\f\\r]; ECMAScript's "." excludes "\\r" as well as "\\n").

  hoc_patterns_oracle.py LINES
      LINES holds one hex-encoded line a line. For each, one output line of
      four tab-separated fields (membership, connect, header, point): "-"
      for no match, else the captures hex-encoded and joined by ",".
"""
import re
import sys

PATTERNS = [
    re.compile(rb"([A-Za-z_][A-Za-z0-9_]*)[^\n\r]append"),
    re.compile(rb"connect\ssections\[[0-9]+\]\([0-9]+\),\ssections\[([0-9]+)\]\([0-9]+\)"),
    re.compile(rb"sections\[([0-9]+)\]\s"),
    re.compile(rb"([-+0-9.eE]+),\s([-+0-9.eE]+),\s([-+0-9.eE]+),\s([-+0-9.eE]+)"),
]

for text in open(sys.argv[1]):
    line = bytes.fromhex(text.strip())
    fields = []
    for pattern in PATTERNS:
        m = pattern.search(line)
        fields.append("-" if m is None else ",".join(g.hex() for g in m.groups()))
    print("\t".join(fields))
