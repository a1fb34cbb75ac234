#!/usr/bin/python3
"""Independent reader of the engine's ZIP container, written from its
record tables: walks the end record, the ZIP64 locator and end record, every
central record with its ZIP64 block and every local header with its ZIP64
block, checks each field's value, decodes every entry (stored, raw deflate
with zlib, LZ4 block with python3-lz4), checks its CRC-32 and compares the
entries with what the test expected.

  zip_oracle.py MANIFEST.json

The manifest (written by the test):
  archive    path of the archive
  state      [S0, S1] (decimal strings): the scramble state of the archive
             key, needed when an entry is scrambled; the keystream itself is
             ../../misc/scripts/scrambler_ref.py's
  size, cd_offset, cd_size   optional expected figures
  dead       [[start, end], ...]: byte ranges outside every entry, in order
             (default none: entries follow each other from 0 to the
             central directory)
  entries    in archive order: name (hex of the unscrambled stored bytes),
             dir, method, scrambled, and for files either data (hex) or file
             (a path holding the expected content)
Prints "OK entries=N size=S cd_offset=O cd_size=C" and exits 0, or prints
each fault and exits 1.
"""
import json
import os
import struct
import sys
import zlib

import lz4.block

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "misc", "scripts"))
import scrambler_ref  # noqa: E402

SIG_LOCAL = 0x04034B50
SIG_CENTRAL = 0x02014B50
SIG_END = 0x06054B50
SIG_END64 = 0x06064B50
SIG_LOCATOR = 0x07064B50
# Needed to extract: 2.0 for a record whose sizes stand in it (a folder's
# local header), 4.5 for one that points to a ZIP64 block (every other
# record); made by: MS-DOS attributes (upper byte 0), features up to 4.5.
VERSION_PLAIN = 20
VERSION_ZIP64 = 45
VERSION_MADE_BY = 45
ALL_ONES = 0xFFFFFFFF

LOCAL = struct.Struct("<IHHHHHIIIHH")               # 30 bytes
LOCAL_ZIP64 = struct.Struct("<HHQQ")                # 20
CENTRAL = struct.Struct("<IHHHHHHIIIHHHHHII")       # 46
CENTRAL_ZIP64 = struct.Struct("<HHQQQ")             # 28
END64 = struct.Struct("<IQHHIIQQQQ")                # 56
LOCATOR = struct.Struct("<IIQI")                    # 20
END = struct.Struct("<IHHHHIIH")                    # 22


class Faults(Exception):
    pass


class Checker:
    def __init__(self):
        self.faults = []

    def eq(self, what, got, want):
        if got != want:
            self.fault(f"{what}: {got!r}, expected {want!r}")

    def fault(self, text):
        self.faults.append(text)
        if len(self.faults) >= 30:
            raise Faults()


def decode(check, label, method, data, usize):
    if method == 0:
        check.eq(f"{label} stored sizes", len(data), usize)
        return data
    if method == 8:
        inflater = zlib.decompressobj(-15)
        try:
            out = inflater.decompress(data) + inflater.flush()
        except zlib.error as error:
            check.fault(f"{label}: inflate failed: {error}")
            return None
        if not inflater.eof:
            check.fault(f"{label}: deflate stream does not end")
        if inflater.unused_data:
            check.fault(f"{label}: {len(inflater.unused_data)} bytes after the deflate stream")
        check.eq(f"{label} inflated size", len(out), usize)
        return out
    if method == 30:
        if usize == 0:
            check.eq(f"{label} LZ4 compressed size of an empty entry", len(data), 0)
            return b""
        try:
            out = lz4.block.decompress(data, uncompressed_size=usize)
        except Exception as error:  # python3-lz4 raises LZ4BlockError
            check.fault(f"{label}: LZ4 block does not decode: {error}")
            return None
        check.eq(f"{label} LZ4 decoded size", len(out), usize)
        return out
    check.fault(f"{label}: unknown method {method}")
    return None


