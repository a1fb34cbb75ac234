#!/usr/bin/python3
"""Shader settings files as the engine's import and export commands read and
write them, seen from outside the engine: a signed 32-bit little-endian byte
count, then that many bytes of compact JSON text ending in one line feed.
Reads and writes them with struct and json only.

  shader_settings.py check FILE DOC
      FILE's layout (the count is the size of what follows; the text starts
      with "{", ends with its only line feed and has no white space outside
      its strings) and its document equal to the plain JSON file DOC.
      Prints "ok" or what is wrong.
  shader_settings.py same A B
      The documents of A and B equal; each is a shader settings file or a
      plain JSON file. Prints "ok" or how they differ.
  shader_settings.py edit FILE PALETTE LOW HIGH OUT OUT_JSON
      FILE's document with "Palette" set to PALETTE and every render's window
      ("u_window") to "LOW HIGH", written as a shader settings file OUT and as
      plain JSON OUT_JSON.
  shader_settings.py bad FILE FOLDER CUTS
      Damaged copies of the valid FILE in FOLDER: CUTS cut points spread over
      the whole file and as many over its text with the count made to agree,
      lying and special counts, the text without its count, bytes that are
      not UTF-8, JSON that is no object. Prints one line per file:
      "<name>\t<path>\t<refused|loaded>", "loaded" only for a text that is
      still a whole JSON object.
  shader_settings.py unchanged BASELINE SEEN
      SEEN holds lines "<name>\t<compact JSON>"; prints "OK <name>" when the
      document equals the plain JSON file BASELINE, else "FAIL <name>: ...".
"""
import json
import os
import struct
import sys


