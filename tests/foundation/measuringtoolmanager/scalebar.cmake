# The room's scale bar: its readings against scripts/scalebar_oracle.py (a
# Python model of the unit and rounding rules), its place in the project
# against numpy, and, with GL, what it queues, its text and the picture.
voxmira_add_test(measuringtoolmanager_scalebar_tests SOURCES measuringtoolmanager_scalebar_test.cpp LABELS asan LAYER ui)
include(${CMAKE_CURRENT_LIST_DIR}/pictures.cmake)
measuring_add_picture_test(measuringtoolmanager_scalebar_gl_tests measuringtoolmanager_scalebar_gl_test.cpp)
