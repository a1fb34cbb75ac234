#!/usr/bin/python3
"""Random SWC texts and the graphs they hold, read with Python's own
tokenizer rather than the engine's.

  swc_oracle.py texts SEED COUNT DIR
  swc_oracle.py graphs SEED COUNT DIR
  swc_oracle.py trees SEED COUNT DIR
  swc_oracle.py neuron DIR COUNT

writes DIR/<i>.swc and DIR/<i>.expect for i in 0..COUNT-1. A text has runs
of blanks and tabs, comments at line starts and behind rows, exponents,
hexadecimal and octal ids, rows split across lines and all three line ends.
The expect file lists, in text order:

  v ID TYPE X Y Z RADIUS   one per data row (reals as float.hex; the radius
                           rounded to float32 first)
  r ID                     one per row whose parent is -1
  e PARENT CHILD           one per other row
  m HEX                    one per comment (its text after "#", hex, "-" if empty)

"graphs" writes DIR/<i>.graph (the same v, e and m lines: a networkx random
tree with shuffled edge directions or a gnp digraph with cycles, under ids
of its own) with the SWC text that the writer's rules give for it
(DIR/<i>.expect, from a port of those rules) and the number of loops the
re-rooting meets (DIR/<i>.loops). "trees" does the same for trees whose
parent ids are below their children's, which "neuron" then checks: NEURON's
own SWC reader reads DIR/<i>.swc (written by the engine) and must find the
graph's ids, parents, types, coordinates and diameters (NEURON holds
them in single precision).
"""
import os
import random
import struct
import sys


def int_form(rng, value):
    """A text for the integer and the value Python reads from it."""
    kind = rng.choice(["dec", "dec", "hex", "oct"])
    sign = "-" if value < 0 else ""
    magnitude = abs(value)
    if kind == "hex":
        text = sign + rng.choice(["0x", "0X"]) + format(magnitude, rng.choice(["x", "X"]))
        return text, int(text, 0)
    if kind == "oct" and magnitude != 0:
        digits = format(magnitude, "o")
        text = sign + "0" + digits
        # int(..., 0) refuses a leading 0: read the octal digits by hand
        read = 0
        for d in digits:
            read = read * 8 + int(d)
        return text, -read if sign else read
    text = sign + str(magnitude)
    return text, int(text)


def real_form(rng):
    choice = rng.randrange(6)
    if choice == 0:
        text = str(rng.randint(-500, 500))
    elif choice == 1:
        text = repr(rng.uniform(-1e4, 1e4))
    elif choice == 2:
        text = "%.6e" % rng.uniform(-1e6, 1e6)
    elif choice == 3:
        text = "%dE%+d" % (rng.randint(-99, 99), rng.randint(-5, 5))
    elif choice == 4:
        text = "." + str(rng.randint(0, 999))
    else:
        text = str(rng.randint(0, 99)) + "."
    return text, float(text)


def float32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def blanks(rng, at_least=1):
    return "".join(rng.choice(" \t") for _ in range(rng.randint(at_least, 3)))


def line_end(rng):
    return rng.choice(["\n", "\n", "\r\n", "\r"])


def comment_text(rng):
    return "".join(rng.choice("abc 123#\t*-") for _ in range(rng.randint(0, 10)))


