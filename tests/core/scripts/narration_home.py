#!/usr/bin/python3
"""The narration library of an engine home as Python sees it, for the test
that lists it through a data-only Core and a second engine process.

  narration_home.py tree BASE STATE plain|nonascii
      writes a narration tree (folders, narrations written by
      narration_file.py, a learning module; no index file) into
      BASE/narration (with two narrations of non-ASCII names for
      nonascii), and keeps in STATE (json) the index that a rebuild must
      give: each entry's place in its folder's os.scandir order
  narration_home.py created BASE STATE PATH
      the index after a new narration PATH was created: it takes 0, and
      every other entry directly in "narration" whose place v satisfies
      0 <= v < c (c the entries now directly in "narration", the new one
      among them) moves to v + 1; STATE is rewritten
  narration_home.py listing STATE
      the lists the library gives for STATE, in path order (component by
      component, bytewise), folders first: "folder|file TAB path TAB index"
  narration_home.py index BASE STATE
      "ok" when BASE/narrationLibrary.json, read by json, is STATE as an
      array of {"index", "path"} in path order; else what differs

BASE is the program-data folder. Paths are library paths: "narration/...",
"/" between components, texts as the file system gives them (UTF-8).
"""
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "narration", "scripts"))
import narration_file  # noqa: E402

INDEX_NAME = "narrationLibrary.json"

# Listed by os.scandir in whatever order the folder gives; the rebuild must
# number each folder in that order, so the names are not in sorted order
# here. "Tours-old.vxn" sorts before "Tours/..." as plain text but after
# it component by component. "Heart2.vxn" lies in a sub-folder only: the
# free name for a wanted "Heart" skips it too.
TREE = [
    ("file", "Heart.vxn", 5),
    ("folder", "Tours", None),
    ("file", "Tours/b.vxn", 5),
    ("file", "Tours/a.vxn", 4),
    ("folder", "Tours/Deep", None),
    ("file", "Tours/Deep/Heart2.vxn", 5),
    ("file", "Tours-old.vxn", 3),
    ("file", "Lesson.vxa", None),
    ("folder", "Empty", None),
]
# A name whose bytes (UTF-8) must come back unchanged from the index.
NON_ASCII = [("file", "Gehirn \u00c4.vxn", 5), ("file", "Tours/\u8111.vxn", 5)]


def components(path):
    return tuple(os.fsencode(part) for part in path.split("/"))


def is_file(path):
    name = path.rsplit("/", 1)[-1]
    dot = name.rfind(".")
    return dot >= 0 and name[dot:].upper() in (".VXN", ".VXA")


def scan(base, folder, state):
    """Numbers every entry below `folder` (a library path) in listing order."""
    with os.scandir(os.path.join(base, folder)) as entries:
        for place, entry in enumerate(entries):
            path = folder + "/" + os.fsdecode(entry.name)
            state[path] = place
            if entry.is_dir(follow_symlinks=False):
                scan(base, path, state)


def write_tree(base, state_path, variant):
    root = os.path.join(base, "narration")
    os.makedirs(root, exist_ok=True)
    for kind, relative, version in TREE + (NON_ASCII if variant == "nonascii" else []):
        target = os.path.join(root, relative)
        if kind == "folder":
            os.makedirs(target)
        elif version is None:
            with open(target, "wb") as file:
                file.write(b"a learning module, never read by the library")
        else:
            with open(target, "wb") as file:
                file.write(narration_file.build(version, 0))
    state = {}
    scan(base, "narration", state)
    save(state, state_path)


def created(base, state_path, new_path):
    state = load(state_path)
    count = len(os.listdir(os.path.join(base, "narration")))
    for path, place in state.items():
        if path.count("/") == 1 and 0 <= place < count:
            state[path] = place + 1
    state[new_path] = 0
    save(state, state_path)


def listing(state):
    paths = sorted(state, key=components)
    lines = ["folder\t%s\t%d" % (p, state[p]) for p in paths if not is_file(p)]
    lines += ["file\t%s\t%d" % (p, state[p]) for p in paths if is_file(p)]
    return "".join(line + "\n" for line in lines)


def check_index(base, state):
    with open(os.path.join(base, INDEX_NAME), encoding="utf-8") as file:
        document = json.load(file)
    expected = [{"index": state[p], "path": p} for p in sorted(state, key=components)]
    if document == expected:
        return "ok"
    if not isinstance(document, list):
        return "the index is %r, not an array" % type(document).__name__
    for place, (got, want) in enumerate(zip(document, expected)):
        if got != want:
            return "element %d is %r, expected %r" % (place, got, want)
    return "%d elements, expected %d" % (len(document), len(expected))


def load(path):
    with open(path, encoding="utf-8") as file:
        return json.load(file)


def save(state, path):
    with open(path, "w", encoding="utf-8") as file:
        json.dump(state, file, ensure_ascii=False)


# By command and count of arguments.
COMMANDS = {
    ("tree", 3): write_tree,
    ("created", 3): created,
    ("listing", 1): lambda state: sys.stdout.write(listing(load(state))),
    ("index", 2): lambda base, state: print(check_index(base, load(state))),
}


def main(argv):
    command = COMMANDS.get((argv[1] if len(argv) > 1 else "", len(argv) - 2))
    if command is None or (command is write_tree and argv[4] not in ("plain", "nonascii")):
        sys.stderr.write(__doc__)
        return 2
    command(*argv[2:])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
