#!/usr/bin/python3
"""Cases for the engine's wildcards, answered independently of the engine.

  wild_oracle.py SEED COUNT OUT

writes COUNT random (text, pattern) cases to OUT, one per line, words
separated by blanks:

  TEXT PATTERN STAR CMP CFIRST CLAST DIGIT DFIRST DLAST

TEXT and PATTERN in hex (latin-1 bytes, no NUL); CMP is
fnmatch.fnmatchcase(TEXT, PATTERN) ("?" any one character, "*" any run; the
patterns hold no "["); DIGIT is re.fullmatch with "*" read as [0-9]* and
"?" as itself. CFIRST/CLAST (and DFIRST/DLAST) are the text offsets that a
plain depth-first walk of the star rule records for the star numbered STAR
(the empty run first, then one more character at a time): the first and the
last position at which that star was tried, -1 when it never was.
"""
import fnmatch
import random
import re
import sys


def walk(text, pattern, star_index, digit_stars):
    """The depth-first walk without any memory of failed positions."""
    record = {"first": -1, "last": -1}

    def match(p, t, star):
        while True:
            if p == len(pattern):
                return t == len(text)
            c = pattern[p]
            if c == "*":
                s = t
                while True:
                    if star == star_index:
                        record["last"] = s
                        if record["first"] < 0:
                            record["first"] = s
                    if match(p + 1, s, star + 1):
                        return True
                    if s == len(text) or (digit_stars and not ("0" <= text[s] <= "9")):
                        return False
                    s += 1
            if t == len(text):
                return False
            if c == "?" and not digit_stars:
                p += 1
                t += 1
                continue
            if c != text[t]:
                return False
            p += 1
            t += 1

    return match(0, 0, 0), record["first"], record["last"]


def digit_regex(pattern):
    return "".join("[0-9]*" if c == "*" else re.escape(c) for c in pattern)


def main():
    seed, count, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    rng = random.Random(seed)
    alphabets = ["ab", "a1", "0123456789x", "ab?\xe9.", "12?a"]
    lines = []
    for _ in range(count):
        letters = rng.choice(alphabets)
        text = "".join(rng.choice(letters) for _ in range(rng.randint(0, 12)))
        pattern = "".join(rng.choice(letters + "**?") for _ in range(rng.randint(0, 8)))
        star = rng.choice([-3, -1, 0, 0, 1, 1, 2, 3, 9])
        cmp, cfirst, clast = walk(text, pattern, star, False)
        assert cmp == fnmatch.fnmatchcase(text, pattern), (text, pattern)
        digit, dfirst, dlast = walk(text, pattern, star, True)
        assert digit == (re.fullmatch(digit_regex(pattern), text, re.S) is not None), (text, pattern)
        hexed = [s.encode("latin-1").hex() or "-" for s in (text, pattern)]
        lines.append(" ".join(hexed + [str(v) for v in (star, int(cmp), cfirst, clast, int(digit), dfirst, dlast)]))
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


main()
