# The mesh selector's hand and mover in a started application with a
# converted project placed in a turned room at scale 2 and two flat
# surfaces: selection by Trigger presses, the label's text, measured size
# and billboard corners, holding to drag against the grab formula, a start
# pose that cannot be undone, hiding and clearing. The application needs a
# GL context, hence the label.
voxmira_add_test(meshselectortoollogic_tests SOURCES components/meshselectortoollogic_test.cpp LABELS gl ARCHIVE)
