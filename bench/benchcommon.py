"""Helpers shared by the comparison scripts (run with /usr/bin/python3)."""
import os
import shutil
import tempfile


def evict(path):
    """Drops one file from the page cache; the machine's caches are untouched."""
    fd = os.open(path, os.O_RDONLY)
    try:
        os.fsync(fd)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    finally:
        os.close(fd)


def has_free_space(needed):
    """True when the temp folder has `needed` bytes free; prints a SKIP line otherwise."""
    temp_root = tempfile.gettempdir()
    free = shutil.disk_usage(temp_root).free
    if free < needed:
        print(f"SKIP: {temp_root} has {free / 2**30:.2f} GiB free, {needed / 2**30:.2f} GiB needed")
        return False
    return True