def read_archive(buf, state, check):
    """Returns (entries, figures, spans); each entry a dict."""
    size = len(buf)
    if size < END64.size + LOCATOR.size + END.size:
        check.fault(f"archive of {size} bytes cannot hold the end records")
        raise Faults()

    (sig, disk, disk_cd, count_disk16, count16, cd_size32, cd_offset32, comment) = END.unpack_from(buf, size - 22)
    check.eq("end record signature", sig, SIG_END)
    check.eq("end record disk number", disk, 0)
    check.eq("end record disk of the central directory", disk_cd, 0)
    check.eq("end record SizeOfCD", cd_size32, ALL_ONES)
    check.eq("end record OffsetOfStartCD", cd_offset32, ALL_ONES)
    check.eq("end record comment length", comment, 0)

    (sig, disk, end64_offset, disks) = LOCATOR.unpack_from(buf, size - 42)
    check.eq("locator signature", sig, SIG_LOCATOR)
    check.eq("locator disk number", disk, 0)
    check.eq("locator total disks", disks, 1)
    check.eq("locator OffsetOfEndCD (record right before it)", end64_offset, size - 98)

    (sig, eocd_size, made_by, to_extract, disk, disk_cd, count_disk, count, cd_size,
     cd_offset) = END64.unpack_from(buf, end64_offset)
    check.eq("ZIP64 end signature", sig, SIG_END64)
    check.eq("ZIP64 end SizeOfEOCD", eocd_size, 44)
    check.eq("ZIP64 end VersionMadeBy", made_by, VERSION_MADE_BY)
    check.eq("ZIP64 end VersionToExtract", to_extract, VERSION_ZIP64)
    check.eq("ZIP64 end disk number", disk, 0)
    check.eq("ZIP64 end disk of the central directory", disk_cd, 0)
    check.eq("ZIP64 end records on this disk", count_disk, count)
    check.eq("end record records on this disk", count_disk16, count % 65536)
    check.eq("end record total records", count16, count % 65536)
    check.eq("central directory end (OffsetOfStartCD + SizeOfCD)", cd_offset + cd_size, end64_offset)
    if cd_offset + cd_size > end64_offset or count * (CENTRAL.size + 1 + CENTRAL_ZIP64.size) > cd_size:
        raise Faults()

    entries = []
    spans = []
    pos = cd_offset
    for index in range(count):
        label = f"entry {index}"
        if pos + CENTRAL.size > end64_offset:
            check.fault(f"{label}: central record runs past the central directory")
            raise Faults()
        (sig, made_by, to_extract, flags, method, time, date, crc, csize32, usize32, name_length, extra_length,
         comment_length, disk, internal, external, offset32) = CENTRAL.unpack_from(buf, pos)
        check.eq(f"{label} central signature", sig, SIG_CENTRAL)
        name = bytes(buf[pos + CENTRAL.size:pos + CENTRAL.size + name_length])
        (header_id, block_size, usize, csize, offset) = CENTRAL_ZIP64.unpack_from(buf, pos + CENTRAL.size + name_length)
        pos += CENTRAL.size + name_length + CENTRAL_ZIP64.size

        scrambled = bool(flags & 1)
        plain = scrambler_ref.scramble(name, *state) if scrambled else name
        is_dir = plain.endswith(b"/")
        label = f"entry {index} {plain[:48]!r}"
        check.eq(f"{label} central VersionMadeBy", made_by, VERSION_MADE_BY)
        check.eq(f"{label} central VersionToExtract", to_extract, VERSION_ZIP64)
        check.eq(f"{label} central flags", flags & ~1, 0)
        check.eq(f"{label} central time", time, 0)
        check.eq(f"{label} central date", date, 0)
        # Marked for folders too: readers take from the ZIP64 block only the
        # fields whose 32-bit value is marked, in order.
        check.eq(f"{label} central 32-bit CompressedSize", csize32, ALL_ONES)
        check.eq(f"{label} central 32-bit UncompressedSize", usize32, ALL_ONES)
        if not 1 <= name_length <= 1023:
            check.fault(f"{label}: name length {name_length}")
        check.eq(f"{label} central ExtraFieldLength", extra_length, 28)
        check.eq(f"{label} central comment length", comment_length, 0)
        check.eq(f"{label} central disk", disk, 0)
        check.eq(f"{label} internal attributes", internal, 0)
        check.eq(f"{label} external attributes", external, 0)
        check.eq(f"{label} central 32-bit Offset", offset32, ALL_ONES)
        check.eq(f"{label} central ZIP64 HeaderID", header_id, 1)
        check.eq(f"{label} central ZIP64 SizeOfExtraField", block_size, 24)
        if is_dir:
            check.eq(f"{label} directory method", method, 0)
            check.eq(f"{label} directory CRC", crc, 0)
            check.eq(f"{label} directory ZIP64 sizes", (usize, csize), (0, 0))

        if offset + LOCAL.size > cd_offset:
            check.fault(f"{label}: local header offset {offset} is not before the central directory")
            continue
        (lsig, lversion, lflags, lmethod, ltime, ldate, lcrc, lcsize32, lusize32, lname_length,
         lextra_length) = LOCAL.unpack_from(buf, offset)
        check.eq(f"{label} local signature", lsig, SIG_LOCAL)
        check.eq(f"{label} local VersionToExtract", lversion, VERSION_PLAIN if is_dir else VERSION_ZIP64)
        check.eq(f"{label} local flags (as central)", lflags, flags)
        check.eq(f"{label} local method (as central)", lmethod, method)
        check.eq(f"{label} local time", ltime, 0)
        check.eq(f"{label} local date", ldate, 0)
        check.eq(f"{label} local CRC (as central)", lcrc, crc)
        check.eq(f"{label} local 32-bit CompressedSize", lcsize32, 0 if is_dir else ALL_ONES)
        check.eq(f"{label} local 32-bit UncompressedSize", lusize32, 0 if is_dir else ALL_ONES)
        check.eq(f"{label} local name length", lname_length, name_length)
        check.eq(f"{label} local ExtraFieldLength", lextra_length, 0 if is_dir else 20)
        check.eq(f"{label} local name (as central)", bytes(buf[offset + 30:offset + 30 + lname_length]), name)
        data_start = offset + 30 + lname_length
        if not is_dir:
            (lheader_id, lblock_size, lusize, lcsize) = LOCAL_ZIP64.unpack_from(buf, data_start)
            check.eq(f"{label} local ZIP64 HeaderID", lheader_id, 1)
            check.eq(f"{label} local ZIP64 SizeOfExtraField", lblock_size, 16)
            check.eq(f"{label} local ZIP64 sizes (as central)", (lusize, lcsize), (usize, csize))
            data_start += LOCAL_ZIP64.size
        data_end = data_start + csize
        spans.append((offset, data_end))
        if data_end > cd_offset:
            check.fault(f"{label}: data runs into the central directory")
            continue

        data = bytes(buf[data_start:data_end])
        stored = data
        if scrambled:
            data = scrambler_ref.scramble(data, *state)
        content = b"" if is_dir else decode(check, label, method, data, usize)
        if content is not None and not is_dir:
            check.eq(f"{label} CRC-32", zlib.crc32(content), crc)
        entries.append({"name": plain, "dir": is_dir, "method": method, "scrambled": scrambled,
                        "content": content, "stored": stored})
    check.eq("end of the central records (ZIP64 end record position)", pos, end64_offset)

    figures = {"size": size, "cd_offset": cd_offset, "cd_size": cd_size, "count": count}
    return entries, figures, spans


