# The cut plane tool's hand in a started application over converted 64³
# projects placed turned and scaled in a turned room, against the numpy
# model of scripts/cutplane_model.py: the planes and slabs written into the
# octree driver's slots for every controller family, a bound attached
# project's own plane, the angle offset, the lost release, poses that are no
# numbers; the slab width wheel against config.xml (ElementTree); the
# outlines in the project's renderer against a float32 port of the box
# intersection, the nearest face, the sort and the dashes; the blades and
# what key-frame capture hides; the slice label; the radial actions through
# the radial menu; the peers' cut lists and the key-frame refreshes; and
# the free functions over a thousand random boxes.
voxmira_add_test(cutplane_tests SOURCES components/cutplane_test.cpp LABELS gl ARCHIVE)
