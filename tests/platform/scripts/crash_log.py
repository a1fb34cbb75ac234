#!/usr/bin/python3
"""Reads the log of a crash report ("<name>.txt") back into text, as a
developer who was sent the file would: the whole file is one scrambled
stream under the profiler's log key, with the keystream of
../../misc/scripts/scrambler_ref.py (its key seeds below are part of the
format and never change).

  crash_log.py FILE [KEY]   writes the plain log to standard output; KEY is
                            the key the crashed process had from its
                            VOXMIRA_LOG_DUMP_KEY, when it had one
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "misc", "scripts"))
import scrambler_ref  # noqa: E402

KEY_SEED0 = 0x9E3779B97F4A7C15
KEY_SEED1 = 0xC2B2AE3D27D4EB4F
LOG_KEY = b"u8jzPde0IgxLd6GncfBAepfJBd0Kh8oOOL8dKLzdocJ2isAjIhKtJ0RlgLKOmxgJ"


def main():
    with open(sys.argv[1], "rb") as handle:
        data = handle.read()
    key = sys.argv[2].encode("ascii") if len(sys.argv) > 2 else LOG_KEY
    s0, s1 = scrambler_ref.state_from_key(key, KEY_SEED0, KEY_SEED1)
    sys.stdout.buffer.write(scrambler_ref.scramble(data, s0, s1))


if __name__ == "__main__":
    main()
