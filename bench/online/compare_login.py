#!/usr/bin/python3
"""Times e-mail logins through the engine's authenticator against curl 7.88
(the same libcurl) posting the same requests, with the same headers, to one
loopback HTTPS backend (tests/online/scripts/loopback_backend.py) in the
same run: --logins logins one after the other on each side, for --rounds
alternating rounds (at least 5); each timing is the whole process, start to
exit. It prints the medians, the time per login and the ratio (engine /
curl), and exits 1 when a side failed.

The engine's side waits for each answer in steps of 100 ms, as the login
always has: that wait, not the transfer, is most of its time.

Usage: /usr/bin/python3 compare_login.py [--bench PATH] [--rounds N] [--logins N]
The bench executable is built with -DVOXMIRA_BUILD_BENCHMARKS=ON.
"""
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from benchcommon import alternating_medians, bench_options  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_BENCH = os.path.join(HERE, "..", "..", "build-bench", "bench", "login_bench")
SERVER = os.path.join(HERE, "..", "..", "tests", "online", "scripts", "loopback_backend.py")
REPLY = {"user_token": "bench-token", "user_email": "bench@example.org", "aws_role_id": "arn:role:u:bench"}


def segment(words):
    return base64.b64encode(words.encode()).decode().replace("/", "_").replace("+", "-")


def main():
    args = bench_options(__doc__, DEFAULT_BENCH, "login_bench", lambda parser: parser.add_argument(
        "--logins", type=int, default=20, help="logins per side and round"))
    bench = args.bench
    curl = shutil.which("curl")
    if curl is None:
        sys.exit("curl not found (scripts/install-deps.sh installs it)")
    folder = tempfile.mkdtemp(prefix="login_bench_")
    with open(os.path.join(folder, "rules.json"), "w") as out:
        json.dump([{"prefix": "/login/", "status": 200, "type": "application/json", "body": json.dumps(REPLY)}], out)
    server = subprocess.Popen(["/usr/bin/python3", SERVER, folder, "--tls"], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True)
    try:
        port = int(server.stdout.readline())
        origin = f"https://127.0.0.1:{port}"
        cert = os.path.join(folder, "cert.pem")
        config = os.path.join(folder, "curl.config")
        with open(config, "w") as out:
            for i in range(args.logins):
                url = f"{origin}/login/{segment('bench@example.org:bench-password-%d' % i)}/"
                out.write(f'url = "{url}"\nrequest = "POST"\noutput = "/dev/null"\n')
        sides = {
            "engine": [bench, origin, cert, str(args.logins)],
            "curl": [curl, "--silent", "--fail", "--cacert", cert, "-H", "Accept: application/vnd.api+json",
                     "-H", "User-Agent: Voxmira", "--config", config],
        }
        medians = alternating_medians(sides, args.rounds)
        engine, peer = medians["engine"], medians["curl"]
        print(f"{args.rounds} alternating rounds of {args.logins} logins, medians of whole processes:")
        print(f"  engine {engine * 1000:.1f} ms ({engine * 1000 / args.logins:.1f} ms a login), "
              f"curl {peer * 1000:.1f} ms ({peer * 1000 / args.logins:.1f} ms a login), ratio {engine / peer:.2f}")
    finally:
        server.stdin.close()
        server.wait(timeout=10)
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
