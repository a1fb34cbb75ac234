"""Replays push/pop operations with Python's heapq and prints the popped
keys, one per line, for the engine's MinHeap to be compared with.

Input file: first line the keys (space separated); then one operation per
line: "push POSITION" or "pop"."""
import heapq
import sys


def main():
    with open(sys.argv[1], encoding="utf-8") as handle:
        lines = handle.read().splitlines()
    keys = [int(k) for k in lines[0].split()]
    heap = []
    for line in lines[1:]:
        if line.startswith("push "):
            position = int(line.split()[1])
            heapq.heappush(heap, (keys[position], position))
        elif line == "pop":
            print(heapq.heappop(heap)[0])


if __name__ == "__main__":
    main()
