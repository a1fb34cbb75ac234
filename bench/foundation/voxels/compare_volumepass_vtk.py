#!/usr/bin/python3
"""Times the volume pass (OctreeDriver::Draw, one ray-casting pass per brick,
front to back) against VTK's GPU ray caster (vtkOpenGLGPUVolumeRayCastMapper,
python3-vtk9) drawing the same volumes from the same camera, in one run:

  - the 128^3 view of the volume benches (64 leaf bricks of 32^3) and the
    same kind of project at 256^3 (512 leaf bricks of 32^3): every leaf a
    constant, leaf node n holding n + 1 (16-bit), the box -1..1;
  - 512 x 512, vertical field of view 60, eye, target and up as the bench
    reports them in its JSON context;
  - maximum intensity, and compositing with a ramp opacity (alpha =
    opacity * v for the windowed intensity v, grey colour v), nearest
    sampling, no shading, no jitter.

The engine's figures come from volumepass_bench run as a child process
(its BM_SettledPass and BM_BareFetchLoop cases on both views, one frame per
repetition, Draw + glFinish, median of the frames); VTK's are the medians
of --frames frames after --warm untimed ones, each Render() followed by
WaitForCompletion() (glFinish).

Samples: the engine takes the lattice points t = k * dt from the eye inside
the box, dt = 2/256 (the bench counts them per frame on the CPU). VTK
marches each ray from where it enters its box to where it leaves, one
sample per sample distance; its box is that of the voxel centres (-1 + h to
1 - h for a voxel of size 2h), as it places point data. The script chooses
VTK's sample distance so that rays x samples per ray over VTK's box equals
the engine's lattice point count, and prints both counts.

What still differs between the two sides:
  - VTK stops compositing a ray once its coverage passes 1 - 1/255; the
    engine never stops early. The opacity is faint enough that no ray gets
    there (the script prints the most a ray can gather).
  - VTK holds the volume in one 3D texture of the format it picks for
    16-bit samples, as the one-texture bare loop does; the engine's reading
    road holds one R16 texture per leaf and runs one pass per leaf, its
    blended road copies the leaves into one R16 atlas and draws them as the
    instances of one draw.
  - VTK's frame is its Render(): the clear, its copy of the scene depth for
    rays that end at geometry, the box's rasterisation and the ray pass; the
    engine's is Draw: its distance pass from the scene depth, the per-leaf
    passes and the blit to the target.

Usage: xvfb-run -a -s "-screen 0 1280x1024x24" /usr/bin/python3 compare_volumepass_vtk.py [--bench PATH]
       [--rounds N]
Each round runs the engine bench, then times VTK on each view; the figures
are the medians over the rounds, so that both sides meet the same drift of
a shared machine's speed. The engine's "_blended" cases are its bricks
composed by the target's blending instead of read one by one: one instanced draw
over the bricks' atlas; its "_walk" cases the same bricks drawn as one ray per
pixel walking a table of them ("volumeBricksWalked"), the default road.
The bench executable is built with -DVOXMIRA_BUILD_BENCHMARKS=ON.
"""
import argparse
import json
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
DEFAULT_BENCH = os.path.join(ROOT, "build-bench", "bench", "volumepass_bench")
RENDERS = ("mip", "composite")


def run_engine(bench, folder, edge):
    """The bench's peer cases of one view; returns (medians in ms and lattice
    points by case name, its context)."""
    out = os.path.join(folder, "engine.json")
    command = [bench, rf"--benchmark_filter=^BM_(SettledPass|BareFetchLoop)/{edge}_",
               "--benchmark_out=" + out, "--benchmark_out_format=json"]
    run = subprocess.run(command, capture_output=True, text=True)
    if run.returncode != 0 or not os.path.exists(out):
        sys.exit(f"the engine bench failed ({run.returncode}): {(run.stderr or run.stdout).strip()[-2000:]}")
    with open(out, encoding="utf-8") as handle:
        report = json.load(handle)
    cases = {}
    for entry in report["benchmarks"]:
        # "BM_SettledPass/128_mip/iterations:1/repeats:7/real_time" -> "BM_SettledPass/128_mip"
        name = entry.get("run_name", entry["name"]).split("/iterations:")[0]
        if entry.get("error_occurred"):
            sys.exit(f"the engine bench refused {name}: {entry.get('error_message', '')}")
        if entry.get("run_type") == "aggregate" and entry.get("aggregate_name") == "median":
            if entry.get("time_unit") != "ms":
                sys.exit(f"{name}: unexpected time unit {entry.get('time_unit')}")
            cases[name] = {"ms": entry["real_time"], "points": entry.get("points", 0.0),
                           "frames": entry.get("repetitions", 0)}
    return cases, report["context"]


