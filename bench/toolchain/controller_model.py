#!/usr/bin/python3
"""Writes the controller model the tool scene bench draws.

Usage: controller_model.py OUTPUT.bdae

A hand controller of the size of a real one: a body (a sphere of 32 x 64
quads, 12 cm long), and below it as nodes of their own a trigger, a grip
button, a thumbstick, the touchpad's touch marker "track_pip_group1" and
the outline "body_highlight" (the body's mesh again, a little larger), all
lit with plain colours. The parts sit at their places through "translate".
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../tools/scenes"))
from bdae_writer import box, effect_bytes, mesh_bytes, prop, scene_file, sphere  # noqa: E402

RINGS = 32
SEGMENTS = 64


def node(name, geometry, translate=(0.0, 0.0, 0.0), children=""):
    return ('<node name="%s"><translate>%g %g %g</translate><instance_geometry url="#%s"><bind_material>'
            '<technique_common><instance_material symbol="surface" target="#%s-m"/></technique_common>'
            '</bind_material></instance_geometry>%s</node>' % (name, *translate, geometry, geometry, children))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    parts = {
        "body": sphere(RINGS, SEGMENTS, (0.02, 0.025, 0.06)),
        "highlight": sphere(RINGS, SEGMENTS, (0.021, 0.026, 0.061)),
        "trigger": box(size=(0.012, 0.02, 0.01)),
        "grip": box(size=(0.006, 0.02, 0.03)),
        "stick": box(size=(0.008, 0.008, 0.008)),
        "pip": box(size=(0.003, 0.003, 0.003)),
    }
    colours = {"body": (0.2, 0.2, 0.22), "highlight": (1.0, 0.6, 0.02), "trigger": (0.3, 0.3, 0.3),
               "grip": (0.35, 0.35, 0.35), "stick": (0.1, 0.1, 0.1), "pip": (0.9, 0.9, 0.9)}
    body_children = (node("trigger", "trigger", (0.0, -0.02, -0.03)) + node("grip", "grip", (0.018, -0.01, 0.0)) +
                     node("thumbstick", "stick", (0.0, 0.026, -0.02)) +
                     node("track_pip_group1", "pip", (0.0, 0.03, -0.02)) + node("body_highlight", "highlight"))
    xml = ('<COLLADA><library_visual_scenes><visual_scene id="scene">' + node("body", "body", children=body_children) +
           '</visual_scene></library_visual_scenes><scene><instance_visual_scene url="#scene"/></scene></COLLADA>')
    effects = [(name + "-fx", effect_bytes({"diffuse": prop(colours[name] + (1.0,), 0.0, "", 1)})) for name in parts]
    materials = [(name + "-m", name + "-fx") for name in parts]
    geometries = [(name, [(mesh_bytes(*mesh), "surface")]) for name, mesh in parts.items()]
    os.makedirs(os.path.dirname(os.path.abspath(sys.argv[1])), exist_ok=True)
    with open(sys.argv[1], "wb") as f:
        f.write(scene_file(effects=effects, materials=materials, geometries=geometries, xml=xml))


if __name__ == "__main__":
    main()
