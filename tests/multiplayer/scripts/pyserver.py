#!/usr/bin/python3
"""A room server peer written from the wire format alone (vx01.py), for the
engine client's tests: it answers discovery requests on UDP port 80,
sends numbered keep-alives when told, checks the acknowledgement fields of
every client datagram against its own model of what the client received,
and takes the client's TCP messages on port 27028 + SLOT.

  pyserver.py NAME CODE SLOT SEED DROP [lossy|states]

With "lossy" the network itself loses some of what this server sends, so
the model cannot know what arrived: each acknowledgement must then name
only sequences that were sent, and never fall back. With "states" the
datagrams come from the test (world states built elsewhere), so there is
no model of them here: each client datagram's acknowledgement fields and
items are printed for the test to judge.

Commands on standard input, one per line:
  round K   send keep-alive sequence K to the client (unless the seeded
            drop of DROP percent skips it) -> "round K sent" / "round K dropped"
  report    -> "report DATAGRAMS KEEPALIVES MISMATCHES ITEMS" (ITEMS: the
            identity item types of the last update datagram, joined by ",")
  tcp       -> "tcp MESSAGES KEEPALIVES_BETWEEN NAME_HEX IMAGE_SHA256"
  send HEX...   send these datagrams to the client, in order -> "sent N"
  tcpsend HEX   write these bytes on the accepted TCP connection -> "tcpsent N"
  tcpconn   -> "tcpconn ACCEPTED" (TCP connections accepted so far)
Printed unasked: "ready", "request LEN" for each discovery request, "got
TYPE LEN" for each other datagram of the client,
"mismatch ..." for each acknowledgement that differs from the model; with
"states", "acks TYPE ACK ACKBITFIELD ITEMS" for each client datagram (ITEMS:
its leading known item types joined by ",", an emotion as 222=VALUE, or "-").
"""
import hashlib
import os
import random
import select
import socket
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "statesync", "scripts"))
import vx01  # noqa: E402
import worldstate_model  # noqa: E402

KEPT = 33
# The identity items a joined client sends every frame: type -> what follows the user id.
IDENTITY = {510: "text", 511: "text", 218: 4, 228: 1, 525: "text", 253: 1}
EMOTION = 222


def say(*words):
    sys.stdout.write(" ".join(str(w) for w in words) + "\n")
    sys.stdout.flush()


def item_types(body, emotions=False):
    """The types of the identity items at the start of an update body; the
    first other type ends the list. With `emotions`, an emotion item is read
    on as well and given as 222=VALUE."""
    types, at = [], 0
    while at + 8 <= len(body):
        (t,) = struct.unpack_from("<I", body, at)
        if emotions and t == EMOTION and at + 9 <= len(body):
            types.append("%d=%d" % (t, body[at + 8]))
            at += 9
            continue
        if t not in IDENTITY:
            types.append(str(t))
            break
        at += 8
        rest = IDENTITY[t]
        if rest == "text":
            (n,) = struct.unpack_from("<i", body, at)
            at += 4 + n
        else:
            at += rest
        types.append(str(t))
    return types


