#!/usr/bin/python3
"""Independent model of the shared user-geometry text, written from its
description.

  usergeometry_oracle.py capture FILE
      FILE: "V xbits ybits zbits sizebits r g b a" (float32 bit patterns in
      hex) per pending vertex, "TAG t" after a close, then "TEXT" and the
      captured text on the next line. The expected text is Python's
      "%.3f,%.3f,%.3f,%.3f,%d,%d,%d,%d;" of the same float32 values.
  usergeometry_oracle.py parse FILE
      FILE: blocks "TEXT <hex of the text>", the engine's result as
      "V xbits ybits zbits sizebits r g b a", "LIST kind i ...", "PENDING n",
      "BAD n" (bad-vertex lines logged), "END". The model splits the text at
      ":" into groups and each group at ";" into vertex items and a tag, reads
      the fields with libc's strtof and strtol (base 10) through ctypes in
      the C locale (a field that converts no characters, or sets ERANGE, or
      an int beyond 32 bits, makes a bad vertex), logs one line per bad
      vertex, skips the rest of its group and still closes the group by its
      tag.
  usergeometry_oracle.py apply FILE
      FILE: "CASE client narration user mask" then "PARSED s ..." (the slots
      whose text reached the renderer) and "SENT 0|1". Model: applied when the
      client state is 2 or 4 or a narration plays or is paused (2, 3); then
      slot i is parsed when narrating and i is 0, or i is not the user and
      bit i of the mask is set. Sent when the client state is 2 or 3.
  usergeometry_oracle.py rounded FILE
      FILE: "A xbits ybits zbits sizebits" per sent vertex and "B ..." per
      received one: B must be float32(float('%.3f' % a)) component by
      component.
Prints one line per disagreement; exits 1 on any.
"""
import ctypes
import struct
import sys

LIBC = ctypes.CDLL('libc.so.6', use_errno=True)
LIBC.strtof.restype = ctypes.c_float
LIBC.strtof.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_char_p)]
LIBC.strtol.restype = ctypes.c_long
LIBC.strtol.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_char_p), ctypes.c_int]

KINDS = {'l': 'lines', 'p': 'points', 'c': 'cylinders', 's': 'spheres'}


def f32(bits):
    return struct.unpack('<f', struct.pack('<I', int(bits, 16)))[0]


def f32_round(value):
    return struct.unpack('<f', struct.pack('<f', value))[0]


def c_convert(field, integer):
    """(value, ok) as the C conversion reads the field."""
    raw = field.encode('latin-1')
    buffer = ctypes.create_string_buffer(raw)
    end = ctypes.c_char_p()
    ctypes.set_errno(0)
    if integer:
        value = LIBC.strtol(buffer, ctypes.byref(end), 10)
    else:
        value = LIBC.strtof(buffer, ctypes.byref(end))
    error = ctypes.get_errno()
    consumed = ctypes.cast(end, ctypes.c_void_p).value - ctypes.addressof(buffer)
    if consumed == 0 or error == 34:  # ERANGE
        return value, False
    if integer and not -2 ** 31 <= value < 2 ** 31:
        return value, False
    return value, True


class Model:
    def __init__(self):
        self.vertices = []
        self.lists = {k: [] for k in KINDS.values()}
        self.pending = 0
        self.bad = 0

    def close(self, tag):
        kind = KINDS.get(tag)
        if kind is None:
            return
        n = len(self.vertices)
        if kind in ('lines', 'cylinders'):
            for i in range(self.pending, n - 1):
                self.lists[kind] += [i, i + 1]
        else:
            self.lists[kind] += list(range(self.pending, n))
        self.pending = n

    def parse(self, text):
        for group in text.split(':'):
            if group == '':
                continue
            items = group.split(';')
            for item in items[:-1]:
                fields = item.split(',')
                vertex = None
                if len(fields) == 8:
                    converted = [c_convert(f, i >= 4) for i, f in enumerate(fields)]
                    if all(ok for _, ok in converted):
                        vertex = [v for v, _ in converted]
                if vertex is None:
                    self.bad += 1
                    break
                position = tuple(f32_round(v) for v in vertex[:3])
                colour = tuple(int(v) & 0xFF for v in vertex[4:])
                self.vertices.append((position, f32_round(vertex[3]), colour))
            self.close(items[-1])


def same_float(a, b):
    return a == b or (a != a and b != b)


