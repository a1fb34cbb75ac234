"""Python's view of exported project archives, and the files the export,
unpacking and renaming tests start from.

usage:
  volumeexport_oracle.py list ZIP              names, methods and testzip() as JSON
  volumeexport_oracle.py same ZIP ROOT         "ok" when every file entry holds the bytes of
                                               ROOT/<name>, else the first that differs
  volumeexport_oracle.py members DIR STEM      the member files of project STEM in DIR
  volumeexport_oracle.py meshes DIR STEM       "<STEM>_meshes" with two experiment folders
  volumeexport_oracle.py tree DIR              every path below DIR with its size, as JSON
  volumeexport_oracle.py pack ZIP SRC SEP      SRC zipped with folder entries, levels joined by
                                               SEP ("/" or "\\"), folders ending in SEP
  volumeexport_oracle.py evil ZIP              names that leave the folder, beside one project file
  volumeexport_oracle.py bad ZIP KIND SRC      SRC packed with "/" and then damaged (KIND below)
  volumeexport_oracle.py db VXM                the metadata archive's LevelDB records: count and
                                               SHA-256 of every key and value in key order
  volumeexport_oracle.py pad FILE BYTES        FILE grown to BYTES with zeros
"""
import hashlib
import json
import os
import random
import shutil
import struct
import sys
import tempfile
import warnings
import zipfile


def list_archive(path):
    with zipfile.ZipFile(path) as archive:
        infos = archive.infolist()
        print(json.dumps({"names": [i.filename for i in infos],
                          "types": [i.compress_type for i in infos],
                          "bad": archive.testzip()}))


def same(path, root):
    with zipfile.ZipFile(path) as archive:
        for info in archive.infolist():
            if info.filename.endswith("/"):
                if not os.path.isdir(os.path.join(root, info.filename)):
                    print("missing folder " + info.filename)
                    return
                continue
            with open(os.path.join(root, info.filename), "rb") as f:
                if f.read() != archive.read(info.filename):
                    print("differs " + info.filename)
                    return
    print("ok")


