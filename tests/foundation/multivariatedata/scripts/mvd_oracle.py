#!/usr/bin/python3
"""What the multivariate CSV import must store, seen from outside the engine.

"cases DIR" writes the CSV files of the edge-case table into DIR.
"check DB RESULTS DIR" reads every experiment named in RESULTS (lines
"<case> <0|1>", the loader's answer) from the closed LevelDB folder with
plyvel, decodes its table record with struct from the record layout and
compares it with what a model of the loader built on re.fullmatch and numpy
expects; "mvdCount" must be four raw bytes, and pandas.read_csv must count
the rows of the well-formed files the same.
"cells OUT" writes generated cells with re.fullmatch's answer for the three
cell forms, one "<cell>\t<float>\t<int>\t<kind>" line each.
"write DB" stores a record built here under "py::multivariateData::fromPython".
"""
import io
import random
import re
import struct
import sys

import numpy
import pandas
import plyvel

FLOAT = r'[-+]?[0-9]*\.?[0-9]+'
INT = r'[-+]?[0-9]+'
KIND = r'[-+]?[0-9]*\.?[0-9]*[eE]?\+?[0-9]*'
LOWEST = float(numpy.float32(-3.4028235e38))
HIGHEST = float(numpy.float32(3.4028235e38))
BLANKS = ' \t\n\v\f\r'

# name -> (bytes, well formed for pandas)
CASES = {
    'crlf_header': (b' x, y ,z\r\n1,2,3\r\n4,5,6\r\n', False),
    'mixed_kinds': (b'a,b,c\n1, abc, 2.5\nx, 5, 7', True),
    'exponent_minus': (b'a,b,c\n1e-5,1,2\n3,4,5', True),
    'exponent_plus': (b'a,b,c\n1.5E+3,1,2\n7,4,5\n-2.25,1,1', True),
    'bare_signs': (b'a,b,c\n,-,.\n1,2,3', False),
    'two_columns': (b'a,b\n1,2\n3,4', False),
    'three_columns': (b'a,b,c\n1,2,3\n4,5,6', True),
    'four_cell_gap': (b'a,b,c\n1,2,3\n4,5,6,7\n8,9,10', False),
    'final_line_feed': (b'a,b,c\n1,2,3\n', False),
    'text_final_line_feed': (b'a,b,c\nu,2,3\n', False),
    'header_only': (b'a,b,c', False),
    'header_only_line_feed': (b'a,b,c\n', False),
    'empty': (b'', False),
    'twelve_rows': (b'i,double,name\n' + b''.join(b'%d,%d,n%d\n' % (i, 2 * i, i) for i in range(11))
                    + b'11,22,n11', True),
    'counters': (b'k,t,v\n1,a,2\n2,b,3\n3,a,4', True),
    'markers_only': (b'a,b,c\n-,x,1\nfoo,y,2', True),
    'short_line': (b'a,b,c\n1,2,3\n4\n5,6', False),
    'stray_quotes': (b'a,b,c\n"1,2",3\n"x",4,5', False),
    'more_names': (b'a,b,c,d,e\n1,2,3\n4,5,6', False),
    'fewer_names': (b'a\n1,2,3\n4,5,6', False),
    'scan.final': (b'p,q,r\n0.5,-1,+3\n.25,+.5,-0.75', True),
}


def trim(text):
    return text.strip(BLANKS)


def model(data, stem):
    """The table the loader stores, or None for a refused file."""
    lines = data.decode('latin-1').split('\n')
    names = []
    first = 0
    if lines:
        names = [trim(p) for p in lines[0].split(',')]
        first = 1
    columns = []
    if first < len(lines):
        cells = lines[first].split(',')
        if len(cells) < 3:
            return None
        for i, cell in enumerate(cells):
            kind = 0 if re.fullmatch(KIND, trim(cell)) else 2
            columns.append({'kind': kind, 'name': names[i] if i < len(names) else '', 'values': {},
                            'max': LOWEST, 'min': HIGHEST, 'distinct': {}})
    rows = 0
    for index, line in enumerate(lines[first:]):
        cells = trim(line).split(',')
        if len(cells) > len(columns):
            continue
        for j, cell in enumerate(cells):
            add(columns[j], str(index), trim(cell))
        rows += 1
    return {'name': stem, 'codes': [c['kind'] for c in columns], 'columns': columns, 'rows': rows}


def add(column, key, cell):
    if column['kind'] == 0:
        if re.fullmatch(FLOAT, cell):
            value = float(numpy.float32(float(cell)))
            column['max'] = max(column['max'], value)
            column['min'] = min(column['min'], value)
        else:
            value = LOWEST
        column['values'][key] = value
    else:
        column['values'][key] = cell
        distinct = column['distinct']
        distinct[cell] = distinct[cell] + 1 if cell in distinct else 0
        column['max'] = float(len(distinct) - 1)
        column['min'] = 0.0


def stored_form(table):
    """The model as the record lists it: values in byte-wise key order."""
    out = {'name': table['name'], 'codes': table['codes'], 'columns': []}
    for c in table['columns']:
        keys = sorted(c['values'], key=lambda k: k.encode())
        out['columns'].append({'name': c['name'], 'values': [c['values'][k] for k in keys], 'max': c['max'],
                               'min': c['min'], 'distinct': sorted(c['distinct'].items())})
    return out


