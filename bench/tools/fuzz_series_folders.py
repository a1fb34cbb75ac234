#!/usr/bin/python3
"""A capped fuzz round over series folders through `voxmira convert`.

Usage: fuzz_series_folders.py VOXMIRA OUTDIR [--per-kind N] [--seed S] [--jobs J] [--seconds T] [--rss-mib M]

VOXMIRA is the host program, best an ASan/UBSan build. Variants:
  - fuzz_inputs.py's damaged PNG, BMP, NIfTI and DICOM series (cut files,
    flipped bytes, header fields set to extremes), N per kind;
  - what a folder holds besides its planes: a named pipe or a link that
    loops or leads nowhere under a plane's name or beside DICOM slices, a
    BMP plane grown far past its header (sparse), a DICOM slice removed
    inside or at an end of its series, DICOM sample-layout fields set to
    values the reader has no reading for, a pixel group length element, and
    NIfTI-2 bit counts that disagree with the data type.
Each conversion runs in a child of its own, bounded in time (T seconds) and
in resident memory (the sanitizers' hard_rss_limit_mb; RLIMIT_AS where the
program has no sanitizer). A run passes when it ends by itself with status
0 or 1 and no sanitizer report; the folder variants whose damage must be
refused must end with status 1 and a line naming the entry. Prints one
line per failing variant and the figures; exits 1 when any variant fails.
"""
import argparse
import concurrent.futures
import os
import random
import resource
import shutil
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SCRIPTS = os.path.join(ROOT, "tests", "tools", "scripts")
PYTHON = "/usr/bin/python3"
SANITIZER_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:", "SUMMARY: UndefinedBehavior")


def fixture(kind, folder, spec):
    subprocess.run([PYTHON, os.path.join(SCRIPTS, "tool_fixtures.py"), kind, folder, spec], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    source = os.path.join(folder, "source.npy")
    if os.path.exists(source):
        os.remove(source)


def slices_by_instance(folder):
    import pydicom
    names = [n for n in os.listdir(folder) if n.isdigit() and os.path.isfile(os.path.join(folder, n))]
    return [os.path.join(folder, n) for _, n in sorted((int(pydicom.dcmread(os.path.join(folder, n)).InstanceNumber), n)
                                                        for n in names)]


def folder_variants(out, rng, count):
    """(name, input, expectation) with expectation None (any sound end) or
    a text the last line must hold (and status 1)."""
    import pydicom
    variants = []

    def new(name):
        path = os.path.join(out, "folder", "%04d_%s" % (len(variants), name))
        os.makedirs(path)
        return path

    for _ in range(count):
        choice = rng.randrange(10)
        if choice in (0, 1, 2):
            kind = rng.choice(["png", "bmp"])
            depth = rng.randint(3, 6)
            spec = '{"shape":[%d,%d,%d%s]}' % (depth, rng.randint(4, 30), rng.randint(4, 30),
                                                ",3" if kind == "bmp" else "")
            how = ["pipe", "loop", "dangling"][choice]
            folder = new(kind + "_" + how)
            fixture(kind, folder, spec)
            index = rng.randrange(1, depth)
            plane = os.path.join(folder, "plane_%03d.%s" % (index, kind))
            os.remove(plane)
            if how == "pipe":
                os.mkfifo(plane)
            elif how == "loop":
                os.symlink(plane + ".other", plane)
                os.symlink(plane, plane + ".other")
            else:
                os.symlink(os.path.join(folder, "gone"), plane)
            variants.append((os.path.basename(folder), os.path.join(folder, "plane_000.%s" % kind), plane))
        elif choice == 3:
            folder = new("bmp_grown")
            fixture("bmp", folder, '{"shape":[3,%d,%d,3]}' % (rng.randint(4, 30), rng.randint(4, 30)))
            plane = os.path.join(folder, "plane_%03d.bmp" % rng.randrange(3))
            with open(plane, "r+b") as f:
                f.truncate(rng.choice([1 << 20, 1 << 30, 3 << 30]))
            variants.append((os.path.basename(folder), os.path.join(folder, "plane_000.bmp"), plane))
        elif choice in (4, 5):
            folder = new("dicom_slice_removed")
            depth = rng.randint(4, 7)
            fixture("dicom", folder, '{"shape":[%d,6,8],"spacing":[0.5,%s]}' % (depth, rng.choice(["1.5", "2", "2.5"])))
            slices = slices_by_instance(folder)
            index = rng.randrange(depth)
            os.remove(slices[index])
            reference = slices[(index + 1) % depth]
            inside = 0 < index < depth - 1
            variants.append((os.path.basename(folder), reference, "misses a slice" if inside else None))
        elif choice == 6:
            folder = new("dicom_pipe_beside")
            fixture("dicom", folder, '{"shape":[4,6,8],"spacing":[0.5,2]}')
            os.mkfifo(os.path.join(folder, "9999"))
            variants.append((os.path.basename(folder), slices_by_instance(folder)[0], None))
        elif choice in (7, 8):
            folder = new("dicom_field")
            fixture("dicom", folder, '{"shape":[3,6,8],"spacing":[0.5,2]}')
            slices = slices_by_instance(folder)
            target = rng.choice(slices)
            ds = pydicom.dcmread(target)
            field, value, named = rng.choice([
                ("SamplesPerPixel", rng.choice([0, 2, 4, 65535]), "Samples per Pixel"),
                ("BitsAllocated", rng.choice([1, 12, 32, 64]), "Bits Allocated"),
                ("BitsStored", rng.choice([3, 8, 17, 255]), "Bits"),
                ("HighBit", rng.choice([0, 3, 11, 16, 300]), "High Bit"),
                ("PixelRepresentation", rng.choice([2, 8, 65535]), "Pixel Representation"),
                ("Rows", rng.choice([0, 1, 5, 7, 65535]), None),
                ("Columns", rng.choice([0, 1, 9, 65535]), None),
            ])
            setattr(ds, field, value)
            ds.save_as(target)
            variants.append((os.path.basename(folder) + "_" + field, slices[0], None if named is None else target))
        else:
            folder = new("nifti2_bitpix")
            import nibabel as nib
            import numpy as np
            data = np.random.default_rng(rng.randrange(1 << 30)).integers(0, 255, size=(5, 4, 3), dtype=np.uint8)
            path = os.path.join(folder, "image.nii")
            nib.save(nib.Nifti2Image(data, np.eye(4)), path)
            with open(path, "r+b") as f:
                f.seek(14)
                f.write(struct.pack("<h", rng.choice([0, 1, 16, 24, 32, 64])))
            variants.append((os.path.basename(folder), path, "bitpix"))
    return variants


def damaged_variants(out, kind, count, seed):
    target = os.path.join(out, kind)
    subprocess.run([PYTHON, os.path.join(SCRIPTS, "fuzz_inputs.py"), "make", kind, target, str(count), str(seed)],
                   check=True, stdout=subprocess.DEVNULL)
    variants = []
    with open(os.path.join(target, "manifest.tsv")) as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) >= 2 and not line.startswith("#"):
                variants.append((kind + "/" + fields[0], fields[1], None))
    return variants