def put(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def members(folder, stem):
    rng = random.Random(stem)

    def data(n):
        return bytes(rng.getrandbits(8) for _ in range(n))

    for name in (stem + ".bak", stem + ".meshz", stem + ".vxk", stem + ".mib",
                 stem + "_exp2.vxk", stem + "_exp2.mib"):
        put(os.path.join(folder, name), data(300))
    put(os.path.join(folder, stem + "_meta", "CURRENT"), b"MANIFEST-000001\n")
    meshes(folder, stem)


def meshes(folder, stem):
    rng = random.Random(stem + "_meshes")
    root = os.path.join(folder, stem + "_meshes")
    for experiment, files in (("default", ("a.obj", "b.obj")), ("exp2", ("c.obj",))):
        for name in files:
            put(os.path.join(root, experiment, name), bytes(rng.getrandbits(8) for _ in range(2000)))
    print("ok")


def tree(folder):
    found = {}
    for base, dirs, files in os.walk(folder):
        for name in dirs:
            found[os.path.relpath(os.path.join(base, name), folder) + "/"] = -1
        for name in files:
            path = os.path.join(base, name)
            found[os.path.relpath(path, folder)] = os.path.getsize(path)
    print(json.dumps(found, sort_keys=True))


def pack(path, source, sep):
    with zipfile.ZipFile(path, "w") as archive:
        for base, dirs, files in sorted(os.walk(source)):
            dirs.sort()
            rel = os.path.relpath(base, source)
            parts = [] if rel == "." else rel.split(os.sep)
            if parts:
                archive.writestr(zipfile.ZipInfo(sep.join(parts) + sep), b"")
            for name in sorted(files):
                with open(os.path.join(base, name), "rb") as f:
                    info = zipfile.ZipInfo(sep.join(parts + [name]))
                    info.compress_type = zipfile.ZIP_DEFLATED if name.endswith(".vxk") else zipfile.ZIP_STORED
                    archive.writestr(info, f.read())


def evil(path):
    with zipfile.ZipFile(path, "w") as archive:
        for name in ("../x", "/abs", "C:x", "..\\y"):
            archive.writestr(zipfile.ZipInfo(name), b"escaped " + name.encode())
        archive.writestr(zipfile.ZipInfo("p.vxg"), b"the project")


def record_offsets(data):
    """The local header and central record offsets of the archive, and its
    end record's, found through its structure (member data may hold the
    same signatures: a metadata archive is itself a ZIP file)."""
    end = data.rfind(b"PK\x05\x06")
    count, size, start = struct.unpack_from("<HII", data, end + 10)
    central, local = [], []
    at = start
    for _ in range(count):
        central.append(at)
        local.append(struct.unpack_from("<I", data, at + 42)[0])
        at += 46 + sum(struct.unpack_from("<HHH", data, at + 28))
    return local, central, end


def bad(path, kind, source):
    if kind in ("shadow", "dup"):
        with zipfile.ZipFile(path, "w") as archive:
            if kind == "shadow":
                archive.writestr(zipfile.ZipInfo("p/"), b"")
                archive.writestr(zipfile.ZipInfo("p/x.vxg"), b"inside")
                archive.writestr(zipfile.ZipInfo("p"), b"a file where the folder is")
            else:
                warnings.simplefilter("ignore")
                archive.writestr(zipfile.ZipInfo("x.vxg"), b"first")
                archive.writestr(zipfile.ZipInfo("x.vxg"), b"second, and longer")
        return
    pack(path, source, "/")
    with open(path, "rb") as f:
        data = bytearray(f.read())
    local, central, end = record_offsets(bytes(data))
    size = len(data)

    def flip(at):
        struct.pack_into("<I", data, at, struct.unpack_from("<I", data, at)[0] ^ 1)

    def named(at, name_at):
        length = struct.unpack_from("<H", data, at + name_at)[0]
        first = at + (30 if name_at == 26 else 46)
        return bytes(data[first:first + length])

    if kind == "cdsize":
        struct.pack_into("<I", data, end + 12, 0x7FFFFFF0)
    elif kind == "cdoffset":
        struct.pack_into("<I", data, end + 16, size + 1000)
    elif kind == "entrysize":
        # Every entry claims more bytes than the archive holds.
        for at in local:
            struct.pack_into("<I", data, at + 18, size * 2)
        for at in central:
            struct.pack_into("<I", data, at + 20, size * 2)
    elif kind == "entryoffset":
        for at in central:
            struct.pack_into("<I", data, at + 42, size - 10)
    elif kind == "crc":
        for at in local:
            flip(at + 14)
        for at in central:
            flip(at + 16)
    elif kind == "longer":
        # The deflated mask decodes to more bytes than it declares.
        for at in local:
            if named(at, 26).endswith(b".vxk"):
                struct.pack_into("<I", data, at + 22, struct.unpack_from("<I", data, at + 22)[0] - 7)
        for at in central:
            if named(at, 28).endswith(b".vxk"):
                struct.pack_into("<I", data, at + 24, struct.unpack_from("<I", data, at + 24)[0] - 7)
    else:
        sys.exit("unknown damage " + kind)
    with open(path, "wb") as f:
        f.write(data)


def db(vxm):
    import plyvel
    folder = tempfile.mkdtemp()
    try:
        with zipfile.ZipFile(vxm) as archive:
            archive.extractall(folder)
        # The database may lie at the top or in one folder.
        root = folder
        if not os.path.exists(os.path.join(root, "CURRENT")):
            inner = [d for d in os.listdir(folder) if os.path.isdir(os.path.join(folder, d))]
            root = os.path.join(folder, inner[0])
        database = plyvel.DB(root)
        digest = hashlib.sha256()
        count = 0
        for key, value in database.iterator():
            digest.update(struct.pack("<I", len(key)) + key + struct.pack("<I", len(value)) + value)
            count += 1
        database.close()
        print("%d %s" % (count, digest.hexdigest()))
    finally:
        shutil.rmtree(folder)


def pad(path, size):
    with open(path, "r+b") as f:
        f.truncate(size)
    print("ok")


def main():
    command, args = sys.argv[1], sys.argv[2:]
    if command == "list":
        list_archive(args[0])
    elif command == "same":
        same(args[0], args[1])
    elif command == "members":
        members(args[0], args[1])
    elif command == "meshes":
        meshes(args[0], args[1])
    elif command == "tree":
        tree(args[0])
    elif command == "pack":
        pack(args[0], args[1], args[2])
        print("ok")
    elif command == "evil":
        evil(args[0])
        print("ok")
    elif command == "bad":
        bad(args[0], args[1], args[2])
        print("ok")
    elif command == "db":
        db(args[0])
    elif command == "pad":
        pad(args[0], int(args[1]))
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main()
