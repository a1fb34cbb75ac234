#!/usr/bin/python3
"""The binary delta from its written description alone: the patch decoder,
a reference encoder (furthest-reaching edit search with every row kept,
trace back, emit rules) and the rules every encoded patch keeps.

Commands (files are records of little-endian uint32 length and bytes):
  make SEED FIRST COUNT OUT   seeded pairs FIRST.. as records old, new, reference patch
  applyall IN                 records old, patch: prints a JSON list of [result, new bytes as hex]
  check IN                    records old, new, patch: the patch rebuilds new and keeps the
                              encoder's rules; prints one JSON line {"checked": n, "problems": [...]}
"""
import json
import random
import struct
import sys
from multiprocessing import Pool

LITERAL = 0x0A
SCRIPT = 0x0B
COPY, SKIP, INSERT = 1, 2, 3
# The encoder gives up after this many edits and writes the literal form.
EDIT_LIMIT = 2048


class PatchError(Exception):
    def __init__(self, code):
        super().__init__(code)
        self.code = code


def apply(old, patch):
    """The new bytes, or PatchError("MalformedPatch" / "WrongBase")."""
    if len(patch) == 0:
        raise PatchError("MalformedPatch")
    if patch[0] == LITERAL:
        return bytes(patch[1:])
    if patch[0] != SCRIPT:
        raise PatchError("MalformedPatch")
    out = bytearray()
    at, pos = 1, 0
    while at < len(patch):
        head = patch[at]
        at += 1
        op, nlen = head & 3, head >> 2
        if op == 0 or nlen > 4:
            raise PatchError("MalformedPatch")
        if len(patch) - at < nlen:
            raise PatchError("MalformedPatch")
        count = 1 if nlen == 0 else int.from_bytes(patch[at:at + nlen], "big")
        at += nlen
        if op == INSERT:
            if len(patch) - at < count:
                raise PatchError("MalformedPatch")
            out += patch[at:at + count]
            at += count
        else:
            if len(old) - pos < count:
                raise PatchError("WrongBase")
            if op == COPY:
                out += old[pos:pos + count]
            pos += count
    return bytes(out)


def instruction(op, count):
    if count == 1:
        return bytes([op])
    nlen = 1 if count <= 0xFF else 2 if count <= 0xFFFF else 3 if count <= 0xFFFFFF else 4
    return bytes([op | (nlen << 2)]) + count.to_bytes(nlen, "big")


