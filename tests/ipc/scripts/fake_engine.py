#!/usr/bin/python3
"""A stand-in for the engine's command server that shares none of its code,
for the client's tests: nng's pair protocol through ctypes on libnng.so.1.

    fake_engine.py RECORD_FILE PLAN_JSON [URL]

Without URL it listens where an engine of this user would, as derived here
from VOXMIRA_HOME_ROOT: "ipc://" + R + "/run/voxmira/Voxmira" (the folders
made 0700). Prints "listening <url>" once it listens.

PLAN_JSON is a list with one entry per message it is to answer, in order:
    {"send": [hex, ...], "end": "marker" | "exit", "delay": seconds}
"send" are the reply messages' bytes exactly (the test chooses the NULs);
"end" "marker" then sends the end marker, "exit" ends the process at once
(the client's pipe goes away) after its replies have had time to leave;
"delay" (default 0) is waited before the replies, as a long command would.
A plan entry {"exit_on_connect": true} ends the process as soon as a
client's pipe is added, before any message.
Each message received is appended to RECORD_FILE as one hex line before it
is answered. Once the plan is done the process keeps its socket open until
it is killed (or after 60 s).
"""
import ctypes
import json
import os
import sys
import time

NNG_FLAG_ALLOC = 1
NNG_PIPE_EV_ADD_POST = 1
MARKER = b"\t\0"

PIPE_CALLBACK = ctypes.CFUNCTYPE(None, ctypes.c_uint32, ctypes.c_int, ctypes.c_void_p)


def default_url():
    root = os.path.abspath(os.environ["VOXMIRA_HOME_ROOT"])
    folder = os.path.join(root, "run", "voxmira")
    os.makedirs(folder, mode=0o700, exist_ok=True)
    for path in (os.path.join(root, "run"), folder):
        os.chmod(path, 0o700)
    return "ipc://" + os.path.join(folder, "Voxmira")


def main():
    record_path = sys.argv[1]
    plan = json.loads(sys.argv[2])
    url = sys.argv[3] if len(sys.argv) > 3 else default_url()

    nng = ctypes.CDLL("libnng.so.1")
    sock = ctypes.c_uint32(0)
    if nng.nng_pair0_open(ctypes.byref(sock)) != 0:
        print("open failed", flush=True)
        return 2
    nng.nng_setopt_ms(sock, b"recv-timeout", ctypes.c_int32(100))
    nng.nng_setopt_ms(sock, b"send-timeout", ctypes.c_int32(2000))

    def on_pipe(pipe, event, arg):
        os._exit(0)

    keep = PIPE_CALLBACK(on_pipe)
    if plan and plan[0].get("exit_on_connect"):
        nng.nng_pipe_notify(sock, NNG_PIPE_EV_ADD_POST, keep, None)
        plan = []

    rv = nng.nng_listen(sock, url.encode(), None, 0)
    if rv != 0:
        print("listen failed", rv, flush=True)
        return 2
    print("listening", url, flush=True)

    deadline = time.monotonic() + 60
    with open(record_path, "a") as record:
        while time.monotonic() < deadline:
            data = ctypes.c_void_p()
            size = ctypes.c_size_t(0)
            if nng.nng_recv(sock, ctypes.byref(data), ctypes.byref(size), NNG_FLAG_ALLOC) != 0:
                continue
            received = ctypes.string_at(data, size.value)
            nng.nng_free(data, size)
            record.write(received.hex() + "\n")
            record.flush()
            if not plan:
                continue
            entry = plan.pop(0)
            time.sleep(entry.get("delay", 0))
            for reply in entry.get("send", []):
                payload = bytes.fromhex(reply)
                buffer = ctypes.create_string_buffer(payload, len(payload))
                nng.nng_send(sock, buffer, ctypes.c_size_t(len(payload)), 0)
            if entry.get("end") == "exit":
                time.sleep(0.3)
                os._exit(0)
            marker = ctypes.create_string_buffer(MARKER, len(MARKER))
            nng.nng_send(sock, marker, ctypes.c_size_t(len(MARKER)), 0)
    return 0


if __name__ == "__main__":
    sys.exit(main())
