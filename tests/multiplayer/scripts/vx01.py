#!/usr/bin/python3
"""The multiplayer wire format from its written description alone: the
protocol id and 30-byte header, the five bodies, update fragment groups and
world-state fragments with the receivers' joining rules, discovery replies,
TCP messages and a reader of pcap captures. Later multiplayer tests decode
traffic with it.

As a program: vx01.py COMMAND request.json prints one JSON answer (see the
command functions at the end); bytes travel as hexadecimal text.
"""
import json
import struct
import sys

PROTOCOL_ID = b"vx01"
HEADER = struct.Struct("<4sIIIBBQIHH")
FIELDS = ("sequence", "ack", "ackBitfield", "type", "retries", "time", "clientSlots", "groupID", "groupSize")
HEADER_END = HEADER.size  # 34
MAX_DATAGRAM = 1400
MESSAGE_OFFSET = 42  # a world-state fragment's header, user id and state number

KEEP_ALIVE, DISCOVERY_REQUEST, DISCOVERY_REPLY, SERVER_STATE, UPDATE = 100, 101, 102, 103, 104
RELAYED_AUDIO = 400


def header(**fields):
    values = dict(sequence=0, ack=0, ackBitfield=0, type=UPDATE, retries=0, time=0, clientSlots=0, groupID=0,
                  groupSize=1)
    values.update(fields)
    return values


def pack_header(fields):
    return HEADER.pack(PROTOCOL_ID, *(fields[name] for name in FIELDS))


def decode(datagram):
    """(header dict, body bytes), or raise ValueError with the reason the receiver drops it."""
    if len(datagram) < 4 or datagram[:4] != PROTOCOL_ID:
        raise ValueError("not vx01")
    if len(datagram) < HEADER_END:
        raise ValueError("shorter than the header")
    if len(datagram) > MAX_DATAGRAM:
        raise ValueError("longer than 1400 bytes")
    values = HEADER.unpack_from(datagram)
    return dict(zip(FIELDS, values[1:])), bytes(datagram[HEADER_END:])


def pack_string(text):
    data = text.encode("utf-8") if isinstance(text, str) else text
    return struct.pack("<i", len(data)) + data


def read_string(data, at):
    (n,) = struct.unpack_from("<i", data, at)
    if n < 0 or at + 4 + n > len(data):
        raise ValueError("string past the body")
    return data[at + 4:at + 4 + n].decode("utf-8"), at + 4 + n


def discovery_reply_body(name, access_code, processor_hash):
    return pack_string(name) + pack_string(access_code) + pack_string(processor_hash)


def read_discovery_reply(body):
    name, at = read_string(body, 0)
    code, at = read_string(body, at)
    proc, at = read_string(body, at)
    return {"name": name, "accessCode": code, "procHash": proc}


def server_state_body(user_id, state_number, base_number, block_a, block_b):
    return (struct.pack("<iIII", user_id, state_number, base_number, len(block_a)) + block_a +
            struct.pack("<I", len(block_b)) + block_b)


def read_server_state(body):
    user_id, number, base, len_a = struct.unpack_from("<iIII", body, 0)
    at = 16
    if at + len_a + 4 > len(body):
        raise ValueError("block A past the message")
    block_a = body[at:at + len_a]
    at += len_a
    (len_b,) = struct.unpack_from("<I", body, at)
    at += 4
    if at + len_b > len(body):
        raise ValueError("block B past the message")
    return {"userId": user_id, "stateNumber": number, "baseStateNumber": base, "blockA": block_a,
            "blockB": body[at:at + len_b]}


