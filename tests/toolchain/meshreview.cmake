# The mesh review tool's hand in a started application with a converted
# project placed in a turned room at scale 2 and three surfaces registered:
# painting against the spacing model, strokes and undo, the eraser's reach,
# grading and skipping, the laser without a hit, a missed release and no
# project. The application needs a GL context, hence the label.
voxmira_add_test(meshreviewtoollogic_tests SOURCES components/meshreviewtoollogic_test.cpp LABELS gl ARCHIVE)
