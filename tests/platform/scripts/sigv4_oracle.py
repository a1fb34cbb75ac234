#!/usr/bin/python3
"""Recomputes request signatures with botocore's Signature Version 4 signer
and compares them with the engine's.

    sigv4_oracle.py <manifest.json>

Each case: name; service, region, storage (true: the storage service's
signer, S3SigV4Auth); access_key, secret_key, token (hex of UTF-8); method;
scheme and host; path (as sent, already percent-encoded); params, a list
of [name, value] pairs (hex of UTF-8, not encoded); headers, the list of
[name, value] pairs the engine sends, its own added ones (date, token,
payload hash, authorization) included; body (hex). botocore signs the same
request at the engine's X-Amz-Date, with its own encoding of the query, its
own hash of the body and its own normalisation of the path; its
Authorization header must equal the engine's, and so must the headers it
adds.

Prints "OK <name>" or "FAIL <name>: <reason>" per case.
"""
import json
import sys

from botocore.auth import S3SigV4Auth, SigV4Auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials


def text(hex_text):
    return bytes.fromhex(hex_text).decode("utf-8")


def check(case):
    headers = [(text(name), text(value)) for name, value in case["headers"]]
    ours = dict((name.lower(), value) for name, value in headers)
    if "authorization" not in ours or "x-amz-date" not in ours:
        return "the engine sent no Authorization or X-Amz-Date header"
    sent = [(name, value) for name, value in headers if name.lower() not in ("authorization",)]
    params = [(text(name), text(value)) for name, value in case["params"]]
    request = AWSRequest(method=case["method"], url="%s://%s%s" % (case["scheme"], case["host"], case["path"]),
                         headers=dict(sent), data=bytes.fromhex(case["body"]), params=params)
    request.context["timestamp"] = ours["x-amz-date"]
    token = text(case["token"]) or None
    credentials = Credentials(text(case["access_key"]), text(case["secret_key"]), token)
    signer = (S3SigV4Auth if case["storage"] else SigV4Auth)(credentials, case["service"], case["region"])
    signer._modify_request_before_signing(request)
    canonical = signer.canonical_request(request)
    signature = signer.signature(signer.string_to_sign(request, canonical), request)
    signer._inject_signature_to_request(request, signature)
    for name in ("X-Amz-Security-Token", "X-Amz-Content-SHA256", "X-Amz-Date"):
        theirs = request.headers.get(name)
        if theirs != ours.get(name.lower()):
            return "%s is %r, botocore's %r" % (name, ours.get(name.lower()), theirs)
    if request.headers["Authorization"] != ours["authorization"]:
        return "Authorization differs from botocore's; its canonical request:\n%s" % canonical
    return None


def main():
    with open(sys.argv[1], encoding="utf-8") as handle:
        cases = json.load(handle)
    failed = False
    for case in cases:
        try:
            reason = check(case)
        except Exception as error:  # a case that cannot be read fails, the rest still run
            reason = "%s: %s" % (type(error).__name__, error)
        if reason is None:
            print("OK " + case["name"])
        else:
            failed = True
            print("FAIL %s: %s" % (case["name"], reason.replace("\n", "\\n")))
    return 1 if failed else 0


sys.exit(main())
