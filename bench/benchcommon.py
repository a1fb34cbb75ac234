"""Helpers shared by the comparison scripts (run with /usr/bin/python3)."""
import os
import shutil
import tempfile


def evict(path):
    """Drops one file from the page cache; the machine's caches are untouched."""
    fd = os.open(path, os.O_RDONLY)
    try:
        os.fsync(fd)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    finally:
        os.close(fd)


def has_free_space(needed):
    """True when the temp folder has `needed` bytes free; prints a SKIP line otherwise."""
    temp_root = tempfile.gettempdir()
    free = shutil.disk_usage(temp_root).free
    if free < needed:
        print(f"SKIP: {temp_root} has {free / 2**30:.2f} GiB free, {needed / 2**30:.2f} GiB needed")
        return False
    return True


def warm_cold_medians(readers, files, runs, expected_bytes):
    """Times each reader (a callable returning (seconds, bytes)) `runs`
    times warm and then cold (every file evicted before each timing),
    alternating the order so neither side always goes first. Returns
    {(name, state): median seconds}; exits when a reader decodes another
    amount than expected."""
    import statistics
    import sys

    times = {(name, state): [] for name in readers for state in ("warm", "cold")}
    for state in ("warm", "cold"):
        for run in range(runs):
            order = list(readers) if run % 2 == 0 else list(reversed(list(readers)))
            for name in order:
                if state == "cold":
                    for path in files:
                        evict(path)
                seconds, size = readers[name]()
                if size != expected_bytes:
                    sys.exit(f"{name} decoded {size} bytes, expected {expected_bytes}")
                times[(name, state)].append(seconds)
    return {key: statistics.median(values) for key, values in times.items()}


def print_median_ms(work, runs=5):
    """Times `work` (a callable returning False when what it did is wrong)
    `runs` times and prints the median milliseconds, the peers' only output,
    or "0" at the first wrong run. Returns the exit status."""
    import statistics
    import time

    times = []
    for _ in range(runs):
        start = time.perf_counter()
        if work() is False:
            print("0")
            return 1
        times.append((time.perf_counter() - start) * 1000)
    print("%.4f" % statistics.median(times))
    return 0


def timed_process(command):
    """Seconds that `command` took from start to exit; ends the script with
    the command's error when it failed."""
    import subprocess
    import sys
    import time
    start = time.perf_counter()
    result = subprocess.run(command, capture_output=True, text=True)
    seconds = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit(f"{command[0]} failed ({result.returncode}): {(result.stderr or result.stdout).strip()[-2000:]}")
    return seconds


def alternating_medians(sides, rounds):
    """The median time of each command of `sides` (name -> command) over
    `rounds` rounds, the order of the sides reversed every other round."""
    import statistics
    names = list(sides)
    times = {name: [] for name in names}
    for round_index in range(rounds):
        for name in (names if round_index % 2 == 0 else names[::-1]):
            times[name].append(timed_process(sides[name]))
    return {name: statistics.median(times[name]) for name in names}


def bench_options(doc, default_bench, name, add_arguments=None):
    """Parses --bench (the executable `name`, built with
    -DVOXMIRA_BUILD_BENCHMARKS=ON), --rounds (at least 5) and what
    `add_arguments(parser)` adds; ends the script with the reason when the
    executable is missing. Returns the parsed arguments, `bench` made
    absolute."""
    import argparse
    import sys
    parser = argparse.ArgumentParser(description=doc, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bench", default=default_bench, help=f"path of the {name} executable")
    parser.add_argument("--rounds", type=int, default=5, help="alternating rounds (at least 5)")
    if add_arguments is not None:
        add_arguments(parser)
    args = parser.parse_args()
    if args.rounds < 5:
        sys.exit("at least 5 rounds")
    args.bench = os.path.abspath(args.bench)
    if not os.access(args.bench, os.X_OK):
        sys.exit(f"no bench executable at {args.bench}; build with -DVOXMIRA_BUILD_BENCHMARKS=ON")
    return args


def bench_arguments(doc, default_bench, name):
    """bench_options for --bench and --rounds alone, and curl found; ends the
    script with the reason when one is missing. Returns (bench path,
    rounds, curl path)."""
    import sys
    args = bench_options(doc, default_bench, name)
    curl = shutil.which("curl")
    if curl is None:
        sys.exit("curl not found (scripts/install-deps.sh installs it)")
    return args.bench, args.rounds, curl


class LoopbackHttp:
    """The tests' loopback HTTP server (tests/online/scripts/loopback_http.py)
    for the life of a `with` block, which gets its origin
    ("http://127.0.0.1:<port>")."""

    SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "online", "scripts",
                          "loopback_http.py")

    def __enter__(self):
        import subprocess
        self.server = subprocess.Popen(["/usr/bin/python3", self.SCRIPT, "3600"], stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, text=True)
        return f"http://127.0.0.1:{int(self.server.stdout.readline())}"

    def __exit__(self, *exception):
        self.server.stdin.close()
        self.server.wait(timeout=10)
        return False
