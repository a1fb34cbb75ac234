#!/usr/bin/python3
"""Random trees cut into sections by a plain Python port of the writer's
walk (from the end vertex with the largest id, neighbours in ascending id
order, a vertex marked when popped; a section ends at a branch, at a change
of type and at an open end).

  hoc_sections_oracle.py make COUNT SEED GRAPHS SECTIONS
      GRAPHS gets COUNT networkx random trees ("g", then "v ID TYPE" and
      "e A B" lines; random distinct ids, random types 0 to 3, edges in
      random direction and order); SECTIONS the port's sections of each
      ("g", then "s PARENT ID..." lines in closing order, PARENT the index
      of the parent section or -1).
"""
import random
import sys

import networkx as nx


def random_tree(n, rng):
    if hasattr(nx, "random_labeled_tree"):
        return nx.random_labeled_tree(n, seed=rng.randrange(1 << 30))
    return nx.random_tree(n, seed=rng.randrange(1 << 30))


def build_sections(types, edges):
    nb = {}
    for a, b in edges:
        if a in types and b in types:
            nb.setdefault(a, set()).add(b)
            nb.setdefault(b, set()).add(a)
    open_ends = sorted(i for i in nb if len(nb[i]) == 1)
    visited, stack, sections = set(), [], []

    def fresh():
        top = stack[-1]
        return {"type": types[top[0]], "points": [], "parent": top[1]}

    while open_ends:
        start = open_ends.pop()
        stack.append((start, None))
        current = {"type": types[start], "points": [], "parent": None}
        while stack:
            vid, _ = stack.pop()
            visited.add(vid)
            for n in sorted(nb[vid]):
                if n not in visited:
                    stack.append((n, current))
            if types[vid] != current["type"] or len(nb[vid]) > 2:
                current["points"].append(vid)
                sections.append(current)
                if stack:
                    current = fresh()
            else:
                current["points"].append(vid)
                if vid in open_ends:
                    sections.append(current)
                    open_ends.remove(vid)
                    if stack:
                        current = fresh()
    return sections


def main():
    if len(sys.argv) != 6 or sys.argv[1] != "make":
        print(__doc__)
        return 2
    count, rng = int(sys.argv[2]), random.Random(int(sys.argv[3]))
    with open(sys.argv[4], "w") as graphs, open(sys.argv[5], "w") as out:
        for _ in range(count):
            n = rng.randrange(1, 80)
            tree = random_tree(n, rng)
            ids = rng.sample(range(1, 20 * n + 1), n)
            types = {ids[v]: rng.randrange(4) for v in tree.nodes}
            edges = [(ids[a], ids[b]) if rng.random() < 0.5 else (ids[b], ids[a]) for a, b in tree.edges]
            rng.shuffle(edges)
            graphs.write("g\n")
            for v in sorted(tree.nodes, key=lambda _: rng.random()):
                graphs.write("v %d %d\n" % (ids[v], types[ids[v]]))
            for a, b in edges:
                graphs.write("e %d %d\n" % (a, b))
            out.write("g\n")
            sections = build_sections(types, edges)
            index = {id(s): k for k, s in enumerate(sections)}
            for s in sections:
                parent = -1 if s["parent"] is None else index[id(s["parent"])]
                out.write("s %d %s\n" % (parent, " ".join(str(p) for p in s["points"])))
    return 0


sys.exit(main())
