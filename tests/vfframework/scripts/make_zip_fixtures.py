#!/usr/bin/python3
"""Archives for the ZIP reader's tests, made without the engine's code.

  make_zip_fixtures.py engine OUTDIR
      The engine's own layout, built here record by record from its tables
      (ZIP64 blocks on every file entry, methods 0, 8 and 30, scrambled
      entries), including broken and hostile archives. For each archive
      NAME.zip it writes NAME.manifest, one line per file entry in entry-list
      order: "INDEX LATIN1-NAME-HEX", and NAME.d/INDEX.bin with the content
      the entry must decode to.
  make_zip_fixtures.py pyzip OUTDIR stored|deflated [stream|nodirs]
      OUTDIR/tree (a small folder tree) and OUTDIR/archive.zip made from it
      by Python's zipfile, with a directory entry before each folder's
      content ("nodirs": with none at all). "stream" writes to an
      unseekable stream, so every entry carries a data descriptor.
  make_zip_fixtures.py pyzip-escapes OUT.zip
      File entries without a single folder entry whose names would leave
      the folder they are extracted to, beside nested ones that would not.
  make_zip_fixtures.py infozip OUTDIR r|0|D
      OUTDIR/tree and OUTDIR/archive.zip made by Info-ZIP's zip: -r (deflate,
      level 9), -r -0 (stored) or -r -D (no directory entries).
  make_zip_fixtures.py big-deflate OUT.zip MIB
      One highly compressible entry "big.bin" of MIB MiB, deflated at level
      9 by zipfile; prints the entry's SHA-256 in hex.
"""
import hashlib
import io
import os
import random
import struct
import subprocess
import sys
import zipfile
import zlib

import lz4.block

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "misc", "scripts"))
import scrambler_ref  # noqa: E402

# The engine's two key seeds of the scrambler: archives scrambled with any
# other pair cannot be read.
SEED0 = 0x9E3779B97F4A7C15
SEED1 = 0xC2B2AE3D27D4EB4F

LOCAL = 0x04034B50
CENTRAL = 0x02014B50
END = 0x06054B50
END64 = 0x06064B50
LOCATOR = 0x07064B50
FULL = 0xFFFFFFFF

KEY = b"TestKey"


def scramble(data, key):
    """The keystream of the text key XORed over data from its start."""
    if not data:
        return b""
    s0, s1 = scrambler_ref.state_from_key(key, SEED0, SEED1)
    words = scrambler_ref.keystream_words(s0, s1)
    count = (len(data) + 7) // 8
    pad = b"".join(next(words).to_bytes(8, "little") for _ in range(count))[: len(data)]
    value = int.from_bytes(data, "little") ^ int.from_bytes(pad, "little")
    return value.to_bytes(len(data), "little")


def deflate(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15, 9)
    return c.compress(data) + c.flush()


def lz4_block(data):
    if not data:
        return b""
    return lz4.block.compress(data, mode="high_compression", compression=9, store_size=False)


