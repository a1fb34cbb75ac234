"""What a test sees of a closed LevelDB metadata store through Python's
binding: every key and value as JSON (hex), the keys that changed between
two such snapshots, and a store or a snapshot read back as bytes to bytes."""
import json

import plyvel


def read_store(db_path):
    """Every key of the closed store at DB_PATH with its value (bytes)."""
    db = plyvel.DB(db_path, create_if_missing=False)
    records = {key: value for key, value in db.iterator()}
    db.close()
    return records


def read_snapshot(path):
    """The records of the snapshot at PATH, keys and values as bytes."""
    with open(path) as f:
        return {bytes.fromhex(k): bytes.fromhex(v) for k, v in json.load(f).items()}


def snapshot(db_path, out, before=None):
    """Writes the snapshot OUT; with BEFORE, then prints what diff prints."""
    records = {key.hex(): value.hex() for key, value in read_store(db_path).items()}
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
