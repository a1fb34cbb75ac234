#!/usr/bin/python3
"""A loopback stand-in for the cloud provider's machine and command
services, for the cloud clients' tests, on the tests' loopback module
(tests/online/scripts/loopback_http.py).

    aws_standin.py FOLDER [SECONDS]

Listens on 127.0.0.1 over HTTPS at a port the system picks (certificate
FOLDER/cert.pem, made at start, which the test gives the client as its
authority), prints the port, and serves until its standard input closes
or SECONDS (60 unless given) have passed.

FOLDER/state.json (read at every request, written back after a change):

    {"keys": [{"access_key", "secret_key", "token"}],
     "instances": [{"id", "state", "user", "reservation"}],
     "failures": [{"action", "code", "message", "status", "times"}],
     "record": false (optional: nothing is recorded, as the benchmarks
                      want, whose hundreds of MiB would be written out)}

Every request is checked before it is served: its Authorization header
must name a known key, sign exactly the headers it lists, and carry the
signature that botocore's signer (SigV4Auth, or S3SigV4Auth for the
storage service) computes over the request as it arrived, at its
X-Amz-Date; the key's session token must come in X-Amz-Security-Token.
Otherwise it is answered 403 "SignatureDoesNotMatch" (or
"InvalidClientTokenId", "MissingAuthenticationToken"), in the service's
error format. A failure rule for the request's action answers with its
code, message and status (400 default), `times` times (then it is gone).
A hostile rule answers its action with what no service sends, unread by
botocore: {"action", "hostile": "raw", "status", "type", "body"} sends
that body as it is; "hostile": "machines", "count" N lists N machines;
"hostile": "lie", "announce" A sends A as Content-Length and the body,
shorter, then closes.

Actions: the machine service's DescribeInstances (the tag:UserID filter),
StartInstances and StopInstances (form bodies, XML answers); the command
service's SendCommand (JSON 1.1); the storage service's path-style
ListObjects and ListObjectsV2 (one page, with a delimiter's common
prefixes and URL-encoded keys when asked), PutObject, GetObject (whole or one byte range),
HeadObject, DeleteObject and the multipart upload's
CreateMultipartUpload, UploadPart, CompleteMultipartUpload and
AbortMultipartUpload, its objects and uploads held in memory. Each answer is read back by botocore's
parser with the service model botocore ships before it is sent; an answer
botocore cannot read ends the stand-in with the reason on standard error.

Each request is recorded as one JSON line in FOLDER/record.jsonl:
{"method", "path", "headers", "body" (hex), "service", "action",
"verdict" ("signed" or the refusal's code), "peer" (the client's port: one
per connection)}.
"""
import hashlib
import json
import os
import re
import sys
import threading
import urllib.parse
import uuid
from xml.etree import ElementTree
from xml.sax.saxutils import escape

from botocore.auth import S3SigV4Auth, SigV4Auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials
import botocore.parsers
import botocore.session

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "online", "scripts"))
import loopback_http  # noqa: E402

EC2_NS = "http://ec2.amazonaws.com/doc/2016-11-15/"
# Every object's time of change: the stand-in keeps no clock of its own.
MODIFIED = "2027-01-01T00:00:00.000Z"
MODIFIED_HTTP = "Fri, 01 Jan 2027 00:00:00 GMT"
STATE_CODES = {"pending": 0, "running": 16, "shutting-down": 32, "terminated": 48, "stopping": 64, "stopped": 80}
SESSION = botocore.session.get_session()
MODELS = {}


def model(service):
    if service not in MODELS:
        MODELS[service] = SESSION.get_service_model(service)
    return MODELS[service]


def fail(reason):
    sys.stderr.write("aws_standin: %s\n" % reason)
    sys.stderr.flush()
    os._exit(3)


def read_back(service, action, status, headers, body):
    """botocore's reading of an answer; ends the stand-in when it fails."""
    operation = model(service).operation_model(action)
    protocol = model(service).metadata["protocol"]
    parser = botocore.parsers.create_parser(protocol)
    try:
        parsed = parser.parse({"status_code": status, "headers": headers, "body": body}, operation.output_shape)
    except Exception as error:  # noqa: BLE001 - any parse failure is the stand-in's own fault
        fail("botocore cannot read the %s answer to %s: %s" % (service, action, error))
    if status >= 300 and "Error" not in parsed:
        fail("botocore reads no error in the %s answer to %s" % (service, action))
    return parsed


