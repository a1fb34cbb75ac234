#!/usr/bin/python3
"""The palette caster's one-channel picture of any time frame of a project.

usage: frame_caster.py FRAME CASE.json PICTURE.rgba
       prints "ok" or the mismatch (palette_caster.py's verdict)

CASE.json is a palette_caster.py case over a .vxg "volume". The casters
read the root block of frame 0; here the file's index table is cut to the
entries of FRAME before they see it (entry f x blocks-per-frame + node), so
they read that frame's root block instead. The record found there must say
it belongs to FRAME: a table that points elsewhere is an error, not a
picture.
"""
import os
import sys

SCRIPTS = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, SCRIPTS)
import palette_caster  # noqa: E402

ray_caster = palette_caster.ray_caster
read_file = ray_caster.volume_oracle.parse


def frame_reader(frame):
    def parse(data, packed=True):
        parsed = read_file(data, packed)
        per_frame = parsed["bpf"]
        first = frame * per_frame
        offsets = parsed["offsets"][first:first + per_frame]
        if per_frame < 1 or len(offsets) != per_frame:
            raise SystemExit("frame %d: the table has %d entries of %d per frame" %
                             (frame, parsed["n"], per_frame))
        if offsets[0] not in parsed["records"]:
            raise SystemExit("frame %d: no root record" % frame)
        timepoint = parsed["records"][offsets[0]][0]
        if timepoint != frame:
            raise SystemExit("frame %d: the root entry holds a record of frame %d" % (frame, timepoint))
        cut = dict(parsed)
        cut["offsets"] = offsets
        return cut
    return parse


def main(argv):
    if len(argv) != 4:
        sys.exit(__doc__)
    ray_caster.volume_oracle.parse = frame_reader(int(argv[1]))
    print(palette_caster.verdict(argv[2], argv[3]), flush=True)


if __name__ == "__main__":
    main(sys.argv)
