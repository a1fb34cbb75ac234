"""What a test sees of a closed LevelDB metadata store through Python's
binding: every key and value as JSON (hex), and the keys that changed
between two such snapshots."""
import json

import plyvel


def snapshot(db_path, out, before=None):
    """Writes the snapshot OUT; with BEFORE, then prints what diff prints."""
    db = plyvel.DB(db_path, create_if_missing=False)
    records = {key.hex(): value.hex() for key, value in db.iterator()}
    db.close()
    with open(out, "w") as f:
        json.dump(records, f, sort_keys=True)
    if before is not None:
        diff(before, out)


def diff(before, after):
    """Prints "same", or "changed" and one line per key added (+), removed
    (-) or given another value (~), in key order."""
    with open(before) as f:
        a = json.load(f)
    with open(after) as f:
        b = json.load(f)
    lines = []
    for key in sorted(set(a) | set(b), key=bytes.fromhex):
        name = bytes.fromhex(key).decode("latin-1")
        if key not in a:
            lines.append("+ " + name)
        elif key not in b:
            lines.append("- " + name)
        elif a[key] != b[key]:
            lines.append("~ " + name)
    print("changed" if lines else "same")
    for line in lines:
        print(line)
