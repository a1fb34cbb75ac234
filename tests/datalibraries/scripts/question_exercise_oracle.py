#!/usr/bin/python3
"""The question and exercise indexes as Python's json module reads and
writes them, for the tests of the two libraries.

  question_exercise_oracle.py fixture NAME PATH
      writes the named index (see FIXTURES) with json.dump.
  question_exercise_oracle.py bank PATH COUNT
      a question index of COUNT questions ("Question 0" ...), each with
      three possible answers and the second of them correct.
  question_exercise_oracle.py exercises PATH COUNT
      an exercise index of COUNT exercises spread over the nine types, each
      holding the keys its type requires.
  question_exercise_oracle.py nested PATH DEPTH
      a question index whose "Questions" is DEPTH arrays inside each other.
  question_exercise_oracle.py get PATH [KEY...]
      prints the member at the path of keys (array positions as numbers)
      as json.dumps(sort_keys=True); "missing" when it is not there.
  question_exercise_oracle.py keys PATH [KEY...]
      prints the member names of the object at the path, in file order,
      one per line.
  question_exercise_oracle.py form PATH
      "ok" when the text is in the written form: it parses, every line is
      indented by a multiple of three blanks and no more than one level
      deeper than the line before, every object's keys ascend, and the text
      ends with one line break; otherwise what is wrong.
  question_exercise_oracle.py cuts FIXTURE OUTDIR COUNT
      COUNT prefixes of FIXTURE (lengths 0 to COUNT - 1 COUNT-ths).
  question_exercise_oracle.py mutate FIXTURE OUTDIR COUNT SEED
      COUNT copies of FIXTURE with one to four edits each (a byte changed,
      deleted or repeated, or a JSON punctuation mark put in), drawn from
      random.Random(SEED).
  question_exercise_oracle.py keptdir INPUTDIR SAVEDDIR KIND PROBE
      "kept" for every file of SAVEDDIR against the file of that name in
      INPUTDIR; "ok <count>" when all pass.
  question_exercise_oracle.py kept INPUT SAVED KIND PROBE
      for an index INPUT that a library loaded and SAVED after adding the
      entry PROBE: "ok" when SAVED is in the written form and holds
      everything of INPUT (as Python reads it) besides the probe; KIND is
      "questions" or "exercises".
"""
import json
from collections import OrderedDict
import os
import random
import sys

MC = {"version": 2, "prompt": "Which lobe?", "type": 1, "options": ["frontal", "parietal"], "answer": "frontal"}


def question(title, text="Which lobe?", qtype=0, possible=("frontal", "parietal"), correct=("frontal",)):
    return {"Title": title, "Question": text, "QuestionType": qtype, "PossibleAnswers": list(possible),
            "CorrectAnswers": list(correct)}


def exercise_record(type_index, n):
    required = TYPE_KEYS[type_index]
    record = {"version": 1, "prompt": "prompt %d" % n}
    for key in required:
        if key == "version":
            continue
        if key in ("events", "buttons", "labels", "options"):
            record[key] = ["item %d" % n, "second"]
        else:
            record[key] = "%s %d" % (key, n)
    return record


TYPE_NAMES = ["Menu", "Multiple Choice", "Controller", "Prompt", "Surface Selection", "Tool Selection",
              "Label Dragging", "Voice", "Survey"]
TYPE_KEYS = [["version", "events"], ["version", "options", "answer"], ["version", "buttons"],
             ["version", "prompt"], ["version", "mesh"], ["version", "prompt", "tool1", "tool2"],
             ["version", "labels"], ["version", "prompt"], ["version", "options"]]


def every_type_index():
    """Per type: one exercise with every required key, and one without each
    required key in turn ("<type> without <key>"); the controller also
    with empty buttons."""
    root = {"Version": "1.0"}
    for t, name in enumerate(TYPE_NAMES):
        group = {"whole %d" % t: exercise_record(t, t)}
        for key in TYPE_KEYS[t]:
            record = exercise_record(t, t)
            del record[key]
            group["%s without %s" % (name, key)] = record
        if name == "Controller":
            record = exercise_record(t, t)
            record["buttons"] = []
            group["Controller with no buttons"] = record
        root[name] = group
    return root


