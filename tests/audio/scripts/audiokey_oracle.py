#!/usr/bin/python3
"""Unscrambles captured audio with the key that the shipped settings file
names, through the independent keystream of scrambler_ref.py:

  audiokey_oracle.py SETTINGS_XML SEED0 SEED1 < data > result

The settings file is read with xml.etree; its string "audioEncryptionKey"
is the key. The first output line is the key itself; then, for each input
line of scrambled bytes in hex, the plain bytes in hex.
"""
import os
import sys
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "misc", "scripts"))
import scrambler_ref  # noqa: E402


def main():
    settings, seed0, seed1 = sys.argv[1], int(sys.argv[2], 0), int(sys.argv[3], 0)
    keys = [e.get("value") for e in ElementTree.parse(settings).getroot().iter("string")
            if e.get("name") == "audioEncryptionKey"]
    if len(keys) != 1:
        sys.exit("%s: expected one string \"audioEncryptionKey\", found %d" % (settings, len(keys)))
    key = keys[0].encode("ascii")
    print(key.decode("ascii"))
    for line in sys.stdin:
        data = bytes.fromhex(line.strip())
        s0, s1 = scrambler_ref.state_from_key(key, seed0, seed1)
        print(scrambler_ref.scramble(data, s0, s1).hex() if data else "-")


if __name__ == "__main__":
    main()
