#!/usr/bin/python3
"""A model of the CIF tokenizer, written from its rules, and the items that
gemmi.cif reads, so that the tokenizer's test compares streams and values.

usage: cif_tokens.py tokens FILE     every token of NextToken
       cif_tokens.py skip FILE NAMES the tokens of repeated fast skips
                                     (NAMES 1: stopping at data names)
       cif_tokens.py items FILE...   gemmi.cif's data items of each file
Tokens print as "KIND<TAB>LINE<TAB>TEXT", an error as "error<TAB>MESSAGE";
items as "NAME<TAB>VALUE"; a LF, CR, TAB and backslash in a text print as
\\n, \\r, \\t and \\\\.
"""
import re
import sys

BLANK = b"\t\n\r "
KINDS = ["Start of intput", "data_ block", "global_ keyword", "loop_ keyword", "save_ frame", "stop_ keyword",
         "data name", "data value", "unquoted left square bracket", "unquoted right square brecket",
         "End of input"]


def escape(data):
    text = data.decode("latin-1") if isinstance(data, bytes) else data
    return text.replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r").replace("\t", "\\t")


class Error(Exception):
    pass


class Tokenizer:
    def __init__(self, data):
        self.s = data + b"\0"
        self.i = 0
        self.line = 1
        self.block = b""
        self.kind = 0

    def c(self, at=None):
        return self.s[self.i if at is None else at]

    def error(self, message, line=None):
        return Error("%s near line %d" % (message, self.line if line is None else line))

    def nonblank_run(self, start):
        end = start
        while self.s[end] not in BLANK and self.s[end] != 0:
            end += 1
        return end

    def pass_line_end(self):
        if self.c() == 13:
            self.i += 1
            if self.c() == 10:
                self.i += 1
            self.line += 1
        elif self.c() == 10:
            self.i += 1
            self.line += 1

    def next(self):
        if self.kind == 10:
            return 10, b""
        while True:
            while self.c() in BLANK:
                if self.c() in b"\r\n":
                    self.pass_line_end()
                else:
                    self.i += 1
            if self.c() != ord("#"):
                break
            while self.c() not in (0, 10, 13):
                self.i += 1
            if self.c() == 13:
                self.i += 1
        c = self.c()
        if c == 0:
            self.kind = 10
            return 10, b""
        if c in b"'\"":
            p = self.i + 1
            while True:
                if self.s[p] in (0, 10, 13):
                    raise self.error("unterminated string")
                if self.s[p] == c and self.s[p + 1] in BLANK:
                    break
                p += 1
            value = self.s[self.i + 1:p]
            self.i = p + 1
            return self.set(7, value)
        if c == ord(";") and (self.i == 0 or self.s[self.i - 1] in b"\r\n"):
            start = self.line
            if not self.block:
                raise self.error("string outside of data block", start)
            lines = []
            p = self.i + 1
            while True:
                b = p
                while self.s[p] not in (0, 10, 13):
                    p += 1
                lines.append(self.s[b:p])
                if self.s[p] == 0:
                    self.i = p
                    raise self.error("incomplete multiline data value", start)
                self.i = p
                self.pass_line_end()
                p = self.i
                if self.s[p] == ord(";"):
                    break
            self.i = p + 1
            return self.set(7, b"\n".join(lines))
        if c == ord("_"):
            end = self.nonblank_run(self.i + 1)
            name = self.s[self.i + 1:end]
            self.i = end
            return self.set(6, name)
        if c in b"[]":
            self.i += 1
            return self.set(8 if c == ord("[") else 9, bytes([c]))
        end = self.nonblank_run(self.i)
        word = self.s[self.i:end]
        self.i = end
        if c in b"DdGgLlSs":
            low = word.lower()
            if low.startswith(b"data_"):
                return self.set(1, word[5:])
            if low == b"global_":
                return self.set(2, word)
            if low == b"loop_":
                return self.set(3, word)
            if low.startswith(b"save_"):
                return self.set(4, word[5:])
            if low == b"stop_":
                return self.set(5, word)
        return self.set(7, word)

    def set(self, kind, text):
        self.kind = kind
        if kind == 1:
            self.block = text
        return kind, text

    def skip(self, names):
        while True:
            c = self.c()
            if c == 0:
                return self.set(10, b"")
            if c not in b"\r\n":
                self.i += 1
                continue
            self.pass_line_end()
            line = self.i
            first = self.c()
            if first == 0:
                return self.set(10, b"")
            if first == ord(";"):
                start = self.line
                p = line + 1
                while True:
                    while self.s[p] not in (0, 10, 13):
                        p += 1
                    if self.s[p] == 0:
                        self.i = p
                        raise self.error("incomplete multiline data value", start)
                    self.i = p
                    self.pass_line_end()
                    p = self.i
                    if self.s[p] == ord(";") and self.s[p + 1] in (0, 10, 13):
                        break
                self.i = p + 1
                continue
            rest = self.s[line:]
            if first == ord("_") and names:
                end = self.nonblank_run(line + 1)
                self.i = end
                return self.set(6, self.s[line + 1:end])
            if rest.startswith(b"data_"):
                end = self.nonblank_run(line + 5)
                self.i = end
                return self.set(1, self.s[line + 5:end])
            if rest.startswith(b"global_"):
                self.i = line + 7
                return self.set(2, b"global_")
            if rest.startswith(b"loop_") and self.s[line + 5] in BLANK:
                self.i = line + 5
                return self.set(3, b"loop_")
            if rest.startswith(b"save_"):
                end = self.nonblank_run(line + 5)
                self.i = end
                return self.set(4, self.s[line + 5:end])
            if rest.startswith(b"stop_") and self.s[line + 5] in BLANK:
                self.i = line + 5
                return self.set(5, b"stop_")


def stream(path, skip=None):
    tokenizer = Tokenizer(open(path, "rb").read())
    out = []
    try:
        while True:
            kind, text = tokenizer.skip(skip) if skip is not None else tokenizer.next()
            out.append("%s\t%d\t%s" % (KINDS[kind], tokenizer.line, escape(text)))
            if kind == 10:
                break
    except Error as error:
        out.append("error\t%s" % error)
    return out


def items(path):
    from gemmi import cif

    def value(raw):
        if raw.startswith(";"):
            body = re.sub(r"(\r\n|\n|\r);$", "", raw[1:])
            return "\n".join(re.split(r"\r\n|\n|\r", body))
        if raw[:1] in ("'", '"') and len(raw) >= 2 and raw[-1] == raw[0]:
            return raw[1:-1]
        return raw

    out = []
    for block in cif.read(path):
        for item in block:
            if item.pair is not None:
                out.append("%s\t%s" % (item.pair[0][1:], escape(value(item.pair[1]))))
            elif item.loop is not None:
                tags = item.loop.tags
                for i, raw in enumerate(item.loop.values):
                    out.append("%s\t%s" % (tags[i % len(tags)][1:], escape(value(raw))))
    return out


def main():
    mode = sys.argv[1]
    # Token texts are the input's bytes, one character each; gemmi's values
    # are text.
    encoding = "latin-1"
    if mode == "tokens":
        lines = stream(sys.argv[2])
    elif mode == "skip":
        lines = stream(sys.argv[2], skip=sys.argv[3] == "1")
    else:
        encoding = "utf-8"
        lines = []
        for path in sys.argv[2:]:
            lines.append("file\t" + path)
            lines += items(path)
    sys.stdout.buffer.write(("\n".join(lines) + "\n").encode(encoding))


if __name__ == "__main__":
    main()
