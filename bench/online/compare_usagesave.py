#!/usr/bin/python3
"""Times a usage save over 1,000 earlier sessions through the engine's
reporter (usagesave_bench) against Python's json.dumps(indent=3) and a write
of the same document, in the same run. Both sides write durably (a
temporary file, fsync, rename), as the reporter does. The fixture is
written once by Python and scrambled by tests/usagereporter/scripts/
usage_file.py. Prints the medians and the ratio (engine / Python).

Usage: /usr/bin/python3 compare_usagesave.py [--bench PATH] [--sessions N] [--saves N]
The bench executable is built with -DVOXMIRA_BUILD_BENCHMARKS=ON.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_BENCH = os.path.join(HERE, "..", "..", "build-bench", "bench", "usagesave_bench")
ORACLE = os.path.join(HERE, "..", "..", "tests", "usagereporter", "scripts", "usage_file.py")
KEY = "Bench123"


def session(i):
    return {"build": 100 + i % 7, "events": {"projectOpened": i % 5 + 1, "narrationPlayed": i % 3},
            "logtimes": {"transformToolR_NoToolL": 0.25 * i, "NoToolR_NoToolL": 12.5, "cutplaneToolR_NoToolL": 3.0},
            "runtime": 60.0 + i, "timestamp": "2026-01-01T10:00:00Z"}


def python_save(document, path):
    start = time.perf_counter()
    text = json.dumps(document, indent=3, sort_keys=True) + "\n"
    temporary = path + ".tmp"
    with open(temporary, "w") as out:
        out.write(text)
        out.flush()
        os.fsync(out.fileno())
    os.rename(temporary, path)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bench", default=DEFAULT_BENCH)
    parser.add_argument("--sessions", type=int, default=1000)
    parser.add_argument("--saves", type=int, default=21)
    args = parser.parse_args()
    bench = os.path.abspath(args.bench)
    if not os.access(bench, os.X_OK):
        sys.exit(f"no bench executable at {bench}; build with -DVOXMIRA_BUILD_BENCHMARKS=ON")
    home = tempfile.mkdtemp(prefix="usagesave_bench_")
    try:
        folder = os.path.join(home, ".local", "state", "Voxmira")
        os.makedirs(folder)
        document = {"sessions": [session(i) for i in range(args.sessions)]}
        plain = json.dumps(document, indent=3, sort_keys=True) + "\n"
        subprocess.run(["/usr/bin/python3", ORACLE, "write", os.path.join(folder, "metrics.json"), KEY],
                       input=plain.encode(), check=True)
        peer_path = os.path.join(home, "peer.json")
        engine, peer = [], []
        for _ in range(3):
            result = subprocess.run([bench, home, str(args.saves), KEY], capture_output=True, text=True, check=True)
            engine.append(float(result.stdout.strip().splitlines()[-1]))
            # The engine's file now holds one more session: keep the fixture.
            subprocess.run(["/usr/bin/python3", ORACLE, "write", os.path.join(folder, "metrics.json"), KEY],
                           input=plain.encode(), check=True)
            document["sessions"].append(session(args.sessions))
            peer.append(statistics.median(python_save(document, peer_path) for _ in range(args.saves)))
            document["sessions"].pop()
        e, p = statistics.median(engine), statistics.median(peer)
        print(f"usage save of {args.sessions + 1} sessions: engine {e * 1e3:.3f} ms, "
              f"Python json.dumps(indent=3) + write {p * 1e3:.3f} ms, ratio {e / p:.2f}")
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
