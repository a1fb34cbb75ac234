#!/usr/bin/python3
"""Writes the resource archive that the file-system tests mount (zipfile).

  resource_archive.py OUT

Folder entries come before the files inside them, as the engine's reader
expects; stored and deflated entries are mixed. The tests know the contents
listed here.
"""
import sys
import zipfile

FOLDER = None

ENTRIES = [
    ("root1.xml", b"<root1/>", zipfile.ZIP_STORED),
    ("root2.xml", b"<root2/>" * 10, zipfile.ZIP_DEFLATED),
    ("notes.txt", b"archive notes", zipfile.ZIP_STORED),
    ("fsarchive_shared.txt", b"from archive", zipfile.ZIP_DEFLATED),
    ("shaders/", FOLDER, None),
    ("shaders/a.vert", b"void main() {}\n", zipfile.ZIP_DEFLATED),
    ("shaders/b.frag", b"fragment", zipfile.ZIP_STORED),
    ("shaders/sub/", FOLDER, None),
    ("shaders/sub/c.glsl", b"nested", zipfile.ZIP_STORED),
    ("font.bin", bytes(range(256)) * 4, zipfile.ZIP_DEFLATED),
]


def main():
    with zipfile.ZipFile(sys.argv[1], "w") as archive:
        for name, data, method in ENTRIES:
            if data is FOLDER:
                archive.mkdir(name.rstrip("/"))
            else:
                archive.writestr(zipfile.ZipInfo(name), data, compress_type=method)


if __name__ == "__main__":
    main()
