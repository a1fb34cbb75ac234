#!/usr/bin/python3
"""Image series for the command-line host's tests, written by tifffile and
pydicom, and an independent check of the project that a conversion wrote.

  tool_fixtures.py tiff OUTDIR FIXTURE     write a TIFF series; FIXTURE is JSON:
      "shape"      [z, y, x] or [z, y, x, channels]
      "dtype"      "uint8" or "uint16"
      "layout"     "stack" (one multi-page file "stack.tif"), "planes" (one
                   file per plane, "plane_000.tif" ...; written in reverse
                   order so that only the numbers can order them) or
                   "frames" (one multi-page file per frame, "frame_0.tif"
                   ...; needs "frames")
      "frames"     number of time frames (layout "frames")
      "resolution" pixels per centimetre, written with the unit CENTIMETER
    The voxels go to OUTDIR/source.npy as (frames, z, y, x[, channels]).
  tool_fixtures.py dicom OUTDIR FIXTURE    write a CT series of one file per
      slice with pydicom, files named by shuffled numbers; FIXTURE:
      "shape" [z, y, x], "spacing" [row/column spacing, slice step],
      "signedJ2K" true for signed 13-bit CT (air at -2000) in JPEG 2000
      whose codestream (opj_compress) marks the samples unsigned
    The voxels go to OUTDIR/source.npy as (1, z, y, x); for "signedJ2K"
    they are pydicom's decode raised by the series' lowest value (0 at most).
  tool_fixtures.py czi OUTDIR FIXTURE     write "vol.czi" with the CZI reader
      tests' writer; FIXTURE: "shape" [frames, z, y, x], "dtype" "uint8",
      "uint16" or "uint32", "channels", "distance" metres [x, y, z],
      "pixelType" (replaces the one of "dtype"); one sub-block per plane,
      each with metadata of its own, the x starts from -5
    The voxels go to OUTDIR/source.npy as (frames, z, y, x[, channels]).
  tool_fixtures.py lif OUTDIR FIXTURE     write "vol.lif" with the LIF reader
      tests' writer; FIXTURE: "shape" [frames, z, y, x], "resolution",
      "channels", "layout" ("channel" or "plane"), "lengths" [x, y, z]
    The voxels go to OUTDIR/source.npy as (frames, z, y, x[, channels]).
  tool_fixtures.py tcf OUTDIR FIXTURE      write "image.tcf" with h5py; FIXTURE:
      "shape" [frames, z, y, x], "kinds" ["RI"] / ["FL"] / ["RI", "FL"],
      "channels" (of "FL"), "resolution" [x, y, z], "source" the kind that
      goes to OUTDIR/source.npy as (frames, z, y, x[, channels])
  tool_fixtures.py ims OUTDIR FIXTURE      write "image.ims" with h5py (the
      Imaris reader tests' writer, gzip data sets); FIXTURE: "shape"
      [frames, z, y, x], "dtype", "channels", "levels", "extMin", "extMax",
      "unit", "smooth" (true for samples that gzip compresses); source.npy
      as for tcf
  tool_fixtures.py zarr OUTDIR FIXTURE     write the store "image.zarr" with
      python3-zarr and its NGFF ".zattrs"; FIXTURE: "axes" ("tczyx" ...),
      "shape", "chunks", "dtype", "blosc" (true for lz4), "separator",
      "scale" (x, y, z in micrometres); source.npy as for tcf
  tool_fixtures.py check VXG SOURCE.npy
    reads the volume file through the independent parser of the project
    store's tests and compares every leaf block with its box of the source
    (zero outside the image); prints "ok N leaves".
"""
import json
import os
import random
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "projectfileio", "scripts"))


def voxels(shape, dtype, seed):
    """Values that differ from voxel to voxel and from plane to plane, so a
    plane out of order or a shifted row shows."""
    rng = np.random.default_rng(seed)
    top = 250 if dtype == "uint8" else 65000
    return rng.integers(1, top, size=shape, dtype=dtype)


