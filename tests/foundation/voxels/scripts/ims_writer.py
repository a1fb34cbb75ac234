"""Writes ".ims" files with h5py from the layout their reader reads:

  "DataSet"/"ResolutionLevel r"/"TimePoint t"/"Channel c"/"Data"  3-D (z, y, x)
  "DataSet"/"ResolutionLevel 0"/"TimePoint t"/"Channel c"/"Histogram"  1-D
  "DataSetInfo"/"TimeInfo" attribute "FileTimePoints"
  "DataSetInfo"/"Image" attributes "X", "Y", "Z", "ExtMin0..2", "ExtMax0..2", "Unit"
  "DataSetInfo"/"Channel n" attribute "Name"
  "Scene"/"Content"/"Points n"/"CoordsXYZR"  rows of 4 float32
  "Scene"/"Content"/"Filaments n"/"Graphs"/"Vertices" rows of 5 float32,
                                        /"Segments" rows of 2 int64

Every text attribute is an array of 1-byte characters. Levels are made by
numpy: each level halves the one before on every axis (stride 2).
"""
import h5py
import numpy as np


def text(value):
    return np.array([c.encode("latin-1") for c in str(value)], dtype="S1")


def set_text(obj, name, value):
    obj.attrs.create(name, text(value))


def pyramid(volume, levels, keep_z_from=None):
    """Level r of `volume` (z, y, x): stride 2**r; from level keep_z_from on
    the z axis is no longer halved."""
    out = [volume]
    for r in range(1, levels):
        prev = out[-1]
        zstep = 1 if keep_z_from is not None and r >= keep_z_from else 2
        out.append(np.ascontiguousarray(prev[::zstep, ::2, ::2]))
    return out


def write(path, channels, levels=1, frames=1, ext_min=(0.0, 0.0, 0.0), ext_max=None, unit="um",
          size_texts=None, frame_text=None, names=None, histograms=None, points=None, filaments=None,
          level_numbers=None, compression=None, chunks=True, keep_z_from=None, levels_data=None,
          ext_min_texts=None, ext_max_texts=None):
    """channels: list (per channel) of lists (per frame) of (z, y, x) arrays,
    or a single array used for every frame. ext_min_texts, ext_max_texts:
    per axis, a text stored in place of the number (None keeps it)."""
    def frame_volume(c, t):
        ch = channels[c]
        return ch[t] if isinstance(ch, list) else ch

    first = frame_volume(0, 0) if channels else np.zeros((1, 1, 1), np.uint8)
    z, y, x = first.shape
    if ext_max is None:
        ext_max = (ext_min[0] + x, ext_min[1] + y, ext_min[2] + z)
    level_numbers = list(range(levels)) if level_numbers is None else level_numbers
    with h5py.File(path, "w") as f:
        ds = f.create_group("DataSet")
        for r in level_numbers:
            lg = ds.create_group(f"ResolutionLevel {r}")
            for t in range(frames):
                tg = lg.create_group(f"TimePoint {t}")
                for c in range(len(channels)):
                    cg = tg.create_group(f"Channel {c}")
                    if levels_data is not None:
                        data = levels_data[c][r]
                    else:
                        data = pyramid(frame_volume(c, t), max(level_numbers) + 1, keep_z_from)[r]
                    kw = {}
                    if compression:
                        kw["compression"] = compression
                    if chunks is not True or compression:
                        kw["chunks"] = chunks if chunks is not True else True
                    cg.create_dataset("Data", data=data, **kw)
                    if r == 0 and histograms is not None:
                        cg.create_dataset("Histogram", data=np.asarray(histograms[t][c]))
        info = f.create_group("DataSetInfo")
        ti = info.create_group("TimeInfo")
        set_text(ti, "FileTimePoints", frames if frame_text is None else frame_text)
        image = info.create_group("Image")
        sizes = (x, y, z) if size_texts is None else size_texts
        for name, value in zip(("X", "Y", "Z"), sizes):
            if value is not None:
                set_text(image, name, value)
        for i in range(3):
            low = (ext_min_texts or (None,) * 3)[i]
            high = (ext_max_texts or (None,) * 3)[i]
            set_text(image, f"ExtMin{i}", repr(float(ext_min[i])) if low is None else low)
            set_text(image, f"ExtMax{i}", repr(float(ext_max[i])) if high is None else high)
        if unit is not None:
            set_text(image, "Unit", unit)
        for n, name in enumerate(names or []):
            if name is not None:
                set_text(info.create_group(f"Channel {n}"), "Name", name)
        if points or filaments:
            content = f.create_group("Scene").create_group("Content")
            for n, rows in (points or {}).items():
                content.create_group(f"Points{n}").create_dataset("CoordsXYZR", data=np.asarray(rows, np.float32))
            for n, (vertices, segments) in (filaments or {}).items():
                graphs = content.create_group(f"Filaments{n}").create_group("Graphs")
                graphs.create_dataset("Vertices", data=np.asarray(vertices, np.float32).reshape(-1, 5))
                graphs.create_dataset("Segments", data=np.asarray(segments, np.int64).reshape(-1, 2))


def block(data, pos, size, level=0):
    """The block at pos (x, y, z) of size (x, y, z) of level `level`'s
    (z, y, x) array, zeros outside. A level with fewer slices than the block
    is deep stands for 2**level slices per slice: output slice z then shows
    source slice pos.z + z // 2**level."""
    depth_factor = 2 ** level if data.shape[0] < size[2] else 1
    out = np.zeros((size[2], size[1], size[0]) + data.shape[3:], data.dtype)
    for zo in range(size[2]):
        zs = pos[2] + zo // depth_factor
        if zs < 0 or zs >= data.shape[0]:
            continue
        for yo in range(size[1]):
            ys = pos[1] + yo
            if ys < 0 or ys >= data.shape[1]:
                continue
            x0, x1 = max(pos[0], 0), min(pos[0] + size[0], data.shape[2])
            if x1 > x0:
                out[zo, yo, x0 - pos[0]:x1 - pos[0]] = data[zs, ys, x0:x1]
    return out
