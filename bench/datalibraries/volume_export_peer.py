#!/usr/bin/python3
"""The Python peer of volumeexport_bench: Python's zipfile writing the files
of a project as the export packs them (the project file, ".vxm" and the
meshes stored, ".vxk" deflated, a folder entry for the mesh folder and each
experiment), and zipfile.extractall unpacking an archive.

  volume_export_peer.py zip FOLDER STEM ARCHIVE RUNS
  volume_export_peer.py unzip ARCHIVE FOLDER RUNS

Prints the median milliseconds of a run; each run starts from an absent
ARCHIVE or FOLDER.
"""
import os
import shutil
import statistics
import sys
import time
import zipfile


def pack(folder, stem, archive):
    with zipfile.ZipFile(archive, "w", allowZip64=True) as out:
        for name, method in ((stem + ".vxg", zipfile.ZIP_STORED), (stem + ".vxm", zipfile.ZIP_STORED),
                             (stem + ".vxk", zipfile.ZIP_DEFLATED)):
            path = os.path.join(folder, name)
            if os.path.exists(path):
                out.write(path, name, compress_type=method)
        meshes = os.path.join(folder, stem + "_meshes")
        if os.path.isdir(meshes):
            out.writestr(zipfile.ZipInfo(stem + "_meshes/"), b"")
            for experiment in sorted(os.listdir(meshes)):
                out.writestr(zipfile.ZipInfo(stem + "_meshes/" + experiment + "/"), b"")
                for name in sorted(os.listdir(os.path.join(meshes, experiment))):
                    out.write(os.path.join(meshes, experiment, name), stem + "_meshes/" + experiment + "/" + name,
                              compress_type=zipfile.ZIP_STORED)


def main(argv):
    times = []
    if argv[1] == "zip":
        folder, stem, archive, runs = argv[2], argv[3], argv[4], int(argv[5])
        for _ in range(runs):
            if os.path.exists(archive):
                os.remove(archive)
            start = time.perf_counter()
            pack(folder, stem, archive)
            times.append((time.perf_counter() - start) * 1000.0)
        os.remove(archive)
    elif argv[1] == "unzip":
        archive, folder, runs = argv[2], argv[3], int(argv[4])
        for _ in range(runs):
            shutil.rmtree(folder, ignore_errors=True)
            start = time.perf_counter()
            with zipfile.ZipFile(archive) as source:
                source.extractall(folder)
            times.append((time.perf_counter() - start) * 1000.0)
        shutil.rmtree(folder, ignore_errors=True)
    else:
        sys.exit("unknown mode " + argv[1])
    print("%.3f" % statistics.median(times))


if __name__ == "__main__":
    main(sys.argv)
