# The measuring tool's hand in a started application with a converted
# project placed in a turned room at scale 2: releases in both modes with
# and without line segments and cut planes against the tips' geometry, a
# drag and its publications, a drag that loses its point to a delete, the
# grip's delete, tips that are no number, the radial sections and no
# project. The application needs a GL context, hence the label.
voxmira_add_test(measuringtoollogic_tests SOURCES components/measuringtoollogic_test.cpp LABELS gl ARCHIVE)