def read_settings(path):
    """The text of a shader settings file (bytes), or raises ValueError."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 4:
        raise ValueError("%d bytes, fewer than the 4-byte count" % len(data))
    (count,) = struct.unpack("<i", data[:4])
    if count != len(data) - 4:
        raise ValueError("the count says %d bytes but %d follow" % (count, len(data) - 4))
    return data[4:]


def read_document(path):
    with open(path, "rb") as f:
        head = f.read(1)
    if head in (b"{", b"["):
        with open(path, "rb") as f:
            return json.loads(f.read().decode("utf-8"))
    return json.loads(read_settings(path).decode("utf-8"))


def settings_bytes(text):
    return struct.pack("<i", len(text)) + text


def compact_text(document):
    return (json.dumps(document, separators=(",", ":"), ensure_ascii=False) + "\n").encode("utf-8")


def blanks_outside_strings(text):
    """Offsets of white space outside JSON strings."""
    found = []
    inside = escaped = False
    for i, c in enumerate(text):
        if inside:
            if escaped:
                escaped = False
            elif c == "\\":
                escaped = True
            elif c == '"':
                inside = False
        elif c == '"':
            inside = True
        elif c in " \t\r\n":
            found.append(i)
    return found


def differences(a, b, where="document"):
    """A few lines naming where two JSON values differ."""
    if type(a) is not type(b):
        return ["%s: %r against %r" % (where, a, b)]
    if isinstance(a, dict):
        lines = []
        for key in sorted(set(a) | set(b)):
            if key not in a or key not in b:
                lines.append("%s: member %r only in the %s" % (where, key, "first" if key in a else "second"))
            else:
                lines += differences(a[key], b[key], "%s.%s" % (where, key))
        return lines
    if isinstance(a, list):
        if len(a) != len(b):
            return ["%s: %d items against %d" % (where, len(a), len(b))]
        lines = []
        for i, (x, y) in enumerate(zip(a, b)):
            lines += differences(x, y, "%s[%d]" % (where, i))
        return lines
    return [] if a == b else ["%s: %r against %r" % (where, a, b)]


def check(path, doc_path):
    problems = []
    try:
        raw = read_settings(path)
    except ValueError as error:
        return ["layout: %s" % error]
    if not raw.startswith(b"{"):
        problems.append("the text starts with %r, not \"{\"" % raw[:1])
    if not raw.endswith(b"\n"):
        problems.append("the text ends with %r, not a line feed" % raw[-1:])
    if b"\n" in raw[:-1]:
        problems.append("a line feed inside the text at %d" % raw.index(b"\n"))
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError as error:
        return problems + ["the text is not UTF-8: %s" % error]
    blanks = blanks_outside_strings(text[:-1])
    if blanks:
        problems.append("white space outside strings at %s (not compact)" % blanks[:5])
    try:
        document = json.loads(text)
    except ValueError as error:
        return problems + ["the text does not parse: %s" % error]
    if not isinstance(document, dict):
        problems.append("the document is not an object")
    with open(doc_path, "rb") as f:
        expected = json.loads(f.read().decode("utf-8"))
    problems += differences(document, expected)[:10]
    return problems


def edit(path, palette, low, high, out, out_json):
    document = json.loads(read_settings(path).decode("utf-8"))
    document["Palette"] = palette
    windows = 0
    for render in document["Renders"].values():
        if "u_window" in render.get("Sliders", {}):
            render["Sliders"]["u_window"] = "%s %s" % (low, high)
            windows += 1
    if windows == 0:
        raise SystemExit("no render of %s has a window" % path)
    with open(out, "wb") as f:
        f.write(settings_bytes(compact_text(document)))
    with open(out_json, "w", encoding="utf-8") as f:
        json.dump(document, f, indent=1)


def still_an_object(text):
    try:
        return isinstance(json.loads(text.decode("utf-8")), dict)
    except ValueError:
        return False


def spread(count, size):
    """`count` distinct cut points in [0, size), the ends included."""
    if size <= count:
        return list(range(size))
    return sorted({round(i * (size - 1) / (count - 1)) for i in range(count)})


def bad(path, folder, cuts):
    with open(path, "rb") as f:
        data = f.read()
    text = read_settings(path)
    document = json.loads(text.decode("utf-8"))
    cases = []
    # The file cut short, its count as it was.
    for k in spread(cuts, len(data)):
        cases.append(("file-cut-%d" % k, data[:k], False))
    # The text cut short with a count that agrees: the parser meets the cut.
    for k in spread(cuts, len(text)):
        cases.append(("text-cut-%d" % k, settings_bytes(text[:k]), still_an_object(text[:k])))
    cases += [
        ("count-minus-one", struct.pack("<i", -1) + text, False),
        ("count-zero", struct.pack("<i", 0) + text, False),
        ("count-zero-alone", struct.pack("<i", 0), False),
        ("count-max", struct.pack("<i", 2 ** 31 - 1) + text, False),
        ("count-one-more", struct.pack("<i", len(text) + 1) + text, False),
        ("plain-json", text, False),
        ("plain-json-no-newline", text[:-1], False),
        ("three-bytes", data[:3], False),
    ]
    # Bytes that are no UTF-8, each in a text that otherwise reads.
    palette = json.dumps(document["Palette"]).encode("utf-8")
    assert text.count(palette) == 1, "the palette's text is not unique in the file"
    for name, junk in [("invalid-ff", b"\xff\xfe"), ("lone-continuation", b"\x80"), ("cut-sequence", b"\xc3"),
                       ("overlong-slash", b"\xc0\xaf"), ("surrogate", b"\xed\xa0\x80"),
                       ("beyond-unicode", b"\xf4\x90\x80\x80")]:
        cases.append(("non-utf8-palette-" + name, settings_bytes(text.replace(palette, b'"' + junk + b'"')), False))
    window = b'"u_window":"'
    assert window in text, "no window slider in the file"
    cases.append(("non-utf8-slider", settings_bytes(text.replace(window, window + b"\xff", 1)), False))
    cases.append(("non-utf8-key", settings_bytes(text.replace(b'"Renders"', b'"Ren\xe9ders"', 1)), False))
    cases.append(("non-utf8-before", settings_bytes(b"\xef\xbb" + text), False))
    # JSON that parses but is no object.
    for name, other in [("array", b"[1,2]\n"), ("string", b'"Volume"\n'), ("null", b"null\n"), ("number", b"7\n")]:
        cases.append(("not-object-" + name, settings_bytes(other), False))

    os.makedirs(folder, exist_ok=True)
    for name, content, loaded in cases:
        target = os.path.join(folder, name + ".vxs")
        with open(target, "wb") as f:
            f.write(content)
        print("%s\t%s\t%s" % (name, target, "loaded" if loaded else "refused"))


def unchanged(baseline_path, seen_path):
    with open(baseline_path, "rb") as f:
        baseline = json.loads(f.read().decode("utf-8"))
    with open(seen_path, "rb") as f:
        for line in f.read().decode("utf-8").splitlines():
            name, _, text = line.partition("\t")
            try:
                diff = differences(json.loads(text), baseline)
            except ValueError as error:
                diff = ["the document does not parse: %s" % error]
            print("OK %s" % name if not diff else "FAIL %s: %s" % (name, "; ".join(diff[:3])))


def main(argv):
    if len(argv) >= 2 and argv[1] == "check" and len(argv) == 4:
        problems = check(argv[2], argv[3])
        print("ok" if not problems else "\n".join(problems))
    elif len(argv) >= 2 and argv[1] == "same" and len(argv) == 4:
        diff = differences(read_document(argv[2]), read_document(argv[3]))
        print("ok" if not diff else "\n".join(diff[:10]))
    elif len(argv) == 8 and argv[1] == "edit":
        edit(*argv[2:])
    elif len(argv) == 5 and argv[1] == "bad":
        bad(argv[2], argv[3], int(argv[4]))
    elif len(argv) == 4 and argv[1] == "unchanged":
        unchanged(argv[2], argv[3])
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
