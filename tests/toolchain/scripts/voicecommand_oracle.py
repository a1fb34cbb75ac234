#!/usr/bin/python3
"""What the voice-command manager is handed for a transcript: the bytes
lower-cased the way Python lower-cases bytes (ASCII letters only, every
other byte kept), without backslash, slash, colon, asterisk, question mark,
double quote, less-than, greater-than, vertical bar and comma.

usage: voicecommand_oracle.py REQUEST.json
REQUEST: {"cases": [{"hex": transcript bytes as hex}, ...]}
prints {"cases": [{"hex": cleaned bytes as hex}, ...]}
"""
import json
import sys

REMOVED = b'\\/:*?"<>|,'


def clean(data):
    return data.lower().translate(None, REMOVED)


def main():
    with open(sys.argv[-1], encoding='utf-8') as f:
        request = json.load(f)
    cases = [{'hex': clean(bytes.fromhex(c['hex'])).hex()} for c in request['cases']]
    print(json.dumps({'cases': cases}))


if __name__ == '__main__':
    main()
