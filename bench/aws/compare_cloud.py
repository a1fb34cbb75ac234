#!/usr/bin/python3
"""Times the cloud handlers against the provider's own clients on the same
loopback stand-in of its services (tests/aws/scripts/aws_standin.py, which
checks every signature with botocore) in the same run:

- a --mib MiB (256) upload of one file through the storage handler's queue
  against Debian's awscli 2.9.19 (`/usr/bin/aws s3 cp`), and the download
  of one object of that size into a file, each side checked equal to the
  file by SHA-256;
- --calls (100) DescribeInstances calls through the machine handler against
  as many calls of one botocore client in one Python process.

Each side runs as a process of its own, alternating the order every other
round, for --rounds rounds (at least 5). The transfers are timed as whole
processes (awscli's start is part of using it); the calls both as whole
processes and from each side's client to its last answer. It prints the
machine's load, the medians and the ratios (engine / peer: below 1 the
engine is faster), and exits 1 when a side failed.

Usage: /usr/bin/python3 compare_cloud.py [--bench PATH] [--rounds N] [--mib N] [--calls N]
The bench executable is built with -DVOXMIRA_BUILD_BENCHMARKS=ON.
"""
import hashlib
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from benchcommon import bench_options, has_free_space  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_BENCH = os.path.join(HERE, "..", "..", "build-bench", "bench", "cloud_bench")
STANDIN = os.path.join(HERE, "..", "..", "tests", "aws", "scripts", "aws_standin.py")
PEER = os.path.join(HERE, "describe_peer.py")
AWSCLI = "/usr/bin/aws"
BUCKET = "s3://voxmira.user.data/P7/"
KEY_ID, SECRET = "AKIABENCHKEY00000001", "bench/secret+key=0001"