def make_text(rng):
    parts = []
    expect_v, expect_r, expect_e, expect_m = [], [], [], []
    for _ in range(rng.randint(0, 30)):
        roll = rng.random()
        if roll < 0.15:
            c = comment_text(rng)
            parts.append(blanks(rng, 0) + "#" + c + line_end(rng))
            expect_m.append(c)
            continue
        if roll < 0.2:
            parts.append(blanks(rng, 0) + line_end(rng))
            continue
        id_text, id_value = int_form(rng, rng.randint(-50, 10**6))
        type_text, type_value = int_form(rng, rng.randint(0, 20))
        reals = [real_form(rng) for _ in range(4)]
        parent_value = rng.choice([-1, -1, rng.randint(-5, 10**6)])
        parent_text, parent_value = int_form(rng, parent_value)
        words = [id_text, type_text] + [r[0] for r in reals] + [parent_text]
        row = blanks(rng, 0) + words[0]
        for w in words[1:]:
            # a row may continue on the next line: the reads skip line ends
            # before a number
            sep = blanks(rng) if rng.random() < 0.9 else blanks(rng, 0) + line_end(rng) + blanks(rng, 0)
            row += sep + w
        tail = rng.random()
        if tail < 0.2:
            c = comment_text(rng)
            row += blanks(rng) + "#" + c + line_end(rng)
            comment = [c]
        else:
            row += blanks(rng, 0) + line_end(rng)
            comment = []
        parts.append(row)
        x, y, z, radius = (r[1] for r in reals)
        expect_v.append("v %d %d %s %s %s %s" % (id_value, type_value, x.hex(), y.hex(), z.hex(),
                                                  float32(radius).hex()))
        if parent_value == -1:
            expect_r.append("r %d" % id_value)
        else:
            expect_e.append("e %d %d" % (parent_value, id_value))
        expect_m.extend(comment)
    text = "".join(parts)
    if text and rng.random() < 0.3:
        text = text.rstrip("\r\n")  # the last row without a line end
    expect = expect_v + expect_r + expect_e + ["m " + (c.encode().hex() or "-") for c in expect_m]
    return text, expect


def texts(seed, count, folder):
    rng = random.Random(seed)
    for i in range(count):
        text, expect = make_text(rng)
        with open(os.path.join(folder, "%d.swc" % i), "wb") as f:
            f.write(text.encode())
        with open(os.path.join(folder, "%d.expect" % i), "w") as f:
            f.write("".join(line + "\n" for line in expect))


def random_graph(rng, seed, parents_first):
    """A networkx graph with ids of its own: a random tree with edge
    directions shuffled, or a gnp digraph with cycles; with parents_first a
    tree whose every parent id is below its children's."""
    import networkx as nx
    n = rng.randint(1, 40)
    if parents_first or rng.random() < 0.5:
        tree = nx.random_tree(n, seed=seed) if hasattr(nx, "random_tree") else nx.random_labeled_tree(n, seed=seed)
        root = rng.randrange(n)
        order = list(nx.bfs_tree(tree, root))
        if parents_first:
            ids, next_id = {}, rng.randint(1, 5)
            for node in order:
                ids[node] = next_id
                next_id += rng.randint(1, 3)
            edges = [(ids[p], ids[c]) for p, c in nx.bfs_edges(tree, root)]
            vertices = [ids[node] for node in order]
            return vertices, edges
        ids = rng.sample(range(-20, 200), n)
        edges = []
        for p, c in nx.bfs_edges(tree, root):
            edges.append((ids[p], ids[c]) if rng.random() < 0.5 else (ids[c], ids[p]))
        rng.shuffle(edges)
        vertices = [ids[node] for node in range(n)]
        rng.shuffle(vertices)
        return vertices, edges
    graph = nx.gnp_random_graph(n, rng.uniform(0.02, 0.2), seed=seed, directed=True)
    ids = rng.sample(range(-20, 200), n)
    edges = [(ids[p], ids[c]) for p, c in graph.edges()]
    rng.shuffle(edges)
    vertices = [ids[node] for node in range(n)]
    if vertices and rng.random() < 0.3:
        vertices.append(rng.choice(vertices))  # one id twice
    rng.shuffle(vertices)
    return vertices, edges


def parent_table(edges):
    """Steps 2 and 3 of the writer: one parent per child, turned edges
    re-rooted; returns the table and the number of loops met."""
    parents, turned = {}, {}
    for p, c in edges:
        if c in parents:
            turned[p] = c
        else:
            parents[c] = p
    loops = 0
    for a in sorted(turned):
        b = turned[a]
        current, carried = a, b
        while True:
            if current not in parents:
                parents[current] = carried
                break
            if current == b:
                loops += 1
                break
            old = parents[current]
            parents[current] = carried
            carried, current = current, old
    return parents, loops


