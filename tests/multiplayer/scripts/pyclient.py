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
"""
import os
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vx01  # noqa: E402


def say(*words):
    sys.stdout.write(" ".join(str(w) for w in words) + "\n")
    sys.stdout.flush()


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
                data, _ = udp.recvfrom(2000)
                head, body = vx01.decode(data)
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
                data, _ = udp.recvfrom(2000)
                head, body = vx01.decode(data)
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
        elif command == "pause":
            say("paused")
            sys.stdin.buffer.readline()
        elif command == "tcpcheck":
            # A connection the server closed reads as its end (or a reset).
            try:
                tcp.settimeout(1.5)
                data = tcp.recv(1)
                say("closed" if data == b"" else "open")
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
