#!/usr/bin/python3
"""Who sees a controller event among a tool's components, modelled apart
from the engine.

    dispatch_model.py generate OUT.json [SEED] [COUNT] [CLASSES] [PREFIX]
        writes COUNT random tools (seeded) of 0 to CLASSES components (8
        unless told), each of a distinct one of the recorder classes
        0..CLASSES-1, with an input mode (1 "always", 0 "queue", or another
        number), a priority and whether it consumes; tools are named
        PREFIX-NNNN ("tool" unless told).
    dispatch_model.py MANIFEST.json
        MANIFEST names the cases files, the engine's results file and the
        type id of each recorder class; prints one verdict line per tool,
        "OK <tool>" or "FAIL <tool>: <reason>".

The rule: the components in ascending type-id order are sorted, stably, so
that "always" ones come first (among themselves unordered) and every other
one follows by descending priority. Walking that order with a result that
starts false, an "always" component is always called and its answer OR-ed
into the result; a "queue" one is called only while the result is false and
its answer becomes the result, and meeting one while the result is true
ends the walk; any other mode is skipped.
"""
import json
import random
import sys

ALWAYS = 1
QUEUE = 0


def random_priority(rng):
    # Mostly a handful of small values, so that ties are common; now and
    # then the ends of the 32-bit range.
    if rng.random() < 0.08:
        return rng.choice([2**31 - 1, -(2**31), rng.randint(-(2**31), 2**31 - 1)])
    return rng.choice([-2, -1, 0, 0, 1, 2, 3, 5, 5, 10])


def random_mode(rng):
    draw = rng.random()
    if draw < 0.4:
        return ALWAYS
    if draw < 0.8:
        return QUEUE
    return rng.choice([2, -1, 7, -(2**31)])


def generate(path, seed, count, class_count, prefix):
    rng = random.Random(seed)
    cases = []
    for index in range(count):
        size = rng.randint(0, class_count)
        # The order in which the engine creates them, not their type-id order.
        classes = rng.sample(range(class_count), size)
        consume_rate = rng.choice([0.0, 0.2, 0.5, 0.9])
        components = [
            {
                "cls": cls,
                "mode": random_mode(rng),
                "priority": random_priority(rng),
                "consumes": rng.random() < consume_rate,
            }
            for cls in classes
        ]
        cases.append({"name": "%s-%04d" % (prefix, index), "components": components})
    with open(path, "w") as out:
        json.dump({"classes": class_count, "cases": cases}, out)


def dispatch_order(components, type_ids):
    by_id = sorted(components, key=lambda c: type_ids[c["cls"]])
    return sorted(by_id, key=lambda c: (0, 0) if c["mode"] == ALWAYS else (1, -c["priority"]))


def dispatch(components, type_ids):
    calls = []
    result = False
    for component in dispatch_order(components, type_ids):
        if component["mode"] == ALWAYS:
            calls.append(component["cls"])
            result = component["consumes"] or result
        elif component["mode"] == QUEUE:
            if result:
                return calls, True
            calls.append(component["cls"])
            result = component["consumes"]
    return calls, result


def check(manifest_path):
    with open(manifest_path) as f:
        manifest = json.load(f)
    cases = []
    for path in manifest["cases"]:
        with open(path) as f:
            cases += json.load(f)["cases"]
    with open(manifest["results"]) as f:
        results = json.load(f)
    type_ids = manifest["typeIds"]
    used = max([c["cls"] for case in cases for c in case["components"]], default=-1) + 1
    if len(type_ids) < used or len(set(type_ids)) != len(type_ids):
        print("FAIL typeIds: expected %d distinct ids, got %r" % (used, type_ids))
        return
    for case in cases:
        name = case["name"]
        got = results.get(name)
        if got is None:
            print("FAIL %s: the engine reported nothing" % name)
            continue
        calls, result = dispatch(case["components"], type_ids)
        if got["calls"] != calls or got["result"] != result:
            print("FAIL %s: expected calls %r -> %s, the engine made %r -> %s (components %r)"
                  % (name, calls, result, got["calls"], got["result"], case["components"]))
        else:
            print("OK %s" % name)
    extra = sorted(set(results) - {case["name"] for case in cases})
    if extra:
        print("FAIL extra: results for tools that were not generated: %r" % extra[:5])


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "generate":
        seed = int(sys.argv[3]) if len(sys.argv) > 3 else 93
        count = int(sys.argv[4]) if len(sys.argv) > 4 else 2000
        class_count = int(sys.argv[5]) if len(sys.argv) > 5 else 8
        prefix = sys.argv[6] if len(sys.argv) > 6 else "tool"
        generate(sys.argv[2], seed, count, class_count, prefix)
    elif len(sys.argv) == 2:
        check(sys.argv[1])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
