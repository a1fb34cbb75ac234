#!/usr/bin/python3
"""Reads and writes the login's session file with Python's struct, from the
layout alone: an int32 version, 17 texts (each an int32 byte count and its
UTF-8 bytes), then one byte 0 or 1; little-endian throughout.

    session_file.py read FILE          prints the 19 fields as a JSON object
    session_file.py write JSON FILE    writes FILE from such an object

A file that is not exactly one record is refused (exit code 2).
"""
import json
import struct
import sys

TEXTS = [
    "email", "userToken", "userTokenExpiration",
    "ec2.awsTokenID", "ec2.awsTokenSecret", "ec2.awsTokenExpiration", "ec2.awsSessionToken", "ec2.awsRoleID",
    "s3.awsTokenID", "s3.awsTokenSecret", "s3.awsTokenExpiration", "s3.awsSessionToken", "s3.awsRoleID",
    "firstName", "lastName", "role", "adminID",
]


def read(data):
    fields = {}
    (fields["version"],) = struct.unpack_from("<i", data, 0)
    at = 4
    for name in TEXTS:
        (length,) = struct.unpack_from("<i", data, at)
        at += 4
        if length < 0 or at + length > len(data):
            raise ValueError("text %s runs past the end" % name)
        fields[name] = data[at:at + length].decode("utf-8")
        at += length
    if at + 1 != len(data) or data[at] not in (0, 1):
        raise ValueError("the record does not end with one flag byte")
    fields["rememberMe"] = data[at] == 1
    return fields


def write(fields):
    out = struct.pack("<i", fields["version"])
    for name in TEXTS:
        text = fields[name].encode("utf-8")
        out += struct.pack("<i", len(text)) + text
    return out + struct.pack("<B", 1 if fields["rememberMe"] else 0)


def main():
    if sys.argv[1] == "read":
        try:
            with open(sys.argv[2], "rb") as f:
                print(json.dumps(read(f.read())))
        except (ValueError, struct.error) as error:
            print("refused: %s" % error)
            sys.exit(2)
    else:
        with open(sys.argv[2]) as f:
            fields = json.load(f)
        with open(sys.argv[3], "wb") as f:
            f.write(write(fields))


if __name__ == "__main__":
    main()
