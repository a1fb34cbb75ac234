#!/usr/bin/python3
"""A private Secret Service for one test: GNOME Keyring on the session bus
that dbus-run-session made for this script.

    dbus-run-session --config-file=keyring_bus.conf -- keyring_session.py HOME PASSWORD

Starts gnome-keyring-daemon (secrets only) with HOME as its home, unlocks
its login keyring with PASSWORD (made on first use), waits until the
service answers, then prints the bus address on one line. It ends when its
standard input closes or after 120 s; with it ends the bus, and the daemon,
which leaves when its bus goes. (In the foreground the daemon would not
make the login keyring, and without a prompter on the bus no default
keyring could be made.) The bus must start no service of its own
(keyring_bus.conf): until the daemon owns its name, the calls below would
make it start the machine's.
"""
import os
import subprocess
import sys
import threading
import time

import secretstorage


def main():
    home, password = sys.argv[1], sys.argv[2]
    runtime = os.path.join(home, ".keyring-run")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, ".local", "share"),
               XDG_RUNTIME_DIR=runtime)
    started = subprocess.run(["gnome-keyring-daemon", "--daemonize", "--unlock", "--components=secrets"],
                             input=password.encode(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env,
                             timeout=30)
    until = time.monotonic() + 20
    while True:
        try:
            connection = secretstorage.dbus_init()
            collection = secretstorage.get_default_collection(connection)
            if not collection.is_locked():
                break
        except Exception:
            pass
        if time.monotonic() > until or started.returncode != 0:
            print("no keyring", flush=True)
            sys.exit(1)
        time.sleep(0.05)
    print(os.environ["DBUS_SESSION_BUS_ADDRESS"], flush=True)
    watcher = threading.Thread(target=lambda: sys.stdin.read(), daemon=True)
    watcher.start()
    watcher.join(120)


if __name__ == "__main__":
    main()
