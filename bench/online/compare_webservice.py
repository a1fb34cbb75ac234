#!/usr/bin/python3
"""Times the engine's web service against curl 7.88 (the same libcurl) on
one loopback server (tests/online/scripts/loopback_http.py) in the same run:

- 1,000 small GETs through the service's three workers against
  `curl --parallel --parallel-max 3` fetching the same addresses;
- a 256 MiB download into a file sink against `curl -o`.

The two sides run in turn, alternating which goes first, for --rounds
rounds (at least 5); each timing is the whole process, start to exit. It
prints the medians and their ratios (engine / curl), and exits 1 when a side
failed or fetched another amount than asked.

Usage: /usr/bin/python3 compare_webservice.py [--bench PATH] [--rounds N]
The bench executable is built with -DVOXMIRA_BUILD_BENCHMARKS=ON.
"""
import os
import shutil
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from benchcommon import LoopbackHttp, bench_arguments, has_free_space, timed_process as timed  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_BENCH = os.path.join(HERE, "..", "..", "build-bench", "bench", "webservice_bench")
GETS = 1000
DOWNLOAD = 256 << 20


def main():
    bench, rounds, curl = bench_arguments(__doc__, DEFAULT_BENCH, "webservice_bench")
    if not has_free_space(2 * DOWNLOAD + (64 << 20)):
        return 0

    folder = tempfile.mkdtemp(prefix="webservice_bench_")
    try:
        with LoopbackHttp() as base:
            urls = [f"{base}/json?i={i}" for i in range(GETS)]
            url_file = os.path.join(folder, "urls.txt")
            with open(url_file, "w") as out:
                out.write("\n".join(urls) + "\n")
            # curl's config: each address with its own output, thrown away.
            config = os.path.join(folder, "curl.config")
            with open(config, "w") as out:
                for url in urls:
                    out.write(f'url = "{url}"\noutput = "/dev/null"\n')
            large = f"{base}/large?bytes={DOWNLOAD}"
            ours = os.path.join(folder, "engine.bin")
            theirs = os.path.join(folder, "curl.bin")

            sides = {
                ("gets", "engine"): [bench, "--gets", url_file],
                ("gets", "curl"): [curl, "--silent", "--fail", "--parallel", "--parallel-max", "3", "--config", config],
                ("download", "engine"): [bench, "--download", large, ours],
                ("download", "curl"): [curl, "--silent", "--fail", "-o", theirs, large],
            }
            times = {key: [] for key in sides}
            for round_index in range(rounds):
                for load in ("gets", "download"):
                    order = ["engine", "curl"] if round_index % 2 == 0 else ["curl", "engine"]
                    for side in order:
                        times[(load, side)].append(timed(sides[(load, side)]))
                for path in (ours, theirs):
                    if os.path.getsize(path) != DOWNLOAD:
                        sys.exit(f"{path} holds {os.path.getsize(path)} bytes, not {DOWNLOAD}")
                    os.remove(path)

            print(f"{rounds} alternating rounds, medians of whole processes:")
            for load, what in (("gets", f"{GETS} small GETs, 3 at a time"), ("download", "256 MiB into a file")):
                engine = statistics.median(times[(load, "engine")])
                peer = statistics.median(times[(load, "curl")])
                print(f"  {what}: engine {engine * 1000:.1f} ms, curl {peer * 1000:.1f} ms, "
                      f"ratio {engine / peer:.2f}")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
