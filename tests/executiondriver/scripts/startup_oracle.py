#!/usr/bin/env python3
"""What the start-up should have reported and made, from the system's own
tools and files.

memory LOGFILE PID: the start-up's memory report (the log lines) against
  /proc/meminfo and /proc/PID/status, read now.
window WINDOWID DPIX DPIY: the window's size as `xdotool getwindowgeometry`
  shows it, and the application's dots per inch, against what the start-up
  should give them on the primary monitor that `xrandr` describes (density
  96 when it reports no millimetres).
config PATH: the saved configuration's "childWindow" (xml.etree).
Prints what it compared; exit status 1 on a difference.
"""
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

import numpy as np


def meminfo():
    values = {}
    with open("/proc/meminfo") as f:
        for line in f:
            key, rest = line.split(":", 1)
            values[key] = int(rest.split()[0]) * 1024
    return values


def memory(log_path, pid):
    text = open(log_path, encoding="utf-8", errors="replace").read()
    patterns = {
        "load": r"There is\t(-?\d+) percent of memory in use\.",
        "total_physical": r"There are (-?\d+) total of physical memory\.",
        "free_physical": r"There are (-?\d+) free of physical memory\.",
        "total_paging": r"There are (-?\d+) total of paging file\.",
        "free_paging": r"There are (-?\d+) free of paging file\.",
        "total_virtual": r"There are (-?\d+) total of virtual memory\.",
        "free_virtual": r"There are (-?\d+) free of virtual memory\.",
        "extended": r"There are (-?\d+) free of extended memory\.",
    }
    got = {}
    for name, pattern in patterns.items():
        found = re.findall(pattern, text)
        if len(found) != 1:
            print("%s: %d lines in the log" % (name, len(found)))
            return 1
        got[name] = int(found[0])
    info = meminfo()
    vm_size = 0
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmSize:"):
                vm_size = int(line.split()[1]) * 1024
    user_space = (1 << 47) - 4096
    available = info.get("MemAvailable", info["MemFree"] + info.get("Buffers", 0) + info.get("Cached", 0))
    checks = [
        ("total_physical", got["total_physical"] == info["MemTotal"]),
        ("total_paging", got["total_paging"] == info["MemTotal"] + info.get("SwapTotal", 0)),
        # What is free moves with every other test running beside this one
        # (gigabytes at a time): within half the total, which still catches
        # a wrong unit or field.
        ("free_physical", abs(got["free_physical"] - available) <= info["MemTotal"] // 2),
        ("free_paging", abs(got["free_paging"] - (available + info.get("SwapFree", 0))) <= info["MemTotal"] // 2),
        ("load", got["load"] == (got["total_physical"] - got["free_physical"]) * 100 // got["total_physical"]),
        ("total_virtual", got["total_virtual"] == user_space),
        ("free_virtual", 0 <= user_space - got["free_virtual"] <= 2 * vm_size + (1 << 30)),
        ("extended", got["extended"] == 0),
    ]
    failed = [name for name, ok in checks if not ok]
    print("log %s; /proc/meminfo MemTotal %d MemAvailable %d SwapTotal %d; VmSize %d" %
          (got, info["MemTotal"], available, info.get("SwapTotal", 0), vm_size))
    if failed:
        print("differs: " + ", ".join(failed))
        return 1
    return 0


def density(pixels, millimetres):
    if millimetres <= 0 or pixels <= 0:
        return 96
    exact = np.float32(25.4) / np.float32(millimetres) * np.float32(pixels)
    return int(np.floor(exact + np.float32(0.5)))


def window(window_id, app_dpi):
    randr = subprocess.run(["xrandr"], capture_output=True, text=True, check=True).stdout
    # "NAME connected [primary] WxH+X+Y ... Wmm x Hmm"; the primary output,
    # else the first connected one.
    outputs = re.findall(r"^(\S+) connected( primary)? (\d+)x(\d+)\+\d+\+\d+.*?(\d+)mm x (\d+)mm", randr, re.M)
    if not outputs:
        print("xrandr shows no connected output:\n" + randr)
        return 1
    primary = [o for o in outputs if o[1]] or outputs
    _, _, width_px, height_px, width_mm, height_mm = primary[0]
    dx = density(int(width_px), int(width_mm))
    dy = density(int(height_px), int(height_mm))
    expected = (int(np.float32(dx) * np.float32(12.5)), int(np.float32(dx) * np.float32(8.333333)))
    geometry = subprocess.run(["xdotool", "getwindowgeometry", str(window_id)], capture_output=True, text=True,
                              check=True).stdout
    found = re.search(r"Geometry: (\d+)x(\d+)", geometry)
    actual = (int(found.group(1)), int(found.group(2))) if found else None
    print("monitor %sx%s px, %sx%s mm: density %d x %d, application dpi %d x %d; window expected %dx%d, "
          "xdotool shows %s" % (width_px, height_px, width_mm, height_mm, dx, dy, dx * 72 // 95, dy * 72 // 95,
                               expected[0], expected[1], actual))
    failed = actual != expected
    wanted_dpi = (dx * 72 // 95, dy * 72 // 95)
    if app_dpi != wanted_dpi:
        print("the application's dpi is %d x %d, not %d x %d" % (app_dpi + wanted_dpi))
        failed = True
    return 1 if failed else 0


def config(path):
    root = ET.parse(path).getroot()
    values = [e for e in root.iter() if e.get("name") == "childWindow" or e.tag == "childWindow"]
    if len(values) != 1:
        print("%d childWindow entries in %s" % (len(values), path))
        return 1
    element = values[0]
    value = element.get("value", element.text or "").strip().lower()
    print("childWindow = %r" % value)
    return 0 if value in ("false", "0") else 1


if __name__ == "__main__":
    command = sys.argv[1] if len(sys.argv) > 1 else ""
    if command == "memory" and len(sys.argv) == 4:
        sys.exit(memory(sys.argv[2], int(sys.argv[3])))
    if command == "window" and len(sys.argv) == 5:
        sys.exit(window(int(sys.argv[2]), (int(sys.argv[3]), int(sys.argv[4]))))
    if command == "config" and len(sys.argv) == 3:
        sys.exit(config(sys.argv[2]))
    sys.stderr.write(__doc__)
    sys.exit(2)
