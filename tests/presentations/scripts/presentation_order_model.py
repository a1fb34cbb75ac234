"""A model of how a presentation's items follow each other, written from
the behaviour the viewer sees: before format 3 the narrations in file order;
from format 3 on the play order, whose k-th item of a kind is entry k of
that kind's list. Reads cases as JSON on stdin and prints, per case, the
indexes and the current item after every operation.

A case: {"version": v, "order": [0 | 1, ...], "narrations": n,
"modules": m, "ops": [["move", i] | ["step", capturing] |
["find", n]]}. Per operation it prints [presentation, narration, module,
kind, extra, position], kind being "narration", "module" or "none" and extra the
step's "ended" or the position found (-1 for none)."""
import json
import sys

NARRATION, MODULE = 0, 1


def run(case):
    version = case["version"] & 0x7FFF
    ordered = version >= 3
    order = case["order"] if ordered else []
    narrations, modules = case["narrations"], case["modules"]
    p = n = m = 0

    def kind_named():
        if not ordered:
            return "narration"
        if not 0 <= p < len(order):
            return "none"
        return "narration" if order[p] == NARRATION else "module"

    def kind_playable():
        k = kind_named()
        if k == "narration" and not 0 <= n < narrations:
            return "none"
        if k == "module" and not 0 <= m < modules:
            return "none"
        return k

    out = []
    for op in case["ops"]:
        extra = None
        if op[0] == "move":
            target = op[1] if 0 <= op[1] < len(order) else 0
            p = target
            n = sum(1 for t in order[:target] if t == NARRATION)
            m = target - n
        elif op[0] == "step":
            k = kind_named()
            if k == "narration":
                n += 1
            elif k == "module":
                m += 1
            p += 1
            if ordered and op[1]:
                while p < len(order) and order[p] == MODULE:
                    p += 1
                    m += 1
            extra = p >= len(order) if ordered else n >= narrations
        elif op[0] == "find":
            positions = [j for j, t in enumerate(order) if t == NARRATION]
            extra = positions[op[1]] if 0 <= op[1] < len(positions) else -1
        out.append([p, n, m, kind_playable(), extra, p if ordered else n])
    return {"items": len(order) if ordered else narrations, "trace": out}


cases = json.load(sys.stdin)
json.dump([run(c) for c in cases], sys.stdout)
