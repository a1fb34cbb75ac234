#!/usr/bin/python3
"""Times SaveShaderSettings + LoadShaderSettings of 5 renders x 30 sliders
(renderschemes_bench) against plyvel writing and reading the same keys and
values in a fresh LevelDB, in the same run, and prints the ratio.

The keys and values come from the bench's "--dump-keys" mode (one save of
the same state). The plyvel side does what a save and a load do with them:
one put per key; then the five single keys read with get, each render's
keys by a prefix scan, every string value unpacked (int32 length, bytes)
and every slider text split and converted to floats.

Usage: /usr/bin/python3 compare_renderschemes.py [--bench PATH] [--runs N]
Run under xvfb-run -a -s "-screen 0 1280x1024x24" (the bench needs a GL
context for the render model). Nothing is asserted about timings.
"""
import argparse
import json
import os
import statistics
import struct
import subprocess
import tempfile
import time

import plyvel

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_BENCH = os.path.join(HERE, "..", "..", "..", "build-bench", "bench", "renderschemes_bench")


def unpack_string(raw):
    (length,) = struct.unpack_from("<i", raw, 0)
    return raw[4:4 + length].decode("utf-8")


def plyvel_save_load(db, pairs, single_keys, render_prefixes):
    for key, value in pairs:
        db.put(key, value)
    for key in single_keys:
        db.get(key)
    values = 0
    for prefix in render_prefixes:
        for key, value in db.iterator(prefix=prefix):
            text = unpack_string(value)
            if not key.endswith(b"::enabledOptions"):
                values += len([float(x) for x in text.split(" ")])
    return values


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", default=DEFAULT_BENCH)
    parser.add_argument("--runs", type=int, default=200)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as temp:
        dump = os.path.join(temp, "keys.txt")
        subprocess.run([args.bench, "--dump-keys", dump], check=True)
        pairs = []
        with open(dump) as f:
            for line in f:
                key, value = line.split()
                pairs.append((bytes.fromhex(key), bytes.fromhex(value)))
        single_keys = [k for k, _ in pairs if b"::renders::" not in k]
        render_prefixes = sorted({k[:k.rfind(b"::") + 2] for k, _ in pairs if b"::renders::" in k})

        # The engine logs to standard output, so the figures go to a file.
        result = os.path.join(temp, "bench.json")
        subprocess.run([args.bench, "--benchmark_filter=BM_SaveLoadShaderSettings",
                        "--benchmark_out=" + result, "--benchmark_out_format=json",
                        "--benchmark_repetitions=5"], check=True, capture_output=True)
        with open(result) as f:
            runs = [b for b in json.load(f)["benchmarks"] if b.get("run_type") == "iteration"]
        engine_us = statistics.median(b["real_time"] for b in runs)  # microseconds

        db = plyvel.DB(os.path.join(temp, "peer"), create_if_missing=True)
        times = []
        for _ in range(args.runs):
            start = time.perf_counter()
            values = plyvel_save_load(db, pairs, single_keys, render_prefixes)
            times.append((time.perf_counter() - start) * 1e6)
        db.close()
        peer_us = statistics.median(times)

    print("%d keys (%d slider values)" % (len(pairs), values))
    print("SaveShaderSettings + LoadShaderSettings: %10.1f us" % engine_us)
    print("plyvel put + get/scan of the same keys:  %10.1f us" % peer_us)
    print("ratio engine / plyvel: %.3g" % (engine_us / peer_us))


if __name__ == "__main__":
    main()
