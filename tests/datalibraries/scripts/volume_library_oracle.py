#!/usr/bin/python3
"""The volume library's index as Python's json module writes and reads it.

Fixtures (each writes OUT, UTF-8):

  volume_library_oracle.py write KIND OUT [PATH...]
      oldest PATH     the oldest layout: the root is the set of records, one
                      record "Brain" at PATH shown in "Library\\Scans"
      older           the previous name's layout: "Old" in folder "K"
      v1.0 v1.1 v1.2  that "Version", "Folders" Library, Library\\Scans,
                      Other, "A" shown in Library\\Scans and "R" in Library
      signed P1 P2 P3 "s1", "s2", "s3" with "signed" 2 at P1, P2, P3
      plain           "M" mandatory without "signed", "S" of type "Sparse",
                      "T" of type "sparse", "a" and "b" sharing one path,
                      hashes h2 and h1 naming "a", h0 naming "b" and hz
                      naming "ghost", which is no entry, and an
                      unknown top-level member "Extra"
      citations P1 P2 P3  "c1" at P1 and "c2" at P2 with citations, "c3" at
                      P3 (no project) with one
      folders SYNCED  the folder cases' library: the chosen list ("Folders"
                      for 0, "SyncedFolders" for 1) A, A\\B, AB, K, Z\\C,
                      the other list A, Other; entries shown in A, A\\B, AB,
                      Z, Z\\C, the root, and mandatory ones in A\\B and the
                      root
      good            one entry "Kept"
      utf8            "Gehirn \u00c4 \u8111" written with \\u escapes (ascii)
      named NAME PATH NOTES  one entry, for the peers of the two-instance tests
      rich            the fuzzing fixture: every member of every kind
      damaged CASE    cut, garbage, rootarray, projectsarray, gradex,
                      gradehuge, signedyes, foldersobject, nested

Checks (each prints "ok" or what is wrong, one line):

  show INDEX KEY...   the value at that member path as sorted JSON (ensure_ascii
                      off), or "missing"
  hashes INDEX        "HEX NAME" per "Hashes" member (the hash's UTF-8 bytes)
  form INDEX          the written form: final line break, indentation by
                      three spaces, keys ascending in text order at every
                      level, "Version" "1.2", the list members arrays of
                      text, every entry record with the thirteen members of
                      their JSON types and "name" equal to its key
  formdir DIR         form of every file in DIR
  same A B            the two files' bytes are equal
  citation ARCHIVE TEXT  the project archive's metadata database holds TEXT
                      under "citation" as a length-prefixed string
  generations DIR     every file in DIR (in name order) is a whole saved
                      generation: entries e0 ... e<k-1>, each noting its
                      number, k never falling; prints "ok <last k>"

Fuzzing inputs:

  cuts FIXTURE OUTDIR COUNT        COUNT prefixes, evenly spaced in length
  mutate FIXTURE OUTDIR COUNT SEED COUNT seeded mutations
"""
import json
import os
import random
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "vfframework", "scripts"))

MEMBERS = {
    "name": str, "path": str, "displayPath": str, "type": str, "voxelSize": str, "grade": int,
    "thumbnail": str, "notes": str, "signed": int, "mandatory": bool, "local": bool,
    "creationDate": str, "dataType": str,
}
UTF8_NAME = "Gehirn \u00c4 \u8111"


def record(name, **fields):
    r = {"name": name}
    r.update(fields)
    return r


def library(projects, folders=(), synced=(), version="1.2", hashes=None, extra=None):
    root = {"Version": version, "Projects": projects or None, "Folders": list(folders),
            "SyncedFolders": list(synced)}
    if hashes:
        root["Hashes"] = hashes
    if extra:
        root.update(extra)
    return root