def write_tiff(outdir, fixture):
    import tifffile

    shape = list(fixture["shape"])
    dtype = fixture["dtype"]
    layout = fixture["layout"]
    frames = int(fixture.get("frames", 1))
    data = voxels([frames] + shape, dtype, 11)
    photometric = "rgb" if len(shape) == 4 and shape[3] == 3 else "minisblack"
    extra = {}
    if "resolution" in fixture:
        r = float(fixture["resolution"])
        extra = {"resolution": (r, r), "resolutionunit": "CENTIMETER"}
    if "tile" in fixture:
        extra["tile"] = (int(fixture["tile"]), int(fixture["tile"]))
    if "imagej" in fixture:
        # As ImageJ saves a calibrated stack: pixels per unit with no TIFF
        # unit, the unit and the plane spacing in the description.
        imagej = fixture["imagej"]
        pixel = float(imagej["pixel"])
        metadata = {"axes": "ZYX", "spacing": pixel}
        if "unit" in imagej:
            metadata["unit"] = imagej["unit"]
        extra = {"imagej": True, "resolution": (1.0 / pixel, 1.0 / pixel), "metadata": metadata}
        photometric = None

    def save(name, array):
        if photometric is None:
            tifffile.imwrite(os.path.join(outdir, name), array, **extra)
            return
        tifffile.imwrite(os.path.join(outdir, name), array, photometric=photometric,
                         planarconfig="contig" if photometric == "rgb" else None, **extra)

    if layout == "stack":
        save("stack.tif", data[0])
    elif layout == "planes":
        for z in reversed(range(shape[0])):
            save("plane_%03d.tif" % z, data[0, z])
    elif layout == "frames":
        for f in range(frames):
            save("frame_%d.tif" % f, data[f])
    else:
        raise SystemExit("unknown layout " + layout)
    np.save(os.path.join(outdir, "source.npy"), data)


