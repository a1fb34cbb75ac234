#!/usr/bin/python3
"""A stand-in for the engine's command server that shares none of its code,
for the client's tests: nng's pair protocol through ctypes on libnng.so.1
(ipc_peer's socket).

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

import ipc_peer

NNG_PIPE_EV_ADD_POST = 1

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

    try:
        sock = ipc_peer.Socket(recv_timeout_ms=100, send_timeout_ms=2000)
    except ipc_peer.PeerError:
        print("open failed", flush=True)
        return 2

    def on_pipe(pipe, event, arg):
        os._exit(0)

    keep = PIPE_CALLBACK(on_pipe)
    if plan and plan[0].get("exit_on_connect"):
        ipc_peer.nng().nng_pipe_notify(sock.handle, NNG_PIPE_EV_ADD_POST, keep, None)
        plan = []

    rv = sock.listen(url)
    if rv != 0:
        print("listen failed", rv, flush=True)
        return 2
    print("listening", url, flush=True)

    with open(record_path, "a") as record:
        for received in sock.messages(time.monotonic() + 60):
            record.write(received.hex() + "\n")
            record.flush()
            if not plan:
                continue
            entry = plan.pop(0)
            time.sleep(entry.get("delay", 0))
            for reply in entry.get("send", []):
                sock.try_send(bytes.fromhex(reply))
            if entry.get("end") == "exit":
                time.sleep(0.3)
                os._exit(0)
            sock.try_send(ipc_peer.END_MARKER)
    return 0


if __name__ == "__main__":
    sys.exit(main())
