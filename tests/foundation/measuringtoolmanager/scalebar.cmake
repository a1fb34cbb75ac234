# The room's scale bar: its readings against scripts/scalebar_oracle.py (a
# Python model of the unit and rounding rules), its place in the project
# against numpy, and, with GL, what it queues, its text and the picture.
voxmira_add_test(measuringtoolmanager_scalebar_tests SOURCES measuringtoolmanager_scalebar_test.cpp LABELS asan)
voxmira_add_test(measuringtoolmanager_scalebar_gl_tests SOURCES measuringtoolmanager_scalebar_gl_test.cpp
  LABELS gl ARCHIVE)
if(TARGET measuringtoolmanager_scalebar_gl_tests)
  # The frame's picture is left in the build tree to be looked at.
  target_compile_definitions(measuringtoolmanager_scalebar_gl_tests PRIVATE
    VOXMIRA_TEST_OUTPUT_DIR="${CMAKE_CURRENT_BINARY_DIR}")
endif()
