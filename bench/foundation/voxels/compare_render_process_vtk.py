#!/usr/bin/python3
"""Times a whole process that draws one still picture of a volume into a PNG:
`voxmira render` against a VTK script (python3-vtk9's GPU ray cast mapper)
drawing the same volume from the same camera into a PNG of the same size.

  - the volume: 256^3 16-bit samples (a smooth blob with a ring of bright
    shells), written once as a multi-page TIFF and converted once with
    `voxmira convert`; neither is timed;
  - the picture: --size x --size (default 1024), maximum intensity, the grey
    ramp over the data's range, the volume in the box -1..1 seen from
    (0, 0, -4) towards its centre, up -y, vertical field of view 45 degrees
    (voxmira render's default camera);
  - VTK samples every voxel spacing (2/256, the engine's lattice step) with
    nearest sampling, as the engine's render command does.

Each round runs both processes in turn, the engine first; the figures are the
medians of the rounds' wall times (process start to exit), so both sides meet
the same drift of a shared machine's speed. Both processes read their volume
from disk, build their GPU objects, draw and write the PNG: the engine also
streams the project's bricks until the view has settled.

Usage: xvfb-run -a -s "-screen 0 1280x1024x24" /usr/bin/python3 compare_render_process_vtk.py [--voxmira PATH]
       [--rounds N] [--size PIXELS]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
from benchcommon import timed_process  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_VOXMIRA = os.path.join(HERE, "..", "..", "..", "build-bench", "tools", "voxmira")
EDGE = 256

VTK_SCRIPT = r'''
import sys
import numpy as np
import tifffile
import vtk
from vtk.util import numpy_support

path, out, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
samples = tifffile.imread(path)  # z, y, x
edge = samples.shape[0]
image = vtk.vtkImageData()
image.SetDimensions(samples.shape[2], samples.shape[1], samples.shape[0])
spacing = 2.0 / edge
image.SetSpacing(spacing, spacing, spacing)
image.SetOrigin(-1.0 + spacing / 2, -1.0 + spacing / 2, -1.0 + spacing / 2)
array = numpy_support.numpy_to_vtk(samples.ravel(), deep=False, array_type=vtk.VTK_UNSIGNED_SHORT)
image.GetPointData().SetScalars(array)
low, high = float(samples.min()), float(samples.max())

mapper = vtk.vtkOpenGLGPUVolumeRayCastMapper()
mapper.SetInputData(image)
mapper.SetBlendModeToMaximumIntensity()
mapper.SetAutoAdjustSampleDistances(0)
mapper.SetSampleDistance(spacing)
colour = vtk.vtkColorTransferFunction()
colour.AddRGBPoint(low, 0.0, 0.0, 0.0)
colour.AddRGBPoint(high, 1.0, 1.0, 1.0)
opacity = vtk.vtkPiecewiseFunction()
opacity.AddPoint(low, 0.0)
opacity.AddPoint(high, 1.0)
prop = vtk.vtkVolumeProperty()
prop.SetColor(colour)
prop.SetScalarOpacity(opacity)
prop.SetInterpolationTypeToNearest()
prop.ShadeOff()
volume = vtk.vtkVolume()
volume.SetMapper(mapper)
volume.SetProperty(prop)

renderer = vtk.vtkRenderer()
renderer.AddVolume(volume)
renderer.SetBackground(0.0, 0.0, 0.0)
camera = renderer.GetActiveCamera()
camera.SetPosition(0.0, 0.0, -4.0)
camera.SetFocalPoint(0.0, 0.0, 0.0)
camera.SetViewUp(0.0, -1.0, 0.0)
camera.SetViewAngle(45.0)
camera.SetClippingRange(0.01, 100.0)
window = vtk.vtkRenderWindow()
window.SetOffScreenRendering(1)
window.SetSize(size, size)
window.AddRenderer(renderer)
window.Render()
grab = vtk.vtkWindowToImageFilter()
grab.SetInput(window)
grab.ReadFrontBufferOff()
grab.Update()
writer = vtk.vtkPNGWriter()
writer.SetFileName(out)
writer.SetInputConnection(grab.GetOutputPort())
writer.Write()
'''


def volume():
    """A blob and shells, 16-bit, z y x."""
    axis = (np.arange(EDGE, dtype=np.float32) + 0.5) / EDGE * 2.0 - 1.0
    z, y, x = np.meshgrid(axis, axis, axis, indexing="ij")
    r = np.sqrt(x * x + y * y + z * z)
    blob = 20000.0 * np.exp(-4.0 * r * r)
    shells = 30000.0 * (np.cos(r * 40.0) > 0.95) * (r < 0.9)
    return np.clip(blob + shells + 200.0, 0, 65535).astype(np.uint16)


def lit(path):
    """Pixels brighter than 8 in any channel."""
    from PIL import Image
    with Image.open(path) as picture:
        pixels = np.asarray(picture.convert("RGB"))
    return int((pixels.max(axis=2) > 8).sum())


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--voxmira", default=DEFAULT_VOXMIRA, help="path of the voxmira executable")
    parser.add_argument("--rounds", type=int, default=5, help="alternating rounds (>= 5 for figures)")
    parser.add_argument("--size", type=int, default=1024, help="picture width and height")
    args = parser.parse_args()
    import tifffile
    with tempfile.TemporaryDirectory() as folder:
        tiff = os.path.join(folder, "blob.tif")
        tifffile.imwrite(tiff, volume())
        projects = os.path.join(folder, "projects")
        os.mkdir(projects)
        convert = subprocess.run([args.voxmira, "convert", tiff, projects, "--name", "blob"], capture_output=True,
                                 text=True)
        if convert.returncode != 0:
            sys.exit(f"voxmira convert failed: {(convert.stderr or convert.stdout).strip()[-2000:]}")
        project = os.path.join(projects, "blob", "blob.vxg")
        script = os.path.join(folder, "vtk_render.py")
        with open(script, "w", encoding="utf-8") as handle:
            handle.write(VTK_SCRIPT)
        engine_png = os.path.join(folder, "engine.png")
        vtk_png = os.path.join(folder, "vtk.png")
        engine, peer = [], []
        for _ in range(args.rounds):
            engine.append(timed_process([args.voxmira, "render", project, engine_png, "--size", str(args.size)]))
            peer.append(timed_process([sys.executable, script, tiff, vtk_png, str(args.size)]))
        e, v = statistics.median(engine), statistics.median(peer)
        print(f"{EDGE}^3 still picture at {args.size}^2, maximum intensity, whole process, "
              f"medians of {args.rounds} alternating rounds")
        print(f"  voxmira render: {e * 1000:.0f} ms ({', '.join(f'{s * 1000:.0f}' for s in engine)})")
        print(f"  VTK script:     {v * 1000:.0f} ms ({', '.join(f'{s * 1000:.0f}' for s in peer)})")
        print(f"  VTK / engine:   {v / e:.2f}")
        print(f"  lit pixels: engine {lit(engine_png)}, VTK {lit(vtk_png)}")
        print(f"  load average: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")


if __name__ == "__main__":
    main()
