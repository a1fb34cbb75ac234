#!/usr/bin/python3
"""The helper graph and its shortest paths seen from outside the engine.

  swc_trace_oracle.py pairs NODES RADIUS PAIRS EDGES
      NODES: one helper node a line, "X Y Z" (repr of the doubles). PAIRS:
      the engine's pair list, "U T" a line; EDGES: its graph's edges,
      "A B WEIGHT". Every pair that scipy's cKDTree.query_pairs finds at
      RADIUS between nodes at different positions must be listed once from
      each end, (first index of one, first index of the other), and be two
      edges of weight numpy.linalg.norm of their difference.
  swc_trace_oracle.py paths NODES RADIUS QUERIES
      QUERIES: "S G FOUND I0 I1 ..." a line, the engine's answer and trace
      for the pair (S, G): networkx.astar_path over the same pairs with the
      straight-line heuristic must give the same nodes, or no path (then
      FOUND is 0 and the trace is S G).
  swc_trace_oracle.py nearest POINTS QUERIES
      POINTS "KEY X Y Z" (float32 positions), QUERIES "X Y Z KEY": KEY is the
      first point at the strictly smallest float32 distance.

Exit status 0 when everything matches; the differences are printed.
"""
import sys
from collections import Counter

import networkx as nx
import numpy as np
from scipy.spatial import cKDTree


def read_nodes(path):
    return np.array([[float(v) for v in line.split()] for line in open(path) if line.strip()], dtype=np.float64)


def expected_pairs(nodes, radius):
    first = {}
    for i, p in enumerate(map(tuple, nodes)):
        first.setdefault(p, i)
    pairs = Counter()
    edges = Counter()
    if len(nodes) == 0:
        return pairs, edges
    for i, j in cKDTree(nodes).query_pairs(radius):
        if tuple(nodes[i]) == tuple(nodes[j]):
            continue
        a, b = first[tuple(nodes[i])], first[tuple(nodes[j])]
        w = float(np.linalg.norm(nodes[i] - nodes[j]))
        pairs[(a, b)] += 1
        pairs[(b, a)] += 1
        edges[(min(a, b), max(a, b), w)] += 2
    return pairs, edges


def pairs_check(nodes_path, radius, pairs_path, edges_path):
    nodes = read_nodes(nodes_path)
    want_pairs, want_edges = expected_pairs(nodes, float(radius))
    got_pairs = Counter(tuple(int(v) for v in line.split()) for line in open(pairs_path) if line.strip())
    got_edges = Counter()
    for line in open(edges_path):
        if line.strip():
            a, b, w = line.split()
            got_edges[(min(int(a), int(b)), max(int(a), int(b)), float(w))] += 1
    problems = []
    if got_pairs != want_pairs:
        problems.append("pairs: engine has %s more, lacks %s" % (dict(got_pairs - want_pairs),
                                                               dict(want_pairs - got_pairs)))
    if got_edges != want_edges:
        problems.append("edges: engine has %s more, lacks %s" % (dict(got_edges - want_edges),
                                                               dict(want_edges - got_edges)))
    return problems


def paths_check(nodes_path, radius, queries_path):
    nodes = read_nodes(nodes_path)
    graph = nx.Graph()
    graph.add_nodes_from(range(len(nodes)))
    for i, j in cKDTree(nodes).query_pairs(float(radius)):
        graph.add_edge(i, j, weight=float(np.linalg.norm(nodes[i] - nodes[j])))

    def h(a, b):
        return float(np.linalg.norm(nodes[a] - nodes[b]))

    problems = []
    for line in open(queries_path):
        w = [int(v) for v in line.split()]
        if not w:
            continue
        s, g, found, trace = w[0], w[1], w[2], w[3:]
        try:
            want = nx.astar_path(graph, s, g, heuristic=h, weight="weight")
            want_found = 1
        except nx.NetworkXNoPath:
            want, want_found = [s, g], 0
        if found != want_found or trace != want:
            problems.append("%d -> %d: engine %d %s, networkx %d %s" % (s, g, found, trace, want_found, want))
    return problems


def nearest_check(points_path, queries_path):
    keys, points = [], []
    for line in open(points_path):
        w = line.split()
        if w:
            keys.append(int(w[0]))
            points.append([np.float32(v) for v in w[1:4]])
    points = np.array(points, dtype=np.float32).reshape(-1, 3)
    problems = []
    for line in open(queries_path):
        w = line.split()
        if not w:
            continue
        q = np.array(w[0:3], dtype=np.float32)
        d = points - q
        distance = np.sqrt((d[:, 0] * d[:, 0] + d[:, 1] * d[:, 1]) + d[:, 2] * d[:, 2])
        want = keys[int(np.argmin(distance))] if len(keys) else 0
        if int(w[3]) != want:
            problems.append("nearest to %s: engine %s, numpy %d" % (w[0:3], w[3], want))
    return problems


def main():
    command = sys.argv[1]
    if command == "pairs":
        problems = pairs_check(*sys.argv[2:6])
    elif command == "paths":
        problems = paths_check(*sys.argv[2:5])
    elif command == "nearest":
        problems = nearest_check(*sys.argv[2:4])
    else:
        raise SystemExit("unknown command " + command)
    for p in problems[:20]:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
