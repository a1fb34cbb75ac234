#!/usr/bin/python3
"""An archive as other tools see it: Info-ZIP's unzip tests every entry
(CRC and all) and extracts it, Python's zipfile tests and reads it, and
libarchive's bsdtar lists and extracts it. With a TREE, every tool must give
back exactly its files and folders; without one, the tools must agree with
each other. Prints "OK <entries>" or the faults, one a line, exiting 1.

  zip_tools_check.py ARCHIVE [TREE]
"""
import os
import subprocess
import sys
import tempfile
import zipfile


def walk(root):
    """Files (name -> bytes) and folders below root, as archive names."""
    files, folders = {}, set()
    for folder, dirs, names in os.walk(root):
        rel = os.path.relpath(folder, root)
        if rel != ".":
            folders.add(rel.replace(os.sep, "/"))
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, root).replace(os.sep, "/")] = f.read()
    return files, folders


def run(faults, label, words):
    done = subprocess.run(words, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    text = done.stdout.decode("utf-8", "replace")
    if done.returncode != 0:
        faults.append(f"{label}: exit {done.returncode}: {text.strip()}")
    return text


def compare(faults, label, got, want):
    got_files, got_folders = got
    want_files, want_folders = want
    if set(got_files) != set(want_files):
        faults.append(f"{label}: files {sorted(got_files)} instead of {sorted(want_files)}")
    for name in set(got_files) & set(want_files):
        if got_files[name] != want_files[name]:
            faults.append(f"{label}: {name} holds other bytes")
    # A folder that holds something is implied by its files.
    if not want_folders <= got_folders | {os.path.dirname(n) for n in got_files}:
        faults.append(f"{label}: folders {sorted(got_folders)} instead of {sorted(want_folders)}")


def main():
    archive = os.path.abspath(sys.argv[1])
    faults = []
    with tempfile.TemporaryDirectory() as scratch:
        text = run(faults, "unzip -t", ["unzip", "-t", archive])
        if "No errors detected in compressed data" not in text:
            faults.append(f"unzip -t did not pass the archive: {text.strip()}")
        unzipped = os.path.join(scratch, "unzip")
        run(faults, "unzip -d", ["unzip", "-q", archive, "-d", unzipped])

        with zipfile.ZipFile(archive) as z:
            bad = z.testzip()
            if bad is not None:
                faults.append(f"zipfile testzip: {bad} fails")
            py_files, py_folders = {}, set()
            for info in z.infolist():
                if info.is_dir():
                    py_folders.add(info.filename.rstrip("/"))
                else:
                    py_files[info.filename] = z.read(info)
            count = len(z.infolist())

        listing = run(faults, "bsdtar -tf", ["bsdtar", "-tf", archive]).split("\n")
        listed = {line.rstrip("/") for line in listing if line}
        if listed != set(py_files) | py_folders:
            faults.append(f"bsdtar -tf lists {sorted(listed)} instead of {sorted(set(py_files) | py_folders)}")
        untarred = os.path.join(scratch, "bsdtar")
        os.makedirs(untarred)
        run(faults, "bsdtar -xf", ["bsdtar", "-xf", archive, "-C", untarred])

        want = walk(sys.argv[2]) if len(sys.argv) > 2 else (py_files, py_folders)
        compare(faults, "zipfile", (py_files, py_folders), want)
        compare(faults, "unzip", walk(unzipped) if os.path.isdir(unzipped) else ({}, set()), want)
        compare(faults, "bsdtar", walk(untarred), want)
    if faults:
        print("\n".join(faults))
        sys.exit(1)
    print(f"OK {count}")


if __name__ == "__main__":
    main()
