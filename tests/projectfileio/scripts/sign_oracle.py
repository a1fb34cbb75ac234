#!/usr/bin/python3
"""Independent reader of signed and encrypted volume files and of scrambled
metadata archives, written from the container's byte tables: the scrambler
is a port of the xorshift128+ keystream (23, 17, 26) seeded by XXH64 of the
32-byte project key and of an int32 value (python3-xxhash).

  sign_oracle.py unsign SIGNED KEYHEX KEYSEED VALUESEED OUT [ARCHIVE_OUT]
      strips the tail (checking the full-hash area against hashlib's
      SHA-256), descrambles the table and every body the table names, once
      per record, clears the signing flags and writes the plain file to OUT;
      the embedded archive, if any, to ARCHIVE_OUT. Prints one JSON line.
  sign_oracle.py dump ARCHIVE KEYHEX|- KEYSEED VALUESEED
      descrambles every entry of a metadata archive (value 0) into a new
      folder, opens it with plyvel and prints "key value" hex lines, sorted.
  sign_oracle.py share-frames FILE
      points every entry of frame 1 at the record of frame 0 with the same
      path (a dummy time point) in an unsigned file's table.
  sign_oracle.py poke FILE OFFSET
      flips the byte at OFFSET (negative: from the end).
"""
import hashlib
import json
import os
import struct
import sys
import tempfile
import zipfile

import xxhash

M = (1 << 64) - 1
INDX = b"INDX"
SIGNED, EMBEDDED, FULL_HASH, SELF_SIGNED, CUSTOM_KEY = 0x10000, 0x20000, 0x40000, 0x80000, 0x100000


def fail(message):
    sys.stderr.write("sign_oracle: %s\n" % message)
    sys.exit(1)


def keystream_xor(data, key, value, key_seed, value_seed):
    s0 = xxhash.xxh64(key, seed=key_seed).intdigest()
    s1 = xxhash.xxh64(struct.pack("<i", value), seed=value_seed).intdigest()
    out = bytearray(data)
    for i in range(0, len(out), 8):
        x, y = s0, s1
        s0 = y
        x ^= (x << 23) & M
        s1 = (x ^ y ^ (x >> 17) ^ (y >> 26)) & M
        word = (s1 + y) & M
        for j in range(min(8, len(out) - i)):
            out[i + j] ^= (word >> (8 * j)) & 0xFF
    return bytes(out)


def unsign(path, key_hex, key_seed, value_seed, out, archive_out=None):
    data = open(path, "rb").read()
    key = bytes.fromhex(key_hex)
    magic, version = struct.unpack_from("<II", data, 0)
    end = len(data)
    report = {"version": version, "full_hash": "none", "archive_size": None}
    if version & FULL_HASH:
        end -= 256
        area = data[end:]
        digest = hashlib.sha256(data[:end]).hexdigest().encode()
        if area[:64] != digest or area[64:] != bytes(192):
            fail("the full-hash area is not the SHA-256 of the bytes before it")
        report["full_hash"] = area[:64].decode()
    if version & EMBEDDED:
        (size,) = struct.unpack_from("<Q", data, end - 8)
        end -= 8 + size
        report["archive_size"] = size
        if archive_out:
            open(archive_out, "wb").write(data[end:end + size])
    if version & (SIGNED | SELF_SIGNED):
        end -= 160
        report["key_block"] = data[end:end + 160].hex()
    body = bytearray(data[:end])
    if body[-4:] != INDX:
        fail("the table does not end where the tail begins")
    (table_offset,) = struct.unpack_from("<Q", body, end - 12)
    table = keystream_xor(body[table_offset:end - 12], key, 0, key_seed, value_seed)
    body[table_offset:end - 12] = table
    size, bpf, n = struct.unpack_from("<iii", body, table_offset)
    if n != size or table_offset + 24 + 8 * n != end:
        fail("the descrambled table does not fit: size %d n %d" % (size, n))
    offsets = struct.unpack_from("<%dQ" % n, body, table_offset + 12)
    frames = struct.unpack_from("<i", body, 8 + 12)[0]
    paths = {}
    for entry in range(frames * bpf):
        offset = offsets[entry]
        paths.setdefault(offset, entry % bpf)
    for offset, p in sorted(paths.items()):
        (rsize,) = struct.unpack_from("<i", body, offset + 4)
        start = offset + 20
        body[start:start + rsize] = keystream_xor(body[start:start + rsize], key, p, key_seed, value_seed)
    struct.pack_into("<I", body, 4, version & ~(SIGNED | EMBEDDED | FULL_HASH | SELF_SIGNED | CUSTOM_KEY))
    open(out, "wb").write(bytes(body))
    report["records"] = len(paths)
    print(json.dumps(report))


def dump(archive, key_hex, key_seed, value_seed):
    import plyvel
    folder = tempfile.mkdtemp()
    try:
        with zipfile.ZipFile(archive) as z:
            for name in z.namelist():
                content = z.read(name)
                if key_hex != "-":
                    content = keystream_xor(content, bytes.fromhex(key_hex), 0, key_seed, value_seed)
                open(os.path.join(folder, name), "wb").write(content)
        db = plyvel.DB(folder, create_if_missing=False)
        for k, v in db:
            print(k.hex(), v.hex())
        db.close()
    finally:
        for name in os.listdir(folder):
            os.remove(os.path.join(folder, name))
        os.rmdir(folder)


def share_frames(path):
    data = bytearray(open(path, "rb").read())
    (table_offset,) = struct.unpack_from("<Q", data, len(data) - 12)
    size, bpf, n = struct.unpack_from("<iii", data, table_offset)
    for p in range(bpf):
        (offset,) = struct.unpack_from("<Q", data, table_offset + 12 + 8 * p)
        struct.pack_into("<Q", data, table_offset + 12 + 8 * (bpf + p), offset)
    open(path, "wb").write(bytes(data))
    print("shared")


def poke(path, offset):
    data = bytearray(open(path, "rb").read())
    data[offset] ^= 0x5A
    open(path, "wb").write(bytes(data))
    print("poked")


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "unsign":
        unsign(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]), sys.argv[6],
               sys.argv[7] if len(sys.argv) > 7 else None)
    elif command == "dump":
        dump(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]))
    elif command == "share-frames":
        share_frames(sys.argv[2])
    elif command == "poke":
        poke(sys.argv[2], int(sys.argv[3]))
    else:
        fail("unknown command " + command)
