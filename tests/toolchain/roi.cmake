# The ROI tool's hand in a started application with a converted project
# placed in a turned room at scale 2 and the tool in both hands: box
# drawing against the numpy model's clamped tips, the radial sections of
# the three box states, the proximity highlight table, corner drags and the
# other hand's drag, locking, region picks against the model's bricks, new
# masks, deactivation and tips that are no number. The application needs
# a GL context, hence the label.
voxmira_add_test(roitoollogic_tests SOURCES components/roitoollogic_test.cpp LABELS gl asan ARCHIVE)
