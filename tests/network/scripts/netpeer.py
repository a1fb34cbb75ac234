#!/usr/bin/python3
"""Independent network peers for the packet manager tests, on Python's own
socket module. Each prints "ready" once it can be reached, reports what it
sees one line at a time (flushed) and ends when its standard input closes.
"""
import argparse
import hashlib
import os
import socket
import struct
import sys
import threading
import time

lock = threading.Lock()


def say(*words):
    with lock:
        sys.stdout.write(" ".join(str(w) for w in words) + "\n")
        sys.stdout.flush()


def end_with_input():
    def watch():
        while sys.stdin.buffer.read(4096):
            pass
        os._exit(0)
    threading.Thread(target=watch, daemon=True).start()


def now_ms():
    return int(time.monotonic() * 1000)


def udp_listen(o):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
    s.bind(("", o.port))
    say("ready", s.getsockname()[1])
    while True:
        data, sender = s.recvfrom(70000)
        say("dgram", len(data), sender[0], sender[1], data[:16].hex() or "-")
        if o.answer:
            try:
                s.sendto(b"answer:" + data, sender)
            except OSError as error:  # a link that drops what it sends refuses it
                say("answer-failed", error.errno)


def udp_send(o):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 1 << 20)
    say("ready")
    sent = 0
    for index in range(o.count):
        size = o.sizes[index % len(o.sizes)]
        body = struct.pack(">I", index) + bytes(max(0, size - 4)) if size >= 4 else bytes(size)
        s.sendto(body, (o.to, o.port))
        sent += 1
        if o.batch and sent % o.batch == 0:
            time.sleep(o.pause_ms / 1000.0)
    say("sent", sent)


def tcp_server(o):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if o.rcvbuf:
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, o.rcvbuf)
    listener.bind(("", o.port))
    listener.listen(64)
    say("ready", listener.getsockname()[1])
    count = 0
    while True:
        connection, peer = listener.accept()
        say("accepted", count, peer[0], peer[1])
        if o.close_first and count == 0:
            connection.close()
            say("closed", count, 0, hashlib.sha256().hexdigest())
            count += 1
            continue
        threading.Thread(target=serve, args=(o, connection, count), daemon=True).start()
        count += 1


def serve(o, connection, index):
    digest = hashlib.sha256()
    total = 0
    while True:
        if o.no_read:
            time.sleep(3600)
        data = connection.recv(o.read)
        if not data:
            break
        total += len(data)
        digest.update(data)
        if o.stamp:
            say("chunk", index, now_ms(), len(data), data[:16].hex())
        if o.delay_ms:
            time.sleep(o.delay_ms / 1000.0)
        if o.echo:
            connection.sendall(data)
    say("closed", index, total, digest.hexdigest())
    connection.close()


def tcp_client(o):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.connect((o.to, o.port))
    if o.mode == "close":
        s.close()
    elif o.mode == "reset":
        s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        s.close()
    elif o.mode == "halfclose":
        s.sendall(b"half")
        s.shutdown(socket.SHUT_WR)
        time.sleep(0.3)
        s.close()
    elif o.mode == "flood":
        block = os.urandom(1 << 16)
        left = o.bytes
        while left > 0:
            s.sendall(block[:min(left, len(block))])
            left -= min(left, len(block))
        s.close()
    elif o.mode == "read":
        say("connected", s.getsockname()[1])
        digest = hashlib.sha256()
        total = 0
        while True:
            data = s.recv(65536)
            if not data:
                break
            total += len(data)
            digest.update(data)
            if o.stamp:
                say("chunk", 0, now_ms(), len(data), data[:16].hex())
        say("closed", 0, total, digest.hexdigest())
        return
    say("done", o.mode)


def tcp_burst(o):
    connections = []
    for _ in range(o.count):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.connect((o.to, o.port))
        connections.append(s)
    say("connected", len(connections))
    for s in connections:
        s.close()
    say("done burst")


def hold_port(o):
    """Holds connections from local ports to one server address and port, so
    that the same local port cannot reach that address again."""
    held = []
    for local in range(o.first, o.last + 1):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind(("", local))
        s.connect((o.to, o.port))
        held.append(s)
    say("held", o.first, o.last)
    while True:
        time.sleep(3600)


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("udp-listen")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--answer", action="store_true")
    p = sub.add_parser("udp-send")
    p.add_argument("--to", required=True)
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--sizes", type=lambda t: [int(x) for x in t.split(",")], default=[8])
    p.add_argument("--count", type=int, default=1)
    p.add_argument("--batch", type=int, default=0)
    p.add_argument("--pause-ms", type=float, default=2.0)
    p = sub.add_parser("tcp-server")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--rcvbuf", type=int, default=0)
    p.add_argument("--read", type=int, default=65536)
    p.add_argument("--delay-ms", type=float, default=0)
    p.add_argument("--stamp", action="store_true")
    p.add_argument("--echo", action="store_true")
    p.add_argument("--no-read", action="store_true")
    p.add_argument("--close-first", action="store_true")
    p = sub.add_parser("tcp-client")
    p.add_argument("--to", required=True)
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--mode", required=True)
    p.add_argument("--bytes", type=int, default=0)
    p.add_argument("--stamp", action="store_true")
    p = sub.add_parser("tcp-burst")
    p.add_argument("--to", required=True)
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--count", type=int, default=1000)
    p = sub.add_parser("hold-port")
    p.add_argument("--to", required=True)
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--first", type=int, required=True)
    p.add_argument("--last", type=int, required=True)
    o = parser.parse_args()
    end_with_input()
    {"udp-listen": udp_listen, "udp-send": udp_send, "tcp-server": tcp_server, "tcp-client": tcp_client,
     "tcp-burst": tcp_burst, "hold-port": hold_port}[o.command](o)
    time.sleep(3600)


if __name__ == "__main__":
    main()
