"""Oracle for brick coordinates and indices, from the octree numbering alone.

Reads lines "K level node x y z index" (the engine's BrickIndexToCoordinates
of the node and BrickCoordinatesToIndex of those coordinates) and checks
them against a walk down the tree: the children of node n are n*K + 1 ...
n*K + K; child i takes the upper half in x for bit 0 of i, y for bit 1 and
(K = 8) z for bit 2. Also checks that every node of every level up to the
deepest one listed appears. Exits 1 on any mismatch.
"""
import sys


def walk(K, depth):
    nodes = {0: (0, (0, 0, 0))}
    frontier = [0]
    for level in range(1, depth + 1):
        following = []
        for n in frontier:
            x, y, z = nodes[n][1]
            for i in range(K):
                child = n * K + i + 1
                nodes[child] = (level, (2 * x + (i & 1), 2 * y + ((i >> 1) & 1), 2 * z + ((i >> 2) & 1)))
                following.append(child)
        frontier = following
    return nodes


def main(path):
    rows = [tuple(int(v) for v in line.split()) for line in open(path) if line.strip()]
    failures = 0
    seen = {}
    for K, level, node, x, y, z, index in rows:
        seen.setdefault((K, level), set()).add(node)
        tree = walk(K, level) if (K, level) not in main.trees else main.trees[(K, level)]
        main.trees[(K, level)] = tree
        want_level, want = tree[node]
        first = (K ** level - 1) // (K - 1)
        if want_level != level or (x, y, z) != want or index != node - first:
            failures += 1
            if failures < 20:
                print("K=%d level=%d node=%d: got %s index %d, want %s index %d" % (
                    K, level, node, (x, y, z), index, want, node - first))
    for (K, level), nodes in seen.items():
        first = (K ** level - 1) // (K - 1)
        if nodes != set(range(first, first + K ** level)):
            failures += 1
            print("K=%d level=%d: nodes listed are not the whole level" % (K, level))
    print("%d rows, %d failures" % (len(rows), failures))
    return 1 if failures else 0


main.trees = {}

if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