def group_fragments(fields, state_type, rest, repeat_user=False):
    """An update group: every fragment begins with the state-type id (and, repeated, the user id),
    then the next piece, filled to 1400 bytes; one sequence, groupID 0, 1, ..."""
    lead = struct.pack("<I", state_type) + (rest[:4] if repeat_user else b"")
    pieces = rest[4:] if repeat_user else rest
    room = MAX_DATAGRAM - HEADER_END - len(lead)
    count = max(1, -(-len(pieces) // room))
    out = []
    for g in range(count):
        h = dict(fields, groupID=g, groupSize=count)
        out.append(pack_header(h) + lead + pieces[g * room:(g + 1) * room])
    return out


def join_group(datagrams, repeated_user=False):
    """The item rebuilt from a group's fragments in any order: the id (and user) once, then each
    fragment's bytes after them in groupID order."""
    parts = {}
    size = None
    for datagram in datagrams:
        h, body = decode(datagram)
        size = h["groupSize"]
        parts[h["groupID"]] = body
    if size is None or sorted(parts) != list(range(size)):
        raise ValueError("incomplete group")
    first = parts[0]
    lead = 8 if (repeated_user and struct.unpack_from("<I", first)[0] == RELAYED_AUDIO) else 4
    return first[:lead] + b"".join(parts[g][lead:] for g in range(size))


def server_state_fragments(fields, body, first_sequence):
    """A world-state message cut as the server cuts it: each fragment a sequence of its own, every
    body after the first beginning again with the user id and state number."""
    prefix = body[:8]
    room_first = MAX_DATAGRAM - HEADER_END
    room = MAX_DATAGRAM - MESSAGE_OFFSET
    rest = body[room_first:]
    count = 1 + (-(-len(rest) // room) if rest else 0)
    out = [pack_header(dict(fields, sequence=first_sequence, type=SERVER_STATE, groupID=0, groupSize=count)) +
           body[:room_first]]
    for g in range(1, count):
        h = dict(fields, sequence=first_sequence + g, type=SERVER_STATE, groupID=g, groupSize=count)
        out.append(pack_header(h) + prefix + rest[(g - 1) * room:g * room])
    return out


def join_server_state(datagrams):
    """The first fragment whole, then the bytes after offset 42 of the others in groupID order."""
    parts = {}
    for datagram in datagrams:
        h, _ = decode(datagram)
        parts[h["groupID"]] = datagram
    joined = parts[0] + b"".join(parts[g][MESSAGE_OFFSET:] for g in range(1, len(parts)))
    return joined


def tcp_message(item):
    return struct.pack("<Q", 8 + len(item)) + item


def join_tcp(stream):
    """The items of a TCP stream; 8 zero bytes are a keep-alive."""
    items, at = [], 0
    while at + 8 <= len(stream):
        (size,) = struct.unpack_from("<Q", stream, at)
        if size == 0:
            at += 8
            continue
        if size < 12 or at + size > len(stream):
            break
        items.append(stream[at + 8:at + size])
        at += size
    return items


def read_pcap(path):
    """UDP payloads of a classic pcap file (Ethernet or Linux cooked, IPv4): a list of
    (source address, source port, destination address, destination port, payload)."""
    data = open(path, "rb").read()
    magic = data[:4]
    order = "<" if magic in (b"\xd4\xc3\xb2\xa1", b"\x4d\x3c\xb2\xa1") else ">"
    linktype = struct.unpack_from(order + "I", data, 20)[0]
    at, out = 24, []
    while at + 16 <= len(data):
        _, _, caplen, _ = struct.unpack_from(order + "IIII", data, at)
        frame = data[at + 16:at + 16 + caplen]
        at += 16 + caplen
        if linktype == 1:
            if len(frame) < 14 or frame[12:14] != b"\x08\x00":
                continue
            ip = frame[14:]
        elif linktype == 113:
            if len(frame) < 16 or frame[14:16] != b"\x08\x00":
                continue
            ip = frame[16:]
        elif linktype == 101:
            ip = frame
        else:
            continue
        if len(ip) < 20 or ip[0] >> 4 != 4 or ip[9] != 17:
            continue
        ihl = (ip[0] & 15) * 4
        src, dst = struct.unpack_from(">II", ip, 12)
        sport, dport, length = struct.unpack_from(">HHH", ip, ihl)
        out.append((src, sport, dst, dport, bytes(ip[ihl + 8:ihl + length])))
    return out


# Commands: each takes the request's JSON and answers JSON.

def cmd_headers(request):
    return {"cases": [pack_header(header(**case)).hex() for case in request["cases"]]}


def cmd_decode(request):
    answers = []
    for text in request["datagrams"]:
        try:
            h, body = decode(bytes.fromhex(text))
            answers.append({"header": h, "body": body.hex()})
        except ValueError as error:
            answers.append({"refused": str(error)})
    return {"cases": answers}


def cmd_group(request):
    rest = bytes.fromhex(request["rest"])
    fragments = group_fragments(header(**request["header"]), request["stateType"], rest,
                                request.get("repeatUser", False))
    return {"fragments": [f.hex() for f in fragments],
            "joined": join_group(fragments, request.get("repeatUser", False)).hex()}


def cmd_join(request):
    return {"joined": join_group([bytes.fromhex(t) for t in request["fragments"]],
                                 request.get("repeatedUser", False)).hex()}


def cmd_serverstate(request):
    body = server_state_body(request["userId"], request["stateNumber"], request["baseStateNumber"],
                             bytes.fromhex(request["blockA"]), bytes.fromhex(request["blockB"]))
    fragments = server_state_fragments(header(), body, request["sequence"])
    joined = join_server_state(fragments)
    parsed = read_server_state(joined[MESSAGE_OFFSET - 8:])
    return {"fragments": [f.hex() for f in fragments], "joined": joined.hex(),
            "blockA": parsed["blockA"].hex(), "blockB": parsed["blockB"].hex()}


def cmd_reply(request):
    body = discovery_reply_body(request["name"], request["accessCode"], request["procHash"])
    answer = {"body": body.hex()}
    if "read" in request:
        answer["read"] = read_discovery_reply(bytes.fromhex(request["read"]))
    return answer


def cmd_tcp(request):
    return {"items": [i.hex() for i in join_tcp(bytes.fromhex(request["stream"]))],
            "message": tcp_message(bytes.fromhex(request.get("item", ""))).hex()}


def cmd_samples(request):
    """`count` seeded datagrams of every kind: empty bodies, updates, group fragments, relayed audio,
    world-state fragments and discovery replies, with their decoded headers."""
    import random
    rnd = random.Random(request.get("seed", 1))
    out = []
    while len(out) < request["count"]:
        kind = rnd.randrange(6)
        fields = header(sequence=rnd.getrandbits(32), ack=rnd.getrandbits(32), ackBitfield=rnd.getrandbits(32),
                        retries=rnd.randrange(4), time=rnd.getrandbits(40), clientSlots=rnd.getrandbits(32))
        if kind == 0:
            out.append(pack_header(dict(fields, type=rnd.choice([KEEP_ALIVE, DISCOVERY_REQUEST]))))
        elif kind == 1:
            body = b"".join(struct.pack("<I", rnd.randrange(100, 800)) + rnd.randbytes(rnd.randrange(0, 60))
                            for _ in range(rnd.randrange(1, 8)))
            out.append(pack_header(fields) + body[:MAX_DATAGRAM - HEADER_END])
        elif kind == 2:
            out += group_fragments(fields, rnd.randrange(100, 800), rnd.randbytes(rnd.randrange(1400, 5000)))
        elif kind == 3:
            rest = struct.pack("<i", rnd.randrange(32)) + rnd.randbytes(rnd.randrange(1400, 4000))
            out += group_fragments(fields, RELAYED_AUDIO, rest, True)
        elif kind == 4:
            body = server_state_body(rnd.randrange(32), rnd.getrandbits(32), rnd.getrandbits(32),
                                     rnd.randbytes(rnd.randrange(0, 3000)), rnd.randbytes(rnd.randrange(0, 3000)))
            out += server_state_fragments(fields, body, rnd.getrandbits(31))
        else:
            body = discovery_reply_body("server %d" % rnd.randrange(1000), rnd.choice(["", "AB12CD"]), "ab" * 32)
            out.append(pack_header(dict(fields, type=DISCOVERY_REPLY)) + body)
    out = out[:request["count"]]
    return {"datagrams": [d.hex() for d in out], "headers": [decode(d)[0] for d in out]}


def main(argv):
    commands = {name[4:]: f for name, f in globals().items() if name.startswith("cmd_")}
    if len(argv) != 3 or argv[1] not in commands:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[2]) as request:
        print(json.dumps(commands[argv[1]](json.load(request))))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
