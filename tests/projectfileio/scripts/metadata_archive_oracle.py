#!/usr/bin/python3
"""Independent view of a project's metadata archive and of its live database
folder, through Python's zipfile and LevelDB (plyvel).

  metadata_archive_oracle.py read ARCHIVE KEY
      every entry must be stored uncompressed; the entries are extracted
      into a temporary folder and opened as a LevelDB database; prints the
      value under KEY as hex, or "missing"
  metadata_archive_oracle.py dbget FOLDER KEY
      the same for a database folder (must not be open elsewhere)
  metadata_archive_oracle.py hold ARCHIVE FOLDER KEY VALUEHEX READY
      extracts ARCHIVE into FOLDER, opens the database there (LevelDB takes
      its lock), stores VALUEHEX under KEY, creates the file READY, then
      keeps the database open until its standard input ends
  metadata_archive_oracle.py trylock FILE
      tries to take LevelDB's kind of lock (a POSIX record lock) on FILE
      without waiting: exit 0 when it could, 3 when another process has it
  metadata_archive_oracle.py junkzip OUT
      writes a valid ZIP archive that holds no database
  metadata_archive_oracle.py damage ARCHIVE
      flips one byte inside the data of the largest entry, leaving the
      archive's directory valid
  metadata_archive_oracle.py damagedb ARCHIVE SUFFIX
      flips one byte inside the largest entry whose name ends in SUFFIX
      (".log", ".ldb") and rewrites the archive with matching CRCs
  metadata_archive_oracle.py delete ARCHIVE KEY
      deletes the record under KEY from the archive's database and writes
      the archive again, stored: a project written before that record was
  metadata_archive_oracle.py put ARCHIVE KEY VALUEHEX
      stores VALUEHEX under KEY in the archive's database (a record cut
      short or otherwise damaged, as a test needs it) and writes the archive
      again, stored
  metadata_archive_oracle.py cut ARCHIVE KEY
      cuts the value under KEY to its first half (a record cut short; one
      byte, 0x05, when KEY holds nothing) and writes the archive again,
      stored
  metadata_archive_oracle.py compact ARCHIVE
      opens the archive's database, compacts its records into tables,
      writes one of them again into the new log and writes the archive
      again, stored: the records as a later session leaves them, in a table
      and a log, with the same content
"""
import errno
import fcntl
import os
import struct
import sys
import tempfile
import zipfile

import plyvel


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def show(db, key):
    value = db.get(key.encode())
    print("missing" if value is None else value.hex())


def read(archive, key):
    with zipfile.ZipFile(archive) as z:
        for info in z.infolist():
            if info.compress_type != zipfile.ZIP_STORED:
                fail("entry %s is not stored" % info.filename)
            if "/" in info.filename:
                fail("entry %s is not a plain file name" % info.filename)
        with tempfile.TemporaryDirectory() as folder:
            z.extractall(folder)
            db = plyvel.DB(folder, create_if_missing=False)
            show(db, key)
            db.close()


def dbget(folder, key):
    db = plyvel.DB(folder, create_if_missing=False)
    show(db, key)
    db.close()


def hold(archive, folder, key, value_hex, ready):
    os.makedirs(folder, exist_ok=True)
    with zipfile.ZipFile(archive) as z:
        z.extractall(folder)
    db = plyvel.DB(folder, create_if_missing=False)
    db.put(key.encode(), bytes.fromhex(value_hex))
    open(ready, "w").close()
    sys.stdin.read()
    db.close()


def trylock(path):
    with open(path, "r+b") as f:
        try:
            fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError as error:
            if error.errno in (errno.EAGAIN, errno.EACCES):
                sys.exit(3)
            raise
        fcntl.lockf(f, fcntl.LOCK_UN)
    sys.exit(0)


def junkzip(out):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
        z.writestr("hello.txt", b"not a database\n")


def damage(archive):
    with zipfile.ZipFile(archive) as z:
        info = max(z.infolist(), key=lambda i: i.file_size)
    data = bytearray(open(archive, "rb").read())
    at = info.header_offset
    if data[at:at + 4] != b"PK\x03\x04":
        fail("no local header for %s" % info.filename)
    name_length, extra_length = struct.unpack_from("<HH", data, at + 26)
    start = at + 30 + name_length + extra_length
    if info.compress_size == 0:
        fail("largest entry is empty")
    data[start + info.compress_size // 2] ^= 0xFF
    open(archive, "wb").write(bytes(data))


def damagedb(archive, suffix):
    """Flips one byte inside the largest database file named *SUFFIX and
    writes the archive again, stored, with CRCs that match: the archive is
    whole, the database in it is not."""
    with zipfile.ZipFile(archive) as z:
        entries = [(info.filename, z.read(info.filename)) for info in z.infolist()]
    candidates = [e for e in entries if e[0].endswith(suffix) and e[1]]
    if not candidates:
        fail("no entry ending in %s" % suffix)
    name = max(candidates, key=lambda e: len(e[1]))[0]
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_STORED) as z:
        for entry, data in entries:
            if entry == name:
                data = bytearray(data)
                data[len(data) // 2] ^= 0xFF
                data = bytes(data)
            z.writestr(entry, data)


def delete(archive, key):
    with tempfile.TemporaryDirectory() as folder:
        with zipfile.ZipFile(archive) as z:
            z.extractall(folder)
        db = plyvel.DB(folder, create_if_missing=False)
        if db.get(key.encode()) is None:
            fail("no record %s to delete" % key)
        db.delete(key.encode())
        db.close()
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_STORED) as z:
            for name in sorted(os.listdir(folder)):
                z.write(os.path.join(folder, name), name)


def cut_value(value):
    """A stored value cut short: its first half, or one byte when there was
    none."""
    return b"\x05" if value is None else value[:len(value) // 2]


def put(archive, key, value_hex=None):
    with tempfile.TemporaryDirectory() as folder:
        with zipfile.ZipFile(archive) as z:
            z.extractall(folder)
        db = plyvel.DB(folder, create_if_missing=False)
        if value_hex is None:
            value = cut_value(db.get(key.encode()))
        else:
            value = bytes.fromhex(value_hex)
        db.put(key.encode(), value)
        db.close()
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_STORED) as z:
            for name in sorted(os.listdir(folder)):
                z.write(os.path.join(folder, name), name)


def compact(archive):
    with tempfile.TemporaryDirectory() as folder:
        with zipfile.ZipFile(archive) as z:
            z.extractall(folder)
        db = plyvel.DB(folder, create_if_missing=False)
        db.compact_range()
        key = b"::dirs::default"
        db.put(key, db.get(key))
        db.close()
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_STORED) as z:
            for name in sorted(os.listdir(folder)):
                z.write(os.path.join(folder, name), name)


def main():
    command = sys.argv[1]
    if command == "read":
        read(sys.argv[2], sys.argv[3])
    elif command == "dbget":
        dbget(sys.argv[2], sys.argv[3])
    elif command == "hold":
        hold(*sys.argv[2:7])
    elif command == "trylock":
        trylock(sys.argv[2])
    elif command == "junkzip":
        junkzip(sys.argv[2])
    elif command == "damage":
        damage(sys.argv[2])
    elif command == "damagedb":
        damagedb(sys.argv[2], sys.argv[3])
    elif command == "delete":
        delete(sys.argv[2], sys.argv[3])
    elif command == "put":
        put(sys.argv[2], sys.argv[3], sys.argv[4])
    elif command == "cut":
        put(sys.argv[2], sys.argv[3])
    elif command == "compact":
        compact(sys.argv[2])
    else:
        fail("unknown command " + command)


if __name__ == "__main__":
    main()
