# The mesh selector's hand and mover in a started application with a
# converted project placed in a turned room at scale 2 and two flat
# surfaces: selection by Trigger presses, the label's text, measured size
# and billboard corners, holding to drag against the grab formula, a start
# pose that cannot be undone, hiding and clearing, and "Create Mask" on a
# closed ring against VTK's vtkSelectEnclosedPoints over the fill's grid
# (mask_inside_oracle.py, with open3d's distances for the voxels on the
# surface). The application needs a GL context, hence the label.
voxmira_add_test(meshselectortoollogic_tests SOURCES components/meshselectortoollogic_test.cpp LABELS gl ARCHIVE)
# The mesh selector's panel from the shipped MeshSelectorToolMenu.xml on a
# full Core over a converted project with three tagged and untagged
# surfaces: rows, numbers, places and percentages, odd tag names, a drag's
# fading of the panels and the display's views, the tag's opacity written
# at the final event only (read back by scripts/meshselector_store.py,
# LevelDB's Python binding), the other hand following, "opacities", the
# precedence in config.xml (xml.etree through scripts/countingmenu_model.py)
# and what a twice tagged surface shows under it, refused values and
# arguments, and the list emptied once when the project closes.
voxmira_add_test(meshselectortoolmenu_tests SOURCES components/meshselectortoolmenu_test.cpp LABELS gl ARCHIVE LAYER ui)
# Both hands' panels fed 10,000 random events (values that are no number,
# tags unknown or 64 kB long, arguments that are no numbers), also under
# ASan: opacities stay from 0 to 1 and the display's views come back.
voxmira_add_test(meshselectortoolevents_tests SOURCES components/meshselectortoolevents_test.cpp LABELS gl asan ARCHIVE LAYER ui)
# The laser over a sheet of 10,000,000 triangles: hovered where it lies
# across the ray, the beam ending where VTK meets its plane (laser_oracle.py).
# Building the sheet's collider takes seconds, hence slow.
voxmira_add_test(meshselectorslow_tests SOURCES components/meshselectorslow_test.cpp LABELS gl slow ARCHIVE)
