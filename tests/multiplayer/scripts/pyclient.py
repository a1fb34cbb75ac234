#!/usr/bin/python3
"""A room client written from the wire format alone (vx01.py), for the room
server's tests. Its arguments are commands, their words joined by ":", run
in order; it prints what it sees, one flushed line each, then waits until
its standard input closes (a TCP connection stays open until then).

  discover ADDRESS PORT           -> "reply NAME_HEX CODE_HEX HASH"
  keepalive ADDRESS PORT BITS     -> "answer SEQUENCE ACK ACKBITS CLIENTSLOTS" (or "silent")
  update ADDRESS PORT ITEMS_HEX   -> "sent"
  tcp ADDRESS PORT ITEM_HEX       -> "connected" or "refused"; the message is sent once connected
  tcpcheck                        -> "open" or "closed": whether the server kept the last connection
  pause                           -> "paused", then waits for one line on its standard input
  session ADDRESS PORT FILE       -> "session DATAGRAMS": the items of FILE (one hex line each), in order,
                                     packed into update datagrams, an item too large for one as a group
  hostile ADDRESS PORT TCPPORT SEED -> "hostile DATAGRAMS CLOSED": 31 clients join, send groups of
                                     65,535 fragments that never complete, lying items, cut and mutated
                                     datagrams of every type; 10,000 more source ports in a burst; TCP
                                     messages of hostile sizes to the first client's slot port, the
                                     last within the limit (CLOSED: those the server closed)
  crowd ADDRESS PORT CLIENTS TICKS MODE SECONDS
                                  -> "crowd WHOLE PATCHED UNKNOWN BROKEN SPAN ACKS NEVER": CLIENTS clients join
                                     (client c after c extra keep-alives, so that no two share their
                                     sequences) and take the server's states for TICKS state numbers
                                     (0: until standard input closes; at most SECONDS), rebuilding each from its base's copy with
                                     bdelta_ref.py. MODE "honest" acknowledges what arrived; "hostile"
                                     acknowledges sequences it was never sent (client c % 3 == 0), the
                                     sequences another client was sent (1), or floods 20 random
                                     acknowledgements per state (2). WHOLE: states rebuilt, PATCHED: of
                                     those, patches; UNKNOWN: patches against a base the client never
                                     held whole; BROKEN: patches that did not apply; SPAN: the fewest
                                     state numbers any client saw; ACKS: acknowledgements sent;
                                     NEVER: patches to the clients that acknowledged only sequences
                                     they were never sent (hostile c % 3 == 0)
"""
import os
import random
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "statesync", "scripts"))
import vx01  # noqa: E402


def say(*words):
    sys.stdout.write(" ".join(str(w) for w in words) + "\n")
    sys.stdout.flush()


