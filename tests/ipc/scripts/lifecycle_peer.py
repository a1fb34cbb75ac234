#!/usr/bin/python3
"""A client of the engine's command socket that shares none of its code:
nng's pair protocol through ctypes on libnng.so.1 (ipc_peer's socket).

    lifecycle_peer.py URL MESSAGE_HEX [WAIT_SECONDS] [raw]

Dials URL, sends the message (its bytes given in hex) and reads what comes
back until the end marker or until WAIT_SECONDS (default 5) pass. Prints,
one item a line:
    dial <result>
    send <result>
    reply <hex of the message as received>   (for each message before the marker)
    marker                                   (when the end marker came)
    closed                                   (raw only: the engine closed the connection)
nng redials a pipe that the other end closes, so a peer that the engine
refuses comes back again and again. With "raw" the peer speaks the SP wire
protocol itself over one Unix socket connection (the 8-byte header
0 'S' 'P' 0, pair v0 = 0x0010 big-endian, 0 0; then each message as byte 1,
its length as 8 bytes big-endian, its bytes) and never comes back: one run
is one connection. Results in raw mode are 0 or the OS error number.
"""
import socket
import struct
import sys
import time

import ipc_peer


def read_exactly(conn, count, deadline):
    data = b""
    while len(data) < count:
        conn.settimeout(max(0.01, deadline - time.monotonic()))
        try:
            chunk = conn.recv(count - len(data))
        except socket.timeout:
            return None
        if not chunk:
            raise EOFError
        data += chunk
    return data


def raw(url, message, wait):
    deadline = time.monotonic() + wait
    conn = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        conn.connect(url[len("ipc://"):])
    except OSError as error:
        print("dial", error.errno, flush=True)
        return 0
    try:
        conn.sendall(b"\0SP\0\x00\x10\0\0")
        header = read_exactly(conn, 8, deadline)
        print("dial", 0 if header == b"\0SP\0\x00\x10\0\0" else -1, flush=True)
        conn.sendall(b"\x01" + struct.pack(">Q", len(message)) + message)
        print("send", 0, flush=True)
        while time.monotonic() < deadline:
            head = read_exactly(conn, 9, deadline)
            if head is None:
                break
            body = read_exactly(conn, struct.unpack(">Q", head[1:])[0], deadline + 5)
            if body == ipc_peer.END_MARKER:
                print("marker", flush=True)
                break
            print("reply", body.hex(), flush=True)
    except (EOFError, ConnectionError):
        print("closed", flush=True)
    conn.close()
    return 0


def main():
    message = bytes.fromhex(sys.argv[2])
    wait = float(sys.argv[3]) if len(sys.argv) > 3 else 5.0
    if len(sys.argv) > 4 and sys.argv[4] == "raw":
        return raw(sys.argv[1], message, wait)

    try:
        sock = ipc_peer.Socket(recv_timeout_ms=100, send_timeout_ms=1000)
    except ipc_peer.PeerError:
        print("open failed")
        return 2
    with sock:
        rv = sock.dial(sys.argv[1])
        print("dial", rv, flush=True)
        if rv != 0:
            return 0
        print("send", sock.try_send(message), flush=True)

        for received in sock.messages(time.monotonic() + wait):
            if received == ipc_peer.END_MARKER:
                print("marker", flush=True)
                break
            print("reply", received.hex(), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