def run_one(voxmira, out, variant, seconds, rss_mib):
    name, source, expectation = variant
    work = os.path.join(out, "runs", name.replace("/", "_"))
    os.makedirs(os.path.join(work, "out"), exist_ok=True)
    environment = dict(os.environ)
    environment["VOXMIRA_HOME_ROOT"] = os.path.join(work, "home")
    environment["ASAN_OPTIONS"] = ("detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0:"
                                   "allocator_may_return_null=1:hard_rss_limit_mb=%d" % rss_mib)
    environment["UBSAN_OPTIONS"] = "print_stacktrace=1:halt_on_error=1"
    environment["LSAN_OPTIONS"] = "suppressions=" + os.path.join(ROOT, "tests", "lsan_gldriver.supp")
    sanitized = b"__asan_init" in open(voxmira, "rb").read()

    def bound():
        if not sanitized:
            limit = rss_mib << 21  # address space: twice the resident bound
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    start = time.monotonic()
    try:
        done = subprocess.run([voxmira, "convert", source, os.path.join(work, "out"), "--name", "p"],
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=seconds, env=environment,
                              preexec_fn=bound)
    except subprocess.TimeoutExpired:
        return name, "HANG after %d s" % seconds, time.monotonic() - start
    err = done.stderr.decode("utf-8", "replace")
    lines = [line for line in err.splitlines() if line.strip()]
    last = lines[-1] if lines else ""
    if any(mark in err for mark in SANITIZER_MARKS):
        return name, "SANITIZER: " + next(line for line in lines if any(m in line for m in SANITIZER_MARKS)), 0.0
    if done.returncode not in (0, 1):
        return name, "status %d: %s" % (done.returncode, last), 0.0
    if expectation is not None:
        if done.returncode != 1:
            return name, "converted what must be refused (%s)" % expectation, 0.0
        shown = os.path.basename(expectation) if os.sep in expectation else expectation
        if shown not in last:
            return name, "refused without naming %s: %s" % (shown, last), 0.0
    shutil.rmtree(work, ignore_errors=True)
    return name, "", time.monotonic() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("voxmira")
    parser.add_argument("out")
    parser.add_argument("--per-kind", type=int, default=80)
    parser.add_argument("--folders", type=int, default=80)
    parser.add_argument("--seed", type=int, default=2027)
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--seconds", type=int, default=90)
    parser.add_argument("--rss-mib", type=int, default=3072)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    os.makedirs(args.out, exist_ok=True)
    variants = folder_variants(args.out, rng, args.folders)
    for kind in ("png", "bmp", "nifti", "dicom") if args.per_kind > 0 else ():
        variants += damaged_variants(args.out, kind, args.per_kind, args.seed)
    if len(variants) > 500:
        raise SystemExit("more than 500 cases: lower --per-kind or --folders")
    failures = []
    slowest = 0.0
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for name, problem, seconds in pool.map(lambda v: run_one(args.voxmira, args.out, v, args.seconds,
                                                                 args.rss_mib), variants):
            slowest = max(slowest, seconds)
            if problem:
                failures.append((name, problem))
                print("FAIL %s: %s" % (name, problem), flush=True)
    print("cases %d (folder %d, damaged files %d), failures %d, slowest passing run %.1f s" %
          (len(variants), args.folders, len(variants) - args.folders, len(failures), slowest))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