def write_random(path, size):
    with open(path, "wb") as out:
        left = size
        while left:
            block = os.urandom(min(left, 16 << 20))
            out.write(block)
            left -= len(block)


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as handle:
        for block in iter(lambda: handle.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def run(command):
    """(seconds of the whole process, its standard output); ends the script
    with the command's error when it failed."""
    start = time.perf_counter()
    result = subprocess.run(command, capture_output=True, text=True)
    seconds = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit(f"{os.path.basename(command[0])} failed ({result.returncode}): "
                 f"{(result.stderr or result.stdout).strip()[-2000:]}")
    return seconds, result.stdout.strip()


def alternate(sides, rounds, check=None):
    """Each side's whole-process times and printed outputs over `rounds`
    rounds, the order reversed every other round; `check(name)` runs after
    each side's run, untimed."""
    names = list(sides)
    times = {name: [] for name in names}
    printed = {name: [] for name in names}
    for round_index in range(rounds):
        for name in (names if round_index % 2 == 0 else names[::-1]):
            seconds, output = run(sides[name])
            times[name].append(seconds)
            printed[name].append(output)
            if check is not None:
                check(name)
    return times, printed


def main():
    def more(parser):
        parser.add_argument("--mib", type=int, default=256, help="size of the file moved, in MiB")
        parser.add_argument("--calls", type=int, default=100, help="DescribeInstances calls per side")
    args = bench_options(__doc__, DEFAULT_BENCH, "cloud_bench", more)
    if not os.access(AWSCLI, os.X_OK):
        sys.exit(f"no awscli at {AWSCLI} (scripts/install-deps.sh installs Debian's)")
    size = args.mib << 20
    # The file and one download on each side, and the service's copies are
    # in memory.
    if not has_free_space(3 * size + (64 << 20)):
        return 0
    folder = tempfile.mkdtemp(prefix="cloud_bench_")
    server = None
    try:
        instances = [{"id": "i-%04d" % i, "state": "running", "user": "u7" if i % 2 else "other",
                      "reservation": "r-%d" % (i // 3)} for i in range(10)]
        with open(os.path.join(folder, "state.json"), "w") as out:
            json.dump({"keys": [{"access_key": KEY_ID, "secret_key": SECRET, "token": ""}],
                       "instances": instances, "failures": [], "record": False}, out)
        server = subprocess.Popen(["/usr/bin/python3", STANDIN, folder, "3600"], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True)
        origin = "https://127.0.0.1:%d" % int(server.stdout.readline())
        ca_file = os.path.join(folder, "cert.pem")
        home = os.path.join(folder, "home")
        os.makedirs(home)
        # Both sides read the same credentials, and awscli nothing of this
        # machine's own configuration.
        os.environ.update({"AWS_ACCESS_KEY_ID": KEY_ID, "AWS_SECRET_ACCESS_KEY": SECRET,
                           "AWS_DEFAULT_REGION": "us-east-1", "AWS_CONFIG_FILE": "/dev/null",
                           "AWS_SHARED_CREDENTIALS_FILE": "/dev/null", "AWS_CA_BUNDLE": ca_file, "AWS_PAGER": "",
                           "HOME": home})
        for name in ("AWS_PROFILE", "AWS_SESSION_TOKEN"):
            os.environ.pop(name, None)
        aws = [AWSCLI, "--endpoint-url", origin]
        version = subprocess.run([AWSCLI, "--version"], capture_output=True, text=True).stdout.strip()

        source = os.path.join(folder, "source.bin")
        write_random(source, size)
        expected = sha256(source)
        run(aws + ["s3", "cp", "--only-show-errors", source, BUCKET + "seed.bin"])

        downloads = {"engine": os.path.join(folder, "engine.bin"), "awscli": os.path.join(folder, "awscli.bin")}

        def check_download(name):
            if sha256(downloads[name]) != expected:
                sys.exit(f"the {name} download differs from the file")
            os.remove(downloads[name])

        uploads, _ = alternate({
            "engine": [args.bench, "upload", origin, ca_file, source, "P7/up-engine.bin"],
            "awscli": aws + ["s3", "cp", "--only-show-errors", source, BUCKET + "up-awscli.bin"],
        }, args.rounds)
        # What the engine uploaded, read back by awscli.
        run(aws + ["s3", "cp", "--only-show-errors", BUCKET + "up-engine.bin", downloads["awscli"]])
        check_download("awscli")
        loads = [os.getloadavg()[0]]
        fetches, _ = alternate({
            "engine": [args.bench, "download", origin, ca_file, "seed.bin", downloads["engine"]],
            "awscli": aws + ["s3", "cp", "--only-show-errors", BUCKET + "seed.bin", downloads["awscli"]],
        }, args.rounds, check_download)
        loads.append(os.getloadavg()[0])
        calls, printed = alternate({
            "engine": [args.bench, "describe", origin, ca_file, str(args.calls)],
            "botocore": ["/usr/bin/python3", PEER, origin, ca_file, str(args.calls)],
        }, args.rounds)
        loads.append(os.getloadavg()[0])

        def median(values):
            return statistics.median(values)

        print(f"{version}; {args.rounds} alternating rounds; one-minute load "
              f"{', '.join('%.1f' % load for load in loads)} on {os.cpu_count()} cores")
        for title, times, peer in ((f"{args.mib} MiB upload", uploads, "awscli"),
                                   (f"{args.mib} MiB download", fetches, "awscli")):
            engine, other = median(times["engine"]), median(times[peer])
            print(f"  {title}: engine {engine:.2f} s ({args.mib / engine:.0f} MiB/s), "
                  f"aws s3 cp {other:.2f} s ({args.mib / other:.0f} MiB/s), ratio {engine / other:.2f}")
        engine_ms = median(float(text) for text in printed["engine"])
        peer_ms = median(float(text) for text in printed["botocore"])
        print(f"  {args.calls} DescribeInstances: engine {engine_ms:.0f} ms, botocore {peer_ms:.0f} ms, "
              f"ratio {engine_ms / peer_ms:.2f}; whole processes {median(calls['engine']):.2f} s and "
              f"{median(calls['botocore']):.2f} s, ratio {median(calls['engine']) / median(calls['botocore']):.2f}")
    finally:
        if server is not None:
            server.stdin.close()
            server.wait(timeout=30)
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
