#!/usr/bin/python3
"""Random SWC texts and the graphs they hold, read with Python's own
tokenizer rather than the engine's.

  swc_oracle.py texts SEED COUNT DIR

writes DIR/<i>.swc and DIR/<i>.expect for i in 0..COUNT-1. A text has runs
of blanks and tabs, comments at line starts and behind rows, exponents,
hexadecimal and octal ids, rows split across lines and all three line ends.
The expect file lists, in text order:

  v ID TYPE X Y Z RADIUS   one per data row (reals as float.hex; the radius
                           rounded to float32 first)
  r ID                     one per row whose parent is -1
  e PARENT CHILD           one per other row
  m HEX                    one per comment (its text after "#", hex, "-" if empty)
"""
import os
import random
import struct
import sys


def int_form(rng, value):
    """A text for the integer and the value Python reads from it."""
    kind = rng.choice(["dec", "dec", "hex", "oct"])
    sign = "-" if value < 0 else ""
    magnitude = abs(value)
    if kind == "hex":
        text = sign + rng.choice(["0x", "0X"]) + format(magnitude, rng.choice(["x", "X"]))
        return text, int(text, 0)
    if kind == "oct" and magnitude != 0:
        digits = format(magnitude, "o")
        text = sign + "0" + digits
        # int(..., 0) refuses a leading 0: read the octal digits by hand
        read = 0
        for d in digits:
            read = read * 8 + int(d)
        return text, -read if sign else read
    text = sign + str(magnitude)
    return text, int(text)


def real_form(rng):
    choice = rng.randrange(6)
    if choice == 0:
        text = str(rng.randint(-500, 500))
    elif choice == 1:
        text = repr(rng.uniform(-1e4, 1e4))
    elif choice == 2:
        text = "%.6e" % rng.uniform(-1e6, 1e6)
    elif choice == 3:
        text = "%dE%+d" % (rng.randint(-99, 99), rng.randint(-5, 5))
    elif choice == 4:
        text = "." + str(rng.randint(0, 999))
    else:
        text = str(rng.randint(0, 99)) + "."
    return text, float(text)


def float32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def blanks(rng, at_least=1):
    return "".join(rng.choice(" \t") for _ in range(rng.randint(at_least, 3)))


def line_end(rng):
    return rng.choice(["\n", "\n", "\r\n", "\r"])


def comment_text(rng):
    return "".join(rng.choice("abc 123#\t*-") for _ in range(rng.randint(0, 10)))


def make_text(rng):
    parts = []
    expect_v, expect_r, expect_e, expect_m = [], [], [], []
    for _ in range(rng.randint(0, 30)):
        roll = rng.random()
        if roll < 0.15:
            c = comment_text(rng)
            parts.append(blanks(rng, 0) + "#" + c + line_end(rng))
            expect_m.append(c)
            continue
        if roll < 0.2:
            parts.append(blanks(rng, 0) + line_end(rng))
            continue
        id_text, id_value = int_form(rng, rng.randint(-50, 10**6))
        type_text, type_value = int_form(rng, rng.randint(0, 20))
        reals = [real_form(rng) for _ in range(4)]
        parent_value = rng.choice([-1, -1, rng.randint(-5, 10**6)])
        parent_text, parent_value = int_form(rng, parent_value)
        words = [id_text, type_text] + [r[0] for r in reals] + [parent_text]
        row = blanks(rng, 0) + words[0]
        for w in words[1:]:
            # a row may continue on the next line: the reads skip line ends
            # before a number
            sep = blanks(rng) if rng.random() < 0.9 else blanks(rng, 0) + line_end(rng) + blanks(rng, 0)
            row += sep + w
        tail = rng.random()
        if tail < 0.2:
            c = comment_text(rng)
            row += blanks(rng) + "#" + c + line_end(rng)
            comment = [c]
        else:
            row += blanks(rng, 0) + line_end(rng)
            comment = []
        parts.append(row)
        x, y, z, radius = (r[1] for r in reals)
        expect_v.append("v %d %d %s %s %s %s" % (id_value, type_value, x.hex(), y.hex(), z.hex(),
                                                  float32(radius).hex()))
        if parent_value == -1:
            expect_r.append("r %d" % id_value)
        else:
            expect_e.append("e %d %d" % (parent_value, id_value))
        expect_m.extend(comment)
    text = "".join(parts)
    if text and rng.random() < 0.3:
        text = text.rstrip("\r\n")  # the last row without a line end
    expect = expect_v + expect_r + expect_e + ["m " + (c.encode().hex() or "-") for c in expect_m]
    return text, expect


def texts(seed, count, folder):
    rng = random.Random(seed)
    for i in range(count):
        text, expect = make_text(rng)
        with open(os.path.join(folder, "%d.swc" % i), "wb") as f:
            f.write(text.encode())
        with open(os.path.join(folder, "%d.expect" % i), "w") as f:
            f.write("".join(line + "\n" for line in expect))


if __name__ == "__main__":
    if sys.argv[1] == "texts":
        texts(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4])
    else:
        sys.exit("unknown command " + sys.argv[1])
