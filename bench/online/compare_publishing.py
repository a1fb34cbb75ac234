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
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from benchcommon import LoopbackHttp, alternating_medians, bench_arguments, has_free_space  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_BENCH = os.path.join(HERE, "..", "..", "build-bench", "bench", "publishing_bench")
DOWNLOAD = 512 << 20


def main():
    bench, rounds, curl = bench_arguments(__doc__, DEFAULT_BENCH, "publishing_bench")
    if not has_free_space(3 * DOWNLOAD + (64 << 20)):
        return 0
    folder = tempfile.mkdtemp(prefix="publishing_bench_")
    try:
        with LoopbackHttp() as origin:
            large = f"{origin}/large?bytes={DOWNLOAD}"
            ours = os.path.join(folder, "engine.vxp")
            theirs = os.path.join(folder, "curl.vxp")
            sides = {
                "engine": [bench, large, ours],
                "curl": [curl, "--silent", "--fail", "-o", theirs, large],
            }
            medians = alternating_medians(sides, rounds)
            for path in (ours, theirs):
                if os.path.getsize(path) != DOWNLOAD:
                    sys.exit(f"{path} holds {os.path.getsize(path)} bytes, not {DOWNLOAD}")
        engine, peer = medians["engine"], medians["curl"]
        print(f"{rounds} alternating rounds, medians of whole processes:")
        print(f"  512 MiB download: engine {engine * 1000:.1f} ms, curl -o {peer * 1000:.1f} ms, "
              f"ratio {engine / peer:.2f}")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
