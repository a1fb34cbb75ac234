#!/usr/bin/python3
"""What Python's own libraries make of the publishing clients' data.

    publishing_oracle.py COMMAND REQUEST.json

submission  {"fields": {name: text}, "bytes": N} -> {"body": the fields and
            "dataSize" ("%f" of N / 10^6) as compact JSON, keys sorted, and
            a line feed}
base64      {"file": path} -> {"text": standard Base64 of the file's bytes}
sha256      {"file": path} -> {"hex": SHA-256 of the file}
pattern     {"bytes": N} -> {"hex": SHA-256 of the loopback server's first N
            pattern bytes}
"""
import base64
import hashlib
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import loopback_http  # noqa: E402


def main():
    command = sys.argv[1]
    with open(sys.argv[2]) as f:
        request = json.load(f)
    if command == "submission":
        entry = dict(request["fields"])
        entry["dataSize"] = "%f" % (request["bytes"] * 1e-6)
        answer = {"body": json.dumps(entry, sort_keys=True, separators=(",", ":")) + "\n"}
    elif command == "base64":
        with open(request["file"], "rb") as f:
            answer = {"text": base64.b64encode(f.read()).decode("ascii")}
    elif command == "sha256":
        digest = hashlib.sha256()
        with open(request["file"], "rb") as f:
            for block in iter(lambda: f.read(1 << 20), b""):
                digest.update(block)
        answer = {"hex": digest.hexdigest()}
    elif command == "pattern":
        digest = hashlib.sha256()
        total, done = request["bytes"], 0
        while done < total:
            piece = loopback_http.pattern(min(1 << 20, total - done), done)
            digest.update(piece)
            done += len(piece)
        answer = {"hex": digest.hexdigest()}
    else:
        raise SystemExit("unknown command " + command)
    print(json.dumps(answer))


if __name__ == "__main__":
    main()
