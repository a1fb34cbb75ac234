#!/usr/bin/python3
"""The world states a room server sent each client, rebuilt from a capture of
the room's bridge with the wire format (vx01.py) and the binary delta's
reference decoder (bdelta_ref.py) alone: every state's datagrams joined, its
patches applied in order to the client's copy of the state they name as base.

Usage: room_rebuild.py rebuild request.json

request: {"pcap": PATH, "server": "ADDRESS", "port": N}
answer:  {"clients": {"ADDRESS:PORT": {"user": the user id the states name,
            "states": N rebuilt, "patches": N of those sent as patches,
            "errors": ["state S: reason", ...] (at most 20),
            "last": {"number": S, "blockA": hex, "blockB": hex} the last state rebuilt,
            "acknowledged": the same for the newest state the client's last datagram
                            acknowledged (its last fragment's sequence is the header's ack, or
                            one the ack bits name), or null}}}
"""
import json
import os
import socket
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bdelta_ref  # noqa: E402
import vx01  # noqa: E402


def dotted(address):
    return socket.inet_ntoa(struct.pack(">I", address))


class Client:
    def __init__(self):
        self.pending = {}
        self.copies = {}
        self.by_last_sequence = {}
        self.states = 0
        self.patches = 0
        self.errors = []
        self.last = None
        self.last_ack = None
        self.user = None

    def error(self, text):
        if len(self.errors) < 20:
            self.errors.append(text)

    def take(self, head, datagram):
        start = head["sequence"] - head["groupID"]
        group = self.pending.setdefault(start, {})
        group[head["groupID"]] = datagram
        if len(group) != head["groupSize"]:
            return
        del self.pending[start]
        joined = group[0] + b"".join(group[g][vx01.MESSAGE_OFFSET:] for g in range(1, len(group)))
        body = joined[vx01.HEADER_END:]
        user, number, base, length_a = struct.unpack_from("<iIII", body, 0)
        self.user = user
        block_a = body[16:16 + length_a]
        (length_b,) = struct.unpack_from("<I", body, 16 + length_a)
        block_b = body[20 + length_a:20 + length_a + length_b]
        if base != 0:
            self.patches += 1
            held = self.copies.get(base)
            if held is None:
                self.error("state %d: no copy of its base %d" % (number, base))
                return
            try:
                block_a = bdelta_ref.apply(held[0], block_a)
                block_b = bdelta_ref.apply(held[1], block_b)
            except bdelta_ref.PatchError as failure:
                self.error("state %d: %s against base %d" % (number, failure.code, base))
                return
        self.states += 1
        self.copies[number] = (block_a, block_b)
        self.by_last_sequence[start + head["groupSize"] - 1] = number
        self.last = number

    def form(self, number):
        if number is None:
            return None
        block_a, block_b = self.copies[number]
        return {"number": number, "blockA": block_a.hex(), "blockB": block_b.hex()}

    def acknowledged(self):
        if self.last_ack is None:
            return None
        ack, bits = self.last_ack
        named = [ack] + [ack - 1 - k for k in range(32) if bits >> k & 1]
        numbers = [self.by_last_sequence[s] for s in named if s in self.by_last_sequence]
        return self.form(max(numbers)) if numbers else None


def cmd_rebuild(request):
    server, port = request["server"], request["port"]
    clients = {}
    for src, sport, dst, dport, payload in vx01.read_pcap(request["pcap"]):
        try:
            head, _ = vx01.decode(payload)
        except ValueError:
            continue
        if dotted(src) == server and sport == port and head["type"] == vx01.SERVER_STATE:
            clients.setdefault("%s:%d" % (dotted(dst), dport), Client()).take(head, payload)
        elif dotted(dst) == server and dport == port and head["type"] in (vx01.UPDATE, vx01.KEEP_ALIVE):
            client = clients.setdefault("%s:%d" % (dotted(src), sport), Client())
            client.last_ack = (head["ack"], head["ackBitfield"])
    return {"clients": {to: {"user": c.user, "states": c.states, "patches": c.patches, "errors": c.errors,
                             "last": c.form(c.last), "acknowledged": c.acknowledged()}
                        for to, c in clients.items() if c.states or c.errors}}


def main(argv):
    if len(argv) != 3 or argv[1] != "rebuild":
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[2]) as f:
        print(json.dumps(cmd_rebuild(json.load(f))))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
