#!/usr/bin/python3
"""Stands in for the elastix program in the registration tests.

Usage (through a wrapper the test writes):
  fake_elastix.py CONTROL -f FIXED -m MOVING -out FOLDER -p FILE [-p FILE ...]

CONTROL is a folder the test owns. Its config.json may hold:
  "exit"   the exit status (default 0); non-zero ends before any result
  "pause"  true: after recording, write paused-<n> and wait for release-<n>
Every call n (1, 2, ...) copies its fixed and moving MetaImage files and its
parameter files into CONTROL/call-<n>/, its arguments into
CONTROL/call-<n>/argv.json and the folder of its fixed image with that
folder's mode into CONTROL/call-<n>/folder.json. The result, result.<k>.mhd in the output folder
(k = number of parameter files - 1), is the moving image's samples as 32-bit
floats, unmoved.
"""
import json
import os
import shutil
import sys
import time

import numpy as np

TYPES = {"MET_CHAR": "i1", "MET_UCHAR": "u1", "MET_SHORT": "<i2", "MET_USHORT": "<u2", "MET_INT": "<i4",
         "MET_UINT": "<u4", "MET_FLOAT": "<f4", "MET_DOUBLE": "<f8"}


def read_header(path):
    header = {}
    with open(path) as source:
        for line in source:
            if "=" in line:
                key, value = line.split("=", 1)
                header[key.strip()] = value.strip()
    return header


def read_mhd(path):
    header = read_header(path)
    size = [int(v) for v in header["DimSize"].split()]
    data = os.path.join(os.path.dirname(path), header["ElementDataFile"])
    samples = np.fromfile(data, dtype=TYPES[header["ElementType"]])
    return header, samples.reshape(size[::-1])


def copy_mhd(path, folder, name):
    header = read_header(path)
    shutil.copy(os.path.join(os.path.dirname(path), header["ElementDataFile"]), os.path.join(folder, name + ".raw"))
    with open(path) as source, open(os.path.join(folder, name + ".mhd"), "w") as target:
        for line in source:
            if line.split("=")[0].strip() == "ElementDataFile":
                line = "ElementDataFile = %s.raw\n" % name
            target.write(line)


def main():
    control = sys.argv[1]
    args = sys.argv[2:]
    options = {"-p": []}
    i = 0
    while i < len(args):
        if args[i] == "-p":
            options["-p"].append(args[i + 1])
        else:
            options[args[i]] = args[i + 1]
        i += 2
    config = {}
    if os.path.exists(os.path.join(control, "config.json")):
        with open(os.path.join(control, "config.json")) as source:
            config = json.load(source)
    n = 1
    while os.path.exists(os.path.join(control, "call-%d" % n)):
        n += 1
    call = os.path.join(control, "call-%d" % n)
    os.mkdir(call + ".part")
    copy_mhd(options["-f"], call + ".part", "fixed")
    copy_mhd(options["-m"], call + ".part", "moving")
    for k, parameters in enumerate(options["-p"]):
        shutil.copy(parameters, os.path.join(call + ".part", "parameters.%d.txt" % k))
    with open(os.path.join(call + ".part", "argv.json"), "w") as target:
        json.dump(sys.argv[2:], target)
    folder = os.path.dirname(options["-f"])
    with open(os.path.join(call + ".part", "folder.json"), "w") as target:
        json.dump({"folder": folder, "mode": os.stat(folder).st_mode & 0o7777}, target)
    os.rename(call + ".part", call)
    print("fake elastix: call %d" % n)
    if config.get("pause"):
        open(os.path.join(control, "paused-%d" % n), "w").close()
        deadline = time.monotonic() + 300
        while not os.path.exists(os.path.join(control, "release-%d" % n)):
            if time.monotonic() > deadline:
                print("fake elastix: never released")
                return 3
            time.sleep(0.01)
    if config.get("exit", 0):
        print("fake elastix: failing as told")
        return int(config["exit"])
    header, moving = read_mhd(options["-m"])
    result = os.path.join(options["-out"], "result.%d" % (len(options["-p"]) - 1))
    moving.astype("<f4").tofile(result + ".raw")
    with open(result + ".mhd", "w") as target:
        target.write("ObjectType = Image\nNDims = 3\nBinaryData = True\nBinaryDataByteOrderMSB = False\n")
        target.write("DimSize = %s\n" % header["DimSize"])
        if "ElementSpacing" in header:
            target.write("ElementSpacing = %s\n" % header["ElementSpacing"])
        target.write("ElementType = MET_FLOAT\nElementDataFile = %s\n" % os.path.basename(result + ".raw"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
