#!/usr/bin/python3
"""The Python peer of narrationlibrary_bench, doing the same work as a
careful Python program would, with the narration tests' struct writer and
reader (tests/narration/scripts/narration_file.py).

  narration_library_peer.py create INDEX FOLDER MEBIBYTES RUNS
      each run: a format-5 narration with a recording of MEBIBYTES MiB and
      the bench's preview and audio written to FOLDER/narration/Take.vxn,
      then the library's index (a copy of INDEX in FOLDER) loaded with json,
      the new file put at place 0 and every other entry directly in
      "narration" moved one place down, and the array dumped in path order
      (indent=3). Both files are replaced durably: a temporary file, fsync,
      os.replace and an fsync of the folder. The copy is restored between
      runs, untimed.
  narration_library_peer.py thumbnail FILE RUNS
      each run: FILE opened, its header and lists read, the recording
      skipped by a seek, the preview raster read.

Prints the median milliseconds of a run; FOLDER is removed afterwards.
"""
import json
import os
import shutil
import statistics
import struct
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "narration",
                                "scripts"))
import narration_file  # noqa: E402

# As narrationlibrary_bench makes them.
PREVIEW_EDGE = 128
PREVIEW_TYPE = 6  # RGB8
AUDIO_BYTES = 1 << 20
# More than any header of the bench's narrations holds before the recording.
HEADER_PREFIX = 1 << 16


def replace_durably(path, pieces):
    temporary = path + ".tmp"
    with open(temporary, "wb") as file:
        for piece in pieces:
            file.write(piece)
        file.flush()
        os.fsync(file.fileno())
    os.replace(temporary, path)
    folder = os.open(os.path.dirname(path), os.O_RDONLY)
    try:
        os.fsync(folder)
    finally:
        os.close(folder)


def narration_pieces(recording, preview, audio):
    s = narration_file
    head = struct.pack("<HI", 5, 7) + struct.pack("<i", 1) + s.s_string(b"Heart") + struct.pack("<i", 0)
    head += struct.pack("<i", 300) + struct.pack("<Q", len(recording))
    # The recording goes out as it is, not copied into one buffer.
    return [head, recording, s.s_buffer(preview), s.s_buffer(audio), struct.pack("<ii", 0, 0)]


def components(path):
    return tuple(os.fsencode(part) for part in path.split("/"))


def renumbered(document, new_path):
    places = {element["path"]: element["index"] for element in document or []}
    count = sum(1 for path in places if path.count("/") == 1) + 1
    for path, place in places.items():
        if path.count("/") == 1 and 0 <= place < count:
            places[path] = place + 1
    places[new_path] = 0
    return [{"index": places[p], "path": p} for p in sorted(places, key=components)]


def create(index, folder, mebibytes, runs):
    os.makedirs(os.path.join(folder, "narration"), exist_ok=True)
    copy = os.path.join(folder, "narrationLibrary.json")
    target = os.path.join(folder, "narration", "Take.vxn")
    recording = os.urandom(mebibytes << 20)
    stride = (PREVIEW_EDGE * narration_file.BYTES_PER_VOXEL[PREVIEW_TYPE] + 3) & ~3
    preview = narration_file.s_raster(PREVIEW_TYPE, PREVIEW_EDGE, PREVIEW_EDGE, 1,
                                      os.urandom(stride * PREVIEW_EDGE))
    audio = os.urandom(AUDIO_BYTES)
    times = []
    for _ in range(runs):
        shutil.copyfile(index, copy)
        start = time.perf_counter()
        replace_durably(target, narration_pieces(recording, preview, audio))
        with open(copy, encoding="utf-8") as file:
            document = renumbered(json.load(file), "narration/Take.vxn")
        text = json.dumps(document, indent=3, ensure_ascii=False) + "\n"
        replace_durably(copy, [text.encode("utf-8")])
        times.append((time.perf_counter() - start) * 1000)
    shutil.rmtree(folder)
    return times


def read_preview(path):
    with open(path, "rb") as file:
        size = os.fstat(file.fileno()).st_size
        r = narration_file.Reader(file.read(min(size, HEADER_PREFIX)))
        r.unpack("HI")
        for _ in range(2):
            for _ in range(r.count()):
                r.string()
        r.unpack("i")
        (length,) = r.unpack("Q")
        offset = r.pos + length
        if offset + 8 > size:
            raise ValueError("the recording runs past the end of " + path)
        file.seek(offset)
        (length,) = struct.unpack("<Q", file.read(8))
        if length > size - offset - 8:
            raise ValueError("the preview runs past the end of " + path)
        return narration_file.Reader(file.read(length)).raster()


def thumbnail(path, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        kind, x, y, z, _ = read_preview(path)
        times.append((time.perf_counter() - start) * 1000)
        if (kind, x, y, z) != (PREVIEW_TYPE, PREVIEW_EDGE, PREVIEW_EDGE, 1):
            sys.exit("the preview of %s is %r" % (path, (kind, x, y, z)))
    return times


def main(argv):
    if len(argv) == 6 and argv[1] == "create":
        times = create(argv[2], argv[3], int(argv[4]), int(argv[5]))
    elif len(argv) == 4 and argv[1] == "thumbnail":
        times = thumbnail(argv[2], int(argv[3]))
    else:
        sys.stderr.write(__doc__)
        return 2
    print("%.4f" % statistics.median(times))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