def check_parse(block, errors):
    text = bytes.fromhex(block['text']).decode('latin-1')
    model = Model()
    model.parse(text)
    name = repr(text[:60])
    got = block['vertices']
    if len(got) != len(model.vertices):
        errors.append('%s: %d vertices, the model %d' % (name, len(got), len(model.vertices)))
    else:
        for i, (g, (p, size, colour)) in enumerate(zip(got, model.vertices)):
            gp = [f32(b) for b in g[:4]]
            if not all(same_float(a, b) for a, b in zip(gp, list(p) + [size])):
                errors.append('%s: vertex %d is %s, the model %s' % (name, i, gp, list(p) + [size]))
            if tuple(int(v) for v in g[4:8]) != colour:
                errors.append('%s: vertex %d colour %s, the model %s' % (name, i, g[4:8], colour))
    for kind, values in model.lists.items():
        if block['lists'].get(kind, []) != values:
            errors.append('%s: %s %s, the model %s' % (name, kind, block['lists'].get(kind), values))
    if block['pending'] != model.pending:
        errors.append('%s: pending start %d, the model %d' % (name, block['pending'], model.pending))
    if block['bad'] != model.bad:
        errors.append('%s: %d bad-vertex lines, the model %d' % (name, block['bad'], model.bad))


def parse(path, errors):
    blocks = []
    with open(path) as f:
        for raw in f:
            fields = raw.split()
            if not fields:
                continue
            tag = fields[0]
            if tag == 'TEXT':
                blocks.append({'text': fields[1] if len(fields) > 1 else '', 'vertices': [], 'lists': {},
                               'pending': -1, 'bad': -1})
            elif tag == 'V':
                blocks[-1]['vertices'].append(fields[1:])
            elif tag == 'LIST':
                blocks[-1]['lists'][fields[1]] = [int(v) for v in fields[2:]]
            elif tag == 'PENDING':
                blocks[-1]['pending'] = int(fields[1])
            elif tag == 'BAD':
                blocks[-1]['bad'] = int(fields[1])
    if not blocks:
        errors.append('no texts')
    for block in blocks:
        check_parse(block, errors)


def capture(path, errors):
    expected = ''
    with open(path) as f:
        lines = f.read().split('\n')
    text = None
    for i, raw in enumerate(lines):
        fields = raw.split()
        if not fields:
            continue
        if fields[0] == 'V':
            values = tuple(f32(b) for b in fields[1:5]) + tuple(int(v) for v in fields[5:9])
            expected += '%.3f,%.3f,%.3f,%.3f,%d,%d,%d,%d;' % values
        elif fields[0] == 'TAG':
            expected += fields[1] + ':'
        elif fields[0] == 'TEXT':
            text = lines[i + 1]
            break
    if text is None:
        errors.append('no captured text')
    elif text != expected:
        for n, (a, b) in enumerate(zip(text, expected)):
            if a != b:
                errors.append('captured text differs at %d: %r, expected %r' % (n, text[max(0, n - 30):n + 30],
                                                                                 expected[max(0, n - 30):n + 30]))
                break
        else:
            errors.append('captured %d characters, expected %d' % (len(text), len(expected)))


def apply(path, errors):
    cases = 0
    with open(path) as f:
        case = None
        for raw in f:
            fields = raw.split()
            if not fields:
                continue
            if fields[0] == 'CASE':
                case = [int(v, 0) for v in fields[1:5]]
                cases += 1
            elif fields[0] == 'PARSED':
                client, narration, user, mask = case
                narrating = narration in (2, 3)
                applied = client in (2, 4) or narrating
                expected = [i for i in range(32) if applied and ((narrating and i == 0) or
                                                                 (i != user and (mask >> i) & 1))]
                got = [int(v) for v in fields[1:]]
                if got != expected:
                    errors.append('%s: parsed %s, the model %s' % (case, got, expected))
            elif fields[0] == 'SENT':
                if (fields[1] == '1') != (case[0] in (2, 3)):
                    errors.append('%s: sent %s' % (case, fields[1]))
    if cases == 0:
        errors.append('no cases')


def rounded(path, errors):
    sent, received = [], []
    with open(path) as f:
        for raw in f:
            fields = raw.split()
            if fields and fields[0] in ('A', 'B'):
                (sent if fields[0] == 'A' else received).append([f32(b) for b in fields[1:5]])
    if not sent or len(sent) != len(received):
        errors.append('%d vertices sent, %d received' % (len(sent), len(received)))
        return
    for i, (a, b) in enumerate(zip(sent, received)):
        expected = [f32_round(float('%.3f' % v)) for v in a]
        if b != expected:
            errors.append('vertex %d arrived as %s, expected %s' % (i, b, expected))


def main():
    errors = []
    {'capture': capture, 'parse': parse, 'apply': apply, 'rounded': rounded}[sys.argv[1]](sys.argv[2], errors)
    for line in errors[:100]:
        print(line)
    return 1 if errors else 0


if __name__ == '__main__':
    sys.exit(main())
