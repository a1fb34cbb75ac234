#!/usr/bin/env python3
"""Reads a drawn settings menu as a person would: tesseract over the picture.

Usage: configmenu_ocr.py PICTURE.png PHRASE...

The picture (PIL) is scaled up twice and turned to grey before tesseract
reads it, one pass over the whole picture. Each PHRASE is a run of words
that must stand together on one line of what tesseract read (compared
without case and punctuation at the ends of words). Prints "OK" or one
"FAIL <phrase>" line per missing phrase, then the lines that were read.
"""
import os
import subprocess
import sys
import tempfile

from PIL import Image


def words(text):
    return [w.strip(".,:;!?'\"()[]{}|").lower() for w in text.split() if w.strip(".,:;!?'\"()[]{}|")]


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    picture = Image.open(argv[1]).convert("L")
    picture = picture.resize((picture.width * 2, picture.height * 2), Image.LANCZOS)
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "menu.png")
        picture.save(path)
        run = subprocess.run(["tesseract", path, "-", "--psm", "11"], capture_output=True, text=True)
        run_lines = subprocess.run(["tesseract", path, "-", "--psm", "4"], capture_output=True, text=True)
    if run.returncode != 0:
        print("FAIL tesseract: " + run.stderr.strip())
        return 0
    lines = [words(line) for line in (run.stdout + "\n" + run_lines.stdout).splitlines() if line.strip()]
    faults = []
    for phrase in argv[2:]:
        wanted = words(phrase)
        found = any(line[i:i + len(wanted)] == wanted for line in lines for i in range(len(line) - len(wanted) + 1))
        if not found:
            faults.append("FAIL " + phrase)
    print("\n".join(faults) if faults else "OK")
    for line in lines:
        print("  read: " + " ".join(line))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
