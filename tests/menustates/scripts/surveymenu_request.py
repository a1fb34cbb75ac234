#!/usr/bin/python3
"""Checks the survey request that the loopback server received against
Python's own json model of it.

    surveymenu_request.py MANIFEST

The manifest is a JSON list of cases, each:
    {"name": ..., "received": <the server's JSON line for the request>,
     "secret": the expected client secret,
     "narration": hex, "classID": hex,
     "rows": [[question as hex, answer 1..5], ...]}
Texts are hex so that any bytes pass through the manifest unchanged; bytes
that are not UTF-8 are expected as their Latin-1 characters.

Per case it prints "OK <name>" or "FAIL <name>: <reason>" when the request
is not a POST to "/recordSurveyResponse/", the two headers are not each
there once with "vxg-client-secret" before "Content-Type", or the body is
not the expected object: parsed by json it must equal the model (one member
per distinct question, the later row winning, no "responses" without rows),
and its bytes must be json.dumps of the model with sorted keys, no blanks
and ASCII escapes, followed by exactly one line feed.
"""
import codecs
import json
import sys


def latin1_fallback(error):
    # A byte that starts no well-formed UTF-8 sequence stands for itself,
    # read as Latin-1; decoding goes on at the next byte.
    return chr(error.object[error.start]), error.start + 1


codecs.register_error("surveymenu-latin1", latin1_fallback)


def text(hexed):
    return bytes.fromhex(hexed).decode("utf-8", errors="surveymenu-latin1")


def check(case):
    seen = case["received"]
    if seen["method"] != "POST":
        return "method %r" % seen["method"]
    if seen["path"] != "/recordSurveyResponse/":
        return "path %r" % seen["path"]
    names = [name.lower() for name, _ in seen["headers"]]
    for name in ("vxg-client-secret", "content-type"):
        if names.count(name) != 1:
            return "header %s appears %d times in %r" % (name, names.count(name), seen["headers"])
    if names.index("vxg-client-secret") > names.index("content-type"):
        return "vxg-client-secret comes after Content-Type: %r" % seen["headers"]
    values = {name.lower(): value for name, value in seen["headers"]}
    if values["vxg-client-secret"] != case["secret"]:
        return "client secret %r, expected %r" % (values["vxg-client-secret"], case["secret"])
    if values["content-type"] != "application/json":
        return "content type %r" % values["content-type"]

    model = {"narrationName": text(case["narration"]), "classID": text(case["classID"])}
    if case["rows"]:
        responses = {}
        for question, answer in case["rows"]:
            responses[text(question)] = str(answer)
        model["responses"] = responses

    body = bytes.fromhex(seen["body"])
    if not body.endswith(b"\n") or body.endswith(b"\n\n"):
        return "the body does not end in one line feed: %r" % body[-20:]
    try:
        parsed = json.loads(body.decode("utf-8"))
    except ValueError as error:
        return "the body does not parse: %s" % error
    if parsed != model:
        return "parsed %r, expected %r" % (parsed, model)
    compact = json.dumps(model, sort_keys=True, separators=(",", ":"), ensure_ascii=True).encode() + b"\n"
    if body != compact:
        return "bytes %r, expected %r" % (body[:300], compact[:300])
    return None


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        cases = json.load(f)
    for case in cases:
        try:
            problem = check(case)
        except Exception as error:  # a malformed line is a failure of the case
            problem = "%s: %s" % (type(error).__name__, error)
        if problem:
            print("FAIL %s: %s" % (case["name"], problem))
        else:
            print("OK %s" % case["name"])


if __name__ == "__main__":
    main()
