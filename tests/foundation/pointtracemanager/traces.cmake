# The point traces themselves: the seven traces and their colours, editing
# under the write rule, the records and the move of the older family against
# scripts/traces_oracle.py (LevelDB's Python binding, struct and numpy), the
# position queries against numpy.interp, the nearest point, damaged and odd
# records, and the recorded vertices of a frame against
# scripts/traces_display.py (a numpy model); no GL. Included from this
# folder's CMakeLists.txt.
voxmira_add_test(pointtrace_tests SOURCES pointtrace_test.cpp LABELS asan LAYER room)
# With GL: the traces in an opened project's frame at the pixels numpy
# projects them to, in a one-frame project and in a time series (left as
# PNGs in the build tree).
voxmira_add_test(pointtrace_gl_tests SOURCES pointtrace_gl_test.cpp LABELS gl ARCHIVE LAYER ui)
if(TARGET pointtrace_gl_tests)
  target_compile_definitions(pointtrace_gl_tests PRIVATE VOXMIRA_TEST_OUTPUT_DIR="${CMAKE_CURRENT_BINARY_DIR}")
endif()
