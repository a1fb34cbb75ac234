#!/usr/bin/python3
"""Damaged copies of a converted project for the fuzz test of `voxmira info`
and `voxmira render`.

  fuzz_projects.py make PROJECT OUTDIR CLASS COUNT SEED
      PROJECT is a project folder N holding N.vxg, N.vxm and N.bak. Writes
      COUNT copies OUTDIR/NNNN/N, each damaged by CLASS:
        header    a field of the volume file's main header (sizes, frames,
                  levels, the sample fields, magic, version) set to another
                  or an extreme value
        table     an entry, the head or the tail of the block table
        records   a field of a block record, its body's size words, a byte
                  of its LZ4 data or its end marker
        cuts      the volume file cut at evenly spaced lengths
        fields    one record of the .vxm's database (a project-wide one
                  the project holds, or one such a project may hold, put
                  in first) cut, emptied, replaced by random bytes or with
                  one byte changed
        metadata  the .vxm or .bak changed, cut, emptied or removed, or a
                  damaged database folder left by a session that did not
                  close (OUTDIR/NNNN/leftover, to be put where the engine
                  keeps its open databases)
      OUTDIR/manifest.tsv: name  damaged-file  undetectable  description
      where undetectable is 1 when the damage is a changed byte inside a
      block's LZ4 data that still decodes to the stated size: blocks carry no
      check value, so other voxels are all the project can show there. The
      same holds for a record's value changed in place or replaced by bytes
      that may still decode, and for the creation time, which reads as
      unknown when it does not decode.
"""
import io
import os
import random
import shutil
import struct
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "projectfileio", "scripts"))
import volume_oracle  # noqa: E402

import lz4.block  # noqa: E402

MAIN_FIELDS = ["block x", "block y", "block z", "frames", "levels", "sample field 5", "sample field 6"]


def put(data, offset, fmt, value):
    data = bytearray(data)
    struct.pack_into(fmt, data, offset, value)
    return bytes(data)


def other_int(original, rng):
    return rng.choice([0, 1, -1, 2, 3, 4, 8, 0x7FFFFFFF, -0x80000000, original * 2, original + 1, original - 1,
                       1 << 20])


def damage_header(data, rng):
    choice = rng.randrange(10)
    if choice == 0:
        value = rng.randrange(1 << 32)
        return put(data, 0, "<I", value), "magic set to 0x%08x" % value
    if choice == 1:
        value = rng.choice([0, 1, 3, 0x10002, 0x70002, 0xFFFFFFFF, 0x00020002])
        return put(data, 4, "<I", value), "version set to 0x%08x" % value
    index = rng.randrange(7)
    (original,) = struct.unpack_from("<i", data, 8 + 4 * index)
    value = other_int(original, rng)
    if value == original:
        value = original + 1
    return put(data, 8 + 4 * index, "<i", value), "main header %s set to %d (was %d)" % (MAIN_FIELDS[index], value,
                                                                                         original)


def damage_table(data, rng):
    parsed = volume_oracle.parse(data, packed=False)
    table = parsed["table_offset"]
    n = parsed["n"]
    choice = rng.randrange(6)
    if choice == 0:
        index = rng.randrange(3)
        value = other_int(struct.unpack_from("<i", data, table + 4 * index)[0], rng)
        return put(data, table + 4 * index, "<i", value), "table head word %d set to %d" % (index, value)
    if choice == 1:
        value = rng.choice([0, 8, len(data), len(data) - 12, table + 1, 1 << 40, (1 << 64) - 1])
        return put(data, len(data) - 12, "<Q", value), "table offset in the tail set to %d" % value
    if choice == 2:
        return data[:-4] + b"INDY", "tail word changed"
    entry = rng.randrange(n)
    at = table + 12 + 8 * entry
    records = sorted(parsed["records"])
    value = rng.choice([0, 1, 2, 36, len(data), table, (1 << 64) - 1, rng.choice(records) + 4, rng.choice(records)])
    return put(data, at, "<Q", value), "table entry %d set to %d" % (entry, value)


def still_decodes(data, at, c, u):
    """Whether the LZ4 data of the record at `at` decodes to its stated size."""
    try:
        return len(lz4.block.decompress(bytes(data[at + 28:at + 28 + c]), uncompressed_size=u)) == u
    except lz4.block.LZ4BlockError:
        return False


