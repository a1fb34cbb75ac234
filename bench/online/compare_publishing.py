#!/usr/bin/python3
"""Times a published project's download (ViewDataSupplier::DownloadProject:
the body streamed into a partial file beside the destination, brought to
the disk and renamed over it) against `curl -o` (curl 7.88, the same
libcurl) from one loopback server (tests/online/scripts/loopback_http.py)
in the same run, for a 512 MiB file.

The two sides run in turn, alternating which goes first, for --rounds
rounds (at least 5); each timing is the whole process, start to exit. It
prints the medians and their ratio (engine / curl), and exits 1 when a side
failed or wrote another amount than asked.

Usage: /usr/bin/python3 compare_publishing.py [--bench PATH] [--rounds N]
The bench executable is built with -DVOXMIRA_BUILD_BENCHMARKS=ON.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from benchcommon import has_free_space, timed_process as timed  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_BENCH = os.path.join(HERE, "..", "..", "build-bench", "bench", "publishing_bench")
SERVER = os.path.join(HERE, "..", "..", "tests", "online", "scripts", "loopback_http.py")
DOWNLOAD = 512 << 20


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bench", default=DEFAULT_BENCH, help="path of the publishing_bench executable")
    parser.add_argument("--rounds", type=int, default=5, help="alternating rounds (at least 5)")
    args = parser.parse_args()
    if args.rounds < 5:
        sys.exit("at least 5 rounds")
    bench = os.path.abspath(args.bench)
    if not os.access(bench, os.X_OK):
        sys.exit(f"no bench executable at {bench}; build with -DVOXMIRA_BUILD_BENCHMARKS=ON")
    curl = shutil.which("curl")
    if curl is None:
        sys.exit("curl not found (scripts/install-deps.sh installs it)")
    if not has_free_space(3 * DOWNLOAD + (64 << 20)):
        return 0

    folder = tempfile.mkdtemp(prefix="publishing_bench_")
    server = subprocess.Popen(["/usr/bin/python3", SERVER, "3600"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              text=True)
    try:
        port = int(server.stdout.readline())
        large = f"http://127.0.0.1:{port}/large?bytes={DOWNLOAD}"
        ours = os.path.join(folder, "engine.vxp")
        theirs = os.path.join(folder, "curl.vxp")
        sides = {
            "engine": [bench, large, ours],
            "curl": [curl, "--silent", "--fail", "-o", theirs, large],
        }
        times = {side: [] for side in sides}
        for round_index in range(args.rounds):
            order = ["engine", "curl"] if round_index % 2 == 0 else ["curl", "engine"]
            for side in order:
                times[side].append(timed(sides[side]))
            for path in (ours, theirs):
                if os.path.getsize(path) != DOWNLOAD:
                    sys.exit(f"{path} holds {os.path.getsize(path)} bytes, not {DOWNLOAD}")
                os.remove(path)
        engine = statistics.median(times["engine"])
        peer = statistics.median(times["curl"])
        print(f"{args.rounds} alternating rounds, medians of whole processes:")
        print(f"  512 MiB download: engine {engine * 1000:.1f} ms, curl -o {peer * 1000:.1f} ms, "
              f"ratio {engine / peer:.2f}")
    finally:
        server.stdin.close()
        server.wait(timeout=10)
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