class Handler(loopback_http.QuietHandler):
    folder = "."
    lock = threading.Lock()
    objects = {}
    uploads = {}

    def state(self):
        with open(os.path.join(Handler.folder, "state.json")) as handle:
            return json.load(handle)

    def save(self, state):
        path = os.path.join(Handler.folder, "state.json")
        with open(path + ".tmp", "w") as handle:
            json.dump(state, handle)
        os.replace(path + ".tmp", path)

    def verdict(self, state, body):
        """"signed", or the refusal's code; and the scope's service."""
        auth = self.headers.get("Authorization", "")
        if not auth.startswith("AWS4-HMAC-SHA256 "):
            return "MissingAuthenticationToken", None
        fields = dict(part.strip().split("=", 1) for part in auth[len("AWS4-HMAC-SHA256 "):].split(","))
        scope = fields.get("Credential", "").split("/")
        if len(scope) != 5 or scope[4] != "aws4_request":
            return "SignatureDoesNotMatch", None
        access_key, _, region, service, _ = scope
        key = next((k for k in state["keys"] if k["access_key"] == access_key), None)
        if key is None:
            return "InvalidClientTokenId", service
        if (key.get("token") or None) != self.headers.get("X-Amz-Security-Token"):
            return "InvalidClientTokenId", service
        signed = fields.get("SignedHeaders", "").split(";")
        headers = {}
        for name in signed:
            values = self.headers.get_all(name)
            if values is None:
                return "SignatureDoesNotMatch", service
            headers[name] = ",".join(values)
        request = AWSRequest(method=self.command, url="https://%s%s" % (self.headers.get("Host"), self.path),
                             headers=headers, data=body)
        request.context["timestamp"] = self.headers.get("X-Amz-Date", "")
        credentials = Credentials(access_key, key["secret_key"], key.get("token") or None)
        signer = (S3SigV4Auth if service == "s3" else SigV4Auth)(credentials, service, region)
        canonical = signer.canonical_request(request)
        expected = signer.signature(signer.string_to_sign(request, canonical), request)
        if expected != fields.get("Signature"):
            return "SignatureDoesNotMatch", service
        # The storage service signs the payload's hash as a header: it must
        # be the hash of what arrived.
        content = self.headers.get("X-Amz-Content-SHA256")
        if service == "s3" and content != "UNSIGNED-PAYLOAD" and content != hashlib.sha256(body).hexdigest():
            return "XAmzContentSHA256Mismatch", service
        return "signed", service

    def send(self, status, body, content_type, extra=()):
        self.send_response(status)
        if content_type:
            self.send_header("Content-Type", content_type)
        length = str(len(body))
        for name, value in extra:
            if name == "Content-Length-Of":
                length = value
            else:
                self.send_header(name, value)
        self.send_header("Content-Length", length)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def ec2_error(self, status, code, message):
        body = ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Response><Errors><Error><Code>%s</Code>"
                "<Message>%s</Message></Error></Errors><RequestID>%s</RequestID></Response>" %
                (escape(code), escape(message), uuid.uuid4())).encode()
        return status, body, "text/xml;charset=UTF-8"

    def json_error(self, status, code, message):
        body = json.dumps({"__type": "com.amazonaws.ssm#" + code, "message": message}).encode()
        return status, body, "application/x-amz-json-1.1"

    def ec2(self, state, action, form):
        if action == "DescribeInstances":
            wanted = None
            index = 1
            while "Filter.%d.Name" % index in form:
                if form["Filter.%d.Name" % index][0] == "tag:UserID":
                    values = []
                    v = 1
                    while "Filter.%d.Value.%d" % (index, v) in form:
                        values.append(form["Filter.%d.Value.%d" % (index, v)][0])
                        v += 1
                    wanted = values
                index += 1
            reservations = {}
            for instance in state["instances"]:
                if wanted is None or instance.get("user", "") in wanted:
                    reservations.setdefault(instance.get("reservation", "r-0"), []).append(instance)
            items = []
            for reservation, instances in reservations.items():
                machines = "".join(
                    "<item><instanceId>%s</instanceId><instanceState><code>%d</code><name>%s</name>"
                    "</instanceState><tagSet><item><key>UserID</key><value>%s</value></item></tagSet></item>" %
                    (escape(i["id"]), STATE_CODES.get(i["state"], 0), escape(i["state"]), escape(i.get("user", "")))
                    for i in instances)
                items.append("<item><reservationId>%s</reservationId><ownerId>123456789012</ownerId>"
                             "<instancesSet>%s</instancesSet></item>" % (escape(reservation), machines))
            body = ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DescribeInstancesResponse xmlns=\"%s\">"
                    "<requestId>%s</requestId><reservationSet>%s</reservationSet></DescribeInstancesResponse>" %
                    (EC2_NS, uuid.uuid4(), "".join(items))).encode()
            return 200, body, "text/xml;charset=UTF-8"
        if action in ("StartInstances", "StopInstances"):
            ids = [form[k][0] for k in sorted(form) if k.startswith("InstanceId.")]
            changes = []
            for instance in state["instances"]:
                if instance["id"] in ids:
                    before = instance["state"]
                    instance["state"] = "pending" if action == "StartInstances" else "stopping"
                    changes.append((instance, before))
            missing = [i for i in ids if i not in [c[0]["id"] for c in changes]]
            if missing:
                return self.ec2_error(400, "InvalidInstanceID.NotFound",
                                      "The instance ID '%s' does not exist" % missing[0])
            self.save(state)
            items = "".join(
                "<item><instanceId>%s</instanceId><currentState><code>%d</code><name>%s</name></currentState>"
                "<previousState><code>%d</code><name>%s</name></previousState></item>" %
                (escape(i["id"]), STATE_CODES[i["state"]], i["state"], STATE_CODES.get(b, 0), escape(b))
                for i, b in changes)
            body = ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<%sResponse xmlns=\"%s\"><requestId>%s</requestId>"
                    "<instancesSet>%s</instancesSet></%sResponse>" % (action, EC2_NS, uuid.uuid4(), items,
                                                                      action)).encode()
            return 200, body, "text/xml;charset=UTF-8"
        return self.ec2_error(400, "InvalidAction", "The action %s is not valid for this web service." % action)

    def ssm(self, state, action, body):
        if action != "SendCommand":
            return self.json_error(400, "UnknownOperationException", "no such operation")
        try:
            request = json.loads(body)
        except ValueError:
            return self.json_error(400, "SerializationException", "the body is not JSON")
        ids = request.get("InstanceIds", [])
        known = [i["id"] for i in state["instances"]]
        for instance in ids:
            if instance not in known:
                return self.json_error(400, "InvalidInstanceId", "Instances [[%s]] not in a valid state" % instance)
        answer = {"Command": {"CommandId": str(uuid.uuid4()), "DocumentName": request.get("DocumentName", ""),
                              "InstanceIds": ids, "Parameters": request.get("Parameters", {}), "Status": "Pending"}}
        return 200, json.dumps(answer).encode(), "application/x-amz-json-1.1"

    def s3_error(self, status, code, message):
        body = ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>%s</Code><Message>%s</Message>"
                "<RequestId>%s</RequestId></Error>" % (escape(code), escape(message), uuid.uuid4())).encode()
        return status, body, "application/xml", []

    def s3_action(self):
        parts = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(parts.query, keep_blank_values=True)
        segments = parts.path.split("/", 2)
        key = urllib.parse.unquote(segments[2]) if len(segments) > 2 else ""
        method = self.command
        if not key:
            if method != "GET":
                return "Unsupported", key, query
            return ("ListObjectsV2" if query.get("list-type", [""])[0] == "2" else "ListObjects"), key, query
        if "uploads" in query and method == "POST":
            return "CreateMultipartUpload", key, query
        if "uploadId" in query:
            return {"PUT": "UploadPart", "POST": "CompleteMultipartUpload", "DELETE": "AbortMultipartUpload"}.get(
                method, "Unsupported"), key, query
        return {"PUT": "PutObject", "GET": "GetObject", "HEAD": "HeadObject", "DELETE": "DeleteObject"}.get(
            method, "Unsupported"), key, query

    def s3(self, action, key, query, body):
        xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        ns = "http://s3.amazonaws.com/doc/2006-03-01/"
        if action in ("ListObjects", "ListObjectsV2"):
            prefix = query.get("prefix", [""])[0]
            delimiter = query.get("delimiter", [""])[0]
            encode = (lambda t: urllib.parse.quote(t, safe="/")) if query.get("encoding-type", [""])[0] == "url" \
                else (lambda t: t)
            keys, common = [], []
            for k in sorted(k for k in Handler.objects if k.startswith(prefix)):
                rest = k[len(prefix):]
                if delimiter and delimiter in rest:
                    folder = prefix + rest[:rest.index(delimiter) + len(delimiter)]
                    if folder not in common:
                        common.append(folder)
                else:
                    keys.append(k)
            contents = "".join("<Contents><Key>%s</Key><LastModified>%s</LastModified><ETag>&quot;%s&quot;</ETag>"
                               "<Size>%d</Size><StorageClass>STANDARD</StorageClass></Contents>" %
                               (escape(encode(k)), MODIFIED, hashlib.md5(Handler.objects[k]).hexdigest(),
                                len(Handler.objects[k])) for k in keys)
            contents += "".join("<CommonPrefixes><Prefix>%s</Prefix></CommonPrefixes>" % escape(encode(c))
                                for c in common)
            extra_fields = ("<KeyCount>%d</KeyCount>" % (len(keys) + len(common))
                            if action == "ListObjectsV2" else "<Marker></Marker>")
            if query.get("encoding-type", [""])[0] == "url":
                extra_fields += "<EncodingType>url</EncodingType>"
            if delimiter:
                extra_fields += "<Delimiter>%s</Delimiter>" % escape(delimiter)
            reply = ("%s<ListBucketResult xmlns=\"%s\"><Name>voxmira.user.data</Name><Prefix>%s</Prefix>"
                     "%s<MaxKeys>1000</MaxKeys><IsTruncated>false</IsTruncated>%s"
                     "</ListBucketResult>" % (xml, ns, escape(encode(prefix)), extra_fields, contents)).encode()
            return 200, reply, "application/xml", []
        if action == "PutObject":
            Handler.objects[key] = body
            return 200, b"", "application/xml", [("ETag", '"%s"' % hashlib.md5(body).hexdigest())]
        if action in ("GetObject", "HeadObject"):
            if key not in Handler.objects:
                if action == "HeadObject":
                    return 404, b"", "application/xml", []
                return self.s3_error(404, "NoSuchKey", "The specified key does not exist.")
            data = Handler.objects[key]
            described = [("ETag", '"%s"' % hashlib.md5(data).hexdigest()), ("Last-Modified", MODIFIED_HTTP),
                         ("Accept-Ranges", "bytes")]
            if action == "HeadObject":
                return 200, b"", "application/octet-stream", [("Content-Length-Of", str(len(data)))] + described
            match = re.fullmatch(r"bytes=(\d*)-(\d*)", self.headers.get("Range", ""))
            if match is None or match.group(0) == "bytes=-":
                return 200, data, "application/octet-stream", described
            if not match.group(1):
                # The last N bytes.
                first, last = max(len(data) - int(match.group(2)), 0), len(data) - 1
            else:
                first = int(match.group(1))
                last = min(int(match.group(2)), len(data) - 1) if match.group(2) else len(data) - 1
            if first >= len(data):
                return self.s3_error(416, "InvalidRange", "The requested range is not satisfiable")
            return 206, data[first:last + 1], "application/octet-stream", [
                ("Content-Range", "bytes %d-%d/%d" % (first, last, len(data)))] + described
        if action == "DeleteObject":
            Handler.objects.pop(key, None)
            return 204, b"", None, []
        if action == "CreateMultipartUpload":
            upload = uuid.uuid4().hex
            Handler.uploads[upload] = {"key": key, "parts": {}}
            reply = ("%s<InitiateMultipartUploadResult xmlns=\"%s\"><Bucket>voxmira.user.data</Bucket><Key>%s</Key>"
                     "<UploadId>%s</UploadId></InitiateMultipartUploadResult>" % (xml, ns, escape(key), upload)).encode()
            return 200, reply, "application/xml", []
        upload = Handler.uploads.get(query.get("uploadId", [""])[0])
        if upload is None or upload["key"] != key:
            return self.s3_error(404, "NoSuchUpload", "The specified upload does not exist.")
        if action == "UploadPart":
            number = int(query.get("partNumber", ["0"])[0])
            upload["parts"][number] = body
            return 200, b"", "application/xml", [("ETag", '"%s"' % hashlib.md5(body).hexdigest())]
        if action == "AbortMultipartUpload":
            del Handler.uploads[query["uploadId"][0]]
            return 204, b"", None, []
        if action == "CompleteMultipartUpload":
            try:
                root = ElementTree.fromstring(body)
            except ElementTree.ParseError:
                return self.s3_error(400, "MalformedXML", "The XML you provided was not well-formed.")
            listed = [(part.findtext("{*}PartNumber") or part.findtext("PartNumber") or "0",
                       part.findtext("{*}ETag") or part.findtext("ETag") or "")
                      for part in root.iter() if part.tag.rsplit("}", 1)[-1] == "Part"]
            numbers = [int(n) for n, _ in listed]
            if not listed or numbers != sorted(numbers):
                return self.s3_error(400, "InvalidPartOrder", "The list of parts was not in ascending order.")
            for number, etag in listed:
                data = upload["parts"].get(int(number))
                if data is None or etag != '"%s"' % hashlib.md5(data).hexdigest():
                    return self.s3_error(400, "InvalidPart", "One or more of the specified parts could not be found.")
            Handler.objects[key] = b"".join(upload["parts"][int(n)] for n in numbers)
            del Handler.uploads[query["uploadId"][0]]
            reply = ("%s<CompleteMultipartUploadResult xmlns=\"%s\"><Bucket>voxmira.user.data</Bucket><Key>%s</Key>"
                     "<ETag>&quot;x-%d&quot;</ETag></CompleteMultipartUploadResult>" %
                     (xml, ns, escape(key), len(numbers))).encode()
            return 200, reply, "application/xml", []
        return self.s3_error(405, "MethodNotAllowed", "The specified method is not allowed against this resource.")

    def route(self):
        body = self.read_body()
        with Handler.lock:
            state = self.state()
            verdict, service = self.verdict(state, body)
            target = self.headers.get("X-Amz-Target", "")
            extra = []
            hostile = None
            if service == "s3" or (service is None and not target and self.command != "POST"):
                service = "s3"
                action, key, query = self.s3_action()
                form = {}
            elif target:
                service = service or "ssm"
                action = target.split(".", 1)[-1]
                form = {}
            else:
                service = service or "ec2"
                form = urllib.parse.parse_qs(body.decode("utf-8", "replace"), keep_blank_values=True)
                action = form.get("Action", [""])[0]
            error = {"ssm": self.json_error, "s3": lambda *a: self.s3_error(*a)[:3]}.get(service, self.ec2_error)
            rule = next((r for r in state.get("failures", []) if r["action"] == action and r.get("times", 1) > 0),
                        None)
            if verdict != "signed":
                status, reply, kind = error(403, verdict, "The request signature we calculated does not match "
                                            "the signature you provided.")
            elif rule is not None and "hostile" in rule:
                rule["times"] = rule.get("times", 1) - 1
                self.save(state)
                hostile = rule
            elif rule is not None:
                rule["times"] = rule.get("times", 1) - 1
                self.save(state)
                status, reply, kind = error(int(rule.get("status", 400)), rule["code"], rule.get("message", ""))
            elif service == "s3":
                status, reply, kind, extra = self.s3(action, key, query, body)
            elif service == "ssm":
                status, reply, kind = self.ssm(state, action, body)
            else:
                status, reply, kind = self.ec2(state, action, form)
            if state.get("record", True):
                self.server.recorder.write({
                    "method": self.command, "path": self.path,
                    "headers": [[name, value] for name, value in self.headers.items()],
                    "body": body.hex(), "service": service, "action": action, "verdict": verdict,
                    "peer": self.client_address[1]})
        if hostile is not None:
            self.answer_hostile(hostile)
            return
        reply_headers = {"content-type": kind or ""}
        reply_headers.update((name.lower(), value) for name, value in extra)
        if service != "s3" or action not in ("GetObject", "HeadObject"):
            read_back(service, action, status, reply_headers, reply)
        self.send(status, reply, kind, extra)

    def answer_hostile(self, rule):
        kind = rule["hostile"]
        if kind == "machines":
            items = "".join("<item><instanceId>i-%07d</instanceId><instanceState><code>16</code><name>running</name>"
                            "</instanceState></item>" % i for i in range(int(rule["count"])))
            body = ("<DescribeInstancesResponse xmlns=\"%s\"><reservationSet><item><instancesSet>%s</instancesSet>"
                    "</item></reservationSet></DescribeInstancesResponse>" % (EC2_NS, items)).encode()
            self.send(200, body, "text/xml;charset=UTF-8")
        elif kind == "lie":
            body = rule.get("body", "").encode()
            self.send_response(int(rule.get("status", 200)))
            self.send_header("Content-Type", rule.get("type", "text/xml"))
            self.send_header("Content-Length", str(int(rule["announce"])))
            self.end_headers()
            self.wfile.write(body)
            self.wfile.flush()
            self.close_connection = True
        else:
            extra = [tuple(pair) for pair in rule.get("headers", [])]
            self.send(int(rule.get("status", 200)), rule.get("body", "").encode(), rule.get("type", "text/xml"), extra)

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = route


def main():
    Handler.folder = sys.argv[1]
    tls = loopback_http.make_certificate(Handler.folder)
    server = loopback_http.LoopbackServer(Handler, tls,
                                          loopback_http.Recorder(os.path.join(Handler.folder, "record.jsonl")))
    loopback_http.serve(server, float(sys.argv[2]) if len(sys.argv) > 2 else 60)


if __name__ == "__main__":
    main()
