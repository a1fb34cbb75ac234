#!/usr/bin/python3
"""The reader and store test programs load no window or OpenGL library: what
ldd lists for each of them names no libGL, libOpenGL, libGLX, libEGL, libGLEW,
libglfw or libX11. Usage: window_libraries_test.py <program>..."""
import re
import subprocess
import sys

WINDOW = re.compile(r"^\s*(lib(GL|OpenGL|GLX|EGL|GLEW|glfw|X11)[.-][^ ]*)", re.M)


def main(programs):
    if not programs:
        print("no programs named")
        return 1
    failed = 0
    for program in programs:
        listing = subprocess.run(["ldd", program], capture_output=True, text=True, check=True).stdout
        found = sorted({m.group(1) for m in WINDOW.finditer(listing)})
        if found:
            print(f"{program}: loads {', '.join(found)}")
            failed += 1
        elif "libvoxmira_data.so" not in listing:
            print(f"{program}: does not load the data layer; is it still a reader or store test?")
            failed += 1
    if not failed:
        print(f"{len(programs)} program(s) load no window or OpenGL library")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