def _script(old, new):
    """The edit-script form, or None when the search passes its limit."""
    n, m = len(old), len(new)
    x = 0
    while x < n and x < m and old[x] == new[x]:
        x += 1
    rows = [[x]]
    solution = (0, 0) if (x == n and x == m) else None
    d = 0
    while solution is None:
        d += 1
        if d > min(n + m, EDIT_LIMIT):
            return None
        prev = rows[-1]
        row = []
        for k in range(-d, d + 1, 2):
            if k == -d or (k != d and prev[(k - 1 + d - 1) // 2] < prev[(k + 1 + d - 1) // 2]):
                x = prev[(k + 1 + d - 1) // 2]
            else:
                x = prev[(k - 1 + d - 1) // 2] + 1
            y = x - k
            while x < n and y < m and old[x] == new[y]:
                x += 1
                y += 1
            row.append(x)
            if x >= n and y >= m:
                solution = (d, k)
                break
        rows.append(row)

    def entry(dd, k):
        return rows[dd][(k + dd) // 2]

    def came_down(dd, k):
        return k == -dd or (k != dd and entry(dd - 1, k - 1) < entry(dd - 1, k + 1))

    edits, k = solution
    steps = []
    for dd in range(edits, 0, -1):
        down = came_down(dd, k)
        steps.append(down)
        k += 1 if down else -1
    steps.reverse()

    out = bytearray([SCRIPT])
    prefix = rows[0][0]
    new_at = 0
    if prefix:
        out += instruction(COPY, prefix)
        new_at = prefix
    pending_kind, pending = None, 0

    def flush():
        nonlocal pending, new_at
        if pending:
            if pending_kind == INSERT:
                out.extend(instruction(INSERT, pending) + new[new_at:new_at + pending])
                new_at += pending
            else:
                out.extend(instruction(SKIP, pending))
        pending = 0

    x, k = prefix, 0
    for dd, down in enumerate(steps):
        k += -1 if down else 1
        nxt = entry(dd + 1, k)
        run = nxt - x if down else nxt - x - 1
        kind = INSERT if down else SKIP
        if pending and pending_kind != kind:
            flush()
        if not pending:
            pending_kind = kind
        pending += 1
        if run > 0:
            flush()
            out += instruction(COPY, run)
            new_at += run
        x = nxt
    if pending and pending_kind == INSERT:
        flush()
    return bytes(out)


def compute(old, new):
    if len(new) == 0:
        return bytes([LITERAL])
    script = None
    if len(old) <= 2147483646 and len(new) < 2147483647 - len(old):
        script = _script(old, new)
    if script is not None and len(script) <= len(new) and apply(old, script) == new:
        return script
    return bytes([LITERAL]) + bytes(new)


def rule_problems(patch):
    """What breaks the encoder's rules: smallest L, no count of 0, no trailing skip."""
    problems = []
    if not patch or patch[0] not in (LITERAL, SCRIPT):
        return ["bad form byte"]
    if patch[0] == LITERAL:
        return problems
    at, last = 1, None
    while at < len(patch):
        head = patch[at]
        at += 1
        op, nlen = head & 3, head >> 2
        count = 1 if nlen == 0 else int.from_bytes(patch[at:at + nlen], "big")
        at += nlen
        if count == 0:
            problems.append("count of 0")
        if instruction(op, count)[:1] != bytes([head]) and count != 0:
            problems.append("length bytes %d for count %d" % (nlen, count))
        if op == INSERT:
            at += count
        last = op
    if last == SKIP:
        problems.append("trailing skip")
    return problems


def make_pair(seed, index):
    """Pair `index` of the seeded set: one in ten an 8210-byte block with 1 to 500 changed bytes,
    the others buffers of 0 to 4096 bytes with 0 to 50 inserts, deletions and changes each."""
    rnd = random.Random(seed * 1000003 + index)
    if index % 10 == 9:
        old = bytearray(rnd.getrandbits(8) for _ in range(8210))
        if rnd.random() < 0.5:
            # Like a world state: long runs of zeros among the values.
            for start in range(0, 8210, 64):
                if rnd.random() < 0.6:
                    old[start:start + 64] = bytes(len(old[start:start + 64]))
        new = bytearray(old)
        for _ in range(rnd.randint(1, 500)):
            at = rnd.randrange(8210)
            new[at] = (new[at] + rnd.randint(1, 255)) % 256
        return bytes(old), bytes(new)
    size = rnd.randint(0, 4096)
    old = bytes(rnd.getrandbits(8) for _ in range(size))
    new = bytearray(old)
    for kind in ("insert", "delete", "change"):
        for _ in range(rnd.randint(0, 50)):
            at = rnd.randint(0, len(new))
            length = rnd.randint(1, 4)
            if kind == "insert":
                new[at:at] = bytes(rnd.getrandbits(8) for _ in range(length))
            elif kind == "delete":
                del new[at:at + length]
            else:
                for i in range(at, min(at + length, len(new))):
                    new[i] = rnd.getrandbits(8)
    return old, bytes(new)


def _made(job):
    seed, index = job
    old, new = make_pair(seed, index)
    return old, new, compute(old, new)


def write_records(path, records):
    with open(path, "wb") as out:
        for record in records:
            for part in record:
                out.write(struct.pack("<I", len(part)))
                out.write(part)


def read_records(path, per):
    data = open(path, "rb").read()
    at, parts = 0, []
    while at < len(data):
        (n,) = struct.unpack_from("<I", data, at)
        parts.append(data[at + 4:at + 4 + n])
        at += 4 + n
    return [tuple(parts[i:i + per]) for i in range(0, len(parts), per)]


def main(argv):
    if argv[1] == "make":
        seed, first, count, out = int(argv[2]), int(argv[3]), int(argv[4]), argv[5]
        jobs = [(seed, i) for i in range(first, first + count)]
        with Pool(4) as pool:
            records = pool.map(_made, jobs, chunksize=16)
        write_records(out, records)
        return 0
    if argv[1] == "check":
        problems, checked = [], 0
        for number, (old, new, patch) in enumerate(read_records(argv[2], 3)):
            checked += 1
            try:
                if apply(old, patch) != new:
                    problems.append("%d: does not rebuild the new buffer" % number)
            except PatchError as error:
                problems.append("%d: %s" % (number, error.code))
            if len(patch) > len(new) + 1:
                problems.append("%d: longer than new size + 1" % number)
            problems += ["%d: %s" % (number, p) for p in rule_problems(patch)]
        print(json.dumps({"checked": checked, "problems": problems[:20]}))
        return 0
    if argv[1] == "applyall":
        answers = []
        for old, patch in read_records(argv[2], 2):
            try:
                answers.append(["Ok", apply(old, patch).hex()])
            except PatchError as error:
                answers.append([error.code, ""])
        print(json.dumps(answers))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
