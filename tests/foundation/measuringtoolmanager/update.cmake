# The measurements' per-frame update: the frame's recorded vertices, indices
# and billboards and the two-tone lines against scripts/update_oracle.py (a
# numpy model), the session's sections packed by Python's struct, the reload
# when a session or a narration ends, and the labels following the data with
# the store unchanged (Python's LevelDB binding); with GL, the scale bar's
# conditions, the texts handed to the label textures and the picture of two
# labelled measurements at their numpy-projected pixels.
voxmira_add_test(measuringtoolmanager_update_tests SOURCES measuringtoolmanager_update_test.cpp LABELS asan)
voxmira_add_test(measuringtoolmanager_update_gl_tests SOURCES measuringtoolmanager_update_gl_test.cpp
  LABELS gl ARCHIVE)
if(TARGET measuringtoolmanager_update_gl_tests)
  # The frame's picture is left in the build tree to be looked at.
  target_compile_definitions(measuringtoolmanager_update_gl_tests PRIVATE
    VOXMIRA_TEST_OUTPUT_DIR="${CMAKE_CURRENT_BINARY_DIR}")
endif()
