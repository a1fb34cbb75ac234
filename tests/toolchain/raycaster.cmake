# The ray caster tool's hand in a started application with a converted
# project placed in a turned room at scale 2: the hanging box against
# scripts/raycaster_model.py's numpy box over the four lock modes, the
# snapped side, the radial sections' ray length, the Trigger alone, as a
# connected user and as a narrating host, save, reset and no project. The
# application needs a GL context, hence the label.
voxmira_add_test(raycastertoollogic_tests SOURCES components/raycastertoollogic_test.cpp LABELS gl ARCHIVE)