class EngineArchive:
    """Writes the engine's container as its tables give it: local header,
    name, local ZIP64 block (files only), data; central records each with a
    28-byte ZIP64 block; the ZIP64 end record, its locator, the end record.
    Keyword overrides let a test make one field lie."""

    def __init__(self, key=KEY):
        self.key = key
        self.out = bytearray()
        self.central = []
        self.files = []  # (latin-1 name, content) of every file entry, in order

    def _stored_name(self, name, scramble_it):
        return scramble(name, self.key) if scramble_it else name

    def add_dir(self, name, scramble_it=False):
        stored = self._stored_name(name, scramble_it)
        flag = 1 if scramble_it else 0
        offset = len(self.out)
        self.out += struct.pack("<IHHHHHIIIHH", LOCAL, 62, flag, 0, 0, 0, 0, 0, 0, len(stored), 0) + stored
        self.central.append(
            struct.pack("<IHHHHHHIIIHHHHHII", CENTRAL, 62, 62, flag, 0, 0, 0, 0, 0, 0, len(stored), 28, 0, 0, 0, 0, FULL)
            + stored
            + struct.pack("<HHQQQ", 1, 24, 0, 0, offset))

    def add_file(self, name, data, method, scramble_it=False, crc=None, usize=None, csize=None, payload=None,
                 central_offset=None, expect=True, flag_extra=0):
        if payload is None:
            payload = {0: lambda d: d, 8: deflate, 30: lz4_block}.get(method, lambda d: d)(data)
        crc = zlib.crc32(data) if crc is None else crc
        usize = len(data) if usize is None else usize
        csize = len(payload) if csize is None else csize
        stored = self._stored_name(name, scramble_it)
        flag = (1 if scramble_it else 0) | flag_extra
        body = scramble(payload, self.key) if scramble_it else payload
        offset = len(self.out)
        self.out += (struct.pack("<IHHHHHIIIHH", LOCAL, 62, flag, method, 0, 0, crc, FULL, FULL, len(stored), 20)
                     + stored + struct.pack("<HHQQ", 1, 16, usize, csize) + body)
        self.central.append(
            struct.pack("<IHHHHHHIIIHHHHHII", CENTRAL, 62, 62, flag, method, 0, 0, crc, FULL, FULL, len(stored), 28,
                        0, 0, 0, 0, FULL)
            + stored
            + struct.pack("<HHQQQ", 1, 24, usize, csize, offset if central_offset is None else central_offset))
        if expect:
            self.files.append((cp437_to_latin1(name), data))

    def finish(self, count=None, comment=b"", trailing=b""):
        n = len(self.central) if count is None else count
        cd_start = len(self.out)
        cd = b"".join(self.central)
        self.out += cd
        end64 = len(self.out)
        self.out += struct.pack("<IQHHIIQQQQ", END64, 44, 62, 62, 0, 0, n, n, len(cd), cd_start)
        self.out += struct.pack("<IIQI", LOCATOR, 0, end64, 1)
        self.out += struct.pack("<IHHHHIIH", END, 0, 0, n % 65536, n % 65536, FULL, FULL, len(comment))
        self.out += comment + trailing
        return bytes(self.out)


def cp437_to_latin1(name):
    """The Latin-1 spelling of a stored name (its trailing "/" kept out)."""
    text = name.decode("cp437")
    try:
        return text.encode("latin-1")
    except UnicodeEncodeError:
        return name


def pseudo_text(size, seed):
    rng = random.Random(seed)
    words = [b"voxel", b"brick", b"octree", b"mask", b"volume", b"slice", b"render", b"zip", b"\n"]
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words) + b" "
    return bytes(out[:size])


def random_bytes(size, seed):
    return random.Random(seed).randbytes(size)


def write_engine(outdir, name, archive_bytes, files=()):
    with open(os.path.join(outdir, name + ".zip"), "wb") as f:
        f.write(archive_bytes)
    folder = os.path.join(outdir, name + ".d")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(outdir, name + ".manifest"), "w") as manifest:
        for index, (entry_name, content) in enumerate(files):
            manifest.write("%d %s\n" % (index, entry_name.hex()))
            with open(os.path.join(folder, "%d.bin" % index), "wb") as f:
                f.write(content)


def exact_mib_stream():
    """A raw deflate stream whose first MiB of bytes inflates to exactly one
    MiB and stops between two bytes of a stored block: a compressed run, an
    empty stored block from a sync flush, enough empty stored blocks to make
    the counts meet, then stored blocks that go on past the first MiB."""
    mib = 1 << 20
    zeros = 20000
    while True:
        c = zlib.compressobj(9, zlib.DEFLATED, -15, 9)
        head = c.compress(b"\0" * zeros) + c.flush(zlib.Z_SYNC_FLUSH)
        # Part one holds head, n stored-block headers of 5 bytes and the
        # stored bytes; it must read 1 MiB and inflate to 1 MiB.
        if (zeros - len(head)) % 5 == 0:
            break
        zeros += 1
    headers = (zeros - len(head)) // 5
    in_part = mib - zeros  # stored bytes inside the first MiB
    rest = 300000  # stored bytes after it
    stored = random_bytes(in_part + rest, 77)
    lengths = []
    left = in_part
    while left > 65535:
        lengths.append(65535)
        left -= 65535
    if left > 20000:
        lengths.append(left - 1000)
        left = 1000
    lengths.append(left + 40000)  # the block that straddles the boundary
    empty = headers - len(lengths)
    assert empty >= 0
    stream = bytearray(head)
    stream += b"\x00\x00\x00\xff\xff" * empty
    position = 0
    for length in lengths:
        stream += b"\x00" + struct.pack("<HH", length, length ^ 0xFFFF) + stored[position:position + length]
        position += length
    remaining = len(stored) - position
    while remaining > 0:
        length = min(remaining, 65535)
        final = 1 if length == remaining else 0
        stream += bytes([final]) + struct.pack("<HH", length, length ^ 0xFFFF) + stored[position:position + length]
        position += length
        remaining -= length
    data = b"\0" * zeros + stored
    assert zlib.decompressobj(-15).decompress(bytes(stream)) == data
    check = zlib.decompressobj(-15)
    assert len(check.decompress(bytes(stream[:mib]))) == mib
    return bytes(stream), data