def gaps_between(spans, cd_offset, check):
    gaps = []
    cursor = 0
    for start, end in spans:
        if start < cursor:
            check.fault(f"entry at {start} overlaps the bytes before {cursor}")
        elif start > cursor:
            gaps.append([cursor, start])
        cursor = max(cursor, end)
    if cd_offset > cursor:
        gaps.append([cursor, cd_offset])
    return gaps


def expected_content(item):
    if "file" in item:
        with open(item["file"], "rb") as f:
            return f.read()
    return bytes.fromhex(item.get("data", ""))


def main():
    with open(sys.argv[1]) as f:
        manifest = json.load(f)
    with open(manifest["archive"], "rb") as f:
        buf = f.read()
    state = tuple(int(v) for v in manifest.get("state", ["0", "0"]))
    check = Checker()
    figures = {}
    try:
        entries, figures, spans = read_archive(buf, state, check)
        for key in ("size", "cd_offset", "cd_size"):
            if key in manifest:
                check.eq(key, figures[key], manifest[key])
        check.eq("dead space", gaps_between(spans, figures["cd_offset"], check), manifest.get("dead", []))

        wanted = manifest["entries"]
        check.eq("number of entries", len(entries), len(wanted))
        for index, (got, want) in enumerate(zip(entries, wanted)):
            label = f"entry {index} {got['name'][:48]!r}"
            check.eq(f"{label} name", got["name"].hex(), want["name"])
            check.eq(f"{label} is a directory", got["dir"], want.get("dir", False))
            check.eq(f"{label} method", got["method"], want.get("method", 0))
            check.eq(f"{label} scrambled", got["scrambled"], want.get("scrambled", False))
            if not want.get("dir", False) and got["content"] is not None:
                content = expected_content(want)
                if got["content"] != content:
                    check.fault(f"{label} content: {len(got['content'])} bytes differ from the "
                                f"{len(content)} expected")
            if "stored_file" in want:
                with open(want["stored_file"], "wb") as f:
                    f.write(got["stored"])
    except Faults:
        pass
    if check.faults:
        for fault in check.faults:
            print("FAULT", fault)
        return 1
    print("OK entries={count} size={size} cd_offset={cd_offset} cd_size={cd_size}".format(**figures))
    return 0


if __name__ == "__main__":
    sys.exit(main())