class Reader:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def take(self, fmt):
        size = struct.calcsize(fmt)
        if self.at + size > len(self.data):
            raise ValueError('record ends at %d' % self.at)
        value = struct.unpack_from(fmt, self.data, self.at)[0]
        self.at += size
        return value

    def text(self):
        n = self.take('<i')
        if n < 0 or self.at + n > len(self.data):
            raise ValueError('bad string length %d' % n)
        value = self.data[self.at:self.at + n].decode('latin-1')
        self.at += n
        return value


def decode(data):
    r = Reader(data)
    count = r.take('<i')
    name = r.text()
    codes = [r.take('<i') for _ in range(r.take('<i'))]
    columns = []
    for i in range(count):
        c = {'name': r.text()}
        m = r.take('<i')
        if codes[i] == 0:
            c['values'] = [r.take('<f') for _ in range(m)]
        elif codes[i] == 1:
            c['values'] = [r.take('<i') for _ in range(m)]
        else:
            c['values'] = [r.text() for _ in range(m)]
        c['max'] = r.take('<f')
        c['min'] = r.take('<f')
        k = r.take('<i')
        c['distinct'] = [(r.text(), r.take('<i')) for _ in range(k)]
        columns.append(c)
    if r.at != len(data):
        raise ValueError('%d bytes after the record' % (len(data) - r.at))
    return {'name': name, 'codes': codes, 'columns': columns}


def check(db_path, results_path, folder):
    db = plyvel.DB(db_path)
    problems = []
    for line in open(results_path):
        case, answer = line.split()
        data, well_formed = CASES[case]
        # The file is "<case>.csv": its stem is the case's name, dots and all.
        stem = case
        expected = model(data, stem)
        record = db.get(('%s::multivariateData::%s' % (case, stem)).encode())
        count = db.get(('%s::mvdCount' % case).encode())
        if expected is None:
            if answer != '0' or record is not None or count is not None:
                problems.append('%s: refused file gave %s, record %r, count %r' % (case, answer, record, count))
            continue
        if answer != '1' or record is None or count is None:
            problems.append('%s: answer %s, record %r, count %r' % (case, answer, record, count))
            continue
        try:
            got = decode(record)
        except ValueError as error:
            problems.append('%s: %s' % (case, error))
            continue
        want = stored_form(expected)
        if got != want:
            problems.append('%s:\n  stored   %r\n  expected %r' % (case, got, want))
        if len(count) != 4 or struct.unpack('<i', count)[0] != expected['rows']:
            problems.append('%s: mvdCount %r, expected %d' % (case, count, expected['rows']))
        if well_formed:
            rows = len(pandas.read_csv(io.BytesIO(data)))
            if rows != expected['rows']:
                problems.append('%s: pandas counts %d rows, the model %d' % (case, rows, expected['rows']))
    db.close()
    for p in problems:
        print(p)
    return 1 if problems else 0


def cells(out):
    rng = random.Random(164)
    alphabet = '0123456789+-.eE x'
    fixed = ['', '-', '+', '.', 'e', 'E+', '++', '-+', '1', '1.', '.5', '-.5', '+1.5', '1.5.5', '1e5', '1e+5', '1e-5',
             '1E+', '1.5E+3', '+e+1', '1+', '1.5+3', '--1', '1-', '0', '007', '1 2', 'x', '1x', '.e', '..', '1..2']
    generated = set(fixed)
    while len(generated) < 4000:
        generated.add(''.join(rng.choice(alphabet) for _ in range(rng.randint(1, 7))))
    with open(out, 'w') as f:
        for cell in sorted(generated):
            flags = ['1' if re.fullmatch(p, cell) else '0' for p in (FLOAT, INT, KIND)]
            f.write('%s\t%s\n' % (cell, '\t'.join(flags)))
    return 0


def write(db_path):
    def s(text):
        raw = text.encode()
        return struct.pack('<i', len(raw)) + raw
    record = struct.pack('<i', 3) + s('fromPython') + struct.pack('<4i', 3, 0, 1, 7)
    record += s('x') + struct.pack('<i', 3) + struct.pack('<3f', 2.5, -1.0, 8.0) + struct.pack('<ffi', 8.0, -1.0, 0)
    record += s('n') + struct.pack('<i', 2) + struct.pack('<2i', 41, -7) + struct.pack('<ffi', 41.0, -7.0, 0)
    record += s('label') + struct.pack('<i', 3) + s('b') + s('a') + s('b') + struct.pack('<ffi', 1.0, 0.0, 2)
    record += s('a') + struct.pack('<i', 0) + s('b') + struct.pack('<i', 1)
    db = plyvel.DB(db_path)
    db.put(b'py::multivariateData::fromPython', record)
    db.close()
    return 0


def main(argv):
    if argv[1] == 'cases':
        for name, (data, _) in CASES.items():
            with open('%s/%s.csv' % (argv[2], name), 'wb') as f:
                f.write(data)
        return 0
    if argv[1] == 'check':
        return check(argv[2], argv[3], argv[4])
    if argv[1] == 'cells':
        return cells(argv[2])
    if argv[1] == 'write':
        return write(argv[2])
    print('unknown command', argv[1])
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