def scrambled_name_ending_in_slash(key):
    # Every name starts its own keystream, so its last stored byte is its
    # last letter XOR a pad byte that depends only on the name's length.
    for length in range(8, 64):
        letter = scramble(b"\0" * length, key)[-1] ^ ord("/")
        if chr(letter).isalnum():
            return (b"slash_" + b"x" * length)[: length - 1] + bytes([letter])
    raise SystemExit("no name found")


def make_engine(outdir):
    os.makedirs(outdir, exist_ok=True)

    # Every method, scrambled and plain, directories, duplicates, odd names.
    a = EngineArchive()
    a.add_dir(b"a/")
    a.add_dir(b"a/b/")
    a.add_dir(b"sdir/", scramble_it=True)
    a.add_file(b"a/b.txt", b"hello from a/b.txt\n", 0)
    a.add_file(b"a/b/deep.bin", pseudo_text(20000, 1), 8)
    a.add_file(b"lz4.bin", pseudo_text(30000, 2), 30)
    a.add_file(b"scr_stored.bin", random_bytes(1001, 3), 0, scramble_it=True)
    a.add_file(b"scr_deflate.bin", pseudo_text(5000, 4), 8, scramble_it=True)
    a.add_file(b"scr_lz4.bin", pseudo_text(7000, 5), 30, scramble_it=True)
    a.add_file(b"sdir/x.txt", b"inside a scrambled folder", 0, scramble_it=True)
    a.add_file(b"empty_lz4.bin", b"", 30)
    a.add_file(b"empty_deflate.bin", b"", 8)
    a.add_file(b"empty_stored.bin", b"", 0)
    a.add_file(b"dup.txt", b"first", 0)
    a.add_file(b"dup.txt", b"second version", 8)
    a.add_file("café.txt".encode("cp437"), b"a name with a Latin-1 letter", 0)
    a.add_file(scrambled_name_ending_in_slash(KEY), b"scrambled name ends in a slash", 8, scramble_it=True)
    write_engine(outdir, "mixed", a.finish(), a.files)

    # Entries of several 1 MiB parts for the streaming extraction.
    b = EngineArchive()
    b.add_file(b"plain.txt", b"a small stored file\n", 0)
    b.add_dir(b"big/")
    b.add_file(b"big/stored.bin", random_bytes(5 * (1 << 19) + 3, 6), 0, scramble_it=True)
    b.add_file(b"big/deflate.bin", random_bytes(2200000, 7) + pseudo_text(100000, 8), 8, scramble_it=True)
    b.add_file(b"big/lz4.bin", pseudo_text(200000, 9), 30)
    b.add_dir(b"big/empty/")
    write_engine(outdir, "big", b.finish(), b.files)

    stream, data = exact_mib_stream()
    e = EngineArchive()
    e.add_file(b"exact.bin", data, 8, payload=stream)
    write_engine(outdir, "exact_mib", e.finish(), e.files)

    # Edge cases of the archive as a whole.
    write_engine(outdir, "empty0", b"")
    write_engine(outdir, "no_entries", EngineArchive().finish())
    one = EngineArchive()
    one.add_file(b"a.txt", b"abc", 0)
    write_engine(outdir, "comment", one.finish(comment=b"a comment"), one.files)
    one = EngineArchive()
    one.add_file(b"a.txt", b"abc", 0)
    write_engine(outdir, "trailing", one.finish(trailing=b"\0"), one.files)
    n = EngineArchive()
    n.add_file(b"x/y.bin", b"no folder entry for me", 0)
    n.add_file(b"top.txt", b"top level", 8)
    write_engine(outdir, "no_dir_entry", n.finish(), n.files)
    m = EngineArchive()
    m.add_file(b"only.txt", b"the only entry", 0)
    write_engine(outdir, "many_records", m.finish(count=1000000), m.files)
    o = EngineArchive()
    o.add_file(b"lost.txt", b"its local header is nowhere", 0, central_offset=1 << 40, expect=False)
    o.add_file(b"found.txt", b"still here", 0)
    write_engine(outdir, "bad_offset", o.finish(), o.files)
    longname = EngineArchive()
    longname.add_file(b"n" * 1020 + b".txt", b"too long a name", 0, expect=False)
    longname.add_file(b"m" * 1019 + b".txt", b"the longest name there is", 0)
    write_engine(outdir, "long_name", longname.finish(), longname.files)

    # Entries that lie about their contents.
    c = EngineArchive()
    text = pseudo_text(6000, 10)
    c.add_file(b"crc_stored.bin", text, 0, crc=zlib.crc32(text) ^ 1)
    c.add_file(b"crc_deflate.bin", text, 8, crc=zlib.crc32(text) ^ 1)
    c.add_file(b"crc_lz4.bin", text, 30, crc=zlib.crc32(text) ^ 1)
    c.add_file(b"trunc_deflate.bin", text, 8, payload=deflate(text)[:200])
    c.add_file(b"huge_deflate.bin", text, 8, usize=0xFFFFFFFFFFFF)
    c.add_file(b"beyond_stored.bin", text, 0, usize=1 << 40, csize=1 << 40)
    c.add_file(b"huge_lz4.bin", text, 30, usize=0x7FFFFFFF0)
    c.add_file(b"short_lz4.bin", text, 30, usize=len(text) + 10)
    c.add_file(b"stored_mismatch.bin", text, 0, usize=len(text) + 1)
    c.add_file(b"long_deflate.bin", text, 8, usize=len(text) - 10)
    c.add_file(b"method9.bin", text, 9)
    c.add_file(b"good.txt", b"the one good entry", 0)
    write_engine(outdir, "corrupt", c.finish(), c.files)

    # Names that would leave the folder they are extracted to.
    t = EngineArchive()
    t.add_dir(b"../")
    t.add_file(b"../escape.txt", b"escaped", 0)
    t.add_dir(b"a/")
    t.add_file(b"a/fine.txt", b"fine", 0)
    t.add_dir(b"a/../")
    t.add_dir(b"a/../../")
    t.add_file(b"a/../../twoup.txt", b"two up", 0)
    t.add_dir(b"//")
    t.add_file(b"/voxmira_zipreader_escape_test.txt", b"absolute", 0)
    t.add_dir(b"C:/")
    t.add_file(b"C:/drive.txt", b"drive", 0)
    t.add_file(b"back\\..\\..\\slash.txt", b"backslashes", 0)
    t.add_file(b"ok.txt", b"ok", 0)
    write_engine(outdir, "traversal", t.finish(), t.files)

    # Small enough to cut and corrupt at every place.
    f = EngineArchive()
    f.add_dir(b"d/")
    f.add_file(b"d/s.txt", pseudo_text(300, 11), 0)
    f.add_file(b"d/z.bin", pseudo_text(2000, 12), 8)
    f.add_file(b"l.bin", pseudo_text(1500, 13), 30)
    f.add_file(b"x.bin", random_bytes(200, 14), 0, scramble_it=True)
    f.add_file(b"y.bin", pseudo_text(800, 15), 8, scramble_it=True)
    write_engine(outdir, "fuzz", f.finish(), f.files)


