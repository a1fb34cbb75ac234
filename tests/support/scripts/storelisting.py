"""What the record oracles share: a closed LevelDB metadata store opened
with Python's binding, fixtures written from a listing of one record a
line, and the files of update items or world-state sections that the tests
hand over, each entry as <I length and its bytes behind its <I type."""
import struct

import plyvel


def open_db(path):
    return plyvel.DB(path, create_if_missing=False)


def write_listing(db_path, listing, put, encoding=None):
    """Stores what LISTING lists: put(db, words) stores one line's records
    and returns False for a kind it does not know, which ends the run."""
    db = open_db(db_path)
    with open(listing, encoding=encoding) as f:
        for line in f:
            words = line.split()
            if words and put(db, words) is False:
                raise SystemExit("unknown listing line: %r" % line)
    db.close()


def put_raw_or_delete(db, words):
    """The listing kinds "raw KEY HEX" (any bytes) and "delete KEY"; False
    for any other."""
    if words[0] == "raw":
        db.put(words[1].encode(), bytes.fromhex(words[2] if len(words) > 2 else ""))
    elif words[0] == "delete":
        db.delete(words[1].encode())
    else:
        return False
    return True


def read_entries(path):
    """(type, body) of each entry of the file at PATH."""
    with open(path, "rb") as f:
        data = f.read()
    at = 0
    while at < len(data):
        (length,) = struct.unpack_from("<I", data, at)
        entry = data[at + 4:at + 4 + length]
        at += 4 + length
        (kind,) = struct.unpack_from("<I", entry)
        yield kind, entry[4:]