def graphs(seed, count, folder, parents_first):
    rng = random.Random(seed)
    for i in range(count):
        vertex_ids, edges = random_graph(rng, seed * 1000 + i, parents_first)
        rows, lines = [], []
        meta = [comment_text(rng) for _ in range(rng.randint(0, 2))]
        for c in meta:
            lines.append("m " + (c.encode().hex() or "-"))
        for vid in vertex_ids:
            x, y, z = (rng.choice([rng.uniform(-1e5, 1e5), float(rng.randint(-9, 9)), rng.uniform(-1, 1) * 1e-7])
                       for _ in range(3))
            radius = float32(rng.choice([rng.uniform(0, 50), 0.5, rng.uniform(0, 1e-4)]))
            vtype = rng.randint(-3, 9)
            rows.append((vid, vtype, x, y, z, radius))
            lines.append("v %d %d %s %s %s %s" % (vid, vtype, x.hex(), y.hex(), z.hex(), radius.hex()))
        for p, c in edges:
            lines.append("e %d %d" % (p, c))
        parents, loops = parent_table(edges)
        text = "".join("#" + c + "\n" for c in meta)
        for vid, vtype, x, y, z, radius in rows:
            text += " %d %d %.15g %.15g %.15g %.7g %d\n" % (vid, vtype, x, y, z, radius, parents.get(vid, -1))
        base = os.path.join(folder, str(i))
        with open(base + ".graph", "w") as f:
            f.write("".join(line + "\n" for line in lines))
        with open(base + ".expect", "wb") as f:
            f.write(text.encode())
        with open(base + ".loops", "w") as f:
            f.write(str(loops))


def read_graph(path):
    vertices, edges = [], []
    with open(path) as f:
        for line in f:
            words = line.split()
            if words[0] == "v":
                vertices.append((int(words[1]), int(words[2])) + tuple(float.fromhex(w) for w in words[3:7]))
            elif words[0] == "e":
                edges.append((int(words[1]), int(words[2])))
    return vertices, edges


def neuron_reads(folder, count):
    """NEURON's SWC reader on the files the engine wrote: the same ids,
    parents, types, coordinates (%.15g) and diameters (2 x the %.7g
    radius). Prints the differences; exit status 1 when there are any."""
    from neuron import h
    h.load_file("import3d.hoc")
    problems = []
    for i in range(count):
        base = os.path.join(folder, str(i))
        vertices, edges = read_graph(base + ".graph")
        parents = {c: p for p, c in edges}
        reader = h.Import3d_SWC_read()
        reader.quiet = 1
        reader.input(base + ".swc")
        got = list(zip(reader.id, reader.pid, reader.type, reader.x, reader.y, reader.z, reader.d))
        # NEURON keeps the points it reads in single precision: what it
        # read from the %.15g text is that text's value rounded to float32.
        want = [(vid, parents.get(vid, -1), vtype, float32(float("%.15g" % x)), float32(float("%.15g" % y)),
                 float32(float("%.15g" % z)), float32(2 * float("%.7g" % r))) for vid, vtype, x, y, z, r in vertices]
        if [tuple(float(v) for v in row) for row in got] != [tuple(float(v) for v in row) for row in want]:
            problems.append("%s.swc: NEURON read %r, the graph holds %r" % (base, got[:3], want[:3]))
    # NEURON refuses a parent id above its child's: the trees above are
    # written so that it never meets one.
    refused = os.path.join(folder, "parent_above.swc")
    with open(refused, "w") as f:
        f.write(" 1 1 0 0 0 1 -1\n 3 3 1 1 1 0.5 1\n 2 3 2 2 2 0.5 3\n")
    reader = h.Import3d_SWC_read()
    reader.quiet = 1
    try:
        reader.input(refused)
        problems.append("NEURON read a file whose parent id is above its child's")
    except RuntimeError:
        pass
    for p in problems:
        print(p)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    if sys.argv[1] == "texts":
        texts(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4])
    elif sys.argv[1] in ("graphs", "trees"):
        graphs(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[1] == "trees")
    elif sys.argv[1] == "neuron":
        neuron_reads(sys.argv[2], int(sys.argv[3]))
    else:
        sys.exit("unknown command " + sys.argv[1])
