#!/usr/bin/python3
"""Independent LZ4 block codec for the stream tests (python3-lz4).

  lz4_block.py decompress IN OUT SIZE   decode a bare LZ4 block to SIZE bytes
  lz4_block.py compress IN OUT          encode IN as a bare LZ4 block (HC, level 9)
"""
import sys

import lz4.block


def main():
    mode, src, dst = sys.argv[1], sys.argv[2], sys.argv[3]
    with open(src, "rb") as f:
        data = f.read()
    if mode == "decompress":
        out = lz4.block.decompress(data, uncompressed_size=int(sys.argv[4]))
    elif mode == "compress":
        out = lz4.block.compress(data, mode="high_compression", compression=9, store_size=False)
    else:
        raise SystemExit("unknown mode " + mode)
    with open(dst, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