def write_dicom(outdir, fixture):
    import pydicom
    from pydicom.dataset import Dataset, FileMetaDataset
    from pydicom.uid import ExplicitVRLittleEndian, generate_uid

    depth, rows, columns = fixture["shape"]
    pixel, step = fixture["spacing"]
    # (1, z, y, x) UINT16 samples of the caller's, or random ones.
    data = fixture["data"] if "data" in fixture else voxels([1, depth, rows, columns], "uint16", 23)
    signed_j2k = fixture.get("signedJ2K", False)
    signed = fixture.get("signed", False) or signed_j2k
    if signed_j2k:
        # Tissue from -1000 to 3000, a band of air.
        data = (data.astype(np.int32) % 4000 - 1000).astype(np.int16)
        data[0, :, : rows // 3, :] = -2000 + data[0, :, : rows // 3, :] % 900
    elif signed:
        # Hounsfield-like: air below 0.
        data = (data.astype(np.int64) // 30 - 1000).astype(np.int16)
    series_uid = generate_uid()
    names = random.Random(5).sample(range(1000, 9999), depth)
    for z in range(depth):
        meta = FileMetaDataset()
        meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.2"
        meta.MediaStorageSOPInstanceUID = generate_uid()
        meta.TransferSyntaxUID = ExplicitVRLittleEndian
        ds = Dataset()
        ds.file_meta = meta
        ds.preamble = b"\0" * 128
        ds.is_little_endian = True
        ds.is_implicit_VR = False
        ds.SOPClassUID = meta.MediaStorageSOPClassUID
        ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
        ds.Modality = "CT"
        ds.PatientName = "Host^Test"
        ds.StudyInstanceUID = "1.2.826.0.1.3680043.8.498.7"
        ds.SeriesInstanceUID = series_uid
        ds.SeriesNumber = 3
        ds.InstanceNumber = z + 1
        ds.ImagePositionPatient = [0.0, 0.0, -50.0 + step * z]
        ds.ImageOrientationPatient = [1.0, 0.0, 0.0, 0.0, 1.0, 0.0]
        ds.PixelSpacing = [pixel, pixel]
        # Thinner than the step between slices: the step is the voxel depth.
        ds.SliceThickness = step / 2
        ds.SamplesPerPixel = 1
        ds.PhotometricInterpretation = "MONOCHROME2"
        ds.Rows = rows
        ds.Columns = columns
        ds.BitsAllocated = 16
        # All 16 bits stored: the reader delivers the samples unscaled.
        ds.BitsStored = 16
        ds.HighBit = 15
        ds.PixelRepresentation = 1 if signed else 0
        ds.PixelData = data[0, z].astype("<i2" if signed else "<u2").tobytes()
        if signed_j2k:
            set_signed_j2k(ds, data[0, z], outdir)
        path = os.path.join(outdir, str(names[z]))
        ds.save_as(path, write_like_original=False)
        back = pydicom.dcmread(path)
        if not np.array_equal(back.pixel_array, data[0, z]):
            raise SystemExit("pydicom does not read back slice %d" % z)
        if signed_j2k:
            data[0, z] = back.pixel_array
    if signed:
        # The reader's rule for signed samples: less the series' lowest.
        data = (data.astype(np.int64) - min(0, int(data.min()))).astype(np.uint16)
    np.save(os.path.join(outdir, "source.npy"), data)


def set_signed_j2k(ds, plane, outdir):
    """13 bits stored of signed samples, encoded from their two's complement
    bits as unsigned samples, as some writers hand them to the encoder."""
    import subprocess
    from pydicom.encaps import encapsulate
    from pydicom.uid import JPEG2000Lossless

    ds.file_meta.TransferSyntaxUID = JPEG2000Lossless
    ds.BitsStored = 13
    ds.HighBit = 12
    ds.PixelRepresentation = 1
    raw = os.path.join(outdir, "plane.raw")
    stream = os.path.join(outdir, "plane.j2k")
    with open(raw, "wb") as f:
        f.write((plane.astype(np.int32) & 0x1FFF).astype(">u2").tobytes())
    subprocess.run(["opj_compress", "-i", raw, "-o", stream, "-F", "%d,%d,1,13,u@1x1" % plane.shape[::-1], "-n", "1"],
                   check=True, stdout=subprocess.DEVNULL)
    with open(stream, "rb") as f:
        codestream = f.read()
    os.remove(raw)
    os.remove(stream)
    # The SIZ marker's sample depth: 13 bits, unsigned.
    assert codestream[42] == 12, "opj_compress should mark the samples unsigned"
    ds.PixelData = encapsulate([codestream])
    ds["PixelData"].VR = "OB"
    ds["PixelData"].is_undefined_length = True


def write_planes(outdir, fixture, fmt):
    """A plane series written by PIL. The reference is what an independent
    decoder makes of the written files (JPEG is lossy; BMP planes are
    delivered as the mean of red, green and blue)."""
    from PIL import Image

    shape = list(fixture["shape"])  # z, y, x[, 3]
    dtype = fixture.get("dtype", "uint8")
    data = voxels([1] + shape, dtype, 31)
    # Smooth planes keep JPEG's error small; a shifted row or a plane out
    # of order still shows, since every plane differs.
    if fmt == "jpeg":
        z, y, x = np.meshgrid(*[np.arange(n) for n in shape[:3]], indexing="ij")
        smooth = (x * 3 + y * 2 + z * 17) % 256
        data = smooth.reshape([1] + shape[:3]).astype("uint8")
        if len(shape) == 4:
            data = np.stack([data, 255 - data, data // 2], axis=-1)
    reference = []
    extension = {"png": "png", "jpeg": "jpg", "bmp": "bmp"}[fmt]
    for z in reversed(range(shape[0])):
        plane = data[0, z]
        name = os.path.join(outdir, "plane_%03d.%s" % (z, extension))
        if fmt == "png" and dtype == "uint16":
            image = Image.fromarray(plane.astype("<u2"), mode="I;16")
        else:
            image = Image.fromarray(plane)
        if fmt == "bmp":
            ppm = int(fixture.get("ppm", 0))
            image.convert("RGB").save(name, dpi=(ppm * 0.0254, ppm * 0.0254))
        elif fmt == "jpeg":
            image.save(name, quality=95)
        else:
            image.save(name)
    for z in range(shape[0]):
        name = os.path.join(outdir, "plane_%03d.%s" % (z, extension))
        with Image.open(name) as image:
            decoded = np.asarray(image)
            if fmt == "png" and dtype == "uint16":
                decoded = np.asarray(image, dtype=np.uint16) if image.mode != "I" else np.asarray(image).astype(np.uint16)
        if fmt == "bmp":
            decoded = (decoded.astype(np.uint32).sum(axis=-1) // 3).astype(np.uint8)
        reference.append(decoded)
    np.save(os.path.join(outdir, "source.npy"), np.stack(reference)[np.newaxis])


def write_nifti(outdir, fixture):
    """A NIfTI volume by nibabel, its samples in [low, high) when the fixture
    gives them; the reference is the samples in the unsigned type of the same
    width, signed ones less their lowest value when it is negative."""
    import nibabel as nib

    shape = list(fixture["shape"])  # frames, z, y, x
    dtype = fixture["dtype"]
    rng = np.random.default_rng(41)
    if np.dtype(dtype).kind == "f":
        data = rng.random(size=shape).astype(dtype)
    else:
        info = np.iinfo(dtype)
        low = fixture.get("low", max(info.min, -30000))
        high = fixture.get("high", min(info.max, 30000))
        data = rng.integers(low, high, size=shape, dtype=dtype)
    array = np.transpose(data, (3, 2, 1, 0))  # x, y, z, t
    if shape[0] == 1:
        array = array[..., 0]
    cls = nib.Nifti2Image if fixture.get("version", 1) == 2 else nib.Nifti1Image
    image = cls(array, np.diag(list(fixture["pixdim"]) + [1.0]))
    image.header.set_data_dtype(dtype)
    image.header.set_xyzt_units("mm")
    image.header["pixdim"][1:4] = fixture["pixdim"]
    image.header.set_slope_inter(1.0, 0.0)
    nib.save(image, os.path.join(outdir, fixture["name"]))
    unsigned = np.dtype(dtype).str.replace("i", "u")
    if np.dtype(dtype).kind == "i":
        # The samples as nibabel reads them back (frames, z, y, x).
        read = np.asanyarray(nib.load(os.path.join(outdir, fixture["name"])).dataobj).astype(np.int64)
        read = read.reshape(read.shape[:3] + (-1,)).transpose(3, 2, 1, 0)
        reference = (read - min(0, int(read.min()))).astype(unsigned)
    else:
        reference = data if np.dtype(dtype).kind == "f" else data.view(unsigned)
    np.save(os.path.join(outdir, "source.npy"), reference)


def writer_module(name):
    sys.path.insert(0, os.path.join(HERE, "..", "..", "foundation", "voxels", "scripts"))
    return __import__(name)


def save_source(outdir, volumes):
    """volumes[frame][channel] is (z, y, x)."""
    data = np.stack([np.stack(frame, axis=-1) for frame in volumes])
    np.save(os.path.join(outdir, "source.npy"), data[..., 0] if data.shape[-1] == 1 else data)


def write_czi(outdir, fixture):
    cw = writer_module("czi_writer")
    frames, depth, height, width = fixture["shape"]
    channels = fixture.get("channels", 1)
    dtype = np.dtype(fixture["dtype"])
    volumes = [[voxels((depth, height, width), fixture["dtype"], 11 + 7 * t + c) for c in range(channels)]
               for t in range(frames)]
    blocks = []
    for t in range(frames):
        for c in range(channels):
            for z in range(depth):
                dims = [("X", -5, width), ("Y", 0, height), ("Z", z, 1), ("C", c, 1), ("T", t, 1)]
                blocks.append(cw.SubBlock(dims, volumes[t][c][z:z + 1], metadata=b"<METADATA>%d</METADATA>" % z))
    names = {np.uint8: "Gray8", np.uint16: "Gray16", np.uint32: "Gray32"}
    xml = cw.metadata_xml((width, height, depth), fixture.get("pixelType", names[dtype.type]),
                          ["ch%d" % c for c in range(channels)], frames,
                          dict(zip("XYZ", fixture.get("distance", [1e-6, 1e-6, 1e-6]))), channels)
    cw.write(os.path.join(outdir, "vol.czi"), blocks, xml)
    save_source(outdir, volumes)


def write_lif(outdir, fixture):
    lw = writer_module("lif_writer")
    frames, depth, height, width = fixture["shape"]
    channels = fixture.get("channels", 1)
    resolution = fixture.get("resolution", 8)
    dtype = np.uint8 if resolution <= 8 else np.uint16 if resolution <= 16 else np.uint32
    itemsize = np.dtype(dtype).itemsize
    incs, dims = lw.layout_increments(width, height, depth, channels, itemsize, fixture.get("layout", "channel"))
    memory = width * height * depth * channels * itemsize
    volumes = [[voxels((depth, height, width), np.dtype(dtype).name, 5 + 3 * t + c) for c in range(channels)]
               for t in range(frames)]
    blocks = [("MemBlock_%d" % t, lw.block_bytes(volumes[t], incs, dims, memory, dtype)) for t in range(frames)]
    xml = lw.header_xml(2, (width, height, depth), [resolution] * channels,
                        fixture.get("lengths", ["1e-3", "1e-3", "1e-3"]), frames, incs, dims, [memory] * frames)
    lw.write(os.path.join(outdir, "vol.lif"), xml, blocks, 2)
    save_source(outdir, volumes)


def write_tcf(outdir, fixture):
    import h5py

    frames, z, y, x = fixture["shape"]
    sources = {}
    with h5py.File(os.path.join(outdir, "image.tcf"), "w") as f:
        data = f.create_group("Data")
        for kind in fixture["kinds"]:
            group = data.create_group("3D" if kind == "RI" else "3DFL")
            for name, value in zip(("SizeX", "SizeY", "SizeZ", "DataCount"), (x, y, z, frames)):
                group.attrs.create(name, value, dtype="<i4")
            for name, value in zip(("ResolutionX", "ResolutionY", "ResolutionZ"), fixture["resolution"]):
                group.attrs.create(name, value, dtype="<f4")
            channels = fixture.get("channels", 1) if kind == "FL" else 1
            if kind == "FL":
                group.attrs.create("Channels", channels, dtype="<i4")
            volume = voxels((frames, z, y, x, channels), "uint16", 141 + len(sources))
            for c in range(channels):
                parent = group.create_group(f"CH{c}") if kind == "FL" else group
                for t in range(frames):
                    dset = parent.create_dataset(f"{t:06d}", data=volume[t, ..., c], chunks=(z, min(y, 64), min(x, 64)))
                    if t == 0 and c == 0:
                        dset.attrs.create("ScalarType", 0, dtype="<i4")
            sources[kind] = volume if channels > 1 else volume[..., 0]
    np.save(os.path.join(outdir, "source.npy"), sources[fixture["source"]])


def write_ims(outdir, fixture):
    iw = writer_module("ims_writer")
    frames, z, y, x = fixture["shape"]
    channels = fixture.get("channels", 1)
    volume = voxels((frames, z, y, x, channels), fixture["dtype"], 140)
    if fixture.get("smooth"):
        # Gradients with noise in the low bits, which gzip compresses (it
        # leaves the chunks of pure noise as they are).
        ramp = np.indices((frames, z, y, x, channels)).sum(axis=0) * 7
        volume = ((ramp + volume % 16) % 250).astype(fixture["dtype"])
    iw.write(os.path.join(outdir, "image.ims"), [[volume[t, ..., c] for t in range(frames)] for c in range(channels)],
             levels=fixture.get("levels", 1), frames=frames, ext_min=fixture.get("extMin", (0.0, 0.0, 0.0)),
             ext_max=fixture.get("extMax"), unit=fixture.get("unit", "um"), compression="gzip")
    np.save(os.path.join(outdir, "source.npy"), volume if channels > 1 else volume[..., 0])


def write_zarr(outdir, fixture):
    import zarr
    from numcodecs import Blosc

    axes = fixture["axes"]
    shape = fixture["shape"]
    store = os.path.join(outdir, "image.zarr")
    compressor = Blosc(cname="lz4", clevel=5, shuffle=Blosc.SHUFFLE) if fixture.get("blosc") else None
    array = zarr.create(shape=shape, chunks=fixture["chunks"], dtype=fixture["dtype"], compressor=compressor,
                        store=zarr.DirectoryStore(os.path.join(store, "0")),
                        dimension_separator=fixture["separator"], fill_value=0)
    data = voxels(shape, np.dtype(fixture["dtype"]).name, 142)
    array[...] = data
    kinds = {"t": "time", "c": "channel", "z": "space", "y": "space", "x": "space"}
    axis_list = [{"name": a, "type": kinds[a]} for a in axes]
    for a in axis_list[-3:]:
        a["unit"] = "micrometer"
    scale = [1.0] * (len(axes) - 3) + list(reversed(fixture["scale"]))
    attrs = {"multiscales": [{"version": "0.4", "axes": axis_list,
                              "datasets": [{"path": "0", "coordinateTransformations": [{"type": "scale", "scale": scale}]}]}]}
    with open(os.path.join(store, ".zattrs"), "w") as f:
        json.dump(attrs, f)
    if "t" not in axes:
        data = data[np.newaxis]
    if "c" in axes:
        data = np.moveaxis(data, 1, -1)  # frames, z, y, x, channels
    np.save(os.path.join(outdir, "source.npy"), data)


def leaf_positions(levels, padded):
    """(path, voxel position) of every leaf, by the octree numbering: child c
    of a block takes the upper half in x for bit 0, y for bit 1, z for bit 2."""
    out = []

    def visit(path, depth, position):
        if depth == levels:
            out.append((path, position))
            return
        half = [p // (2 ** (depth + 1)) for p in padded]
        for c in range(8):
            offset = [(c & 1) * half[0], ((c >> 1) & 1) * half[1], ((c >> 2) & 1) * half[2]]
            visit(8 * path + c + 1, depth + 1, [position[i] + offset[i] for i in range(3)])

    visit(0, 0, [0, 0, 0])
    return out


def check(vxg, source_npy):
    import volume_oracle

    with open(vxg, "rb") as f:
        data = f.read()
    parsed = volume_oracle.parse(data, packed=False)
    bx, by, bz, frames, levels, _, _ = parsed["main"]
    source = np.load(source_npy)
    if source.ndim == 4:
        source = source[..., np.newaxis]
    sframes, sz, sy, sx, channels = source.shape
    if frames != sframes:
        volume_oracle.fail("%d frames, the source has %d" % (frames, sframes))
    bpv = channels * source.dtype.itemsize
    row = (bx * bpv + 3) & ~3
    padded = [bx * 2 ** levels, by * 2 ** levels, bz * 2 ** levels]
    per_frame = volume_oracle.blocks_per_frame(levels)
    leaves = leaf_positions(levels, padded)
    for frame in range(frames):
        for path, (x0, y0, z0) in leaves:
            offset = parsed["offsets"][frame * per_frame + path]
            if offset not in parsed["records"]:
                volume_oracle.fail("frame %d leaf %d has no record" % (frame, path))
            body = parsed["records"][offset][3]
            raster, _ = volume_oracle.decode_volume_body(body)
            if len(raster) != row * by * bz:
                volume_oracle.fail("leaf %d holds %d bytes, expected %d" % (path, len(raster), row * by * bz))
            rows = np.frombuffer(raster, dtype=np.uint8).reshape(bz, by, row)
            if np.any(rows[:, :, bx * bpv:]):
                volume_oracle.fail("leaf %d has bytes in its row padding" % path)
            block = rows[:, :, :bx * bpv].copy().view(source.dtype).reshape(bz, by, bx, channels)
            expected = np.zeros_like(block)
            box = source[frame, z0:z0 + bz, y0:y0 + by, x0:x0 + bx]
            expected[:box.shape[0], :box.shape[1], :box.shape[2]] = box
            if not np.array_equal(block, expected):
                volume_oracle.fail("frame %d leaf %d at %s differs from the source" % (frame, path, (x0, y0, z0)))
    print("ok %d leaves" % (len(leaves) * frames))


def main():
    mode = sys.argv[1]
    if mode in ("tiff", "dicom", "png", "jpeg", "bmp", "nifti", "czi", "lif", "ims"):
        os.makedirs(sys.argv[2], exist_ok=True)
    if mode == "tiff":
        write_tiff(sys.argv[2], json.loads(sys.argv[3]))
    elif mode == "dicom":
        write_dicom(sys.argv[2], json.loads(sys.argv[3]))
    elif mode in ("png", "jpeg", "bmp"):
        write_planes(sys.argv[2], json.loads(sys.argv[3]), mode)
    elif mode == "nifti":
        write_nifti(sys.argv[2], json.loads(sys.argv[3]))
    elif mode == "czi":
        write_czi(sys.argv[2], json.loads(sys.argv[3]))
    elif mode == "lif":
        write_lif(sys.argv[2], json.loads(sys.argv[3]))
    elif mode == "tcf":
        write_tcf(sys.argv[2], json.loads(sys.argv[3]))
    elif mode == "ims":
        write_ims(sys.argv[2], json.loads(sys.argv[3]))
    elif mode == "zarr":
        write_zarr(sys.argv[2], json.loads(sys.argv[3]))
    elif mode in ("slidebook", "olympus"):
        # The fake vendor libraries' files and their planes.
        sys.path.insert(0, os.path.join(HERE, "..", "..", "platform", "scripts"))
        import vendor_fixtures

        os.makedirs(sys.argv[2], exist_ok=True)
        writer = vendor_fixtures.write_slidebook if mode == "slidebook" else vendor_fixtures.write_olympus
        writer(sys.argv[2], json.loads(sys.argv[3]))
    elif mode == "check":
        check(sys.argv[2], sys.argv[3])
    else:
        raise SystemExit("unknown mode " + mode)


if __name__ == "__main__":
    main()