def hostile(address, port, tcp_port, seed):
    """What a hostile network sends a room server; returns (datagrams, connections)."""
    import worldstate_model  # the lying items of every type
    rng = random.Random(seed)
    target = (address, port)
    sent = 0
    pace = 0

    def send(sock, data):
        nonlocal sent, pace
        sock.sendto(data, target)
        sent += 1
        pace += 1
        if pace % 50 == 0:
            time.sleep(0.001)  # a burst, not a flood that the kernel drops

    clients = []
    for _ in range(31):
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.bind(("", 0))
        send(sock, vx01.pack_header(vx01.header(type=vx01.KEEP_ALIVE)))
        clients.append(sock)
    # Groups that claim 65,535 fragments and never complete.
    for g in range(200):
        for c, sock in enumerate(clients):
            fields = vx01.header(sequence=1 + g // 50, groupID=g, groupSize=65535)
            send(sock, vx01.pack_header(fields) + struct.pack("<I", 206) + bytes(1362))
    # Items that lie about their slots, counts and sizes.
    lies = worldstate_model.cmd_hostile({"seed": seed})["items"]
    room = vx01.MAX_DATAGRAM - vx01.HEADER_END
    for n, text in enumerate(lies):
        item = bytes.fromhex(text)
        fields = vx01.header(sequence=1000 + n)
        if len(item) <= room:
            send(clients[n % 31], vx01.pack_header(fields) + item)
        else:
            for fragment in vx01.group_fragments(fields, struct.unpack_from("<I", item)[0], item[4:]):
                send(clients[n % 31], fragment)
    # Every type cut short and mutated, from clients and from strangers.
    good = [vx01.pack_header(vx01.header(type=t, sequence=5000)) + bytes.fromhex(lies[i % len(lies)])[:200]
            for i, t in enumerate((vx01.KEEP_ALIVE, vx01.DISCOVERY_REQUEST, vx01.DISCOVERY_REPLY,
                                   vx01.SERVER_STATE, vx01.UPDATE, 0, 255))]
    stranger = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    stranger.bind(("", 0))
    for n in range(3000):
        data = bytearray(rng.choice(good))
        if rng.random() < 0.5:
            data = data[:rng.randrange(len(data))]
        for _ in range(rng.randrange(1, 6)):
            if data:
                data[rng.randrange(len(data))] = rng.randrange(256)
        send(clients[n % 31] if n % 3 else stranger, bytes(data))
    # 10,000 source ports in a burst: none gets a slot.
    for _ in range(10000):
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.bind(("", 0))
        send(sock, vx01.pack_header(vx01.header(type=vx01.KEEP_ALIVE)))
        sock.close()
    # TCP messages of hostile sizes on the first client's slot port: each
    # one the server refuses ends with the server closing the connection.
    closed = 0
    for size in (0xFFFFFFFFFFFFFFFF, 1 << 40, 1 << 31, 11, 1, 12 + (64 << 20)):
        tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        tcp.settimeout(3.0)
        try:
            tcp.connect((address, tcp_port))
            tcp.sendall(struct.pack("<Q", size) + bytes(64))
            while tcp.recv(65536) != b"":
                pass  # the supplemental image the slot's port sends first
            closed += 1
        except socket.timeout:
            pass
        except OSError:
            closed += 1
        tcp.close()
    for sock in clients:
        sock.close()
    stranger.close()
    return sent, closed


def crowd(address, port, clients, ticks, mode, seconds):
    """Many clients taking the server's states; see "crowd" above."""
    import select
    import bdelta_ref
    rng = random.Random(11)
    target = (address, port)
    socks, sequences = [], []
    for c in range(clients):
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        for option in (getattr(socket, "SO_RCVBUFFORCE", None), socket.SO_RCVBUF):
            if option is None:
                continue
            try:
                sock.setsockopt(socket.SOL_SOCKET, option, 8 << 20)
                break
            except OSError:
                pass
        sock.bind(("", 0))
        sock.setblocking(False)
        socks.append(sock)
        sequences.append(0)
        for _ in range(c + 1):
            sock.sendto(vx01.pack_header(vx01.header(type=vx01.KEEP_ALIVE, sequence=sequences[c])), target)
            sequences[c] += 1
    by_fd = {sock.fileno(): c for c, sock in enumerate(socks)}
    # Per client: fragments waiting by first sequence, the rebuilt copies by
    # state number (the latest 64), sequences received, state numbers seen.
    pending = [dict() for _ in range(clients)]
    copies = [dict() for _ in range(clients)]
    received = [set() for _ in range(clients)]
    highest = [-1] * clients
    first_number = [None] * clients
    last_number = [None] * clients
    totals = {"whole": 0, "patched": 0, "unknown": 0, "broken": 0, "acks": 0, "never": 0}

    def acknowledge(c, ack, bits):
        fields = vx01.header(type=vx01.UPDATE, sequence=sequences[c], ack=ack & 0xFFFFFFFF,
                             ackBitfield=bits & 0xFFFFFFFF)
        sequences[c] += 1
        try:
            socks[c].sendto(vx01.pack_header(fields), target)
            totals["acks"] += 1
        except OSError:
            pass

    def honest_bits(c, ack):
        bits = 0
        for k in range(32):
            if ack - 1 - k in received[c]:
                bits |= 1 << k
        return bits

    def whole_state(c, parts, last_sequence):
        joined = parts[0] + b"".join(parts[g][vx01.MESSAGE_OFFSET:] for g in range(1, len(parts)))
        body = joined[vx01.HEADER_END:]
        _, number, base, length_a = struct.unpack_from("<iIII", body, 0)
        block_a = body[16:16 + length_a]
        (length_b,) = struct.unpack_from("<I", body, 16 + length_a)
        block_b = body[20 + length_a:20 + length_a + length_b]
        if base != 0:
            totals["patched"] += 1
            if mode == "hostile" and c % 3 == 0:
                totals["never"] += 1
            held = copies[c].get(base)
            if held is None:
                totals["unknown"] += 1
                return
            try:
                block_a = bdelta_ref.apply(held[0], block_a)
                block_b = bdelta_ref.apply(held[1], block_b)
            except bdelta_ref.PatchError:
                totals["broken"] += 1
                return
        totals["whole"] += 1
        copies[c][number] = (block_a, block_b)
        for old in [n for n in copies[c] if n + 64 < number]:
            del copies[c][old]
        if first_number[c] is None:
            first_number[c] = number
        last_number[c] = number
        if mode == "honest":
            acknowledge(c, last_sequence, honest_bits(c, last_sequence))
        elif c % 3 == 0:
            acknowledge(c, highest[c] + 1000 + rng.randrange(1 << 20), 0xFFFFFFFF)
        elif c % 3 == 1:
            other = (c + 1) % clients
            acknowledge(c, max(highest[other], 0), 0xFFFFFFFF)
        else:
            for _ in range(20):
                acknowledge(c, rng.randrange(max(highest[c], 1) + 64), rng.randrange(1 << 32))

    def done():
        if ticks == 0:
            return False
        return all(first_number[c] is not None and last_number[c] - first_number[c] >= ticks
                   for c in range(clients))

    deadline = time.monotonic() + seconds
    asked = time.monotonic()
    while not done() and time.monotonic() < deadline:
        # A client that has no state yet asks again, as a joining client
        # does every frame: a burst of 31 joins can overrun the server's
        # socket buffer.
        if time.monotonic() - asked > 0.25:
            asked = time.monotonic()
            for c in range(clients):
                if first_number[c] is None:
                    fields = vx01.header(type=vx01.KEEP_ALIVE, sequence=sequences[c])
                    sequences[c] += 1
                    socks[c].sendto(vx01.pack_header(fields), target)
        watched = socks + ([sys.stdin] if ticks == 0 else [])
        ready, _, _ = select.select(watched, [], [], 0.5)
        if ticks == 0 and sys.stdin in ready:
            if not os.read(sys.stdin.fileno(), 4096):
                break
            ready = [r for r in ready if r is not sys.stdin]
        for sock in ready:
            c = by_fd[sock.fileno()]
            for _ in range(64):
                try:
                    data = sock.recv(2000)
                except BlockingIOError:
                    break
                if len(data) < vx01.HEADER_END or data[16] != vx01.SERVER_STATE:
                    continue  # the relayed voices and the keep-alive answers
                head, _ = vx01.decode(data)
                seq = head["sequence"]
                received[c].add(seq)
                highest[c] = max(highest[c], seq)
                if len(received[c]) > 4096:
                    received[c] = {s for s in received[c] if s + 64 > highest[c]}
                start = seq - head["groupID"]
                group = pending[c].setdefault(start, {})
                group[head["groupID"]] = data
                if len(group) == head["groupSize"]:
                    del pending[c][start]
                    whole_state(c, group, start + head["groupSize"] - 1)
                if len(pending[c]) > 64:
                    for old in sorted(pending[c])[:-32]:
                        del pending[c][old]
    span = min((last_number[c] - first_number[c]) if first_number[c] is not None else -1 for c in range(clients))
    for sock in socks:
        sock.close()
    return (totals["whole"], totals["patched"], totals["unknown"], totals["broken"], span, totals["acks"],
            totals["never"])


def receive(udp, wanted):
    """The next datagram of type `wanted` (header, body); the server's states and relayed
    voices that arrive meanwhile are passed over. Raises socket.timeout."""
    while True:
        data, _ = udp.recvfrom(2000)
        head, body = vx01.decode(data)
        if head["type"] == wanted:
            return head, body


def main():
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.bind(("", 0))
    udp.settimeout(2.0)
    sequence = 0
    tcp = None
    say("ready", udp.getsockname()[1])
    for argument in sys.argv[1:]:
        words = argument.split(":")
        if not words:
            continue
        command = words[0]
        if command == "discover":
            fields = vx01.header(type=vx01.DISCOVERY_REQUEST)
            udp.sendto(vx01.pack_header(fields), (words[1], int(words[2])))
            try:
                head, body = receive(udp, vx01.DISCOVERY_REPLY)
                name, at = vx01.read_string(body, 0)
                code, at = vx01.read_string(body, at)
                digest, at = vx01.read_string(body, at)
                say("reply", name.encode().hex() or "-", code.encode().hex() or "-", digest, head["type"])
            except (socket.timeout, ValueError):
                say("silent")
        elif command == "keepalive":
            fields = vx01.header(type=vx01.KEEP_ALIVE, sequence=sequence, ackBitfield=int(words[3]))
            sequence += 1
            udp.sendto(vx01.pack_header(fields), (words[1], int(words[2])))
            try:
                head, body = receive(udp, vx01.KEEP_ALIVE)
                say("answer", head["sequence"], head["ack"], head["ackBitfield"], head["clientSlots"], len(body))
            except (socket.timeout, ValueError):
                say("silent")
        elif command == "update":
            fields = vx01.header(type=vx01.UPDATE, sequence=sequence)
            sequence += 1
            udp.sendto(vx01.pack_header(fields) + bytes.fromhex(words[3]), (words[1], int(words[2])))
            say("sent")
        elif command == "tcp":
            tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            tcp.settimeout(3.0)
            try:
                tcp.connect((words[1], int(words[2])))
                tcp.sendall(vx01.tcp_message(bytes.fromhex(words[3])))
                say("connected")
            except OSError:
                say("refused")
        elif command == "session":
            with open(words[3]) as f:
                items = [bytes.fromhex(line.strip()) for line in f if line.strip()]
            room = vx01.MAX_DATAGRAM - vx01.HEADER_END
            datagrams, pending = [], b""
            for item in items:
                if len(pending) + len(item) > room and pending:
                    datagrams.append([vx01.pack_header(vx01.header(sequence=sequence)) + pending])
                    sequence += 1
                    pending = b""
                if len(item) > room:
                    fields = vx01.header(sequence=sequence)
                    sequence += 1
                    datagrams.append(vx01.group_fragments(fields, struct.unpack_from("<I", item)[0], item[4:]))
                else:
                    pending += item
            if pending:
                datagrams.append([vx01.pack_header(vx01.header(sequence=sequence)) + pending])
                sequence += 1
            sent = 0
            for group in datagrams:
                for datagram in group:
                    udp.sendto(datagram, (words[1], int(words[2])))
                    sent += 1
                    # The server takes what arrived every 20 ms: a burst
                    # larger than the socket's buffer would be dropped.
                    time.sleep(0.002)
            say("session", sent)
        elif command == "hostile":
            say("hostile", *hostile(words[1], int(words[2]), int(words[3]), int(words[4])))
        elif command == "crowd":
            say("crowd", *crowd(words[1], int(words[2]), int(words[3]), int(words[4]), words[5], float(words[6])))
        elif command == "pause":
            say("paused")
            sys.stdin.buffer.readline()
        elif command == "tcpcheck":
            # A connection the server closed reads as its end (or a reset).
            # What the server sent on it (the supplemental image of a joining
            # slot) is read first.
            try:
                tcp.settimeout(1.5)
                while tcp.recv(65536) != b"":
                    pass
                say("closed")
            except socket.timeout:
                say("open")
            except OSError:
                say("closed")
    say("done")
    while sys.stdin.buffer.read(4096):
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
