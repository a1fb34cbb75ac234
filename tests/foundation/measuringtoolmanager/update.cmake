# The measurements' per-frame update: the frame's recorded vertices, indices
# and billboards and the two-tone lines against scripts/update_oracle.py (a
# numpy model), the session's sections packed by Python's struct, the reload
# when a session or a narration ends, and the labels following the data with
# the store unchanged (Python's LevelDB binding); with GL, the scale bar's
# conditions, the texts handed to the label textures and the picture of two
# labelled measurements at their numpy-projected pixels.
voxmira_add_test(measuringtoolmanager_update_tests SOURCES measuringtoolmanager_update_test.cpp LABELS asan LAYER ui)
include(${CMAKE_CURRENT_LIST_DIR}/pictures.cmake)
measuring_add_picture_test(measuringtoolmanager_update_gl_tests measuringtoolmanager_update_gl_test.cpp)