def parse_context(context):
    """The camera and the views (edge -> window high end) the bench drew."""
    words = context["peer_camera"].split()
    camera = {}
    i = 0
    while i < len(words):
        key = words[i]
        width = {"eye": 3, "target": 3, "up": 3, "clip": 2, "box": 2}.get(key, 1)
        values = [float(w) for w in words[i + 1:i + 1 + width]]
        camera[key] = values if width > 1 else values[0]
        i += 1 + width
    views = {}
    for item in context["peer_views"].split():
        edge, window = item.split(":")
        views[int(edge)] = float(window)
    return camera, views, float(context["peer_opacity"])


def volume(edge):
    """The project's voxels, x fastest: leaf node n of the octree holds
    n + 1, each level's octant taking x from bit 0, y from bit 1, z from 2."""
    height = int(round(math.log2(edge // 32)))
    index = np.arange(edge)
    z, y, x = np.meshgrid(index, index, index, indexing="ij")
    node = np.zeros((edge, edge, edge), dtype=np.int64)
    for level in range(1, height + 1):
        shift = 5 + height - level
        octant = ((x >> shift) & 1) | (((y >> shift) & 1) << 1) | (((z >> shift) & 1) << 2)
        node = 8 * node + 1 + octant
    return (node + 1).astype(np.uint16)


def ray_lengths(camera, low, high):
    """Each pixel's ray from the eye through its centre: where it enters and
    leaves the box low..high (per axis the same), for the rays that meet it."""
    size = int(camera["size"])
    eye = np.array(camera["eye"])
    forward = np.array(camera["target"]) - eye
    forward /= np.linalg.norm(forward)
    right = np.cross(forward, np.array(camera["up"]))
    right /= np.linalg.norm(right)
    up = np.cross(right, forward)
    tan = math.tan(math.radians(camera["fov"]) / 2)
    centres = ((np.arange(size) + 0.5) / size * 2 - 1) * tan
    sx, sy = np.meshgrid(centres, centres)
    d = forward + sx[..., None] * right + sy[..., None] * up
    d /= np.linalg.norm(d, axis=-1, keepdims=True)
    with np.errstate(divide="ignore", invalid="ignore"):
        a = (low - eye) / d
        b = (high - eye) / d
    enter = np.maximum(np.nanmax(np.minimum(a, b), axis=-1), 0.0)
    leave = np.nanmin(np.maximum(a, b), axis=-1)
    hit = leave > enter
    return enter[hit], leave[hit]


def engine_points(camera, dt):
    """The engine's lattice points t = k * dt, enter <= t < exit, in the box -1..1."""
    enter, leave = ray_lengths(camera, -1.0, 1.0)
    return int((np.ceil(leave / dt) - np.ceil(enter / dt)).sum()), enter.size


def vtk_samples(lengths, distance):
    """Samples per frame of rays marching from their entry, one per sample
    distance while inside the box."""
    return int(np.ceil(lengths / distance).sum())


def matched_distance(lengths, points):
    """The sample distance at which VTK's rays take as many samples as the
    engine's lattice points (the count falls as the distance grows)."""
    low, high = lengths.sum() / points / 2, lengths.sum() / points * 2
    for _ in range(60):
        middle = (low + high) / 2
        if vtk_samples(lengths, middle) > points:
            low = middle
        else:
            high = middle
    return high


class VtkView:
    """One volume in an off-screen 512 x 512 VTK window with the bench's camera."""

    def __init__(self, vtk, numpy_support, camera, edge, window, opacity):
        self.vtk = vtk
        size = int(camera["size"])
        voxels = volume(edge)
        image = vtk.vtkImageData()
        image.SetDimensions(edge, edge, edge)
        spacing = 2.0 / edge
        image.SetSpacing(spacing, spacing, spacing)
        # Voxel i's centre lies at -1 + (i + 0.5) * spacing, as in the engine.
        image.SetOrigin(-1 + spacing / 2, -1 + spacing / 2, -1 + spacing / 2)
        scalars = numpy_support.numpy_to_vtk(voxels.ravel(), deep=True, array_type=vtk.VTK_UNSIGNED_SHORT)
        image.GetPointData().SetScalars(scalars)
        self.image = image
        self.window = window
        self.opacity = opacity

        self.mapper = vtk.vtkOpenGLGPUVolumeRayCastMapper()
        self.mapper.SetInputData(image)
        self.mapper.AutoAdjustSampleDistancesOff()
        if hasattr(self.mapper, "LockSampleDistanceToInputSpacingOff"):
            self.mapper.LockSampleDistanceToInputSpacingOff()
        self.mapper.UseJitteringOff()
        self.property = vtk.vtkVolumeProperty()
        self.property.SetInterpolationTypeToNearest()
        self.property.ShadeOff()
        self.actor = vtk.vtkVolume()
        self.actor.SetMapper(self.mapper)
        self.actor.SetProperty(self.property)

        self.renderer = vtk.vtkRenderer()
        self.renderer.SetBackground(0, 0, 0)
        self.renderer.AddVolume(self.actor)
        view = self.renderer.GetActiveCamera()
        view.SetPosition(*camera["eye"])
        view.SetFocalPoint(*camera["target"])
        view.SetViewUp(*camera["up"])
        view.SetViewAngle(camera["fov"])
        view.SetClippingRange(*camera["clip"])
        self.window_ = vtk.vtkRenderWindow()
        self.window_.SetOffScreenRendering(1)
        self.window_.SetMultiSamples(0)
        self.window_.SetSize(size, size)
        self.window_.AddRenderer(self.renderer)
        self.size = size

    def set_render(self, render, distance):
        """Maximum intensity: grey v^2 at full alpha, what the engine writes
        (palette(v) * v); compositing: grey v with alpha opacity * v per
        sample (the opacity unit distance is the sample distance, so VTK
        does not rescale it)."""
        vtk = self.vtk
        # The functions span the window alone, so that VTK's lookup tables
        # resolve it; both clamp, as the engine's window does, above it.
        colour = vtk.vtkColorTransferFunction()
        colour.ClampingOn()
        alpha = vtk.vtkPiecewiseFunction()
        alpha.ClampingOn()
        for v in np.linspace(0.0, 1.0, 65):
            grey = v * v if render == "mip" else v
            colour.AddRGBPoint(v * self.window, grey, grey, grey)
        if render == "mip":
            alpha.AddPoint(0.0, 1.0)
            alpha.AddPoint(self.window, 1.0)
            self.mapper.SetBlendModeToMaximumIntensity()
        else:
            alpha.AddPoint(0.0, 0.0)
            alpha.AddPoint(self.window, self.opacity)
            self.mapper.SetBlendModeToComposite()
        self.property.SetColor(colour)
        self.property.SetScalarOpacity(alpha)
        self.property.SetScalarOpacityUnitDistance(distance)
        self.mapper.SetSampleDistance(distance)

    def frame(self):
        self.window_.Render()
        if hasattr(self.window_, "WaitForCompletion"):
            self.window_.WaitForCompletion()
        else:
            # Reading a pixel back waits for the frame as glFinish would.
            self.window_.GetPixelData(0, 0, 0, 0, 0)

    def lit_pixels(self):
        grab = self.vtk.vtkWindowToImageFilter()
        grab.SetInput(self.window_)
        grab.SetInputBufferTypeToRGB()
        grab.ReadFrontBufferOff()
        grab.Update()
        from vtk.util import numpy_support
        pixels = numpy_support.vtk_to_numpy(grab.GetOutput().GetPointData().GetScalars())
        return int((pixels.reshape(-1, 3).max(axis=1) > 0).sum())

    def close(self):
        self.window_.Finalize()


def time_vtk(view, warm, frames):
    for _ in range(warm):
        view.frame()
    times = []
    for _ in range(frames):
        start = time.perf_counter()
        view.frame()
        times.append(time.perf_counter() - start)
    return statistics.median(times) * 1e3


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bench", default=DEFAULT_BENCH, help="path of the volumepass_bench executable")
    parser.add_argument("--frames", type=int, default=7, help="timed VTK frames per volume and render (>= 5)")
    parser.add_argument("--warm", type=int, default=3, help="untimed VTK frames before them")
    parser.add_argument("--rounds", type=int, default=5,
                        help="rounds of engine then VTK, in turn; the figures are the medians of the rounds' medians")
    args = parser.parse_args()
    if args.frames < 5:
        sys.exit("--frames must be at least 5")
    if args.rounds < 1:
        sys.exit("--rounds must be at least 1")
    bench = os.path.abspath(args.bench)
    if not os.access(bench, os.X_OK):
        sys.exit(f"no bench executable at {bench}; build with -DVOXMIRA_BUILD_BENCHMARKS=ON")
    try:
        import vtk
        from vtk.util import numpy_support
    except ImportError as missing:
        vtk = None
        vtk_missing = str(missing)

    def engine_round(edge):
        folder = tempfile.mkdtemp(prefix="voxmira-volumepass-vtk-")
        try:
            return run_engine(bench, folder, edge)
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    # The engine's first round of the first view; the context names both.
    first_round, context = engine_round(128)
    camera, views, opacity = parse_context(context)
    dt = 2.0 / 256.0
    print(f"{context.get('host_name', '?')}: {int(camera['size'])}x{int(camera['size'])}, eye {camera['eye']}, "
          f"target {camera['target']}, up {camera['up']}, vertical field of view {camera['fov']:g}, "
          f"box -1..1, nearest, no shading, no jitter")

    failed = False
    for edge, window in sorted(views.items()):
        leaves = (edge // 32) ** 3
        points, rays = engine_points(camera, dt)
        # The engine's rounds of this view; VTK's are timed between them, so
        # that a drift of the shared machine's speed meets both sides.
        engine_rounds = [first_round if edge == 128 else engine_round(edge)[0]]
        counted = engine_rounds[0].get(f"BM_SettledPass/{edge}_mip", {}).get("points", 0.0)
        if counted and abs(counted - points) > 1e-3 * points:
            print(f"WARNING: the bench counts {counted:.0f} lattice points, this script {points}")
        points = int(counted) if counted else points
        h = 1.0 / edge
        enter, leave = ray_lengths(camera, -1.0 + h, 1.0 - h)
        lengths = leave - enter
        distance = matched_distance(lengths, points)
        samples = vtk_samples(lengths, distance)
        print(f"\n{edge}^3 ({leaves} leaf bricks of 32^3), window 0..{window:g}, composite opacity {opacity:g}:")
        print(f"  engine: {points} lattice points per frame ({rays} rays, {points / rays:.1f} per ray, dt = 2/256)")
        print(f"  VTK:    {enter.size} rays x {samples / enter.size:.1f} samples = {samples} per frame "
              f"(sample distance {distance:.6f} = {distance / dt:.4f} dt)")
        # VTK stops compositing a ray once its coverage passes 1 - 1/255; the
        # engine never stops early. Each sample's alpha is at most the
        # opacity (v <= 1), so no ray gathers more than this.
        longest = int(np.ceil(lengths / distance).max())
        most = 1 - (1 - opacity) ** longest
        print(f"  compositing: the longest ray ({longest} samples) gathers at most {most:.4f} coverage, "
              + ("below VTK's early termination at 1 - 1/255" if most <= 1 - 1 / 255
                 else "ABOVE VTK's early termination at 1 - 1/255: VTK may stop rays early"))

        vtk_rounds = {render: [] for render in RENDERS}
        for round_index in range(args.rounds):
            if round_index >= len(engine_rounds):
                engine_rounds.append(engine_round(edge)[0])
            if vtk is None:
                continue
            # A peer that fails leaves the engine's figures of this run standing.
            try:
                view = VtkView(vtk, numpy_support, camera, edge, window, opacity)
                for render in RENDERS:
                    view.set_render(render, distance)
                    vtk_rounds[render].append(time_vtk(view, args.warm, args.frames))
                    lit = view.lit_pixels()
                    if lit < 0.9 * enter.size:
                        print(f"  WARNING: VTK lit {lit} pixels of the {enter.size} whose rays meet its box "
                              f"({render})")
                        failed = True
                view.close()
            except Exception as error:  # noqa: BLE001 - any VTK failure is reported, not raised
                print(f"  VTK failed: {type(error).__name__}: {error}")
                failed = True

        def engine_ms(case):
            """The median over the rounds of a case's median, or None."""
            figures = [r[case]["ms"] for r in engine_rounds if case in r]
            return statistics.median(figures) if figures else None

        print(f"  medians of {len(engine_rounds)} rounds (engine: each the median of its frames; "
              f"VTK: each the median of {args.frames} frames)")
        for render in RENDERS:
            for road, suffix in (("reading", ""), ("blended", "_blended"), ("walk", "_walk")):
                ours = engine_ms(f"BM_SettledPass/{edge}_{render}{suffix}")
                if ours is None:
                    if not suffix:
                        print(f"  {render}: the engine bench reported no figure")
                        failed = True
                    continue
                line = f"  {render:<9} engine ({road:<7}) {ours:9.2f} ms/frame ({points / ours * 1e-3:7.1f} M points/s)"
                if vtk_rounds[render]:
                    theirs = statistics.median(vtk_rounds[render])
                    line += f", VTK {theirs:9.2f} ms/frame: ratio VTK/engine {theirs / ours:.3f}"
                print(line)
        mip = engine_ms(f"BM_SettledPass/{edge}_mip")
        volume = engine_ms(f"BM_BareFetchLoop/{edge}_volume")
        for loop, what in (("per_leaf", "per-brick bare loop (one draw per leaf, scissored, front to back)"),
                           ("per_leaf_blended", "per-brick bare loop without texture barriers"),
                           ("volume", "one-texture bare loop (the ceiling)")):
            bare = engine_ms(f"BM_BareFetchLoop/{edge}_{loop}")
            if bare is None or mip is None:
                continue
            line = f"  {what}: {bare:.2f} ms/frame, {points / bare * 1e-3:.1f} M points/s; " \
                   f"the pass's share of it {bare / mip:.3f}"
            if volume and loop != "volume":
                line += f"; {bare / volume:.2f} x the one-texture loop"
            print(line)
    if vtk is None:
        print(f"\nSKIP: VTK is not installed ({vtk_missing}): install python3-vtk9 for the peer's figures")
        return 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