def fixture(kind, args):
    if kind == "oldest":
        return {"Brain": record("Brain", path=args[0], displayPath="Library\\Scans")}
    if kind == "older":
        return library({"Old": record("Old", path="/old/Old.vxg", displayPath="K")}, folders=["K"])
    if kind in ("v1.0", "v1.1", "v1.2"):
        return library({"A": record("A", path="/a", displayPath="Library\\Scans"),
                        "R": record("R", path="/r", displayPath="Library")},
                       folders=["Library", "Library\\Scans", "Other"], version=kind[1:])
    if kind == "signed":
        return library({"s%d" % (i + 1): record("s%d" % (i + 1), path=p, signed=2) for i, p in enumerate(args)})
    if kind == "plain":
        return library({"M": record("M", path="/m", mandatory=True),
                        "S": record("S", path="/s", type="Sparse"),
                        "T": record("T", path="/t", type="sparse"),
                        "a": record("a", path="/same"),
                        "b": record("b", path="/same")},
                       hashes={"h2": "a", "h1": "a", "h0": "b", "hz": "ghost"}, extra={"Extra": {"kept": False}})
    if kind == "citations":
        return library({"c1": record("c1", path=args[0], citation="Cite \u00c4 one"),
                        "c2": record("c2", path=args[1], citation="Second"),
                        "c3": record("c3", path=args[2], citation="Nowhere")})
    if kind == "folders":
        chosen = ["A", "A\\B", "AB", "K", "Z\\C"]
        other = ["A", "Other"]
        entries = {
            "inA": record("inA", path="/1", displayPath="A"),
            "inAB_": record("inAB_", path="/2", displayPath="A\\B"),
            "inAB": record("inAB", path="/3", displayPath="AB"),
            "inZ": record("inZ", path="/4", displayPath="Z"),
            "inZC": record("inZC", path="/5", displayPath="Z\\C"),
            "root": record("root", path="/6", displayPath=""),
            "mand": record("mand", path="/7", displayPath="A\\B", mandatory=True),
            "rootMand": record("rootMand", path="/8", displayPath="", mandatory=True),
        }
        if args[0] == "1":
            return library(entries, folders=other, synced=chosen)
        return library(entries, folders=chosen, synced=other)
    if kind == "good":
        return library({"Kept": record("Kept", path="/kept", notes="repaired")}, folders=["F"])
    if kind == "utf8":
        return library({UTF8_NAME: record(UTF8_NAME, path="/d/" + UTF8_NAME + ".vxg",
                                          displayPath=UTF8_NAME + "\\" + UTF8_NAME)},
                       folders=[UTF8_NAME])
    if kind == "named":
        return library({args[0]: record(args[0], path=args[1], notes=args[2])})
    if kind == "rich":
        projects = {}
        for i, name in enumerate(["Brain", UTF8_NAME, "q\"uote\\d", "x"]):
            projects[name] = record(name, path="/data/%s.vxg" % name, displayPath="Library\\F%d" % i,
                                    type="sparse" if i % 2 else "dense", voxelSize="0.5 0.5 %d" % i,
                                    grade=i * 7 - 3, thumbnail="t%d.png" % i, notes="line\nbreak %d" % i,
                                    signed=i % 2, mandatory=i == 3, local=i != 1,
                                    creationDate="2024-01-0%d" % (i + 1), dataType="16-Bit")
        return library(projects, folders=["Library", "Library\\F0", "Library\\F1\\G", "Other"],
                       synced=["S", "S\\T"], version="1.1", hashes={"abc": "Brain", "def": UTF8_NAME})
    raise SystemExit("unknown fixture " + kind)