def damage_records(data, rng):
    parsed = volume_oracle.parse(data, packed=False)
    records = sorted(parsed["records"])
    at = rng.choice(records)
    (_, path, _, body) = parsed["records"][at]
    c, u = struct.unpack_from("<ii", body, 0)
    choice = rng.randrange(8)
    if choice < 3 and c > 0:
        # A byte of the LZ4 data: found when the block no longer decodes to
        # its stated size, else invisible by design.
        k = rng.randrange(c)
        value = rng.randrange(1, 256)
        damaged = bytearray(data)
        damaged[at + 28 + k] ^= value
        return bytes(damaged), "LZ4 byte %d of block %d xor 0x%02x" % (k, path, value), still_decodes(damaged, at, c, u)
    if choice == 3:
        fields = [("<I", 0, "start marker"), ("<i", 4, "body size"), ("<i", 8, "frame"), ("<i", 12, "path"),
                  ("<i", 16, "kind")]
        fmt, offset, name = rng.choice(fields)
        value = other_int(struct.unpack_from(fmt.replace("I", "i"), data, at + offset)[0], rng)
        return put(data, at + offset, "<i", value), "record of block %d: %s set to %d" % (path, name, value), False
    if choice == 4:
        word = rng.choice([(0, "compressed size"), (4, "raster size")])
        value = other_int(c if word[0] == 0 else u, rng)
        return put(data, at + 20 + word[0], "<i", value), "record of block %d: %s set to %d" % (
            path, word[1], value), False
    if choice == 5:
        return put(data, at + 20 + len(body), "<I", 0), "record of block %d: end marker cleared" % path, False
    k = rng.randrange(at, at + 28 + max(c, 0))
    value = rng.randrange(1, 256)
    damaged = bytearray(data)
    damaged[k] ^= value
    return bytes(damaged), "byte %d (record of block %d at %d) xor 0x%02x" % (k, path, at, value), (
        k >= at + 28 and still_decodes(damaged, at, c, u))


def cut_archive(data, rng):
    choice = rng.randrange(4)
    if choice == 0:
        keep = rng.randrange(len(data))
        return data[:keep], "cut to %d of %d bytes" % (keep, len(data))
    if choice == 1:
        return b"", "emptied"
    damaged = bytearray(data)
    k = rng.randrange(len(data))
    value = rng.randrange(1, 256)
    damaged[k] ^= value
    return bytes(damaged), "byte %d xor 0x%02x" % (k, value)


def damaged_database(archive, target, rng):
    """The archive's database unpacked into `target` with one of its files
    changed or removed."""
    with zipfile.ZipFile(archive) as z:
        z.extractall(target)
    names = sorted(n for n in os.listdir(target) if n not in ("LOCK", "LOG", "LOG.old"))
    name = rng.choice(names)
    path = os.path.join(target, name)
    with open(path, "rb") as f:
        data = f.read()
    choice = rng.randrange(3)
    if choice == 0 or not data:
        os.remove(path)
        return "%s removed" % name
    bad, what = cut_archive(data, rng) if choice == 1 else (None, None)
    if bad is None:
        damaged = bytearray(data)
        k = rng.randrange(len(data))
        value = rng.randrange(1, 256)
        damaged[k] ^= value
        bad, what = bytes(damaged), "byte %d xor 0x%02x" % (k, value)
    with open(path, "wb") as f:
        f.write(bad)
    return "%s %s" % (name, what)


def string_value(text):
    data = text.encode()
    return struct.pack("<i", len(data)) + data


# Records a converted project may hold besides those a conversion writes,
# each with a value of its stored form.
EXTRA_RECORDS = {
    "blockHash": string_value("q83vEjRWeJq83vEjRWeJq83vEjRWeJq83vEjRWeJq80="),
    "citation": string_value("A cited paper, 2026"),
    "liveDirectory": string_value("/nonexistent/live"),
    "DCMBiasAndScale": struct.pack("<4f", 0.0, 1.0, 0.0, 0.0),
    "DCMWindow": struct.pack("<3f", 128.0, 256.0, 1.0),
    "NIfTIAffineTransform": struct.pack("<16f", *[1.0 if i % 5 == 0 else 0.0 for i in range(16)]),
    "estimatedGrayLevelCh1": struct.pack("<Q", 123456),
    "estimatedGrayLevelCh2": struct.pack("<Q", 0),
    "estimatedGrayLevelCh3": struct.pack("<Q", 0),
    "estimatedGrayLevelCh4": struct.pack("<Q", 0),
    "estimatedHistogram": struct.pack("<I", 256) + b"\0" * (256 * 16),
}