FIXTURES = {
    "three": {"Questions": [question("First"), question("Second", "Which side?"), question("Third")],
              "Version": "1.0"},
    "version-1.00": {"Questions": [question("First")], "Version": "1.00"},
    "version-2.0": {"Questions": [question("First")], "Version": "2.0"},
    "no-version": {"Questions": [question("First")]},
    "version-number": {"Questions": [question("First")], "Version": 1.0},
    "version-array": {"Questions": [question("First")], "Version": ["1.0"]},
    "no-correct": {"Questions": [{"Title": "Open", "Question": "Why?", "QuestionType": 3,
                                  "PossibleAnswers": ["a", "b"]}], "Version": "1.0"},
    "same-title": {"Questions": [question("Twin", "first"), question("Other"), question("Twin", "second")],
                   "Version": "1.0"},
    "nul-title": {"Questions": [question("a\u0000b", "nul\u0000inside", possible=["x\u0000", "y"],
                                         correct=["x\u0000"])], "Version": "1.0"},
    "questions-object": {"Questions": {"First": question("First")}, "Version": "1.0"},
    "question-string": {"Questions": [question("First"), "Second"], "Version": "1.0"},
    "title-number": {"Questions": [question(7)], "Version": "1.0"},
    "type-text": {"Questions": [question("First", qtype="1")], "Version": "1.0"},
    "type-fraction": {"Questions": [question("First", qtype=1.5)], "Version": "1.0"},
    "type-huge": {"Questions": [question("First", qtype=1e20)], "Version": "1.0"},
    "answers-string": {"Questions": [dict(question("First"), PossibleAnswers="frontal")], "Version": "1.0"},
    "correct-number": {"Questions": [question("First", correct=[1])], "Version": "1.0"},
    "root-array": [question("First")],
    "exercises-two-types": {"Version": "1.0", "Multiple Choice": {"b": MC, "a": MC},
                            "Prompt": {"c": {"version": 1, "prompt": "Look"}}},
    "exercises-2.0": {"Version": "2.0", "Prompt": {"c": {"version": 1, "prompt": "Look"}}},
    "exercises-1.00": {"Version": "1.00", "Prompt": {"c": {"version": 1, "prompt": "Look"}}},
    "exercises-no-version": {"Prompt": {"c": {"version": 1, "prompt": "Look"}}},
    "exercises-version-array": {"Version": ["1.0"], "Prompt": {"c": {"version": 1, "prompt": "Look"}}},
    "exercises-version-object": {"Version": {"v": "1.0"}, "Prompt": {"c": {"version": 1, "prompt": "Look"}}},
    "exercises-group-string": {"Version": "1.0", "Prompt": "c"},
    "exercises-group-array": {"Version": "1.0", "Prompt": [{"version": 1, "prompt": "Look"}]},
    "exercises-group-number": {"Version": "1.0", "Survey": 3},
    "exercises-empty-group": {"Version": "1.0", "Menu": {}, "Voice": [],
                              "Prompt": {"c": {"version": 1, "prompt": "Look"}}},
    "exercises-every-type": every_type_index(),
    "exercises-foreign-member": {"Version": "1.0", "Prompt": {"c": {"version": 1, "prompt": "Look"}},
                                 "Quizzes": {"kept": [1, 2, 3]}},
    "exercises-title-taken": {"Version": "1.0", "Prompt": {"First": {"version": 1, "prompt": "Look"}}},
}


def write(path, value):
    with open(path, "w", encoding="utf-8") as f:
        json.dump(value, f)


def at(value, keys):
    for key in keys:
        if isinstance(value, list):
            index = int(key)
            if index >= len(value):
                return None, False
            value = value[index]
        elif isinstance(value, dict):
            if key not in value:
                return None, False
            value = value[key]
        else:
            return None, False
    return value, True


def load(path):
    with open(path, "rb") as f:
        return json.loads(f.read().decode("utf-8"))


def ordered_keys_problem(text):
    problems = []

    def hook(pairs):
        keys = [k for k, _ in pairs]
        if keys != sorted(keys) and not problems:
            problems.append("keys not ascending: %r" % keys[:5])
        return dict(pairs)

    json.loads(text, object_pairs_hook=hook)
    return problems[0] if problems else None


def form_problem(text):
    try:
        problem = ordered_keys_problem(text)
    except ValueError as error:
        return "does not parse: %s" % error
    if problem:
        return problem
    if not text.endswith("\n") or text.endswith("\n\n"):
        return "does not end with one line break"
    depth = 0
    for number, line in enumerate(text.split("\n")[:-1], 1):
        blanks = len(line) - len(line.lstrip(" "))
        if blanks % 3 != 0:
            return "line %d indented by %d blanks" % (number, blanks)
        if blanks // 3 > depth + 1:
            return "line %d indented deeper than one level" % number
        depth = blanks // 3
    return None


