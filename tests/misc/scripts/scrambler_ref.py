#!/usr/bin/python3
"""An independent keystream for the engine's stream scrambler: xorshift128+
with the shift triple 23, 17, 26, seeded from a text key through XXH64
(python3-xxhash) or directly from two integers. Importable (the ZIP oracle
unscrambles with it) and runnable:

  scrambler_ref.py SEED0 SEED1 < cases > results

Each input line is one case, its bytes in hex ("-" for none):
  key KEYHEX DATAHEX     scramble DATA with the keystream of the text key
  seed A B DATAHEX       the same from the state (A, B), decimal integers
  state KEYHEX           print the state a key gives: "S0 S1" in decimal
Each output line is the scrambled DATA in hex ("-" when empty), or the state.
"""
import struct
import sys

import xxhash

MASK = (1 << 64) - 1


def state_from_key(key, seed0, seed1):
    # The key's bytes up to the first NUL, as a C string would be.
    key = key.split(b"\0", 1)[0]
    return xxhash.xxh64_intdigest(key, seed0), xxhash.xxh64_intdigest(key, seed1)


def keystream_words(s0, s1):
    while True:
        x, y = s0, s1
        s0 = y
        x = (x ^ (x << 23)) & MASK
        s1 = x ^ y ^ (x >> 17) ^ (y >> 26)
        yield (s1 + y) & MASK


def scramble(data, s0, s1):
    """XORs data with the keystream of state (s0, s1) from its start: one
    word per 8 bytes, little-endian, a tail taking the low bytes of one more."""
    words = keystream_words(s0, s1)
    count = (len(data) + 7) // 8
    pad = struct.pack(f"<{count}Q", *(next(words) for _ in range(count)))[:len(data)]
    mixed = int.from_bytes(data, "little") ^ int.from_bytes(pad, "little")
    return mixed.to_bytes(len(data), "little")


def unhex(text):
    return b"" if text == "-" else bytes.fromhex(text)


def main():
    seed0, seed1 = int(sys.argv[1], 0), int(sys.argv[2], 0)
    for line in sys.stdin:
        fields = line.split()
        if not fields:
            continue
        if fields[0] == "key":
            s0, s1 = state_from_key(unhex(fields[1]), seed0, seed1)
            result = scramble(unhex(fields[2]), s0, s1)
        elif fields[0] == "seed":
            result = scramble(unhex(fields[3]), int(fields[1]), int(fields[2]))
        elif fields[0] == "state":
            print(*state_from_key(unhex(fields[1]), seed0, seed1))
            continue
        else:
            sys.exit("unknown case " + fields[0])
        print(result.hex() or "-")


if __name__ == "__main__":
    main()