def main():
    name, code, slot, seed, drop = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
    lossy = len(sys.argv) > 6 and sys.argv[6] == "lossy"
    states = len(sys.argv) > 6 and sys.argv[6] == "states"
    accepted = 0
    last_ack = 0
    rng = random.Random(seed)
    proc_hash = hashlib.sha256(worldstate_model.names_text().encode()).hexdigest()
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    udp.bind(("", 80))
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("", 27028 + slot))
    listener.listen(1)
    tcp_conn, tcp_bytes = None, bytearray()
    client = None
    delivered = []        # the keep-alive sequences sent, in order
    sent_before = []      # for each client datagram, how many rounds had been sent before it was built
    datagrams = keepalives = mismatches = 0
    last_items = []
    rounds_done = 0
    say("ready")
    while True:
        watched = [udp, listener, sys.stdin] + ([tcp_conn] if tcp_conn else [])
        readable, _, _ = select.select(watched, [], [], 30)
        if not readable:
            return
        if udp in readable:
            data, source = udp.recvfrom(65536)
            try:
                header, body = vx01.decode(data)
            except ValueError:
                continue
            if header["type"] == vx01.DISCOVERY_REQUEST:
                say("request", len(data))
                reply = vx01.pack_header(vx01.header(type=vx01.DISCOVERY_REPLY)) + \
                    vx01.discovery_reply_body(name, code, proc_hash)
                udp.sendto(reply, source)
                continue
            client = source
            datagrams += 1
            say("got", header["type"], len(data))
            if header["type"] == vx01.KEEP_ALIVE:
                keepalives += 1
            else:
                last_items = item_types(body)
            # The client built this datagram's header before the round now
            # running reached it: what it had received is what was delivered
            # in the rounds before.
            if states:
                say("acks", header["type"], header["ack"], header["ackBitfield"],
                    ",".join(item_types(body, emotions=True)) or "-")
                continue
            received = [s for s in delivered if s < rounds_done]
            if header["type"] == vx01.KEEP_ALIVE:
                received = [s for s in delivered if s <= rounds_done]
            window = received[-KEPT:]
            ack = max(received) if received else 0
            bits = 0
            for s in window:
                i = ack - s - 1
                if 0 <= i <= 31:
                    bits |= 1 << i
            if lossy:
                named = [header["ack"] - 1 - i for i in range(32) if header["ackBitfield"] >> i & 1]
                sent = set(delivered)
                bad = (header["ack"] != 0 and header["ack"] not in sent) or any(s not in sent for s in named) or \
                    header["ack"] < last_ack
                last_ack = max(last_ack, header["ack"])
                if bad:
                    mismatches += 1
                    say("mismatch", header["sequence"], header["ack"], header["ackBitfield"], "-", "-")
            elif (header["ack"], header["ackBitfield"]) != (ack, bits):
                mismatches += 1
                say("mismatch", header["sequence"], header["ack"], header["ackBitfield"], ack, bits)
        if listener in readable:
            tcp_conn, _ = listener.accept()
            accepted += 1
        if tcp_conn is not None and tcp_conn in readable:
            chunk = tcp_conn.recv(1 << 20)
            if not chunk:
                tcp_conn = None
            else:
                tcp_bytes += chunk
        if sys.stdin in readable:
            line = sys.stdin.readline()
            if not line:
                return
            words = line.split()
            if words[0] == "round":
                k = int(words[1])
                rounds_done = k
                if client is None or rng.randrange(100) < drop:
                    say("round", k, "dropped")
                    continue
                delivered.append(k)
                try:
                    udp.sendto(vx01.pack_header(vx01.header(type=vx01.KEEP_ALIVE, sequence=k)), client)
                except PermissionError:
                    pass  # the private network's loss rule dropped it on the way out
                say("round", k, "sent")
            elif words[0] == "send":
                for text in words[1:]:
                    udp.sendto(bytes.fromhex(text), client)
                say("sent", len(words) - 1)
            elif words[0] == "tcpsend":
                if tcp_conn is not None:
                    tcp_conn.sendall(bytes.fromhex(words[1]))
                    say("tcpsent", len(words[1]) // 2)
                else:
                    say("tcpsent", 0)
            elif words[0] == "tcpconn":
                say("tcpconn", accepted)
            elif words[0] == "report":
                say("report", datagrams, keepalives, mismatches, ",".join(last_items) or "-")
            elif words[0] == "tcp":
                messages, between, at, last = 0, 0, 0, ("", "")
                while at + 8 <= len(tcp_bytes):
                    (size,) = struct.unpack_from("<Q", tcp_bytes, at)
                    if size == 0:
                        between += 1 if messages else 0
                        at += 8
                        continue
                    if at + size > len(tcp_bytes):
                        break
                    message = bytes(tcp_bytes[at:at + size])
                    (n,) = struct.unpack_from("<i", message, 12)
                    image_at = 16 + n
                    (image_size,) = struct.unpack_from("<Q", message, image_at)
                    image = message[image_at + 8:image_at + 8 + image_size]
                    last = (message[16:16 + n].hex(), hashlib.sha256(image).hexdigest())
                    messages += 1
                    at += size
                    if size != image_size + n + 24:
                        say("tcp-size-mismatch", size, image_size, n)
                say("tcp", messages, between, last[0] or "-", last[1] or "-")


if __name__ == "__main__":
    main()