def kept_problem(given_path, saved_path, kind, probe):
    # Bytes that are not UTF-8 are carried through as they were given.
    with open(saved_path, "rb") as f:
        text = f.read().decode("utf-8", "surrogateescape")
    problem = form_problem(text)
    if problem:
        return "saved: " + problem
    saved = json.loads(text)
    try:
        with open(given_path, "rb") as f:
            given = json.loads(f.read().decode("utf-8", "surrogateescape"), strict=False)
    except ValueError:
        # Python refuses what the library took (a control character in a
        # string, say): only the form is checked.
        return None
    if kind == "questions":
        def norm(q):
            return {"Title": q.get("Title", ""), "Question": q.get("Question", ""),
                    "QuestionType": q.get("QuestionType", 0),
                    "PossibleAnswers": q.get("PossibleAnswers") or [],
                    "CorrectAnswers": q.get("CorrectAnswers") or []}
        want = [norm(q) for q in (given.get("Questions") or []) if q.get("Title") != probe]
        got = [q for q in (saved.get("Questions") or []) if q.get("Title") != probe]
        if want != got:
            for w, g in zip(want, got):
                if w != g:
                    return "questions lost or changed: %r became %r" % (w, g)
            return "questions lost or changed: %d questions became %d" % (len(want), len(got))
        if not any(q.get("Title") == probe for q in saved.get("Questions") or []):
            return "the probe is missing"
    else:
        for name in TYPE_NAMES:
            for title, record in (given.get(name) or {}).items():
                if title != probe and saved.get(name, {}).get(title) != record:
                    return "exercise %r of %r lost or changed: %r became %r" % (
                        title, name, record, saved.get(name, {}).get(title))
        for key, value in given.items():
            if key not in TYPE_NAMES and key != "Version" and saved.get(key) != value:
                return "member %r lost or changed" % key
        if probe not in saved.get("Prompt", {}):
            return "the probe is missing"
    return None


def mutate(data, rng):
    data = bytearray(data)
    for _ in range(rng.randint(1, 4)):
        if not data:
            break
        at_ = rng.randrange(len(data))
        kind = rng.randrange(4)
        if kind == 0:
            data[at_] = rng.randrange(256)
        elif kind == 1:
            del data[at_]
        elif kind == 2:
            data[at_:at_] = data[at_:at_ + rng.randint(1, 8)]
        else:
            data[at_:at_] = rng.choice([b"{", b"}", b"[", b"]", b",", b":", b"\"", b"null", b"1e999", b"-"])
    return bytes(data)


def main(argv):
    command = argv[1]
    if command == "fixture":
        write(argv[3], FIXTURES[argv[2]])
    elif command == "bank":
        count = int(argv[3])
        write(argv[2], {"Questions": [question("Question %d" % i, "Text %d" % i, i % 3,
                                               ["a%d" % i, "b%d" % i, "c%d" % i], ["b%d" % i])
                                      for i in range(count)], "Version": "1.0"})
    elif command == "exercises":
        count = int(argv[3])
        root = {"Version": "1.0"}
        for i in range(count):
            t = i % len(TYPE_NAMES)
            root.setdefault(TYPE_NAMES[t], {})["Exercise %05d" % i] = exercise_record(t, i)
        write(argv[2], root)
    elif command == "nested":
        depth = int(argv[3])
        with open(argv[2], "w", encoding="utf-8") as f:
            f.write('{"Version": "1.0", "Questions": ' + "[" * depth + "]" * depth + "}")
    elif command == "get":
        value, found = at(load(argv[2]), argv[3:])
        print(json.dumps(value, sort_keys=True) if found else "missing")
    elif command == "keys":
        with open(argv[2], "rb") as f:
            text = f.read().decode("utf-8")
        value, found = at(json.loads(text, object_pairs_hook=OrderedDict), argv[3:])
        if not found or not isinstance(value, dict):
            print("missing")
        else:
            for key in value:
                print(key)
    elif command == "form":
        with open(argv[2], "rb") as f:
            problem = form_problem(f.read().decode("utf-8"))
        print(problem or "ok")
    elif command == "cuts":
        with open(argv[2], "rb") as f:
            data = f.read()
        count = int(argv[4])
        os.makedirs(argv[3], exist_ok=True)
        for i in range(count):
            with open(os.path.join(argv[3], "cut%04d.json" % i), "wb") as f:
                f.write(data[:len(data) * i // count])
        print("ok")
    elif command == "mutate":
        with open(argv[2], "rb") as f:
            data = f.read()
        count, rng = int(argv[4]), random.Random(int(argv[5]))
        os.makedirs(argv[3], exist_ok=True)
        for i in range(count):
            with open(os.path.join(argv[3], "mut%04d.json" % i), "wb") as f:
                f.write(mutate(data, rng))
        print("ok")
    elif command == "kept":
        problem = kept_problem(argv[2], argv[3], argv[4], argv[5])
        print(problem or "ok")
        return 1 if problem else 0
    elif command == "keptdir":
        names = sorted(os.listdir(argv[3]))
        for name in names:
            problem = kept_problem(os.path.join(argv[2], name), os.path.join(argv[3], name), argv[4], argv[5])
            if problem:
                print("%s: %s" % (name, problem))
                return 1
        print("ok %d" % len(names))
    else:
        print(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