def make_tree(root, latin1_name):
    """A small folder tree: nested folders, an empty file, an empty folder,
    compressible and random data, and optionally a Latin-1 file name."""
    def put(rel, data):
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)

    put(b"top.txt", b"top level text\n")
    put(b"empty.bin", b"")
    put(b"docs/readme.txt", pseudo_text(3000, 20))
    put(b"docs/nested/deep/data.bin", pseudo_text(200000, 21))
    put(b"docs/nested/random.bin", random_bytes(70000, 22))
    os.makedirs(os.path.join(root, b"emptydir"), exist_ok=True)
    if latin1_name:
        put("café.txt".encode("latin-1"), b"Latin-1 name\n")


class Cp437Info(zipfile.ZipInfo):
    # zipfile writes names as ASCII or else UTF-8; older tools, and the
    # engine, write code page 437, which zipfile reads back as such.
    def _encodeFilenameFlags(self):
        return self.filename.encode("cp437"), self.flag_bits


class Unseekable(io.RawIOBase):
    def __init__(self, f):
        self.f = f

    def writable(self):
        return True

    def write(self, b):
        return self.f.write(b)


def make_pyzip(outdir, method, stream, folders=True):
    tree = os.path.join(outdir.encode(), b"tree")
    make_tree(tree, latin1_name=True)
    compression = zipfile.ZIP_STORED if method == "stored" else zipfile.ZIP_DEFLATED
    with open(os.path.join(outdir, "archive.zip"), "wb") as raw:
        target = Unseekable(raw) if stream else raw
        with zipfile.ZipFile(target, "w", compression=compression, compresslevel=9) as z:
            for folder, dirs, files in os.walk(tree):
                dirs.sort()
                rel = os.path.relpath(folder, tree)
                prefix = b"" if rel == b"." else rel + b"/"
                if prefix and folders:
                    info = Cp437Info(prefix.decode("latin-1"), (2024, 1, 2, 3, 4, 6))
                    info.external_attr = (0o40755 << 16) | 0x10
                    z.writestr(info, b"")
                for name in sorted(files):
                    with open(os.path.join(folder, name), "rb") as f:
                        data = f.read()
                    info = Cp437Info((prefix + name).decode("latin-1"), (2024, 1, 2, 3, 4, 6))
                    info.compress_type = compression
                    z.writestr(info, data, compress_type=compression, compresslevel=9)


