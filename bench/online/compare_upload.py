#!/usr/bin/python3
"""Times one dataset upload of a 512 MiB project through the engine's relay
(the stored archive of NAME.vxg and NAME.vxm, its upload address asked of
the relay's server, and one PUT) against `zip -0` of the same two files
followed by `curl -T` of the archive to the same loopback storage
(tests/dataroost/scripts/loopback_roost.py, which counts the bytes it is
sent and keeps none) in the same run, for --rounds alternating rounds (at
least 5); each timing is the whole process (the peer's is one shell running
zip, curl and rm). It prints the medians and the ratio (engine / peer), and
exits 1 when a side failed.

Usage: /usr/bin/python3 compare_upload.py [--bench PATH] [--rounds N] [--mib N]
The bench executable is built with -DVOXMIRA_BUILD_BENCHMARKS=ON.
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from benchcommon import alternating_medians, bench_options, has_free_space  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_BENCH = os.path.join(HERE, "..", "..", "build-bench", "bench", "upload_bench")
SERVER = os.path.join(HERE, "..", "..", "tests", "dataroost", "scripts", "loopback_roost.py")
NAME = "BenchBrain"


def write_random(path, size):
    with open(path, "wb") as out:
        left = size
        while left:
            block = os.urandom(min(left, 16 << 20))
            out.write(block)
            left -= len(block)


def main():
    args = bench_options(__doc__, DEFAULT_BENCH, "upload_bench", lambda parser: parser.add_argument(
        "--mib", type=int, default=512, help="size of the project's volume file in MiB"))
    bench = args.bench
    zip_program, curl = shutil.which("zip"), shutil.which("curl")
    if zip_program is None or curl is None:
        sys.exit("zip and curl are needed (scripts/install-deps.sh installs them)")
    size = args.mib << 20
    # The project, and one archive at a time on either side.
    if not has_free_space(3 * size):
        return 0
    folder = tempfile.mkdtemp(prefix="upload_bench_")
    server = None
    try:
        project = os.path.join(folder, "project")
        roost = os.path.join(folder, "roost")
        os.makedirs(project)
        os.makedirs(roost)
        open(os.path.join(roost, "discard"), "w").close()
        volume = os.path.join(project, NAME + ".vxg")
        write_random(volume, size)
        write_random(os.path.join(project, NAME + ".vxm"), 4 << 20)
        server = subprocess.Popen(["/usr/bin/python3", SERVER, roost, "600"], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True)
        origin = "http://127.0.0.1:%d" % int(server.stdout.readline())
        archive = os.path.join(folder, "peer.zip")
        peer = ("cd %s && %s -0 -q %s %s.vxg %s.vxm && %s --silent --fail -T %s -H 'x-amz-acl: public-read' "
                "%s/bucket/projects/peer.zip && rm %s") % (
                    project, zip_program, archive, NAME, NAME, curl, archive, origin, archive)
        sides = {
            "engine": [bench, origin + "/api", volume, NAME],
            "zip+curl": ["/bin/sh", "-c", peer],
        }
        medians = alternating_medians(sides, args.rounds)
        engine, other = medians["engine"], medians["zip+curl"]
        print(f"{args.rounds} alternating rounds, a {args.mib} MiB project, medians of whole processes:")
        print(f"  engine {engine:.2f} s, zip -0 + curl -T {other:.2f} s, ratio {engine / other:.2f}")
    finally:
        if server is not None:
            server.stdin.close()
            server.wait(timeout=10)
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
