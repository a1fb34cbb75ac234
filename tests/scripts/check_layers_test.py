#!/usr/bin/python3
"""scripts/check-layers.py on small trees: it passes a tree whose includes run
downwards and names each include that runs upwards, each source kept directly
in the voxel road's folder, and each room header the road includes."""
import importlib.util
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layers.py")

_spec = importlib.util.spec_from_file_location("check_layers", SCRIPT)
_module = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_module)
# The script's own exceptions, present in every tree unless a test leaves
# one out.
EXCEPTION_FILES = {}
for _rel, _header in _module.EXCEPTIONS:
    EXCEPTION_FILES[_header] = "#pragma once\n"
    EXCEPTION_FILES[_rel] = f'#include "{_header}"\n'

LAYERS = """\
base misc/
data projectfileio/
gpu vfframework/
gpu foundation/voxels/
gpu geometryrenderer/
room vfframework/vfvr/desktopvr
ui core/
shell ipc/
"""


def run(files, exceptions=True):
    if exceptions:
        files = {**EXCEPTION_FILES, **files}
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "cmake"))
        with open(os.path.join(root, "cmake", "layers.txt"), "w") as f:
            f.write(LAYERS)
        for path, text in files.items():
            full = os.path.join(root, "src", path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
        os.makedirs(os.path.join(root, "src"), exist_ok=True)
        done = subprocess.run([sys.executable, SCRIPT, os.path.join(root, "src")], capture_output=True, text=True)
        return done.returncode, done.stdout


class CheckLayers(unittest.TestCase):
    def test_downward_includes_pass(self):
        code, out = run({
            "misc/log.h": "#pragma once\n",
            "projectfileio/store.cpp": '#include "misc/log.h"\n#include <vector>\n',
            "vfframework/shader.cpp": '#include "projectfileio/store.h"\n#include "misc/log.h"\n',
            "projectfileio/store.h": "#pragma once\n",
            "core/core.cpp": '#include "vfframework/vfvr/desktopvr.h"\n#include "core/core.h"\n',
            "vfframework/vfvr/desktopvr.h": '#include "projects/project.h"\n',
            "projects/project.h": "#pragma once\n",
            "core/core.h": "#pragma once\n",
            "ipc/listener.cpp": '#include "core/core.h"\n#include "projects/project.h"\n',
        })
        self.assertEqual(code, 0, out)
        self.assertIn("every include runs downwards", out)

    def test_only_the_host_boundary_includes_its_own_headers(self):
        code, out = run({
            "generated/common/runtime.h": "#pragma once\n",
            "generated/runtime.cpp": '#include "generated/common/runtime.h"\n#include "misc/log.h"\n',
            "misc/log.h": "#pragma once\n",
            "ipc/listener.cpp": '// the top floor\n#include "generated/common/runtime.h"\n',
        })
        self.assertEqual(code, 1, out)
        self.assertIn("src/ipc/listener.cpp:2: includes generated/common/runtime.h of the host boundary", out)
        self.assertNotIn("src/generated/runtime.cpp", out)

    def test_each_upward_include_is_named_with_its_line(self):
        code, out = run({
            "misc/log.cpp": '// logging\n#include "projectfileio/store.h"\n',
            "projectfileio/store.h": '#include "vfframework/shader.h"\n',
            "vfframework/shader.h": "#pragma once\n",
            "vfframework/camera.cpp": '#include "vfframework/vfvr/desktopvr.h"\n',
            "vfframework/vfvr/desktopvr.h": "#pragma once\n",
        })
        self.assertEqual(code, 1, out)
        self.assertIn("src/misc/log.cpp:2: base includes projectfileio/store.h of the data layer", out)
        self.assertIn("src/projectfileio/store.h:1: data includes vfframework/shader.h of the gpu layer", out)
        self.assertIn("src/vfframework/camera.cpp:1: gpu includes vfframework/vfvr/desktopvr.h of the room layer", out)
        self.assertIn("3 problem(s) with the layers", out)

    def test_the_floors_include_only_downwards(self):
        # What no line names is room: the room's classes ask the floors above
        # through their hosts, never by including Core or the shell.
        code, out = run({
            "projects/project.cpp": '#include "core/core.h"\n',
            "core/core.h": "#pragma once\n",
            "core/core.cpp": '#include "ipc/listener.h"\n',
            "ipc/listener.h": "#pragma once\n",
            "vfframework/vfvr/desktopvr.cpp": '#include "core/core.h"\n',
        })
        self.assertEqual(code, 1, out)
        self.assertIn("src/projects/project.cpp:1: room includes core/core.h of the ui layer", out)
        self.assertIn("src/core/core.cpp:1: ui includes ipc/listener.h of the shell layer", out)
        self.assertIn("src/vfframework/vfvr/desktopvr.cpp:1: room includes core/core.h of the ui layer", out)
        self.assertIn("3 problem(s) with the layers", out)

    def test_the_voxel_road_includes_nothing_of_the_room(self):
        code, out = run({
            "foundation/voxels/octree/driver.cpp": '#include "geometryrenderer/boxes.h"\n',
            "geometryrenderer/boxes.h": "#pragma once\n",
            "foundation/voxels/loose.cpp": "int x;\n",
        })
        self.assertEqual(code, 1, out)
        self.assertIn("driver.cpp:1: the voxel road includes geometryrenderer/boxes.h of the room", out)
        self.assertIn("src/foundation/voxels/loose.cpp: the voxel road keeps its sources in the folder of their step",
                      out)

    def test_an_exception_that_no_longer_occurs_fails(self):
        (rel, header), *_ = sorted(_module.EXCEPTIONS)
        files = dict(EXCEPTION_FILES)
        files[rel] = "#pragma once\n"
        code, out = run(files, exceptions=False)
        self.assertEqual(code, 1, out)
        self.assertIn(f"the exception src/{rel} -> {header} no longer occurs; remove it from the list", out)
        self.assertIn("1 problem(s) with the layers", out)

    def test_a_bad_layer_line_names_the_file_and_line(self):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "cmake"))
            os.makedirs(os.path.join(root, "src"))
            with open(os.path.join(root, "cmake", "layers.txt"), "w") as f:
                f.write("base misc/\nrender vfframework/\n")
            done = subprocess.run([sys.executable, SCRIPT, os.path.join(root, "src")], capture_output=True, text=True)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("layers.txt:2: expected '<layer> <path>'", done.stderr)


if __name__ == "__main__":
    unittest.main()
