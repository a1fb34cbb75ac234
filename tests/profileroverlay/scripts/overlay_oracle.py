#!/usr/bin/python3
"""Independent models of what the profiler overlay writes and shows.

  overlay_oracle.py layout            the default window places that start
                                      the settings file, as raw bytes
  overlay_oracle.py line-ends FILE    the offsets of every line feed in the
                                      file's bytes, one line, space-separated
  overlay_oracle.py filter MANIFEST   MANIFEST is JSON {"text": T, "filters":
                                      [F, ...]}; prints, per filter, the lines
                                      of T the log window shows under it, one
                                      a line, then a line of one form feed

The filter follows Dear ImGui 1.86's ImGuiTextFilter as its header and demo
describe it: the input is split at every ","; each term is trimmed of
blanks; a term "-xxx" hides the lines that contain "xxx", any other term
shows the lines that contain it (any one of them), and with no showing
term every line not hidden is shown. Matching ignores ASCII case. An input
with no term at all is inactive: the window shows the whole text.
"""
import json
import sys

# Name, position and size of each window, in the order they are written.
PLACES = [
    ("Debug##Default", (60, 60), (400, 400)),
    ("Stats", (25, 34), (650, 227)),
    ("Graphs", (699, 35), (1084, 803)),
    ("Threadpool LZ4 Compression ", (27, 278), (297, 298)),
    ("Threadpool Project IO ", (343, 277), (183, 96)),
    ("Threadpool ConversionDriver ", (25, 594), (300, 298)),
]
LAYOUT_LENGTH = 389


def layout():
    """A leading line feed, then the entries, an empty line between two: the
    writer's own line feed after the block ends the last one the same way."""
    entries = ["[Window][%s]\nPos=%d,%d\nSize=%d,%d\nCollapsed=0\n" % (name, x, y, w, h)
               for name, (x, y), (w, h) in PLACES]
    text = "\n" + "\n".join(entries)
    assert len(text) == LAYOUT_LENGTH, len(text)
    return text


def terms(filter_text):
    """None when the filter is inactive, else its terms, blanks trimmed."""
    if filter_text == "":
        return None
    return [term.strip(" \t") for term in filter_text.split(",")]


def passes(line, filter_terms):
    upper = line.upper()
    showing = 0
    for term in filter_terms:
        if not term:
            continue
        if term.startswith("-"):
            if term[1:].upper() in upper:
                return False
        else:
            showing += 1
            if term.upper() in upper:
                return True
    return showing == 0


def shown(text, filter_text):
    filter_terms = terms(filter_text)
    if filter_terms is None:
        return text.split("\n")
    return [line for line in text.split("\n") if passes(line, filter_terms)]


def main():
    command = sys.argv[1]
    if command == "layout":
        sys.stdout.write(layout())
    elif command == "line-ends":
        with open(sys.argv[2], "rb") as handle:
            data = handle.read()
        print(" ".join(str(i) for i, byte in enumerate(data) if byte == 0x0A))
    elif command == "filter":
        with open(sys.argv[2], encoding="utf-8") as handle:
            manifest = json.load(handle, strict=False)
        for filter_text in manifest["filters"]:
            for line in shown(manifest["text"], filter_text):
                print(line)
            print("\f")
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main()
