# The onion skins of a frame: the recorded vertices, indices and billboards
# and the handles each frame leaves, against scripts/display_model.py (a
# numpy model of the frame); no GL.
voxmira_add_test(oniontracking_display_tests SOURCES oniontracking_display_test.cpp LABELS asan LAYER room)
# With GL: the number textures asked of the label texture factory once per
# id and kept (at most 4,096, the least recently drawn dropped), and the
# picture of a few series in an opened project's frame at the pixels numpy
# projects them to (left as a PNG in the build tree).
voxmira_add_test(oniontracking_display_gl_tests SOURCES oniontracking_display_gl_test.cpp LABELS gl ARCHIVE LAYER ui)
if(TARGET oniontracking_display_gl_tests)
  target_compile_definitions(oniontracking_display_gl_tests PRIVATE VOXMIRA_TEST_OUTPUT_DIR="${CMAKE_CURRENT_BINARY_DIR}")
endif()
