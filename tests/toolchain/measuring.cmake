# The measuring tool's hand in a started application with a converted
# project placed in a turned room at scale 2: releases in both modes with
# and without line segments and cut planes, the store read back by
# LevelDB's Python binding against scripts/measuring_model.py's numpy tips
# (voxel units); the preview against the same model over update_oracle.py's
# two-tone lines; the three screens against scripts/screen_oracle.py; a
# drag and its publications, a drag that loses its point to a delete, the
# grip's delete, tips that are no number, the radial sections and no
# project. The application needs a GL context, hence the label.
voxmira_add_test(measuringtoollogic_tests SOURCES components/measuringtoollogic_test.cpp LABELS gl ARCHIVE)
if(TARGET measuringtoollogic_tests)
  target_compile_definitions(measuringtoollogic_tests PRIVATE VOXMIRA_RESOURCES_DIR="${PROJECT_SOURCE_DIR}/resources")
endif()