# (name, content); the names that stay inside end in "inside.txt".
ESCAPES = [
    ("../escape.txt", b"one up"),
    ("a/../../twoup.txt", b"two up"),
    ("deep/../../../three.txt", b"three up"),
    ("/voxmira_zipreader_nodirs_escape.txt", b"absolute"),
    ("C:/drive.txt", b"drive"),
    ("C:\\win.txt", b"drive with a backslash"),
    ("sub\\..\\..\\back.txt", b"backslashes"),
    ("..\\up\\file.txt", b"backslashes, one up"),
    ("nest/ed/inside.txt", b"nested"),
    ("win\\nest\\inside.txt", b"nested with backslashes"),
    ("top_inside.txt", b"top"),
]


def make_escapes(path):
    with zipfile.ZipFile(path, "w") as z:
        for name, data in ESCAPES:
            z.writestr(zipfile.ZipInfo(name, (2024, 1, 2, 3, 4, 6)), data)


def make_infozip(outdir, mode):
    tree = os.path.join(outdir, "tree")
    make_tree(tree.encode(), latin1_name=False)
    options = {"r": ["-r", "-9"], "0": ["-r", "-0"], "D": ["-r", "-D", "-9"]}[mode]
    archive = os.path.abspath(os.path.join(outdir, "archive.zip"))
    # zip adds its own extra fields (UT, ux) to every header.
    subprocess.run(["zip", "-q"] + options + [archive, "."], cwd=tree, check=True)


def make_big(path, mib):
    digest = hashlib.sha256()
    block = bytes((i * 7) % 251 for i in range(65536))
    with zipfile.ZipFile(path, "w", compression=zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        with z.open("big.bin", "w") as f:
            for i in range(mib * 16):
                chunk = block[:60000] + i.to_bytes(8, "little") + block[60008:]
                f.write(chunk)
                digest.update(chunk)
    print(digest.hexdigest())


def main():
    mode = sys.argv[1]
    if mode == "engine":
        make_engine(sys.argv[2])
    elif mode == "pyzip":
        option = sys.argv[4] if len(sys.argv) > 4 else ""
        make_pyzip(sys.argv[2], sys.argv[3], option == "stream", folders=option != "nodirs")
    elif mode == "pyzip-escapes":
        make_escapes(sys.argv[2])
    elif mode == "infozip":
        make_infozip(sys.argv[2], sys.argv[3])
    elif mode == "big-deflate":
        make_big(sys.argv[2], int(sys.argv[3]))
    else:
        raise SystemExit("unknown mode " + mode)


if __name__ == "__main__":
    main()
