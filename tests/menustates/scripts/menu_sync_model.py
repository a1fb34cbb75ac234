#!/usr/bin/python3
"""What the menu stack announces to a multiplayer session after a push or a pop.

Reads a JSON list of cases on stdin. Each case: "client" (the client's
connection state), "user" (the local user id), "narrator_value" (the
session's narrating-user menu value: narrator id in the high byte),
"menu_open" and "tops" (the top state's type after each announcement).
Writes one line per case: the items the client records, in order, each
as writer=value (the value as the client records it, decimal text),
separated by spaces; an empty line when nothing is sent.

A connected user (2) announces only when it is the narrator: the 16-bit
value is its id in the high byte and the type in the low byte; an id that
does not fit a byte is never announced. The narrating host (3) announces
the bare type, then the menus-open mask carrying only its own bit, set from
the open flag when the id names one of the 32 slots.
"""
import json
import sys

SLOTS = 32


def announce(case):
    client = case["client"]
    user = case["user"]
    narrator = (case["narrator_value"] >> 8) & 0xFF
    items = []
    for top in case["tops"]:
        if client == 3:
            items.append(["UpdateNarrationMenuState", str(top & 0xFF)])
            # The id's bit is the id modulo 32 taken as an unsigned number:
            # -1 gives bit 31, 40 bit 8.
            mask = (1 << ((user & 0xFFFFFFFF) % SLOTS)) if case["menu_open"] else 0
            items.append(["UpdateAreMenusOpen", str(mask)])
        elif client == 2 and 0 <= user <= 0xFF and user == narrator:
            items.append(["UpdateNarrationMenuState", str(((user << 8) | top) & 0xFFFF)])
    return items


def main():
    cases = json.load(sys.stdin)
    for case in cases:
        print(" ".join(f"{writer}={value}" for writer, value in announce(case)))


if __name__ == "__main__":
    main()
