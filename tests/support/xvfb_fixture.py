#!/usr/bin/env python3
"""The X server of the execution driver's and the splash screen's tests, as
a CTest fixture.

start DIR: starts `Xvfb :N -screen 0 1920x1080x24 -dpi 96 -noreset` on the first free
display from a number derived from DIR, waits until it takes connections,
and writes N to DIR/display and the server's pid to DIR/xvfb.pid; the home
folders of the tests go below DIR/home, emptied here. The test main points
DISPLAY at it when VOXMIRA_XVFB_DIR names DIR (support/fixturedisplay.h).
stop DIR: ends the server that start left, and removes the files.

The server outlives this script (its own session; no pipe of CTest's is
left open in it).
"""
import hashlib
import os
import shutil
import signal
import socket
import subprocess
import sys
import time

SCREEN = "1920x1080x24"
DPI = "96"


def display_free(number):
    if os.path.exists("/tmp/.X%d-lock" % number):
        return False
    return not os.path.exists("/tmp/.X11-unix/X%d" % number)


def accepts_connections(number):
    path = "/tmp/.X11-unix/X%d" % number
    if not os.path.exists(path):
        return False
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        try:
            s.connect(path)
            return True
        except OSError:
            return False


def start(folder):
    os.makedirs(folder, exist_ok=True)
    stop(folder, quiet=True)
    shutil.rmtree(os.path.join(folder, "home"), ignore_errors=True)
    os.makedirs(os.path.join(folder, "home"))
    first = 400 + int(hashlib.sha1(os.path.abspath(folder).encode()).hexdigest(), 16) % 400
    for number in list(range(first, 800)) + list(range(400, first)):
        if not display_free(number):
            continue
        log = open(os.path.join(folder, "xvfb.log"), "wb")
        # -noreset: the server would otherwise reset whenever its last
        # client leaves, and refuse the next test process that connects
        # during the reset.
        server = subprocess.Popen(
            ["Xvfb", ":%d" % number, "-screen", "0", SCREEN, "-dpi", DPI, "-nolisten", "tcp", "-noreset"],
            stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        for _ in range(200):
            if server.poll() is not None:
                break  # taken meanwhile, or refused: try the next number
            if accepts_connections(number):
                with open(os.path.join(folder, "display"), "w") as f:
                    f.write(":%d\n" % number)
                with open(os.path.join(folder, "xvfb.pid"), "w") as f:
                    f.write("%d\n" % server.pid)
                print("Xvfb :%d (pid %d) for %s" % (number, server.pid, folder))
                return 0
            time.sleep(0.05)
        if server.poll() is None:
            server.kill()
            server.wait()
    sys.stderr.write("no X server could be started for the tests (is Xvfb installed?); see %s\n"
                     % os.path.join(folder, "xvfb.log"))
    return 1


def stop(folder, quiet=False):
    pid_file = os.path.join(folder, "xvfb.pid")
    try:
        with open(pid_file) as f:
            pid = int(f.read().strip())
    except (OSError, ValueError):
        if not quiet:
            print("no X server to stop in %s" % folder)
        return 0
    try:
        os.kill(pid, signal.SIGTERM)
        for _ in range(100):
            os.kill(pid, 0)
            time.sleep(0.05)
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    for name in ("xvfb.pid", "display"):
        try:
            os.remove(os.path.join(folder, name))
        except OSError:
            pass
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("start", "stop"):
        sys.stderr.write("usage: xvfb_fixture.py start|stop FOLDER\n")
        sys.exit(2)
    sys.exit(start(sys.argv[2]) if sys.argv[1] == "start" else stop(sys.argv[2]))