def damage_field(archive, rng):
    """One record of the archive's database damaged; the archive written
    again, stored. Returns what was done and whether the damage may still
    decode."""
    import tempfile

    import plyvel

    with tempfile.TemporaryDirectory() as folder:
        with zipfile.ZipFile(archive) as z:
            z.extractall(folder)
        db = plyvel.DB(folder, create_if_missing=False)
        present = sorted(k.decode() for k, _ in db)
        key = rng.choice(sorted(set(present) | set(EXTRA_RECORDS)))
        value = db.get(key.encode())
        if value is None:
            value = EXTRA_RECORDS[key]
        choice = rng.randrange(4)
        if choice == 0 and value:
            keep = rng.randrange(len(value))
            bad, what, may_decode = value[:keep], "cut to %d of %d bytes" % (keep, len(value)), False
        elif choice == 1:
            bad, what, may_decode = b"", "emptied", False
        elif choice == 2:
            length = rng.randrange(65)
            bad = bytes(rng.randrange(256) for _ in range(length))
            what, may_decode = "replaced by %d random bytes" % length, True
        else:
            damaged = bytearray(value or b"\0")
            k = rng.randrange(len(damaged))
            x = rng.randrange(1, 256)
            damaged[k] ^= x
            bad, what, may_decode = bytes(damaged), "byte %d xor 0x%02x" % (k, x), True
        db.put(key.encode(), bad)
        db.close()
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_STORED) as z:
            for name in sorted(os.listdir(folder)):
                z.write(os.path.join(folder, name), name)
    return "record %s %s" % (key, what), may_decode or key == "creationTimestamp"


def make(project, out, kind, count, seed):
    rng = random.Random(seed)
    name = os.path.basename(os.path.normpath(project))
    vxg_name, vxm_name, bak_name = name + ".vxg", name + ".vxm", name + ".bak"
    with open(os.path.join(project, vxg_name), "rb") as f:
        volume = f.read()
    lines = []
    for index in range(count):
        label = "%04d" % index
        folder = os.path.join(out, label, name)
        shutil.copytree(project, folder)
        damaged, undetectable = vxg_name, False
        if kind == "header":
            bad, what = damage_header(volume, rng)
        elif kind == "table":
            bad, what = damage_table(volume, rng)
        elif kind == "records":
            bad, what, undetectable = damage_records(volume, rng)
        elif kind == "cuts":
            keep = len(volume) * (index + 1) // (count + 1)
            bad, what = volume[:keep], "cut to %d of %d bytes" % (keep, len(volume))
        elif kind == "fields":
            bad = None
            damaged = vxm_name
            what, undetectable = damage_field(os.path.join(folder, vxm_name), rng)
        elif kind == "metadata":
            bad = None
            choice = index % 5
            if choice == 0:
                damaged = vxm_name
                with open(os.path.join(folder, vxm_name), "rb") as f:
                    data, what = cut_archive(f.read(), rng)
                with open(os.path.join(folder, vxm_name), "wb") as f:
                    f.write(data)
            elif choice == 1:
                damaged = rng.choice([vxm_name, bak_name])
                os.remove(os.path.join(folder, damaged))
                what = "removed"
            elif choice == 2:
                damaged = bak_name
                with open(os.path.join(folder, bak_name), "rb") as f:
                    data, what = cut_archive(f.read(), rng)
                with open(os.path.join(folder, bak_name), "wb") as f:
                    f.write(data)
            elif choice == 3:
                # Both damaged: nothing holds the metadata whole.
                damaged = vxm_name
                for victim in (vxm_name, bak_name):
                    with open(os.path.join(folder, victim), "rb") as f:
                        data, _ = cut_archive(f.read(), rng)
                    with open(os.path.join(folder, victim), "wb") as f:
                        f.write(data)
                what = "both archive and backup damaged"
            else:
                damaged = "_meta"
                what = "leftover database: " + damaged_database(os.path.join(project, vxm_name),
                                                                os.path.join(out, label, "leftover"), rng)
        else:
            raise SystemExit("unknown class " + kind)
        if bad is not None:
            with open(os.path.join(folder, vxg_name), "wb") as f:
                f.write(bad)
        lines.append("\t".join([label, damaged, "1" if undetectable else "0", "%s %s" % (damaged, what)]))
    with open(os.path.join(out, "manifest.tsv"), "w") as f:
        f.write("\n".join(lines) + "\n")
    print("ok %d variants" % count)


def main():
    if sys.argv[1] == "make":
        make(sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]), int(sys.argv[6]))
    else:
        raise SystemExit("unknown mode " + sys.argv[1])


if __name__ == "__main__":
    main()