def damaged(case):
    good = json.dumps(library({"Brain": record("Brain", path="/b", grade=3)}), indent=3)
    if case == "cut":
        return good[: len(good) // 2].encode()
    if case == "garbage":
        return bytes((i * 37 + 11) % 256 for i in range(512))
    if case == "rootarray":
        return b'[ { "Projects" : null } ]\n'
    bad = {
        "projectsarray": {"Projects": [record("Brain")]},
        "gradex": {"Projects": {"Brain": record("Brain", grade="x")}},
        "gradehuge": {"Projects": {"Brain": record("Brain", grade=1e20)}},
        "signedyes": {"Projects": {"Brain": record("Brain", signed="yes")}},
        "foldersobject": {"Projects": None, "Folders": {"A": "B"}},
    }
    if case in bad:
        root = {"Version": "1.2", "Folders": [], "SyncedFolders": []}
        root.update(bad[case])
        return json.dumps(root, indent=3).encode()
    if case == "nested":
        return b"[" * 200000 + b"]" * 200000
    raise SystemExit("unknown damaged case " + case)


def load(path):
    with open(path, "rb") as f:
        return json.loads(f.read().decode("utf-8"))


def show(path, keys):
    value = load(path)
    for key in keys:
        if isinstance(value, dict) and key in value:
            value = value[key]
        elif isinstance(value, list) and key.isdigit() and int(key) < len(value):
            value = value[int(key)]
        else:
            return "missing"
    return json.dumps(value, sort_keys=True, ensure_ascii=False)


def ordered_pairs(problems):
    def hook(pairs):
        keys = [k for k, _ in pairs]
        # Byte order of the UTF-8 names is code point order.
        if keys != sorted(keys):
            problems.append("keys out of order: %r" % keys)
        if len(set(keys)) != len(keys):
            problems.append("a key twice: %r" % keys)
        return dict(pairs)
    return hook


def form(path):
    with open(path, "rb") as f:
        raw = f.read()
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError as error:
        return "not UTF-8: %s" % error
    if not text.endswith("\n"):
        return "no final line break"
    problems = []
    try:
        root = json.loads(text, object_pairs_hook=ordered_pairs(problems))
    except ValueError as error:
        return "not JSON: %s" % error
    if problems:
        return problems[0]
    lines = text.split("\n")
    indents = [len(line) - len(line.lstrip(" ")) for line in lines if line.strip()]
    if any(i % 3 for i in indents) or 3 not in indents:
        return "indentation is not by three spaces: %r" % sorted(set(indents))
    if any("\t" in line for line in lines):
        return "a tab in the text"
    if not isinstance(root, dict):
        return "root is not an object"
    if root.get("Version") != "1.2":
        return "Version %r" % root.get("Version")
    for key in ("Folders", "SyncedFolders"):
        if not isinstance(root.get(key), list) or not all(isinstance(f, str) for f in root[key]):
            return "%s is not an array of text: %r" % (key, root.get(key))
    if "Hashes" in root and (not isinstance(root["Hashes"], dict) or not root["Hashes"] or
                             not all(isinstance(v, str) for v in root["Hashes"].values())):
        return "Hashes is not a non-empty object of text"
    extra = set(root) - {"Version", "Projects", "Folders", "SyncedFolders", "Hashes"}
    if extra:
        return "unknown top-level members %r" % sorted(extra)
    projects = root.get("Projects", "missing")
    if projects is None:
        return "ok"
    if not isinstance(projects, dict) or not projects:
        return "Projects is neither null nor a non-empty object"
    for key, entry in projects.items():
        names = set(entry) - {"citation"}
        if names != set(MEMBERS):
            return "record %r has members %r" % (key, sorted(entry))
        for member, kind in MEMBERS.items():
            value = entry[member]
            # bool is an int to Python: an int member must not be a bool.
            if type(value) is not kind:
                return "record %r member %s is %r, not %s" % (key, member, value, kind.__name__)
        if entry["name"] != key:
            return "record %r is named %r" % (key, entry["name"])
        if entry["type"] not in ("dense", "sparse") or entry["signed"] not in (0, 1, 2):
            return "record %r type %r signed %r" % (key, entry["type"], entry["signed"])
    return "ok"


def citation(archive, text):
    import plyvel
    from records_oracle import Out

    expected = Out()
    expected.string(text)
    with zipfile.ZipFile(archive) as z, tempfile.TemporaryDirectory() as folder:
        z.extractall(folder)
        db = plyvel.DB(folder, create_if_missing=False)
        value = db.get(b"citation")
        db.close()
    if value is None:
        return "no citation"
    if value != bytes(expected.data):
        return "citation is %r, not %r" % (value, bytes(expected.data))
    return "ok"


def generations(folder):
    last = 0
    for name in sorted(os.listdir(folder)):
        try:
            root = load(os.path.join(folder, name))
        except (ValueError, UnicodeDecodeError) as error:
            return "%s does not parse: %s" % (name, error)
        projects = root.get("Projects") or {}
        count = len(projects)
        if sorted(projects) != sorted("e%d" % i for i in range(count)):
            return "%s holds %r" % (name, sorted(projects)[:10])
        for i in range(count):
            if projects["e%d" % i]["notes"] != str(i):
                return "%s: e%d notes %r" % (name, i, projects["e%d" % i]["notes"])
        if count < last:
            return "%s: generation %d after %d" % (name, count, last)
        last = count
    return "ok %d" % last


TOKENS = [b"{", b"}", b"[", b"]", b'"', b",", b":", b"null", b"true", b"1e400", b"-2147483649",
          b"4294967296", b"0.5", b'"x"', b"\\u0000", b"\\ud800", b"9" * 40, b"//", b"/*", b"\x00",
          b"\xff\xfe", b'"Projects"', b'"grade"', b'"signed"', b'"Folders"', b"[[[[[[[[", b"{}"]


def mutate(data, rng):
    data = bytearray(data)
    for _ in range(rng.randint(1, 4)):
        at = rng.randrange(len(data) + 1)
        op = rng.randrange(5)
        if op == 0 and data:
            data[min(at, len(data) - 1)] ^= 1 << rng.randrange(8)
        elif op == 1:
            data[at:at + rng.randint(1, 16)] = b""
        elif op == 2:
            data[at:at] = rng.choice(TOKENS)
        elif op == 3:
            start = rng.randrange(len(data) + 1)
            data[at:at] = data[start:start + rng.randint(1, 64)]
        else:
            data[at:at + rng.randint(1, 8)] = rng.choice(TOKENS)
    return bytes(data)


def main():
    sys.stdout.reconfigure(encoding="utf-8")
    command, args = sys.argv[1], sys.argv[2:]
    if command == "write":
        kind, out = args[0], args[1]
        if kind == "damaged":
            data = damaged(args[2])
        else:
            data = json.dumps(fixture(kind, args[2:]), indent=3, ensure_ascii=kind == "utf8").encode("utf-8")
        with open(out, "wb") as f:
            f.write(data)
        print("ok")
    elif command == "show":
        print(show(args[0], args[1:]))
    elif command == "hashes":
        for key, name in sorted(load(args[0]).get("Hashes", {}).items()):
            print(key.encode("utf-8").hex(), name)
    elif command == "form":
        print(form(args[0]))
    elif command == "formdir":
        verdicts = [(name, form(os.path.join(args[0], name))) for name in sorted(os.listdir(args[0]))]
        bad = [f"{name}: {verdict}" for name, verdict in verdicts if verdict != "ok"]
        print(bad[0] if bad else "ok")
    elif command == "same":
        with open(args[0], "rb") as a, open(args[1], "rb") as b:
            print("ok" if a.read() == b.read() else "differ")
    elif command == "citation":
        print(citation(args[0], args[1]))
    elif command == "generations":
        print(generations(args[0]))
    elif command == "cuts":
        with open(args[0], "rb") as f:
            data = f.read()
        count = int(args[2])
        for i in range(count):
            with open(os.path.join(args[1], "cut_%04d" % i), "wb") as f:
                f.write(data[: i * len(data) // count])
        print("ok")
    elif command == "mutate":
        with open(args[0], "rb") as f:
            data = f.read()
        rng = random.Random(int(args[3]))
        for i in range(int(args[2])):
            with open(os.path.join(args[1], "mut_%04d" % i), "wb") as f:
                f.write(mutate(data, rng))
        print("ok")
    else:
        raise SystemExit("unknown command " + command)


if __name__ == "__main__":
    main()
