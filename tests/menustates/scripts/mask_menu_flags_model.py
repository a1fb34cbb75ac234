#!/usr/bin/python3
"""What the volume menu's segmentation tab tells a session, written from the
rule alone: after one of the mask check boxes changes a flag, the value
4 | masked << 3 | unmasked << 4 | colours << 5 goes to the session; the
invisibly-masked box sends nothing.

usage: mask_menu_flags_model.py < CASES.json     prints a JSON list
       mask_menu_flags_model.py selftest         checks the rule's own examples

CASES.json: a list of {"action", "checked", "masked", "unmasked", "colours"}:
the box's action and its new state, and the three shared flags before it.
Each answer is {"masked", "unmasked", "colours", "invisibleChanged", "sent"}:
the flags after the action and the value sent (null: nothing).
"""
import json
import sys

CHANGED = {
    "show_masked_voxels": "masked",
    "show_unmasked_voxels": "unmasked",
    "show_mask_colors": "colours",
}


def answer(case):
    flags = {name: bool(case[name]) for name in ("masked", "unmasked", "colours")}
    action = case["action"]
    if action == "show_invisibly_masked_voxels":
        return dict(flags, invisibleChanged=True, sent=None)
    flags[CHANGED[action]] = bool(case["checked"])
    value = 0
    value |= 1 << 2
    value |= int(flags["masked"]) << 3
    value |= int(flags["unmasked"]) << 4
    value |= int(flags["colours"]) << 5
    return dict(flags, invisibleChanged=False, sent=value)


def selftest():
    # "show_unmasked_voxels" ticked while masked voxels show and colours are off.
    got = answer({"action": "show_unmasked_voxels", "checked": True, "masked": True, "unmasked": False,
                  "colours": False})["sent"]
    assert got == 28, got
    # The last of the three switched off.
    got = answer({"action": "show_mask_colors", "checked": False, "masked": False, "unmasked": False,
                  "colours": True})["sent"]
    assert got == 4, got
    # Bit 2 always set; bits 0, 1 and 6 up never.
    for action in CHANGED:
        for bits in range(16):
            a = answer({"action": action, "checked": bits & 8, "masked": bits & 1, "unmasked": bits & 2,
                        "colours": bits & 4})["sent"]
            assert a & 4 and not a & 3 and a < 64, (action, bits, a)
    print("ok")


def main():
    if sys.argv[1:] == ["selftest"]:
        selftest()
        return
    print(json.dumps([answer(c) for c in json.load(sys.stdin)]))


if __name__ == "__main__":
    main()
